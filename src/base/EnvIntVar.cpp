/*
 * Reads a decimal integer from the process environment anew at each call and falls back to the
 * default.
 */
#include "base/EnvIntVar.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Xo {

EnvIntVar::EnvIntVar(const char* name, int defaultValue) : _name(name ? name : ""), _default(defaultValue) {}

int EnvIntVar::getValue() const {
    const char* text = std::getenv(_name.c_str());
    if (!text) return _default;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return _default;
    while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    // Only white space may follow the digits: "8 " gives 8, "8x" the default.
    if (*end) return _default;
    return static_cast<int>(value);
}

} // namespace Xo
