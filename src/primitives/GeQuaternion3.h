// Quaternion (x, y, z, w), w the scalar part, used for rotations. The
// operations also accept quaternions that are not unit length: rotate and
// getMatrix divide by |q|^2, so any non-zero multiple of a unit quaternion
// gives the same rotation.
#pragma once

#include <cmath>
#include <ostream>

#include "base/ExBase.h"
#include "primitives/GeLinearMatrix3.h"
#include "primitives/GeVector3.h"

namespace Xo {

template <typename T>
class GeQuaternion3 {
public:
    T x, y, z, w;

    // The identity rotation (0, 0, 0, 1).
    constexpr GeQuaternion3() : x(0), y(0), z(0), w(1) {}
    constexpr GeQuaternion3(T qx, T qy, T qz, T qw) : x(qx), y(qy), z(qz), w(qw) {}

    static constexpr GeQuaternion3 identity() { return GeQuaternion3(); }
    void setIdentity() { x = y = z = 0; w = 1; }

    T normSquared() const { return x * x + y * y + z * z + w * w; }
    T norm() const { return std::sqrt(normSquared()); }
    GeQuaternion3 conjugate() const { return GeQuaternion3(-x, -y, -z, w); }

    // this := a b, the Hamilton product (a or b may be this quaternion).
    void multiply(const GeQuaternion3& a, const GeQuaternion3& b) {
        const T rx = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
        const T ry = a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z;
        const T rz = a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x;
        const T rw = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
        x = rx; y = ry; z = rz; w = rw;
    }
    // this := this b.
    GeQuaternion3& operator*=(const GeQuaternion3& b) { multiply(*this, b); return *this; }

    // (-x, -y, -z, w) / |q|^2; the quaternion itself when |q|^2 is 0.
    GeQuaternion3 inverse() const {
        const T n2 = normSquared();
        if (n2 == 0) return *this;
        return GeQuaternion3(-x / n2, -y / n2, -z / n2, w / n2);
    }
    void invert() { *this = inverse(); }

    // q (v, 0) q* / |q|^2; v unchanged when |q|^2 is 0.
    GeVector3<T> rotate(const GeVector3<T>& v) const {
        const T n2 = normSquared();
        if (n2 == 0) return v;
        GeQuaternion3 t;
        t.multiply(*this, GeQuaternion3(v.x, v.y, v.z, 0));
        t.multiply(t, conjugate());
        return GeVector3<T>(t.x / n2, t.y / n2, t.z / n2);
    }

    // Rotation by angle (radians, right-handed) about axis: w = cos(angle / 2),
    // (x, y, z) = sin(angle / 2) times the axis, the axis divided by its length
    // first when that is not zero.
    GeQuaternion3& setAxisAngle(const GeVector3<T>& axis, T angle) {
        GeVector3<T> a = axis;
        const T len = a.length();
        if (len != 0) a /= len;
        const T half = angle / T(2);
        const T s = std::sin(half);
        x = s * a.x; y = s * a.y; z = s * a.z;
        w = std::cos(half);
        return *this;
    }

    // The shortest unit rotation taking direction `from` onto direction `to`
    // (lengths do not matter). When they are opposite, a half turn about an
    // axis perpendicular to `from`. A zero or non-finite direction gives the
    // identity. Computed in double precision.
    GeQuaternion3& aim(const GeVector3<T>& from, const GeVector3<T>& to) {
        double a[3] = {double(from.x), double(from.y), double(from.z)};
        double b[3] = {double(to.x), double(to.y), double(to.z)};
        const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        if (!(la > 0) || !(lb > 0) || !std::isfinite(la) || !std::isfinite(lb)) {
            setIdentity();
            return *this;
        }
        for (int i = 0; i < 3; ++i) { a[i] /= la; b[i] /= lb; }
        const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        double q[4];
        if (1.0 + d < 1e-12) {
            // Opposite: cross `from` with the coordinate axis it is least aligned with.
            int k = 0;
            if (std::fabs(a[1]) < std::fabs(a[k])) k = 1;
            if (std::fabs(a[2]) < std::fabs(a[k])) k = 2;
            double e[3] = {0, 0, 0};
            e[k] = 1;
            q[0] = a[1] * e[2] - a[2] * e[1];
            q[1] = a[2] * e[0] - a[0] * e[2];
            q[2] = a[0] * e[1] - a[1] * e[0];
            q[3] = 0;
        } else {
            q[0] = a[1] * b[2] - a[2] * b[1];
            q[1] = a[2] * b[0] - a[0] * b[2];
            q[2] = a[0] * b[1] - a[1] * b[0];
            q[3] = 1.0 + d;
        }
        const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        x = T(q[0] / n); y = T(q[1] / n); z = T(q[2] / n); w = T(q[3] / n);
        return *this;
    }

    // The rotation matrix with getMatrix() * v == rotate(v) (up to rounding);
    // the identity for the zero quaternion.
    GeLinearMatrix3<T> getMatrix() const {
        GeLinearMatrix3<T> m;
        getMatrix(m);
        return m;
    }
    void getMatrix(GeLinearMatrix3<T>& m) const {
        const T n2 = normSquared();
        if (n2 == 0) {
            m.setIdentity();
            return;
        }
        const T s = T(2) / n2;
        const T xx = s * x * x, yy = s * y * y, zz = s * z * z;
        const T xy = s * x * y, xz = s * x * z, yz = s * y * z;
        const T wx = s * w * x, wy = s * w * y, wz = s * w * z;
        m = GeLinearMatrix3<T>(T(1) - (yy + zz), xy - wz, xz + wy,
                               xy + wz, T(1) - (xx + zz), yz - wx,
                               xz - wy, yz + wx, T(1) - (xx + yy));
    }

    // The unit quaternion of the rotation R where m = scale x R (scale > 0,
    // assertion "scale > 0" otherwise). Rows of m that are not quite
    // orthonormal give the nearest quaternion the trace method finds; a
    // matrix that is no rotation at all (determinant not above zero: singular
    // or a reflection) gives the identity.
    GeQuaternion3& setMatrix(const GeLinearMatrix3<T>& m, T scale = T(1)) {
        XO_ASSERT(scale > 0);
        double r[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i][j] = double(m(i, j)) / double(scale);
        const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                           r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                           r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
        if (!(det > 1e-12)) {
            setIdentity();
            return *this;
        }
        const double tr = r[0][0] + r[1][1] + r[2][2];
        double q[4];
        if (tr > 0) {
            const double s = 2.0 * std::sqrt(tr + 1.0);
            q[3] = 0.25 * s;
            q[0] = (r[2][1] - r[1][2]) / s;
            q[1] = (r[0][2] - r[2][0]) / s;
            q[2] = (r[1][0] - r[0][1]) / s;
        } else if (r[0][0] >= r[1][1] && r[0][0] >= r[2][2]) {
            const double s = 2.0 * std::sqrt(std::fmax(0.0, 1.0 + r[0][0] - r[1][1] - r[2][2]));
            q[3] = s > 0 ? (r[2][1] - r[1][2]) / s : 0;
            q[0] = 0.25 * s;
            q[1] = s > 0 ? (r[0][1] + r[1][0]) / s : 0;
            q[2] = s > 0 ? (r[0][2] + r[2][0]) / s : 0;
        } else if (r[1][1] >= r[2][2]) {
            const double s = 2.0 * std::sqrt(std::fmax(0.0, 1.0 + r[1][1] - r[0][0] - r[2][2]));
            q[3] = s > 0 ? (r[0][2] - r[2][0]) / s : 0;
            q[0] = s > 0 ? (r[0][1] + r[1][0]) / s : 0;
            q[1] = 0.25 * s;
            q[2] = s > 0 ? (r[1][2] + r[2][1]) / s : 0;
        } else {
            const double s = 2.0 * std::sqrt(std::fmax(0.0, 1.0 + r[2][2] - r[0][0] - r[1][1]));
            q[3] = s > 0 ? (r[1][0] - r[0][1]) / s : 0;
            q[0] = s > 0 ? (r[0][2] + r[2][0]) / s : 0;
            q[1] = s > 0 ? (r[1][2] + r[2][1]) / s : 0;
            q[2] = 0.25 * s;
        }
        const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        if (!(n > 0) || !std::isfinite(n)) {
            setIdentity();
            return *this;
        }
        x = T(q[0] / n); y = T(q[1] / n); z = T(q[2] / n); w = T(q[3] / n);
        return *this;
    }

    bool operator==(const GeQuaternion3& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const GeQuaternion3& o) const { return !(*this == o); }
};

// a b, the Hamilton product.
template <typename T> inline GeQuaternion3<T> operator*(const GeQuaternion3<T>& a, const GeQuaternion3<T>& b) {
    GeQuaternion3<T> r;
    r.multiply(a, b);
    return r;
}

template <typename T> std::ostream& operator<<(std::ostream& os, const GeQuaternion3<T>& q) {
    return os << '(' << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ')';
}

using GeQuaternion3f = GeQuaternion3<float>;

} // namespace Xo
