// Case-insensitive text comparison and upper-casing as the original C runtime
// does them in its default ("C") locale: only the ASCII letters change case,
// every other byte compares by its unsigned value.
#pragma once

namespace Xo::Win {

// Upper case of an ASCII letter; any other value, including negative
// (sign-extended) bytes, is returned unchanged.
constexpr int toupper(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

constexpr int tolower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Compares two NUL-terminated texts ignoring ASCII letter case: < 0, 0 or > 0.
// Letters are folded to lower case before the comparison, so the order of
// letters against the bytes between 'Z' and 'a' is that of the lower-case
// forms. A null text orders before any text; two null texts are equal.
inline int mbsicmp(const char* a, const char* b) {
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    for (;; ++p, ++q) {
        const int cp = tolower(*p);
        const int cq = tolower(*q);
        if (cp != cq) return cp < cq ? -1 : 1;
        if (cp == 0) return 0;
    }
}

inline int mbsicmp(const unsigned char* a, const unsigned char* b) {
    return mbsicmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

} // namespace Xo::Win
