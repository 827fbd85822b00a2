/*
 * Turns the result codes and byte counts of the host streams into exceptions, so that callers can
 * read and write records without checking each step. Counts from a file go through rfCheckCount
 * and rfByteCount before they size a buffer or a transfer. RfLoadChunk pairs an opened chunk with
 * exactly one CloseChunk call.
 */
#include "dll/tov/core/radiosity/rf/RfChunkIO.h"

#include <exception>

#include "dll/tov/support/IOError.h"

namespace Xo {

void rfRequire(bool condition) {
    if (!condition) throwIOError(IO_ERROR);
}

void rfWrite(ISave* stream, const void* data, ULONG n) {
    ULONG moved = 0;
    const IOResult r = stream->Write(data, n, &moved);
    if (r == IO_OK && moved != n) throwIOError(IO_ERROR);
    if (r != IO_OK && r != IO_END) throwIOError(std::uint32_t(r));
}

void rfRead(ILoad* stream, void* data, ULONG n) {
    ULONG moved = 0;
    const IOResult r = stream->Read(data, n, &moved);
    if (r != IO_OK && r != IO_END) throwIOError(std::uint32_t(r));
    if (moved != n) throwIOError(IO_ERROR);
}

ULONG rfByteCount(std::uint64_t count, std::uint64_t recordSize) {
    const std::uint64_t limit = 0xFFFFFFFFull;
    // Dividing the limit avoids an overflowing product: with 4-byte records the largest count
    // accepted is 1073741823.
    rfRequire(recordSize == 0 || count <= limit / recordSize);
    return ULONG(count * recordSize);
}

void rfWriteSpectrum(ISave* stream, const CoSpectrumT<float>& s) {
    const float v[3] = {s.r, s.g, s.b};
    rfWrite(stream, v, ULONG(sizeof(v)));
}

CoSpectrumT<float> rfReadSpectrum(ILoad* stream) {
    float v[3] = {0.0f, 0.0f, 0.0f};
    rfRead(stream, v, ULONG(sizeof(v)));
    return CoSpectrumT<float>(v[0], v[1], v[2]);
}

void rfCheckCount(ILoad* stream, std::uint64_t count, std::uint64_t recordSize, std::uint64_t headerBytes) {
    const ULONGLONG length = stream->CurChunkLength();
    // Must come first, or the unsigned subtraction below would wrap. A 20-byte chunk with an
    // 8-byte header holds at most three 4-byte records.
    rfRequire(length >= headerBytes);
    if (recordSize > 0) rfRequire(count <= (length - headerBytes) / recordSize);
}

bool rfOpenNextChunk(ILoad* stream) {
    const IOResult r = stream->OpenChunk();
    if (r == IO_OK) return true;
    if (r == IO_END) return false;
    throwIOError(std::uint32_t(r));
}

RfLoadChunk::RfLoadChunk(ILoad* stream)
    : _stream(stream), _id(stream->CurChunkID()), _length(stream->CurChunkLength()),
      _nbUncaught(std::uncaught_exceptions()) {}

RfLoadChunk::~RfLoadChunk() noexcept(false) {
    if (!_open) return;
    _open = false;
    const IOResult r = _stream->CloseChunk();
    if (r == IO_OK || r == IO_END) return;
    // More exceptions in flight than at construction means the stack is unwinding, where a second
    // throw would end the program.
    if (std::uncaught_exceptions() > _nbUncaught) return;
    throwIOError(std::uint32_t(r));
}

void RfLoadChunk::close() {
    if (!_open) return;
    // Cleared before closing, so that after a throw the destructor does not close again.
    _open = false;
    const IOResult r = _stream->CloseChunk();
    if (r != IO_OK && r != IO_END) throwIOError(std::uint32_t(r));
}

} // namespace Xo
