// Failure of a host stream transfer, raised by every chunk reader and writer
// of the engine. The result codes are the host's (platform/host/IOResult.h).
#pragma once

#include "platform/host/IOResult.h"

#include <cstdint>
#include <exception>

namespace Xo {

class IOErrorEx : public std::exception {
public:
    explicit IOErrorEx(std::uint32_t code) noexcept : _code(code) {}

    // "IO ERROR Exception", whatever the code.
    const char* what() const noexcept override;
    // The host I/O result code (IO_ERROR for a short transfer).
    std::uint32_t getCode() const noexcept { return _code; }

private:
    std::uint32_t _code;
};

[[noreturn]] void throwIOError(std::uint32_t code);

} // namespace Xo
