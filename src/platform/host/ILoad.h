#pragma once

#include "platform/host/IOResult.h"

class ILoad;

// Work the host runs once every object of the loaded file exists and every
// recorded back-patch has been filled. Lower priorities run first; callbacks
// of equal priority run in registration order. The stream does not own the
// callback (one may delete itself at the end of Proc).
class PostLoadCallback {
public:
    virtual ~PostLoadCallback() = default;
    virtual void Proc(ILoad* iload) = 0;
    virtual int Priority() { return 5; }
};

// The host's load stream over a tree of chunks with 16-bit ids.
class ILoad {
public:
    virtual ~ILoad() = default;

    // Enters the next chunk of the current level: IO_OK when there is one,
    // IO_END when the level has no chunk left, IO_ERROR for a malformed chunk.
    virtual IOResult OpenChunk() = 0;
    // Id and payload length of the innermost open chunk (0 when none is open).
    virtual USHORT CurChunkID() = 0;
    virtual ULONGLONG CurChunkLength() = 0;
    // Leaves the innermost open chunk, skipping whatever was not read of it,
    // nested chunks included.
    virtual IOResult CloseChunk() = 0;

    // Reads up to n bytes of the innermost open chunk. Near the chunk's end it
    // moves what is left and still answers IO_OK; *nRead (when given) tells the
    // count, and a caller must treat a short count as a failure.
    virtual IOResult Read(void* buf, ULONG n, ULONG* nRead) = 0;
    // Reads the rest of the current chunk as a zero-terminated string. The
    // string belongs to the stream and stays valid until the next call.
    virtual IOResult ReadCStringChunk(char** str) = 0;

    // Asks the stream to store, once every object exists, the object of refId
    // (part 0: the object itself) at *patchThis. Negative ids are ignored. The
    // patched address must stay valid until loading has finished.
    virtual IOResult RecordBackpatch(int refId, void** patchThis, ULONG part = 0) = 0;
    // The object of a reference id, or null (meaningful once objects exist).
    virtual void* ObjectForRefID(int refId) = 0;

    // Registers work to run after loading; a callback registered twice runs once.
    virtual void RegisterPostLoadCallback(PostLoadCallback* cb) = 0;
    // Withdraws a registered callback that has not run yet (a callback that
    // is destroyed before loading ends); nothing for one not registered.
    virtual void UnregisterPostLoadCallback(PostLoadCallback* cb) { (void)cb; }

    // STREAM_MODE_FULL for a full load; any other value marks a reduced file.
    virtual int LoadMode() const = 0;
};
