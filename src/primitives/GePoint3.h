// Three-component point of the geometry primitives. Differences of points
// are vectors; a point moves by adding a vector.
#pragma once

#include <cmath>
#include <ostream>

#include "primitives/GeVector3.h"

namespace Xo {

// Keeps positions distinct from directions: subtracting two points yields a vector, and the
// operators offer no sum of two points. The free arithmetic operators take the moved or scaled
// point by value, apply the compound member operator to that copy and return it, leaving the
// caller's point unchanged.
template <typename T>
class GePoint3 {
public:
    T x, y, z;

    constexpr GePoint3() : x(0), y(0), z(0) {}
    constexpr GePoint3(T px, T py, T pz) : x(px), y(py), z(pz) {}
    // Explicit, so a vector never turns into a point unnoticed in an overloaded call.
    constexpr explicit GePoint3(const GeVector3<T>& v) : x(v.x), y(v.y), z(v.z) {}
    // Converts between component types, for instance double to float; explicit because this can
    // lose precision.
    template <typename U>
    constexpr explicit GePoint3(const GePoint3<U>& p)
        : x(static_cast<T>(p.x)), y(static_cast<T>(p.y)), z(static_cast<T>(p.z)) {}

    // Coordinate i (0 = x, 1 = y, 2 = z); i is not checked.
    T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    // The vector from the origin to the point.
    GeVector3<T> toVector() const { return GeVector3<T>(x, y, z); }

    GePoint3& operator+=(const GeVector3<T>& v) { x += v.x; y += v.y; z += v.z; return *this; }
    GePoint3& operator-=(const GeVector3<T>& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    // Scaling about the origin (unit conversion of positions).
    GePoint3& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }

    // Enough for comparing distances, as it saves the square root. From (1, 2, 3) to (4, 6, 3) it
    // gives 9 + 16 + 0 = 25, and distance gives 5.
    T distanceSquared(const GePoint3& p) const {
        const T dx = x - p.x, dy = y - p.y, dz = z - p.z;
        return dx * dx + dy * dy + dz * dz;
    }
    T distance(const GePoint3& p) const { return std::sqrt(distanceSquared(p)); }
};

// The vector leads from b to a, so b + (a - b) returns to a up to rounding.
template <typename T> inline GeVector3<T> operator-(const GePoint3<T>& a, const GePoint3<T>& b) {
    return GeVector3<T>(a.x - b.x, a.y - b.y, a.z - b.z);
}
template <typename T> inline GePoint3<T> operator+(GePoint3<T> p, const GeVector3<T>& v) { return p += v; }
template <typename T> inline GePoint3<T> operator+(const GeVector3<T>& v, GePoint3<T> p) { return p += v; }
template <typename T> inline GePoint3<T> operator-(GePoint3<T> p, const GeVector3<T>& v) { return p -= v; }
template <typename T> inline GePoint3<T> operator*(GePoint3<T> p, T s) { return p *= s; }
template <typename T> inline GePoint3<T> operator*(T s, GePoint3<T> p) { return p *= s; }
// Exact comparison: 0.0 equals -0.0, and a point with a NaN coordinate differs even from itself.
template <typename T> inline bool operator==(const GePoint3<T>& a, const GePoint3<T>& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
template <typename T> inline bool operator!=(const GePoint3<T>& a, const GePoint3<T>& b) { return !(a == b); }

template <typename T> std::ostream& operator<<(std::ostream& os, const GePoint3<T>& p) {
    return os << '(' << p.x << ", " << p.y << ", " << p.z << ')';
}

using GePoint3f = GePoint3<float>;

} // namespace Xo
