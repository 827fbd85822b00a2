#pragma once

// Chunk streams of the host stand-in, in memory and on disk.
//
// Format: a sequence of chunks, each
//   u16 id, u64 payload length, payload          (little-endian)
// where a payload holds data, nested chunks, or both one after the other.
// The length is 64 bits wide so that a chunk has no 4 GB limit and
// ILoad::CurChunkLength can answer it unchanged. A file holds exactly the
// bytes of the memory form.

#include "platform/host/ILoad.h"
#include "platform/host/ISave.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

inline constexpr std::size_t CHUNK_HEADER_SIZE = 2 + 8;

// Operations a test can make fail.
enum class ChunkStreamOp {
    Transfer,    // ISave::Write/WriteCString, ILoad::Read/ReadCStringChunk
    OpenChunk,   // ILoad::OpenChunk
    CloseChunk,  // ILoad::CloseChunk
    Commit,      // ChunkSaver::writeFile, after the temporary file is written
};

// The nth call (1-based, counted per operation) of op answers result. A
// transfer moves at most nbMoved bytes of its request first, so IO_OK with a
// small nbMoved is a short transfer. OpenChunk faults leave the stream as it
// was; a CloseChunk fault still leaves the chunk.
struct ChunkStreamFault {
    ChunkStreamOp op = ChunkStreamOp::Transfer;
    unsigned nth = 1;
    IOResult result = IO_ERROR;
    ULONG nbMoved = 0;
};

class ChunkFaultPlan {
public:
    void add(const ChunkStreamFault& f) { _faults.push_back(f); }
    void clear() { _faults.clear(); }
    // Counts one call of op; answers the fault planned for it, if any.
    const ChunkStreamFault* next(ChunkStreamOp op);
    unsigned nbCalls(ChunkStreamOp op) const;

private:
    std::vector<ChunkStreamFault> _faults;
    unsigned _calls[4] = {0, 0, 0, 0};
};

class ChunkSaver : public ISave {
public:
    ChunkSaver() = default;

    void BeginChunk(USHORT id) override;
    void EndChunk() override;
    IOResult Write(const void* buf, ULONG n, ULONG* nWritten) override;
    IOResult WriteCString(const char* str) override;
    int GetRefID(void* hostObject) override;
    int SaveMode() const override { return _mode; }

    void setSaveMode(int mode) { _mode = mode; }

    // Objects get reference ids 0, 1, ... in the order they are first asked
    // for. With auto registration off only registered objects have one.
    int registerRefObject(void* hostObject);
    void setAutoRegister(bool on) { _autoRegister = on; }
    // Object of each id, indexed by id: the table a loader resolves against.
    const std::vector<void*>& refObjects() const { return _refObjects; }

    // True when every chunk that was begun has been ended, no EndChunk came
    // without a chunk, and no data was written outside a chunk.
    bool isBalanced() const { return _open.empty() && !_misuse; }
    std::size_t openDepth() const { return _open.size(); }

    // IO_OK when the stream is complete (balanced), else IO_ERROR.
    IOResult finish() const { return isBalanced() ? IO_OK : IO_ERROR; }
    const std::vector<std::uint8_t>& bytes() const { return _bytes; }

    // finish(), then replaces the file at path through a temporary file in the
    // same directory and a rename, so a failed save leaves an existing file
    // as it was.
    IOResult writeFile(const std::string& path);

    void injectFault(const ChunkStreamFault& f) { _faults.add(f); }
    ChunkFaultPlan& faults() { return _faults; }

private:
    void append(const void* data, std::size_t n);

    std::vector<std::uint8_t> _bytes;
    std::vector<std::size_t> _open;  // header offsets of the open chunks
    bool _misuse = false;
    int _mode = STREAM_MODE_FULL;
    bool _autoRegister = true;
    std::vector<void*> _refObjects;
    std::unordered_map<void*, int> _refIds;
    ChunkFaultPlan _faults;
};

class ChunkLoader : public ILoad {
public:
    // Resolves (reference id, part) to an object, or null.
    using RefResolver = std::function<void*(int refId, ULONG part)>;

    ChunkLoader() = default;
    explicit ChunkLoader(std::vector<std::uint8_t> bytes);

    // Replaces the content by the file at path; IO_ERROR when it cannot be
    // read (the loader is then empty).
    IOResult readFile(const std::string& path);

    IOResult OpenChunk() override;
    USHORT CurChunkID() override;
    ULONGLONG CurChunkLength() override;
    IOResult CloseChunk() override;
    IOResult Read(void* buf, ULONG n, ULONG* nRead) override;
    IOResult ReadCStringChunk(char** str) override;
    IOResult RecordBackpatch(int refId, void** patchThis, ULONG part = 0) override;
    void* ObjectForRefID(int refId) override;
    void RegisterPostLoadCallback(PostLoadCallback* cb) override;
    void UnregisterPostLoadCallback(PostLoadCallback* cb) override;
    std::size_t nbPendingPostLoadCallbacks() const { return _callbacks.size(); }
    int LoadMode() const override { return _mode; }

    void setLoadMode(int mode) { _mode = mode; }

    // Objects by reference id: a table (index = id, part 0 only) or a resolver.
    void setRefTable(std::vector<void*> objects);
    void setRefResolver(RefResolver resolver) { _resolver = std::move(resolver); }

    // Ends the load as the host does once every object exists: fills the
    // recorded back-patches, then runs the post-load callbacks in ascending
    // priority (also those registered meanwhile). Runs once. IO_ERROR when
    // chunks were left open or a callback threw; the other callbacks still run.
    IOResult finish();

    bool isBalanced() const { return _open.empty(); }
    std::size_t openDepth() const { return _open.size(); }
    std::size_t nbUnresolvedBackpatches() const { return _nbUnresolved; }
    // Byte offset of the read position, for error messages.
    std::size_t position() const { return _pos; }

    void injectFault(const ChunkStreamFault& f) { _faults.add(f); }
    ChunkFaultPlan& faults() { return _faults; }

private:
    struct OpenChunkRec {
        USHORT id;
        std::size_t begin;  // payload offset
        std::size_t end;    // one past the payload
    };
    struct Backpatch {
        int refId;
        void** target;
        ULONG part;
    };

    std::size_t levelEnd() const;
    void* resolve(int refId, ULONG part) const;

    std::vector<std::uint8_t> _bytes;
    std::vector<OpenChunkRec> _open;
    std::size_t _pos = 0;
    std::string _cstring;
    int _mode = STREAM_MODE_FULL;
    RefResolver _resolver;
    std::vector<Backpatch> _backpatches;
    std::vector<PostLoadCallback*> _callbacks;
    std::size_t _nbUnresolved = 0;
    bool _finished = false;
    IOResult _finishResult = IO_OK;
    ChunkFaultPlan _faults;
};

