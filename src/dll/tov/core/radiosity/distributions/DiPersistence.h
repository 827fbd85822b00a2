// Chunk layout and stream helpers of the saved distributions.
//
// A saved distribution or property is a wrapper chunk holding a type-tag
// chunk (the kind's name with its NUL) followed by the kind's field chunks.
// Every transfer must move its full byte count: IO_OK with fewer bytes is
// result code 2 (IO_ERROR), IO_END is accepted without the count test, and
// any other code is passed on. Failures throw Xo::IOErrorEx.
#pragma once

#include "platform/host/ILoad.h"
#include "platform/host/ISave.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Xo {

namespace DiChunk {
// Wrapper of one emission, reflection or transmission distribution.
inline constexpr USHORT Distribution = 0xA534;
// Wrapper of one surface property.
inline constexpr USHORT SurfProp = 0x9444;
// Type tag: first chunk inside a wrapper.
inline constexpr USHORT Tag = 0xB842;
// Field chunks of the kinds, after the tag chunk at the same level.
inline constexpr USHORT Field0 = 0xB843;
inline constexpr USHORT Field1 = 0xB844;
inline constexpr USHORT Field2 = 0xB845;
inline constexpr USHORT Field3 = 0xB846;
inline constexpr USHORT Field4 = 0xB847;
inline constexpr USHORT Field5 = 0xB848;
} // namespace DiChunk

// Longest tag (or other chunk string) accepted on reading, NUL included;
// a longer chunk is code 2.
inline constexpr std::size_t DI_MAX_CHUNK_STRING = 4096;

// Opens a save chunk and closes it on every path.
class DiSaveChunk {
public:
    DiSaveChunk(ISave* save, USHORT id);
    ~DiSaveChunk();
    DiSaveChunk(const DiSaveChunk&) = delete;
    DiSaveChunk& operator=(const DiSaveChunk&) = delete;

private:
    ISave* _save;
};

// Owns one load chunk that has been opened (see diOpenNextChunk) and closes
// it on every path. A failing close is a stream failure: close() throws it;
// the destructor throws it too, except while another exception is already
// passing through, when the failure is dropped.
class DiLoadChunk {
public:
    explicit DiLoadChunk(ILoad* load);
    ~DiLoadChunk() noexcept(false);
    DiLoadChunk(const DiLoadChunk&) = delete;
    DiLoadChunk& operator=(const DiLoadChunk&) = delete;

    USHORT id() const { return _id; }
    ULONGLONG length() const { return _length; }
    // Closes now; throws Xo::IOErrorEx on failure. Does nothing once closed.
    void close();

private:
    ILoad* _load;
    USHORT _id;
    ULONGLONG _length;
    bool _open = true;
    int _nbUncaught;
};

// Opens the next chunk of the current level: true when one was opened,
// false when the level has no chunk left (IO_END); throws on other codes.
bool diOpenNextChunk(ILoad* load);

// Fails with Xo::IOErrorEx unless (result, moved) is a complete transfer of
// n bytes as described above.
void diCheckTransfer(IOResult result, ULONG moved, ULONG n);

// Writes / reads exactly n bytes; throws Xo::IOErrorEx on failure. A read
// clears the buffer first, so an accepted IO_END leaves no stale bytes.
void diWrite(ISave* save, const void* data, ULONG n);
void diRead(ILoad* load, void* data, ULONG n);

template <typename T>
void diWriteValue(ISave* save, const T& value)
{
    diWrite(save, &value, static_cast<ULONG>(sizeof(T)));
}

template <typename T>
T diReadValue(ILoad* load)
{
    T value{};
    diRead(load, &value, static_cast<ULONG>(sizeof(T)));
    return value;
}

// A field chunk holding exactly the given bytes.
void diWriteFieldChunk(ISave* save, USHORT id, const void* data, ULONG n);

// Writes the type-tag chunk: the tag with its terminating NUL.
void diWriteTag(ISave* save, const char* tag);

// Reads the rest of the current chunk as a NUL-terminated string: the text
// up to the first NUL, or all of it when it has none. A chunk longer than
// maxBytes is code 2.
std::string diReadChunkString(ILoad* load, std::size_t maxBytes = DI_MAX_CHUNK_STRING);

// Checks a count read from the current chunk before anything is sized by
// it: code 2 unless count records of recordSize bytes plus extraBytes fit
// the chunk's payload length. Negative counts are code 2.
void diCheckCountFits(ILoad* load, std::int64_t count, std::size_t recordSize, std::size_t extraBytes);

// Writes the host reference id of a host object (i32; -1 for none).
void diWriteRefId(ISave* save, void* hostObject);

// Host back-patching of a host object read by reference id. The stream fills
// the returned cell once every host object exists (it stays null for a
// negative id or an id the host cannot resolve). The cell outlives the
// reading object: it is kept until the stream has run its post-load work, so
// a property dropped during loading (a replaced field, a later wrapper, a
// failed load) is never patched through a dangling address.
std::shared_ptr<void*> diRecordHostBackpatch(ILoad* load, std::int32_t refId);

} // namespace Xo
