/*
 * Carries a host I/O result code to the catcher inside an exception.
 */
#include "dll/tov/support/IOError.h"

namespace Xo {

const char* IOErrorEx::what() const noexcept { return "IO ERROR Exception"; }

void throwIOError(std::uint32_t code) { throw IOErrorEx(code); }

} // namespace Xo
