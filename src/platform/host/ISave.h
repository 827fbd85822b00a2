#pragma once

#include "platform/host/IOResult.h"

// Save stream modes answered by ISave::SaveMode / ILoad::LoadMode.
// Full is 0; any other value asks savers for a reduced save, and
// STREAM_MODE_REDUCED (2) is the reduced mode the host itself uses.
inline constexpr int STREAM_MODE_FULL = 0;
inline constexpr int STREAM_MODE_REDUCED = 2;

// The host's save stream: a tree of chunks with 16-bit ids. Chunks nest in
// call order; data is written into the innermost open chunk.
class ISave {
public:
    virtual ~ISave() = default;

    // Opens a chunk inside the current one (or at the top level).
    virtual void BeginChunk(USHORT id) = 0;
    // Closes the innermost open chunk.
    virtual void EndChunk() = 0;

    // Writes n bytes. *nWritten (when given) receives the bytes moved; a caller
    // must treat IO_OK with fewer bytes than asked as a failure.
    virtual IOResult Write(const void* buf, ULONG n, ULONG* nWritten) = 0;
    // Writes a zero-terminated string with its terminator.
    virtual IOResult WriteCString(const char* str) = 0;

    // Reference id of a host object: a non-negative number that the load side
    // turns back into the object, or -1 for null and objects that are not saved.
    virtual int GetRefID(void* hostObject) = 0;

    // STREAM_MODE_FULL for a full save; any other value asks for a reduced save.
    virtual int SaveMode() const = 0;
};
