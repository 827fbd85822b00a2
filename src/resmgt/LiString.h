// The engine's string type: an immutable-by-convention byte string with a
// stable hash, comparisons and concatenation, plus decimal number text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <compare>
#include <functional>
#include <iosfwd>
#include <sstream>
#include <string>
#include <string_view>

namespace Xo {

class LiString {
public:
    LiString() = default;
    // A null C string gives the empty string.
    LiString(const char* chars);
    LiString(const char* chars, std::size_t length);
    LiString(const std::string& text) : _text(text) {}
    LiString(std::string&& text) : _text(std::move(text)) {}
    explicit LiString(std::string_view text) : _text(text) {}
    // Takes the text written so far into the stream.
    explicit LiString(const std::ostringstream& stream) : _text(stream.str()) {}
    explicit LiString(const std::stringstream& stream) : _text(stream.str()) {}

    LiString(const LiString&) = default;
    LiString(LiString&&) noexcept = default;
    LiString& operator=(const LiString&) = default;
    LiString& operator=(LiString&&) noexcept = default;

    // Always zero-terminated; valid until the string is changed or destroyed.
    const char* getChars() const { return _text.c_str(); }
    std::size_t getLength() const { return _text.size(); }
    bool isEmpty() const { return _text.empty(); }

    // FNV-1a over the bytes: the same value on every platform and run.
    std::uint32_t hash() const;

    const std::string& str() const { return _text; }
    std::string_view view() const { return _text; }

    LiString& operator+=(const LiString& other) {
        _text += other._text;
        return *this;
    }
    LiString& operator+=(const char* chars);

    // Byte-wise ordering, as strcmp.
    int compare(const LiString& other) const { return _text.compare(other._text); }

    friend bool operator==(const LiString& a, const LiString& b) { return a._text == b._text; }
    friend bool operator==(const LiString& a, const char* b) { return a.view() == std::string_view(b ? b : ""); }
    friend std::strong_ordering operator<=>(const LiString& a, const LiString& b) {
        return a.compare(b) <=> 0;
    }
    friend std::strong_ordering operator<=>(const LiString& a, const char* b) {
        return a.view().compare(b ? b : "") <=> 0;
    }

private:
    std::string _text;
};

LiString operator+(const LiString& a, const LiString& b);
LiString operator+(const LiString& a, const char* b);
LiString operator+(const char* a, const LiString& b);

std::ostream& operator<<(std::ostream& out, const LiString& s);

namespace LiStringUtil {

// Decimal text of an integer ("-12", "4096").
LiString convertNb(long long value);
LiString convertNb(unsigned long long value);
inline LiString convertNb(int value) { return convertNb(static_cast<long long>(value)); }
inline LiString convertNb(long value) { return convertNb(static_cast<long long>(value)); }
inline LiString convertNb(unsigned value) { return convertNb(static_cast<unsigned long long>(value)); }
inline LiString convertNb(unsigned long value) { return convertNb(static_cast<unsigned long long>(value)); }

} // namespace LiStringUtil

} // namespace Xo

template <> struct std::hash<Xo::LiString> {
    std::size_t operator()(const Xo::LiString& s) const noexcept { return s.hash(); }
};
