// Failure of the light component library to create a component or to reach
// one of its interfaces.
#pragma once

#include <exception>

namespace Xo {

class LtBadCastEx : public std::exception {
public:
    // "Bad cast in light component library".
    const char* what() const noexcept override;
};

[[noreturn]] void LtThrowBadCast();

} // namespace Xo
