#include "resmgt/LiString.h"

#include <charconv>
#include <ostream>

namespace Xo {

LiString::LiString(const char* chars) : _text(chars ? chars : "") {}

LiString::LiString(const char* chars, std::size_t length) {
    if (chars) _text.assign(chars, length);
}

std::uint32_t LiString::hash() const {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : _text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

LiString& LiString::operator+=(const char* chars) {
    if (chars) _text += chars;
    return *this;
}

LiString operator+(const LiString& a, const LiString& b) {
    LiString r(a);
    r += b;
    return r;
}

LiString operator+(const LiString& a, const char* b) {
    LiString r(a);
    r += b;
    return r;
}

LiString operator+(const char* a, const LiString& b) {
    LiString r(a);
    r += b;
    return r;
}

std::ostream& operator<<(std::ostream& out, const LiString& s) { return out << s.str(); }

namespace LiStringUtil {

namespace {
template <typename N> LiString toDecimal(N value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return LiString(buffer, static_cast<std::size_t>(result.ptr - buffer));
}
} // namespace

LiString convertNb(long long value) { return toDecimal(value); }
LiString convertNb(unsigned long long value) { return toDecimal(value); }

} // namespace LiStringUtil

} // namespace Xo
