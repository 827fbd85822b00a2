// Three-component vector of the geometry primitives.
#pragma once

#include <cmath>
#include <ostream>

#include "base/ExBase.h"

namespace Xo {

// Supplies the component arithmetic that the point, matrix and box types build on. Compound
// operators change the vector in place, and the free operators apply them to a by-value copy of
// their vector operand. Length is the root of lengthSquared, and normalize relies on it, with a
// rescaling step for large components; getNormalized runs the same steps on a copy.
template <typename T>
class GeVector3 {
public:
    T x, y, z;

    constexpr GeVector3() : x(0), y(0), z(0) {}
    constexpr GeVector3(T vx, T vy, T vz) : x(vx), y(vy), z(vz) {}
    template <typename U>
    constexpr explicit GeVector3(const GeVector3<U>& v)
        : x(static_cast<T>(v.x)), y(static_cast<T>(v.y)), z(static_cast<T>(v.z)) {}

    // Component i (0 = x, 1 = y, 2 = z); i is not checked.
    T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    GeVector3 operator-() const { return GeVector3(-x, -y, -z); }
    GeVector3& operator+=(const GeVector3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    GeVector3& operator-=(const GeVector3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    // The factor is a copy, so v *= v.x uses the old x for all three components.
    GeVector3& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
    // The divisor is not checked; a floating-point zero gives infinities or NaNs.
    GeVector3& operator/=(T s) { x /= s; y /= s; z /= s; return *this; }

    T dot(const GeVector3& v) const { return x * v.x + y * v.y + z * v.z; }
    // Right-handed: (1, 0, 0) cross (0, 1, 0) is (0, 0, 1), and swapping the operands flips the
    // sign.
    GeVector3 cross(const GeVector3& v) const {
        return GeVector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    T lengthSquared() const { return x * x + y * y + z * z; }
    T length() const { return std::sqrt(lengthSquared()); }
    // Exact test without tolerance; -0.0 counts as zero.
    bool isZero() const { return x == 0 && y == 0 && z == 0; }

    // Divides the vector by its length. A length that is not above zero
    // (zero or NaN) fails the assertion "len > 0". A length that overflows
    // for finite components is handled by scaling down first, so large
    // vectors still come out unit length.
    GeVector3& normalize() {
        T len = length();
        // Only an overflow in the squares qualifies. A vector with an infinite component is left
        // out, since dividing infinity by infinity would give NaN.
        if (std::isinf(len) && std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) {
            // Dividing by the largest magnitude leaves a component of size 1, so the new length
            // lies between 1 and about 1.73. In float, (1e30, 0, 0) has an infinite squared length
            // but becomes (1, 0, 0) here.
            const T m = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
            x /= m; y /= m; z /= m;
            // Measured again because the division below must use the length of the scaled
            // components.
            len = length();
        }
        XO_ASSERT_AT("gevector3.inline", 496, len > 0);
        x /= len; y /= len; z /= len;
        return *this;
    }
    GeVector3 getNormalized() const { GeVector3 v(*this); v.normalize(); return v; }
};

template <typename T> inline GeVector3<T> operator+(GeVector3<T> a, const GeVector3<T>& b) { return a += b; }
template <typename T> inline GeVector3<T> operator-(GeVector3<T> a, const GeVector3<T>& b) { return a -= b; }
template <typename T> inline GeVector3<T> operator*(GeVector3<T> a, T s) { return a *= s; }
template <typename T> inline GeVector3<T> operator*(T s, GeVector3<T> a) { return a *= s; }
template <typename T> inline GeVector3<T> operator/(GeVector3<T> a, T s) { return a /= s; }
template <typename T> inline bool operator==(const GeVector3<T>& a, const GeVector3<T>& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
template <typename T> inline bool operator!=(const GeVector3<T>& a, const GeVector3<T>& b) { return !(a == b); }

template <typename T> inline T dot(const GeVector3<T>& a, const GeVector3<T>& b) { return a.dot(b); }
template <typename T> inline GeVector3<T> cross(const GeVector3<T>& a, const GeVector3<T>& b) { return a.cross(b); }

template <typename T> std::ostream& operator<<(std::ostream& os, const GeVector3<T>& v) {
    return os << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}

using GeVector3f = GeVector3<float>;

} // namespace Xo
