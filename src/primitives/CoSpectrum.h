// RGB spectrum (red, green, blue) used for flux, radiance, irradiance and
// reflectance. Arithmetic is channel by channel.
#pragma once

#include <cmath>
#include <istream>
#include <ostream>
#include <string>

namespace Xo {

template <typename T>
class CoSpectrumT {
public:
    T r, g, b;

    constexpr CoSpectrumT() : r(0), g(0), b(0) {}
    constexpr explicit CoSpectrumT(T v) : r(v), g(v), b(v) {}
    constexpr CoSpectrumT(T red, T green, T blue) : r(red), g(green), b(blue) {}

    // Channel i (0 = red, 1 = green, 2 = blue); i is not checked.
    T& operator[](int i) { return i == 0 ? r : (i == 1 ? g : b); }
    const T& operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }

    CoSpectrumT operator-() const { return CoSpectrumT(-r, -g, -b); }
    CoSpectrumT& operator+=(const CoSpectrumT& s) { r += s.r; g += s.g; b += s.b; return *this; }
    CoSpectrumT& operator-=(const CoSpectrumT& s) { r -= s.r; g -= s.g; b -= s.b; return *this; }
    CoSpectrumT& operator*=(const CoSpectrumT& s) { r *= s.r; g *= s.g; b *= s.b; return *this; }
    CoSpectrumT& operator/=(const CoSpectrumT& s) { r /= s.r; g /= s.g; b /= s.b; return *this; }
    CoSpectrumT& operator*=(T f) { r *= f; g *= f; b *= f; return *this; }
    CoSpectrumT& operator/=(T f) { r /= f; g /= f; b /= f; return *this; }

    bool isZero() const { return r == 0 && g == 0 && b == 0; }
    T sum() const { return r + g + b; }
    // Largest channel, red first on ties: R when R >= G and R >= B, else G when G >= B, else B.
    T maxChannel() const { return (r >= g && r >= b) ? r : (g >= b ? g : b); }
    CoSpectrumT abs() const { return CoSpectrumT(std::fabs(r), std::fabs(g), std::fabs(b)); }

    // Y = 0.263 R + 0.655 G + 0.082 B.
    T luminance() const { return T(0.263) * r + T(0.655) * g + T(0.082) * b; }
    // Y of the absolute channels, 0.263 |R| + 0.655 |G| + 0.082 |B|, the form
    // used to rank and report colours that may carry negative noise.
    T absLuminance() const { return T(0.263) * std::fabs(r) + T(0.655) * std::fabs(g) + T(0.082) * std::fabs(b); }

    // Text form: the three channels separated by single blanks, each with the
    // fewest digits that read back to the same value ("0.1 2 -3.5e-07").
    void dump(std::ostream& os) const;
    std::string toString() const;

    // Reads the text form: three numbers separated by blanks and/or one
    // comma, optionally inside parentheses. Decimal point always '.', whatever
    // the locale; "inf" and "nan" are accepted. On malformed text the spectrum
    // is left unchanged, the stream's failbit is set and the result is false.
    // The stream version stops after the last number (or ')'); the string
    // version also requires nothing but blanks after it.
    bool read(std::istream& is);
    bool read(const std::string& text);
};

template <typename T> inline CoSpectrumT<T> operator+(CoSpectrumT<T> a, const CoSpectrumT<T>& b) { return a += b; }
template <typename T> inline CoSpectrumT<T> operator-(CoSpectrumT<T> a, const CoSpectrumT<T>& b) { return a -= b; }
template <typename T> inline CoSpectrumT<T> operator*(CoSpectrumT<T> a, const CoSpectrumT<T>& b) { return a *= b; }
template <typename T> inline CoSpectrumT<T> operator/(CoSpectrumT<T> a, const CoSpectrumT<T>& b) { return a /= b; }
template <typename T> inline CoSpectrumT<T> operator*(CoSpectrumT<T> a, T f) { return a *= f; }
template <typename T> inline CoSpectrumT<T> operator*(T f, CoSpectrumT<T> a) { return a *= f; }
template <typename T> inline CoSpectrumT<T> operator/(CoSpectrumT<T> a, T f) { return a /= f; }
template <typename T> inline bool operator==(const CoSpectrumT<T>& a, const CoSpectrumT<T>& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}
template <typename T> inline bool operator!=(const CoSpectrumT<T>& a, const CoSpectrumT<T>& b) { return !(a == b); }

template <typename T> inline std::ostream& operator<<(std::ostream& os, const CoSpectrumT<T>& s) {
    s.dump(os);
    return os;
}
template <typename T> inline std::istream& operator>>(std::istream& is, CoSpectrumT<T>& s) {
    s.read(is);
    return is;
}

extern template class CoSpectrumT<float>;
extern template class CoSpectrumT<double>;

using CoSpectrum = CoSpectrumT<float>;

} // namespace Xo
