/*
 * Converts spectra to and from text with number conversions that ignore the locale: dump writes
 * through std::to_chars, and read cuts tokens from the stream by hand for std::from_chars. Reading
 * works on temporaries and assigns the channels only after everything has parsed, so a failed read
 * leaves the object as it was.
 */
#include "primitives/CoSpectrum.h"

#include <cctype>
#include <charconv>
#include <sstream>
#include <system_error>

namespace Xo {

namespace {

template <typename T>
void writeNumber(std::ostream& os, T v) {
    // The shortest form of a double needs at most 24 characters, as in -1.7976931348623157e+308,
    // so the buffer cannot run out.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), v);
    os.write(buf, res.ptr - buf);
}

// The letters cover exponents and the words inf, infinity and nan. c must be a byte value as peek
// returns it, not a negative char, for isdigit and tolower.
bool isNumberChar(int c) {
    if (std::isdigit(c)) return true;
    switch (std::tolower(c)) {
    case '+': case '-': case '.': case 'e':
    case 'i': case 'n': case 'f': case 'a': case 't': case 'y':
        return true;
    default:
        return false;
    }
}

void skipBlanks(std::istream& is) {
    while (true) {
        const int c = is.peek();
        if (c == std::char_traits<char>::eof() || !std::isspace(c)) return;
        is.get();
    }
}

// One number token, parsed without the locale; false on anything else.
template <typename T>
bool readNumber(std::istream& is, T& out) {
    std::string tok;
    while (true) {
        const int c = is.peek();
        if (c == std::char_traits<char>::eof() || !isNumberChar(c) || tok.size() > 64) break;
        tok.push_back(static_cast<char>(is.get()));
    }
    const char* first = tok.data();
    const char* last = tok.data() + tok.size();
    // std::from_chars does not accept a leading '+', so one is removed here.
    if (first != last && *first == '+') ++first;
    if (first == last || *first == '+') return false;
    T v{};
    const auto res = std::from_chars(first, last, v, std::chars_format::general);
    // The whole token must be used: 1.2.3 stops at the second point and is rejected, as is a
    // number out of range.
    if (res.ec != std::errc() || res.ptr != last) return false;
    out = v;
    return true;
}

} // namespace

template <typename T>
void CoSpectrumT<T>::dump(std::ostream& os) const {
    writeNumber(os, r);
    os.put(' ');
    writeNumber(os, g);
    os.put(' ');
    writeNumber(os, b);
}

template <typename T>
std::string CoSpectrumT<T>::toString() const {
    std::ostringstream os;
    dump(os);
    return os.str();
}

template <typename T>
bool CoSpectrumT<T>::read(std::istream& is) {
    T v[3];
    bool ok = static_cast<bool>(is);
    if (ok) {
        skipBlanks(is);
        const bool paren = is.peek() == '(';
        if (paren) is.get();
        for (int i = 0; ok && i < 3; ++i) {
            skipBlanks(is);
            // A comma counts only between numbers, so a leading one reaches readNumber and fails.
            if (i > 0 && is.peek() == ',') {
                is.get();
                skipBlanks(is);
            }
            ok = readNumber(is, v[i]);
        }
        if (ok && paren) {
            skipBlanks(is);
            ok = is.peek() == ')';
            if (ok) is.get();
        }
    }
    if (!ok) {
        is.setstate(std::ios::failbit);
        return false;
    }
    // Hitting the end after the last number is not a failure.
    if (is.eof()) is.clear(is.rdstate() & ~std::ios::failbit);
    r = v[0];
    g = v[1];
    b = v[2];
    return true;
}

template <typename T>
bool CoSpectrumT<T>::read(const std::string& text) {
    std::istringstream is(text);
    CoSpectrumT<T> s;
    if (!s.read(is)) return false;
    skipBlanks(is);
    if (is.peek() != std::char_traits<char>::eof()) return false;
    *this = s;
    return true;
}

// The bodies of dump, toString and read are defined here and not in the header, so another channel
// type needs its own instantiation line to link.
template class CoSpectrumT<float>;
template class CoSpectrumT<double>;

} // namespace Xo
