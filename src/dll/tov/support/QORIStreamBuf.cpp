/*
 * Inflates a compressed host chunk piece by piece as a reader asks for characters. The stream base
 * class calls underflow when the output buffer is used up; underflow runs zlib, has refillInput
 * fetch more bytes when zlib has none left, and exposes the new piece with setg. Each piece
 * overwrites the one before it. Once _failed or _finished is set, underflow inflates nothing more.
 */
#include "dll/tov/support/QORIStreamBuf.h"

#include <zlib.h>

namespace Xo {

struct QORIStreamBuf::Zlib {
    z_stream z{};
    bool initialised = false;
};

QORIStreamBuf::QORIStreamBuf(ILoad* stream, std::uint64_t maxInflated)
    : _stream(stream), _maxInflated(maxInflated), _zlib(std::make_unique<Zlib>()),
      _in(std::make_unique<char[]>(kBufferSize)), _out(std::make_unique<char[]>(kBufferSize)) {
    // zlib requires these fields to be set before inflateInit; Z_NULL selects its own allocators.
    _zlib->z.zalloc = Z_NULL;
    _zlib->z.zfree = Z_NULL;
    _zlib->z.opaque = Z_NULL;
    _zlib->z.next_in = Z_NULL;
    _zlib->z.avail_in = 0;
    // inflateInit passes the version of the zlib this was compiled with.
    if (inflateInit(&_zlib->z) == Z_OK)
        _zlib->initialised = true;
    else
        _failed = true;
    // An empty get area makes the first read go straight to underflow.
    setg(_out.get(), _out.get(), _out.get());
}

QORIStreamBuf::~QORIStreamBuf() {
    if (_zlib->initialised) inflateEnd(&_zlib->z);
}

bool QORIStreamBuf::refillInput() {
    ULONG moved = 0;
    const IOResult r = _stream->Read(_in.get(), ULONG(kBufferSize), &moved);
    if (r != IO_OK && r != IO_END) {
        _failed = true;
        return false;
    }
    // The chunk's last piece is shorter; nothing more comes after it.
    if (moved < kBufferSize || r == IO_END) _inputEnd = true;
    _zlib->z.next_in = reinterpret_cast<Bytef*>(_in.get());
    _zlib->z.avail_in = uInt(moved);
    return true;
}

QORIStreamBuf::int_type QORIStreamBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (_failed || _finished) return traits_type::eof();
    z_stream& z = _zlib->z;
    for (;;) {
        if (z.avail_in == 0 && !_inputEnd && !refillInput()) return traits_type::eof();
        z.next_out = reinterpret_cast<Bytef*>(_out.get());
        z.avail_out = uInt(kBufferSize);
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = kBufferSize - z.avail_out;
        if (rc == Z_BUF_ERROR && produced == 0) {
            // No progress possible: input exhausted before the end marker.
            if (z.avail_in == 0 && _inputEnd) {
                _failed = true;
                return traits_type::eof();
            }
            // zlib merely ran out of input here, so the loop goes round to refill it.
            continue;
        }
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            _failed = true;
            return traits_type::eof();
        }
        _nbInflated += produced;
        // Checked before the piece is handed out. With a bound of 20000, a first piece of 16384
        // bytes is delivered, and a second full one makes 32768 and is withheld.
        if (_nbInflated > _maxInflated) {
            _failed = true;
            return traits_type::eof();
        }
        // The last piece is still delivered below; the call after it answers end of data.
        if (rc == Z_STREAM_END) _finished = true;
        if (produced > 0) {
            setg(_out.get(), _out.get(), _out.get() + produced);
            return traits_type::to_int_type(*gptr());
        }
        if (_finished) return traits_type::eof();
        if (z.avail_in == 0 && _inputEnd) {
            _failed = true;
            return traits_type::eof();
        }
    }
}

} // namespace Xo
