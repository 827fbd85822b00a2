// Stream helpers of the engine's saved chunks (base tables, ray calculator,
// engine fields and records).
//
// Every transfer must move its full byte count: IO_OK with fewer bytes is
// result code 2 (IO_ERROR), any code other than IO_OK and IO_END is passed
// on. The engine's records all have a fixed size, so a read that ends early
// is a failure even when the stream answers IO_END: a truncated record must
// never load as zeros. Failures throw Xo::IOErrorEx.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/host/ILoad.h"
#include "platform/host/ISave.h"
#include "primitives/CoSpectrum.h"

namespace Xo {

// Code 2 unless the condition holds.
void rfRequire(bool condition);

// Writes exactly n bytes.
void rfWrite(ISave* stream, const void* data, ULONG n);
// Reads exactly n bytes (see above: a short read is code 2 whatever the code).
void rfRead(ILoad* stream, void* data, ULONG n);

template <typename T> void rfWriteValue(ISave* stream, const T& value) {
    // The bytes of the value are the record: a wrapper (an atomic field)
    // must be unwrapped by the caller.
    static_assert(std::is_trivially_copyable_v<T>, "only plain values are written as bytes");
    rfWrite(stream, &value, ULONG(sizeof(T)));
}
template <typename T> T rfReadValue(ILoad* stream) {
    T value{};
    rfRead(stream, &value, ULONG(sizeof(T)));
    return value;
}

// Byte count of count records of recordSize bytes, computed in 64 bits:
// code 2 when it does not fit one transfer.
ULONG rfByteCount(std::uint64_t count, std::uint64_t recordSize);

// RGB as three f32 in channel order.
void rfWriteSpectrum(ISave* stream, const CoSpectrumT<float>& s);
CoSpectrumT<float> rfReadSpectrum(ILoad* stream);

// Code 2 unless count records of recordSize bytes after headerBytes fit the
// payload of the open chunk; called before anything is sized by a count.
void rfCheckCount(ILoad* stream, std::uint64_t count, std::uint64_t recordSize, std::uint64_t headerBytes);

// Opens the next chunk of the current level: true when opened, false when
// the level has no chunk left; other results throw.
bool rfOpenNextChunk(ILoad* stream);

// An opened load chunk, closed on every path. A failing close throws,
// except while another exception is passing through.
class RfLoadChunk {
public:
    explicit RfLoadChunk(ILoad* stream);
    ~RfLoadChunk() noexcept(false);
    RfLoadChunk(const RfLoadChunk&) = delete;
    RfLoadChunk& operator=(const RfLoadChunk&) = delete;
    USHORT id() const { return _id; }
    ULONGLONG length() const { return _length; }
    void close();

private:
    ILoad* _stream;
    USHORT _id;
    ULONGLONG _length;
    bool _open = true;
    int _nbUncaught;
};

// A save chunk, closed on every path.
class RfSaveChunk {
public:
    RfSaveChunk(ISave* stream, USHORT id) : _stream(stream) { _stream->BeginChunk(id); }
    ~RfSaveChunk() { _stream->EndChunk(); }
    RfSaveChunk(const RfSaveChunk&) = delete;
    RfSaveChunk& operator=(const RfSaveChunk&) = delete;

private:
    ISave* _stream;
};

} // namespace Xo
