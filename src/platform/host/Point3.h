/*
 * Small float vector types passed by value, with the arithmetic that geometry code needs. Compound
 * operators change the vector in place and return it, while the free operators build a new one.
 * Whatever needs a square root or std::fabs is left non-constexpr; the rest of the arithmetic can
 * run at compile time. The free functions mostly forward to the members, so both spellings give
 * the same result.
 */
#pragma once
// Host vectors: Point3 (positions, directions, colours) and Point2.

#include <cmath>
#include <type_traits>

// A plain value of three floats with no hidden state, so copies are independent and no operation
// allocates.
class Point3 {
public:
    // Default construction gives the zero vector, which Normalize also relies on for its zero
    // case.
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Point3() = default;
    // Any mix of arithmetic arguments, converted to float.
    template <typename A, typename B, typename C>
        requires(std::is_arithmetic_v<A> && std::is_arithmetic_v<B> && std::is_arithmetic_v<C>)
    constexpr Point3(A ax, B ay, C az) : x(float(ax)), y(float(ay)), z(float(az)) {}
    // Reads three consecutive floats, so af must point to at least that many. Being explicit, it
    // keeps a float pointer from turning into a vector unnoticed.
    explicit constexpr Point3(const float* af) : x(af[0]), y(af[1]), z(af[2]) {}

    static constexpr Point3 Origin() { return Point3(0.0f, 0.0f, 0.0f); }
    static constexpr Point3 XAxis() { return Point3(1.0f, 0.0f, 0.0f); }
    static constexpr Point3 YAxis() { return Point3(0.0f, 1.0f, 0.0f); }
    static constexpr Point3 ZAxis() { return Point3(0.0f, 0.0f, 1.0f); }

    // Component access by index 0..2.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    // Returns a copy, so a const vector cannot be changed through it. Any index other than 0 or 1
    // reads z; there is no range check.
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    // Returns the vector itself so that calls can be chained.
    constexpr Point3& Set(float ax, float ay, float az) { x = ax; y = ay; z = az; return *this; }

    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    // Avoids the square root, which is enough for comparing lengths and keeps it constexpr.
    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    // Index of the largest absolute component (ties to the lower index).
    int MaxComponent() const {
        // For (1, -4, 2) the absolute values are 1, 4 and 2, so the answer is 1. For (-3, 2, 3) x
        // and z tie and the answer is 0.
        float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
        return ax >= ay ? (ax >= az ? 0 : 2) : (ay >= az ? 1 : 2);
    }

    // Unit vector along this one; a zero vector stays zero.
    Point3 Normalize() const {
        // The test keeps a zero length from dividing; a NaN length fails it too and gives the zero
        // vector.
        float l = Length();
        return l > 0.0f ? Point3(x / l, y / l, z / l) : Point3();
    }
    // Same result as Normalize; the host uses it where speed matters.
    Point3 FNormalize() const { return Normalize(); }
    // Normalises in place and returns the former length.
    float Unify() {
        float l = Length();
        // A zero vector is left as it is and 0 is returned, so the caller can detect that there
        // was no direction. (0, 3, 4) becomes (0, 0.6, 0.8) and returns 5.
        if (l > 0.0f) { x /= l; y /= l; z /= l; }
        return l;
    }

    constexpr Point3 operator-() const { return Point3(-x, -y, -z); }
    constexpr Point3 operator+() const { return *this; }
    constexpr Point3& operator+=(const Point3& a) { x += a.x; y += a.y; z += a.z; return *this; }
    constexpr Point3& operator-=(const Point3& a) { x -= a.x; y -= a.y; z -= a.z; return *this; }
    constexpr Point3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
    // Divides each component without testing f; zero gives infinities or NaN under IEEE
    // arithmetic.
    constexpr Point3& operator/=(float f) { x /= f; y /= f; z /= f; return *this; }
    // Component-wise product.
    constexpr Point3& operator*=(const Point3& a) { x *= a.x; y *= a.y; z *= a.z; return *this; }

    // Exact comparison of the components with no tolerance, so results that differ only by
    // rounding are unequal. 0 equals -0, and a NaN component makes a vector unequal even to
    // itself.
    constexpr bool operator==(const Point3&) const = default;
};

constexpr Point3 operator+(const Point3& a, const Point3& b) { return Point3(a.x + b.x, a.y + b.y, a.z + b.z); }
constexpr Point3 operator-(const Point3& a, const Point3& b) { return Point3(a.x - b.x, a.y - b.y, a.z - b.z); }
constexpr Point3 operator*(const Point3& a, float f) { return Point3(a.x * f, a.y * f, a.z * f); }
constexpr Point3 operator*(float f, const Point3& a) { return Point3(a.x * f, a.y * f, a.z * f); }
constexpr Point3 operator/(const Point3& a, float f) { return Point3(a.x / f, a.y / f, a.z / f); }
// Component-wise product.
constexpr Point3 operator*(const Point3& a, const Point3& b) { return Point3(a.x * b.x, a.y * b.y, a.z * b.z); }

constexpr float DotProd(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed order: the x axis crossed with the y axis gives (0, 0, 1). Swapping the arguments
// flips the sign, and parallel vectors give zero.
constexpr Point3 CrossProd(const Point3& a, const Point3& b) {
    return Point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float Length(const Point3& a) { return a.Length(); }
constexpr float LengthSquared(const Point3& a) { return a.LengthSquared(); }
inline Point3 Normalize(const Point3& a) { return a.Normalize(); }
inline Point3 FNormalize(const Point3& a) { return a.FNormalize(); }
inline float Distance(const Point3& a, const Point3& b) { return (a - b).Length(); }

// The two-component counterpart of Point3, with the same rules for zero lengths, division and
// exact equality.
class Point2 {
public:
    float x = 0.0f, y = 0.0f;

    constexpr Point2() = default;
    // The constraint limits this to arithmetic types, so ints, floats and doubles mix without
    // casts, and doubles lose precision on the way to float.
    template <typename A, typename B>
        requires(std::is_arithmetic_v<A> && std::is_arithmetic_v<B>)
    constexpr Point2(A ax, B ay) : x(float(ax)), y(float(ay)) {}

    // Index 0 is x and any other index is y.
    float& operator[](int i) { return i == 0 ? x : y; }
    float operator[](int i) const { return i == 0 ? x : y; }

    float Length() const { return std::sqrt(x * x + y * y); }
    constexpr float LengthSquared() const { return x * x + y * y; }
    Point2 Normalize() const {
        float l = Length();
        // (3, 4) has length 5 and gives (0.6, 0.8); a zero vector stays zero.
        return l > 0.0f ? Point2(x / l, y / l) : Point2();
    }

    constexpr Point2 operator-() const { return Point2(-x, -y); }
    constexpr Point2& operator+=(const Point2& a) { x += a.x; y += a.y; return *this; }
    constexpr Point2& operator-=(const Point2& a) { x -= a.x; y -= a.y; return *this; }
    constexpr Point2& operator*=(float f) { x *= f; y *= f; return *this; }
    constexpr Point2& operator/=(float f) { x /= f; y /= f; return *this; }

    constexpr bool operator==(const Point2&) const = default;
};

constexpr Point2 operator+(const Point2& a, const Point2& b) { return Point2(a.x + b.x, a.y + b.y); }
constexpr Point2 operator-(const Point2& a, const Point2& b) { return Point2(a.x - b.x, a.y - b.y); }
constexpr Point2 operator*(const Point2& a, float f) { return Point2(a.x * f, a.y * f); }
constexpr Point2 operator*(float f, const Point2& a) { return Point2(a.x * f, a.y * f); }
constexpr Point2 operator/(const Point2& a, float f) { return Point2(a.x / f, a.y / f); }
// Zero for perpendicular vectors, and equal to LengthSquared when both arguments are the same.
constexpr float DotProd(const Point2& a, const Point2& b) { return a.x * b.x + a.y * b.y; }

// Barycentric coordinates of p in the 2D triangle (p0, p1, p2): p = b0 p0 + b1 p1 + b2 p2.
// A degenerate triangle gives (1/3, 1/3, 1/3).
Point3 BaryCoords(const Point2& p0, const Point2& p1, const Point2& p2, const Point2& p);
// The same in 3D; p is projected on the triangle's plane.
Point3 BaryCoords(const Point3& p0, const Point3& p1, const Point3& p2, const Point3& p);
