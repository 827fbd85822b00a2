// 3 x 3 matrix of a linear map, stored by rows. Vectors are columns:
// (M v)_i = sum_j M(i, j) v_j, and (A B) v = A (B v).
#pragma once

#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"

namespace Xo {

// Holds nine entries by row and applies them to column vectors and points. Products, whether
// through the member or the free operators, go through multiply, which finishes its result before
// storing it, so operands may alias the target. Element, row and column access takes unchecked
// indices from 0 to 2. Equality and identity tests are exact, with no tolerance for rounding.
template <typename T>
class GeLinearMatrix3 {
public:
    // The identity.
    GeLinearMatrix3() { setIdentity(); }
    GeLinearMatrix3(T m00, T m01, T m02, T m10, T m11, T m12, T m20, T m21, T m22)
        : _m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}

    static GeLinearMatrix3 identity() { return GeLinearMatrix3(); }
    static GeLinearMatrix3 fromRows(const GeVector3<T>& r0, const GeVector3<T>& r1, const GeVector3<T>& r2) {
        return GeLinearMatrix3(r0.x, r0.y, r0.z, r1.x, r1.y, r1.z, r2.x, r2.y, r2.z);
    }
    // The constructor takes entries row by row, so the columns are interleaved here: all x
    // components form row 0, all y components row 1, all z components row 2.
    static GeLinearMatrix3 fromColumns(const GeVector3<T>& c0, const GeVector3<T>& c1, const GeVector3<T>& c2) {
        return GeLinearMatrix3(c0.x, c1.x, c2.x, c0.y, c1.y, c2.y, c0.z, c1.z, c2.z);
    }

    void setIdentity() {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) _m[i][j] = (i == j) ? T(1) : T(0);
    }
    // A matrix that is the identity only up to rounding returns false, as does one holding a NaN.
    bool isIdentity() const {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (_m[i][j] != ((i == j) ? T(1) : T(0))) return false;
        return true;
    }

    // Entry of row i, column j; indices are not checked.
    T& operator()(int i, int j) { return _m[i][j]; }
    const T& operator()(int i, int j) const { return _m[i][j]; }
    T get(int i, int j) const { return _m[i][j]; }
    void set(int i, int j, T v) { _m[i][j] = v; }

    GeVector3<T> getRow(int i) const { return GeVector3<T>(_m[i][0], _m[i][1], _m[i][2]); }
    GeVector3<T> getColumn(int j) const { return GeVector3<T>(_m[0][j], _m[1][j], _m[2][j]); }
    void setRow(int i, const GeVector3<T>& r) { _m[i][0] = r.x; _m[i][1] = r.y; _m[i][2] = r.z; }
    void setColumn(int j, const GeVector3<T>& c) { _m[0][j] = c.x; _m[1][j] = c.y; _m[2][j] = c.z; }

    GeLinearMatrix3 getTransposed() const {
        return GeLinearMatrix3(_m[0][0], _m[1][0], _m[2][0], _m[0][1], _m[1][1], _m[2][1], _m[0][2], _m[1][2],
                               _m[2][2]);
    }
    // getTransposed builds a separate matrix first, so no entry is overwritten before its mirror
    // entry has been read.
    void transpose() { *this = getTransposed(); }

    // Cofactor expansion along row 0. The diagonal matrix with 2, 3, 4 gives 2 * (3 * 4 - 0) = 24;
    // a negative result means the map mirrors, and zero means it is singular.
    T determinant() const {
        return _m[0][0] * (_m[1][1] * _m[2][2] - _m[1][2] * _m[2][1]) -
               _m[0][1] * (_m[1][0] * _m[2][2] - _m[1][2] * _m[2][0]) +
               _m[0][2] * (_m[1][0] * _m[2][1] - _m[1][1] * _m[2][0]);
    }

    // this := a b (a and b may be this matrix).
    void multiply(const GeLinearMatrix3& a, const GeLinearMatrix3& b) {
        // Collected in a local, because writing straight into _m would change entries of a or b
        // that later sums still read.
        GeLinearMatrix3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r._m[i][j] = a._m[i][0] * b._m[0][j] + a._m[i][1] * b._m[1][j] + a._m[i][2] * b._m[2][j];
        *this = r;
    }
    // Multiplies on the right, so the combined map applies b first and the former matrix second.
    GeLinearMatrix3& operator*=(const GeLinearMatrix3& b) { multiply(*this, b); return *this; }
    // The factor is taken by value, so m *= m(0, 0) scales all entries by the old value even
    // though that entry is itself overwritten first.
    GeLinearMatrix3& operator*=(T s) {
        for (auto& row : _m)
            for (T& v : row) v *= s;
        return *this;
    }

    GeVector3<T> operator*(const GeVector3<T>& v) const {
        return GeVector3<T>(_m[0][0] * v.x + _m[0][1] * v.y + _m[0][2] * v.z,
                            _m[1][0] * v.x + _m[1][1] * v.y + _m[1][2] * v.z,
                            _m[2][0] * v.x + _m[2][1] * v.y + _m[2][2] * v.z);
    }
    // The map applied to the point's position vector.
    GePoint3<T> operator*(const GePoint3<T>& p) const { return GePoint3<T>(*this * p.toVector()); }
    // M^T v without forming the transpose.
    GeVector3<T> transposeTimes(const GeVector3<T>& v) const {
        // Each component is the dot product of a column with v. For a pure rotation the transpose
        // is the inverse, so this undoes operator* up to rounding.
        return GeVector3<T>(_m[0][0] * v.x + _m[1][0] * v.y + _m[2][0] * v.z,
                            _m[0][1] * v.x + _m[1][1] * v.y + _m[2][1] * v.z,
                            _m[0][2] * v.x + _m[1][2] * v.y + _m[2][2] * v.z);
    }

    bool operator==(const GeLinearMatrix3& o) const {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (_m[i][j] != o._m[i][j]) return false;
        return true;
    }
    bool operator!=(const GeLinearMatrix3& o) const { return !(*this == o); }

private:
    T _m[3][3];
};

template <typename T>
inline GeLinearMatrix3<T> operator*(const GeLinearMatrix3<T>& a, const GeLinearMatrix3<T>& b) {
    // Starts as the identity, but multiply replaces all nine entries.
    GeLinearMatrix3<T> r;
    r.multiply(a, b);
    return r;
}
// T is deduced from both arguments, so the scalar must have exactly the entry type: a float matrix
// times 2.0 does not match, times 2.0f does.
template <typename T> inline GeLinearMatrix3<T> operator*(GeLinearMatrix3<T> a, T s) { return a *= s; }
template <typename T> inline GeLinearMatrix3<T> operator*(T s, GeLinearMatrix3<T> a) { return a *= s; }

using GeLinearMatrix3f = GeLinearMatrix3<float>;

} // namespace Xo
