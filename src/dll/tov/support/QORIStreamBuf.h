// Input stream buffer over the current chunk of a host load stream whose
// bytes are zlib data: reading from it gives the inflated bytes. Used to read
// the legacy compressed engine document; nothing writes this form.
//
// The buffer reads the chunk in 16 KB pieces and inflates into a 16 KB
// output buffer. A failing host read, corrupt or truncated zlib data, or an
// inflated size beyond the bound puts it in its hard-failure state: it then
// answers end of data for good, and hasFailed() tells the caller that the
// data it got is incomplete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>

#include "platform/host/ILoad.h"

namespace Xo {

class QORIStreamBuf : public std::streambuf {
public:
    static constexpr std::size_t kBufferSize = 16 * 1024;
    // Largest inflated size accepted by default (the document of a large
    // solution is well below it).
    static constexpr std::uint64_t kDefaultMaxInflated = std::uint64_t(1) << 30;

    explicit QORIStreamBuf(ILoad* stream, std::uint64_t maxInflated = kDefaultMaxInflated);
    ~QORIStreamBuf() override;
    QORIStreamBuf(const QORIStreamBuf&) = delete;
    QORIStreamBuf& operator=(const QORIStreamBuf&) = delete;

    bool hasFailed() const { return _failed; }
    // The zlib stream reached its end marker.
    bool isFinished() const { return _finished; }
    std::uint64_t getNbInflated() const { return _nbInflated; }

protected:
    int_type underflow() override;

private:
    struct Zlib;
    bool refillInput();

    ILoad* _stream;
    std::uint64_t _maxInflated;
    std::unique_ptr<Zlib> _zlib;
    std::unique_ptr<char[]> _in;
    std::unique_ptr<char[]> _out;
    std::uint64_t _nbInflated = 0;
    bool _inputEnd = false;
    bool _finished = false;
    bool _failed = false;
};

} // namespace Xo
