#pragma once
// Host rotation quaternion.
//
// Convention: q rotates a vector v to q v q^-1. MakeMatrix gives the matching
// row-vector matrix (v * M equals q.Rotate(v)), the convention of Matrix3.

#include <cmath>

#include "platform/host/Point3.h"

class Matrix3;

class Quat {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr Quat() = default;
    constexpr Quat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    // Rotation read from the 3x3 part of tm, which must be a pure rotation.
    explicit Quat(const Matrix3& tm);

    constexpr void Identity() { x = y = z = 0.0f; w = 1.0f; }
    constexpr bool IsIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && (w == 1.0f || w == -1.0f); }

    float Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }
    Quat& Normalize() {
        float l = Length();
        if (l > 0.0f) { x /= l; y /= l; z /= l; w /= l; }
        return *this;
    }
    constexpr Quat Conjugate() const { return Quat(-x, -y, -z, w); }
    // Conjugate over squared norm; a zero quaternion is returned unchanged.
    constexpr Quat Inverse() const {
        float n = x * x + y * y + z * z + w * w;
        if (n == 0.0f)
            return *this;
        return Quat(-x / n, -y / n, -z / n, w / n);
    }

    // Hamilton product: (a * b) rotates by b first, then by a.
    constexpr Quat operator*(const Quat& b) const {
        return Quat(w * b.x + x * b.w + y * b.z - z * b.y,
                    w * b.y - x * b.z + y * b.w + z * b.x,
                    w * b.z + x * b.y - y * b.x + z * b.w,
                    w * b.w - x * b.x - y * b.y - z * b.z);
    }
    constexpr Quat operator-() const { return Quat(-x, -y, -z, -w); }
    constexpr bool operator==(const Quat&) const = default;

    // q v q^-1 for a unit quaternion.
    Point3 Rotate(const Point3& v) const {
        const Point3 u(x, y, z);
        const Point3 t = 2.0f * CrossProd(u, v);
        return v + w * t + CrossProd(u, t);
    }

    // Rotation matrix with no translation.
    void MakeMatrix(Matrix3& tm) const;
};

// Rotation by angle (radians) about axis (need not be unit).
Quat QFromAngAxis(float angle, const Point3& axis);
