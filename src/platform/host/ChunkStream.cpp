/*
 * Stores nested chunks in a byte vector, with a header of a 2-byte id and an 8-byte length, both
 * little-endian, before the payload. The saver keeps a stack of open chunk offsets and fills in
 * lengths on closing; the loader keeps a stack of open ranges that bounds its reads. Object
 * pointers travel as integer ids and are put back by the loader's finish, which then runs the
 * post-load callbacks. Both sides consult a fault plan that can make a chosen call fail or move
 * fewer bytes.
 */
#include "platform/host/ChunkStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void putLE(std::uint8_t* dst, std::uint64_t v, int nbBytes)
{
    for (int i = 0; i < nbBytes; ++i)
        dst[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t getLE(const std::uint8_t* src, int nbBytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < nbBytes; ++i)
        v |= static_cast<std::uint64_t>(src[i]) << (8 * i);
    return v;
}

// Writes all of data to fd, retrying interrupted and partial writes.
bool writeAll(int fd, const std::uint8_t* data, std::size_t n)
{
    while (n > 0) {
        ssize_t k = ::write(fd, data, n);
        if (k < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- faults

const ChunkStreamFault* ChunkFaultPlan::next(ChunkStreamOp op)
{
    // Calls are counted per operation from 1, so nth = 1 hits the first call. The count rises
    // whether or not a fault matches.
    unsigned n = ++_calls[static_cast<int>(op)];
    for (const ChunkStreamFault& f : _faults)
        if (f.op == op && f.nth == n)
            return &f;
    return nullptr;
}

unsigned ChunkFaultPlan::nbCalls(ChunkStreamOp op) const
{
    return _calls[static_cast<int>(op)];
}

// ---------------------------------------------------------------- saver

void ChunkSaver::BeginChunk(USHORT id)
{
    // An offset is kept rather than a pointer, because appending can reallocate the vector.
    _open.push_back(_bytes.size());
    std::uint8_t header[CHUNK_HEADER_SIZE];
    putLE(header, id, 2);
    putLE(header + 2, 0, 8);  // length, set by EndChunk
    _bytes.insert(_bytes.end(), header, header + CHUNK_HEADER_SIZE);
}

void ChunkSaver::EndChunk()
{
    if (_open.empty()) {
        _misuse = true;
        return;
    }
    std::size_t at = _open.back();
    _open.pop_back();
    // The length leaves out the chunk's own header but includes the headers of its children, so a
    // parent must be closed after them.
    putLE(_bytes.data() + at + 2, _bytes.size() - at - CHUNK_HEADER_SIZE, 8);
}

void ChunkSaver::append(const void* data, std::size_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    _bytes.insert(_bytes.end(), p, p + n);
}

IOResult ChunkSaver::Write(const void* buf, ULONG n, ULONG* nWritten)
{
    if (nWritten)
        *nWritten = 0;
    // Asked before the argument checks, so rejected calls count towards nth as well.
    const ChunkStreamFault* fault = _faults.next(ChunkStreamOp::Transfer);
    if (_open.empty()) {
        // Data outside any chunk would make the stream unreadable.
        _misuse = true;
        return IO_ERROR;
    }
    if (n > 0 && buf == nullptr)
        return IO_ERROR;
    // A fault with nbMoved 3 on an 8-byte write appends 3 bytes, reports 3 and returns the fault's
    // own result, which may be IO_OK.
    ULONG moved = fault ? std::min(n, fault->nbMoved) : n;
    append(buf, moved);
    if (nWritten)
        *nWritten = moved;
    return fault ? fault->result : IO_OK;
}

IOResult ChunkSaver::WriteCString(const char* str)
{
    if (str == nullptr)
        str = "";
    // The terminating zero is written too, so an empty or null string takes one byte.
    std::size_t len = std::strlen(str) + 1;
    if (len > 0xffffffffu)
        return IO_ERROR;
    ULONG moved = 0;
    IOResult r = Write(str, static_cast<ULONG>(len), &moved);
    // A short write can still report IO_OK, so the count is compared as well.
    if (r == IO_OK && moved != len)
        return IO_ERROR;
    return r;
}

int ChunkSaver::registerRefObject(void* hostObject)
{
    if (hostObject == nullptr)
        return -1;
    auto it = _refIds.find(hostObject);
    if (it != _refIds.end())
        return it->second;
    // Ids are positions in _refObjects, given out as 0, 1, 2 in order of registration; registering
    // an object again returns its first id.
    int id = static_cast<int>(_refObjects.size());
    _refObjects.push_back(hostObject);
    _refIds.emplace(hostObject, id);
    return id;
}

int ChunkSaver::GetRefID(void* hostObject)
{
    if (hostObject == nullptr)
        return -1;
    auto it = _refIds.find(hostObject);
    if (it != _refIds.end())
        return it->second;
    return _autoRegister ? registerRefObject(hostObject) : -1;
}

IOResult ChunkSaver::writeFile(const std::string& path)
{
    if (finish() != IO_OK || path.empty())
        return IO_ERROR;

    // The temporary file sits beside the target, so the rename stays within one directory and
    // replaces the target in one step. Until then a failure leaves the old file as it was.
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> tmpName(tmpl.begin(), tmpl.end());
    tmpName.push_back('\0');
    int fd = ::mkstemp(tmpName.data());
    if (fd < 0)
        return IO_ERROR;

    // mkstemp makes the file private; give it the mode of the file it replaces.
    struct stat st {};
    ::mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0;
    // The data is flushed to disk before the rename, so the new name does not come to refer to
    // unwritten content.
    ok = ok && writeAll(fd, _bytes.data(), _bytes.size()) && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even after an earlier failure.
    ok = (::close(fd) == 0) && ok;
    IOResult result = ok ? IO_OK : IO_ERROR;
    if (ok) {
        if (const ChunkStreamFault* fault = _faults.next(ChunkStreamOp::Commit))
            result = fault->result == IO_OK ? IO_ERROR : fault->result;
    }
    if (result == IO_OK && std::rename(tmpName.data(), path.c_str()) != 0)
        result = IO_ERROR;
    if (result != IO_OK)
        ::unlink(tmpName.data());
    return result;
}

// ---------------------------------------------------------------- loader

ChunkLoader::ChunkLoader(std::vector<std::uint8_t> bytes) : _bytes(std::move(bytes)) {}

IOResult ChunkLoader::readFile(const std::string& path)
{
    // Cleared before opening, so a failed read leaves an empty stream rather than the previous
    // one.
    _bytes.clear();
    _open.clear();
    _pos = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return IO_ERROR;
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return IO_ERROR;
    _bytes = std::move(data);
    return IO_OK;
}

std::size_t ChunkLoader::levelEnd() const
{
    return _open.empty() ? _bytes.size() : _open.back().end;
}

IOResult ChunkLoader::OpenChunk()
{
    if (const ChunkStreamFault* fault = _faults.next(ChunkStreamOp::OpenChunk))
        return fault->result;
    std::size_t end = levelEnd();
    // IO_END means this level has no further chunk, which lets a caller's loop tell a normal end
    // from a damaged header.
    if (_pos >= end)
        return IO_END;
    if (end - _pos < CHUNK_HEADER_SIZE)
        return IO_ERROR;  // header cut short
    const std::uint8_t* h = _bytes.data() + _pos;
    auto id = static_cast<USHORT>(getLE(h, 2));
    std::uint64_t len = getLE(h + 2, 8);
    std::size_t begin = _pos + CHUNK_HEADER_SIZE;
    // Compared with the room left rather than by adding to begin, since a huge stored length could
    // overflow the sum. Accepted chunks therefore lie inside their parent.
    if (len > end - begin)
        return IO_ERROR;  // runs past its parent (or the stream)
    _open.push_back({id, begin, begin + static_cast<std::size_t>(len)});
    _pos = begin;
    return IO_OK;
}

USHORT ChunkLoader::CurChunkID()
{
    return _open.empty() ? 0 : _open.back().id;
}

ULONGLONG ChunkLoader::CurChunkLength()
{
    return _open.empty() ? 0 : _open.back().end - _open.back().begin;
}

IOResult ChunkLoader::CloseChunk()
{
    const ChunkStreamFault* fault = _faults.next(ChunkStreamOp::CloseChunk);
    if (_open.empty())
        return fault ? fault->result : IO_ERROR;
    // Leave the chunk even when the close reports a failure, so the caller's
    // scopes stay in step with the open levels.
    _pos = _open.back().end;
    _open.pop_back();
    return fault ? fault->result : IO_OK;
}

IOResult ChunkLoader::Read(void* buf, ULONG n, ULONG* nRead)
{
    if (nRead)
        *nRead = 0;
    const ChunkStreamFault* fault = _faults.next(ChunkStreamOp::Transfer);
    if (_open.empty())
        return IO_ERROR;
    if (n > 0 && buf == nullptr)
        return IO_ERROR;
    std::size_t left = _open.back().end - _pos;
    std::size_t want = fault ? std::min<std::size_t>(n, fault->nbMoved) : n;
    // Reading stops at the end of the innermost open chunk. Asking for 8 bytes with 3 left moves 3
    // and still returns IO_OK, so callers must check nRead.
    auto moved = static_cast<ULONG>(std::min(want, left));
    if (moved > 0)
        std::memcpy(buf, _bytes.data() + _pos, moved);
    _pos += moved;
    if (nRead)
        *nRead = moved;
    return fault ? fault->result : IO_OK;
}

// The string is handed out as a pointer into _cstring, which the next successful call overwrites,
// so callers must copy what they keep.
IOResult ChunkLoader::ReadCStringChunk(char** str)
{
    if (str)
        *str = nullptr;
    const ChunkStreamFault* fault = _faults.next(ChunkStreamOp::Transfer);
    if (str == nullptr || _open.empty())
        return IO_ERROR;
    // Faults carrying IO_OK or IO_END shorten the string below; other results fail here without
    // moving the position.
    if (fault && fault->result != IO_OK && fault->result != IO_END)
        return fault->result;
    std::size_t left = _open.back().end - _pos;
    if (fault)
        left = std::min<std::size_t>(left, fault->nbMoved);
    // Keep at most what precedes the first zero; always terminated.
    const char* p = reinterpret_cast<const char*>(_bytes.data() + _pos);
    _cstring.assign(p, strnlen(p, left));
    // What was considered is consumed even past the first zero: with 12 bytes left starting "ab"
    // and a zero, the result is "ab" and the position moves by 12.
    _pos += left;
    *str = _cstring.data();
    return fault ? fault->result : IO_OK;
}

IOResult ChunkLoader::RecordBackpatch(int refId, void** patchThis, ULONG part)
{
    if (patchThis == nullptr)
        return IO_ERROR;
    // A negative id, as GetRefID gives for null, records nothing and leaves the target untouched.
    // Recorded targets must stay valid until finish writes them.
    if (refId >= 0)
        _backpatches.push_back({refId, patchThis, part});
    return IO_OK;
}

void ChunkLoader::setRefTable(std::vector<void*> objects)
{
    _resolver = [table = std::move(objects)](int refId, ULONG part) -> void* {
        // The table is indexed by the saver's ids, so its objects must be in registration order.
        // It holds whole objects, hence null for a part other than 0.
        if (part != 0 || refId < 0 || static_cast<std::size_t>(refId) >= table.size())
            return nullptr;
        return table[static_cast<std::size_t>(refId)];
    };
}

void* ChunkLoader::resolve(int refId, ULONG part) const
{
    if (refId < 0 || !_resolver)
        return nullptr;
    return _resolver(refId, part);
}

void* ChunkLoader::ObjectForRefID(int refId)
{
    return resolve(refId, 0);
}

void ChunkLoader::RegisterPostLoadCallback(PostLoadCallback* cb)
{
    if (cb && std::find(_callbacks.begin(), _callbacks.end(), cb) == _callbacks.end())
        _callbacks.push_back(cb);
}

void ChunkLoader::UnregisterPostLoadCallback(PostLoadCallback* cb)
{
    _callbacks.erase(std::remove(_callbacks.begin(), _callbacks.end(), cb), _callbacks.end());
}

IOResult ChunkLoader::finish()
{
    if (_finished)
        return _finishResult;
    // Set before any callback runs, so a nested call to finish returns the result so far instead
    // of starting over.
    _finished = true;
    _finishResult = isBalanced() ? IO_OK : IO_ERROR;

    // Pointers are patched before the callbacks, which can then follow them. An unresolved id
    // stores null and is counted, but does not change the result.
    for (const Backpatch& bp : _backpatches) {
        void* obj = resolve(bp.refId, bp.part);
        if (obj == nullptr)
            ++_nbUnresolved;
        *bp.target = obj;
    }
    _backpatches.clear();

    // Take the lowest priority each round, so callbacks registered by a
    // running callback still run in order. Priority is asked before Proc,
    // which may delete its callback.
    while (!_callbacks.empty()) {
        auto best = _callbacks.begin();
        int bestPriority = (*best)->Priority();
        for (auto it = std::next(best); it != _callbacks.end(); ++it) {
            int p = (*it)->Priority();
            // The strict comparison keeps registration order among equals: priorities 5, 2, 2 run
            // as second, third, first.
            if (p < bestPriority) {
                best = it;
                bestPriority = p;
            }
        }
        PostLoadCallback* cb = *best;
        // Removed before Proc runs, since Proc may change the list or delete the callback.
        _callbacks.erase(best);
        try {
            cb->Proc(this);
        } catch (...) {
            // An exception marks the load as failed, but the remaining callbacks still run.
            _finishResult = IO_ERROR;
        }
    }
    return _finishResult;
}
