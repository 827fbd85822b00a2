/*
 * Implements affine transforms for row vectors: rows 0 to 2 are the images of the axes, row 3 is
 * the translation, and in a product the left matrix acts first. Methods that change the rows also
 * refresh _flags, which records the parts that are identity. Inversion and decomposition run on
 * double copies of the 3x3 part through the local helpers, then narrow to float. The quaternion
 * conversions and the box transform share the same row convention.
 */
#include "platform/host/Matrix3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/host/Box3.h"

namespace {

using M3d = double[3][3];

// Copies rows 0 to 2 only; a caller that needs the translation handles it separately.
void toDouble(const Matrix3& m, M3d a)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = m.GetRow(i)[j];
}

double det3(const M3d a)
{
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// Inverse of a 3x3 matrix; false when singular.
bool inv3(const M3d a, M3d r)
{
    const double d = det3(a);
    // Only an exactly zero or non-finite determinant is refused; a tiny one still divides. r must
    // not be the same array as a, because entries of a are read after the first ones of r are
    // written.
    if (d == 0.0 || !std::isfinite(d))
        return false;
    r[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / d;
    r[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / d;
    r[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / d;
    r[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / d;
    r[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / d;
    r[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / d;
    r[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / d;
    r[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / d;
    r[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / d;
    return true;
}

void mul3(const M3d a, const M3d b, M3d r)
{
    // The product is built in t first, so r may be the same array as a or b.
    double t[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    std::memcpy(r, t, sizeof t);
}

// Quaternion of a row-vector rotation matrix r (v * r = q v q^-1).
Quat quatFromRows(const M3d r)
{
    // c[i][j] = r[j][i] is the column-vector form.
    auto c = [&](int i, int j) { return r[j][i]; };
    // Each branch divides by a term built from the largest candidate, which keeps the divisor away
    // from zero. The identity has trace 3, so s = 0.25 and w = 1. A half turn about x has trace -1
    // and takes the next branch: s = 4, x = 1, w = 0.
    const double tr = c(0, 0) + c(1, 1) + c(2, 2);
    double x, y, z, w;
    if (tr > 0.0) {
        const double s = 0.5 / std::sqrt(tr + 1.0);
        w = 0.25 / s;
        x = (c(2, 1) - c(1, 2)) * s;
        y = (c(0, 2) - c(2, 0)) * s;
        z = (c(1, 0) - c(0, 1)) * s;
    } else if (c(0, 0) >= c(1, 1) && c(0, 0) >= c(2, 2)) {
        // The max keeps a slightly negative rounding result from turning the square root into NaN.
        const double s = 2.0 * std::sqrt(std::max(0.0, 1.0 + c(0, 0) - c(1, 1) - c(2, 2)));
        w = (c(2, 1) - c(1, 2)) / s;
        x = 0.25 * s;
        y = (c(0, 1) + c(1, 0)) / s;
        z = (c(0, 2) + c(2, 0)) / s;
    } else if (c(1, 1) >= c(2, 2)) {
        const double s = 2.0 * std::sqrt(std::max(0.0, 1.0 + c(1, 1) - c(0, 0) - c(2, 2)));
        w = (c(0, 2) - c(2, 0)) / s;
        x = (c(0, 1) + c(1, 0)) / s;
        y = 0.25 * s;
        z = (c(1, 2) + c(2, 1)) / s;
    } else {
        const double s = 2.0 * std::sqrt(std::max(0.0, 1.0 + c(2, 2) - c(0, 0) - c(1, 1)));
        w = (c(1, 0) - c(0, 1)) / s;
        x = (c(0, 2) + c(2, 0)) / s;
        y = (c(1, 2) + c(2, 1)) / s;
        z = 0.25 * s;
    }
    // q and -q are the same rotation; the sign is chosen so that w is not negative.
    if (w < 0.0) { x = -x; y = -y; z = -z; w = -w; }
    Quat q{float(x), float(y), float(z), float(w)};
    q.Normalize();
    return q;
}

// Jacobi eigen decomposition of a symmetric matrix: a = v diag(e) v^T,
// eigenvectors in the columns of v.
void jacobiEigen(const M3d a0, double e[3], M3d v)
{
    double a[3][3];
    std::memcpy(a, a0, sizeof a);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            v[i][j] = i == j ? 1.0 : 0.0;
    // Clearing one off-diagonal pair can disturb another, so the sweeps repeat until all three are
    // exactly zero, or stop after 50.
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (off == 0.0)
            break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                // An entry that is already zero needs no rotation and would make the division
                // below fail.
                if (a[p][q] == 0.0)
                    continue;
                // t is the tangent of the smaller angle that clears a[p][q]. For diagonal entries
                // 2 and 2 with 1 between them, theta = 0, t = 1 and c = s = 0.7071, which leaves 1
                // and 3 on the diagonal.
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 3; ++k) { // a = a * J
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) { // a = J^T * a
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                // The same rotation is gathered in v, whose columns end as the eigenvectors in the
                // order of e.
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    for (int i = 0; i < 3; ++i)
        e[i] = a[i][i];
}

} // namespace

void Matrix3::IdentityMatrix()
{
    _m[0] = Point3(1, 0, 0);
    _m[1] = Point3(0, 1, 0);
    _m[2] = Point3(0, 0, 1);
    _m[3] = Point3(0, 0, 0);
    _flags = MAT_IDENT;
}

void Matrix3::Zero()
{
    for (auto& r : _m)
        r = Point3();
    // A zero matrix counts as diagonal without a unit diagonal, so it gets POS_IDENT and ROT_IDENT
    // but not SCL_IDENT.
    ValidateFlags();
}

void Matrix3::Set(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3)
{
    _m[0] = r0;
    _m[1] = r1;
    _m[2] = r2;
    _m[3] = r3;
    ValidateFlags();
}

void Matrix3::ValidateFlags()
{
    std::uint32_t f = 0;
    if (_m[3] == Point3())
        f |= POS_IDENT;
    // The zeros and ones are compared exactly, while the orthonormal test below has a tolerance,
    // because sines and cosines in float rarely give rows of exactly unit length.
    const bool diagonal = _m[0].y == 0 && _m[0].z == 0 && _m[1].x == 0 && _m[1].z == 0 && _m[2].x == 0 &&
                          _m[2].y == 0;
    const bool unitDiagonal = _m[0].x == 1 && _m[1].y == 1 && _m[2].z == 1;
    if (diagonal) {
        // A pure scale (or the identity).
        f |= ROT_IDENT;
        if (unitDiagonal)
            f |= SCL_IDENT;
    } else {
        // A rotation keeps SCL_IDENT when its rows stay orthonormal.
        const float eps = 1e-6f;
        bool ortho = true;
        for (int i = 0; i < 3 && ortho; ++i) {
            ortho = std::fabs(_m[i].LengthSquared() - 1.0f) <= eps;
            for (int j = i + 1; j < 3 && ortho; ++j)
                ortho = std::fabs(DotProd(_m[i], _m[j])) <= eps;
        }
        if (ortho)
            f |= SCL_IDENT;
    }
    _flags = f;
}

void Matrix3::Translate(const Point3& p)
{
    _m[3] += p;
    ValidateFlags();
}

// These multiply on the right, so the turn comes after the existing transform and swings the
// translation around the origin too.
void Matrix3::RotateX(float angle) { *this *= RotateXMatrix(angle); }
void Matrix3::RotateY(float angle) { *this *= RotateYMatrix(angle); }
void Matrix3::RotateZ(float angle) { *this *= RotateZMatrix(angle); }

void Matrix3::Rotate(const Quat& q)
{
    Matrix3 r;
    q.MakeMatrix(r);
    *this *= r;
}

void Matrix3::Scale(const Point3& s, bool trans)
{
    // Scaling multiplies by columns, after the existing transform. With trans, a translation of
    // (10, 0, 0) scaled by 2 becomes (20, 0, 0); without it, row 3 stays as it was.
    for (int i = 0; i < (trans ? 4 : 3); ++i)
        _m[i] *= s;
    ValidateFlags();
}

void Matrix3::SetRotate(const Quat& q)
{
    Matrix3 r;
    q.MakeMatrix(r);
    // Rows 0 to 2 are replaced, so any earlier scale is lost with the old rotation; the
    // translation stays.
    _m[0] = r._m[0];
    _m[1] = r._m[1];
    _m[2] = r._m[2];
    ValidateFlags();
}

void Matrix3::Invert()
{
    double a[3][3], r[3][3];
    toDouble(*this, a);
    // A singular matrix becomes the identity, translation included, and the caller gets no signal
    // of it.
    if (!inv3(a, r)) {
        IdentityMatrix();
        return;
    }
    // (p A + t)^-1: q = (p' - t) A^-1, so the new translation is -t A^-1.
    const Point3 t = _m[3];
    for (int i = 0; i < 3; ++i)
        _m[i] = Point3(r[i][0], r[i][1], r[i][2]);
    // With a scale of 2 and a translation of (4, 0, 0), the inverse scales by 0.5 and translates
    // by (-2, 0, 0).
    Point3 nt;
    for (int j = 0; j < 3; ++j)
        nt[j] = float(-(t.x * r[0][j] + t.y * r[1][j] + t.z * r[2][j]));
    _m[3] = nt;
    ValidateFlags();
}

float Matrix3::Determinant3() const
{
    double a[3][3];
    toDouble(*this, a);
    return float(det3(a));
}

void Matrix3::TransformPoints(Point3* points, int n, int stride) const
{
    // stride is counted in bytes, so points embedded in larger records can be transformed in
    // place; packed points need sizeof(Point3).
    auto* base = reinterpret_cast<unsigned char*>(points);
    for (int i = 0; i < n; ++i) {
        auto* p = reinterpret_cast<Point3*>(base + std::size_t(i) * std::size_t(stride));
        *p = PointTransform(*p);
    }
}

void Matrix3::TransformVectors(Point3* vectors, int n, int stride) const
{
    auto* base = reinterpret_cast<unsigned char*>(vectors);
    for (int i = 0; i < n; ++i) {
        auto* p = reinterpret_cast<Point3*>(base + std::size_t(i) * std::size_t(stride));
        *p = VectorTransform(*p);
    }
}

Point3 Matrix3::PointTransform(const Point3& p) const
{
    return Point3(p.x * _m[0].x + p.y * _m[1].x + p.z * _m[2].x + _m[3].x,
                  p.x * _m[0].y + p.y * _m[1].y + p.z * _m[2].y + _m[3].y,
                  p.x * _m[0].z + p.y * _m[1].z + p.z * _m[2].z + _m[3].z);
}

// Leaves out row 3, since a direction does not move with the translation.
Point3 Matrix3::VectorTransform(const Point3& v) const
{
    return Point3(v.x * _m[0].x + v.y * _m[1].x + v.z * _m[2].x,
                  v.x * _m[0].y + v.y * _m[1].y + v.z * _m[2].y,
                  v.x * _m[0].z + v.y * _m[1].z + v.z * _m[2].z);
}

Matrix3& Matrix3::operator*=(const Matrix3& b)
{
    // The rows are collected in r before any is stored, so m *= m works although b is then this
    // same matrix.
    Point3 r[4];
    for (int i = 0; i < 3; ++i)
        r[i] = b.VectorTransform(_m[i]);
    r[3] = b.PointTransform(_m[3]);
    for (int i = 0; i < 4; ++i)
        _m[i] = r[i];
    ValidateFlags();
    return *this;
}

bool Matrix3::operator==(const Matrix3& b) const
{
    for (int i = 0; i < 4; ++i)
        if (!(_m[i] == b._m[i]))
            return false;
    return true;
}

bool Matrix3::Equals(const Matrix3& b, float eps) const
{
    // The tolerance is absolute and applies to each entry, translation included, so its strictness
    // depends on the size of the coordinates.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(_m[i][j] - b._m[i][j]) > eps)
                return false;
    return true;
}

Matrix3 Inverse(const Matrix3& m)
{
    Matrix3 r = m;
    r.Invert();
    return r;
}

Matrix3 TransMatrix(const Point3& p)
{
    Matrix3 m;
    m.SetTrans(p);
    return m;
}

Matrix3 ScaleMatrix(const Point3& s)
{
    Matrix3 m;
    m.Scale(s);
    return m;
}

// Right-handed rotations: a positive angle turns y toward z (about x),
// z toward x (about y) and x toward y (about z).
Matrix3 RotateXMatrix(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3(1, 0, 0), Point3(0.0f, c, s), Point3(0.0f, -s, c), Point3(0, 0, 0));
}

Matrix3 RotateYMatrix(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3(c, 0.0f, -s), Point3(0, 1, 0), Point3(s, 0.0f, c), Point3(0, 0, 0));
}

Matrix3 RotateZMatrix(float angle)
{
    // Angles are in radians. At a quarter turn c = 0 and s = 1, so the first row, the image of x,
    // is the y axis.
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3(c, s, 0.0f), Point3(-s, c, 0.0f), Point3(0, 0, 1), Point3(0, 0, 0));
}

// Splits m into a sign f, a stretch S and a rotation Q, applied in that order, then the
// translation t. S is split further into axes u and factors k.
void decomp_affine(const Matrix3& m, AffineParts* parts)
{
    if (!parts)
        return;
    parts->t = m.GetTrans();

    double a[3][3];
    toDouble(m, a);
    const double det = det3(a);
    parts->f = det < 0.0 ? -1.0f : 1.0f;
    // Negating all nine entries of a 3x3 matrix flips its determinant, so a mirror moves into f.
    // For diag(-1, 1, 1), f is -1 and the rest, diag(1, -1, -1), is a half turn about x.
    if (det < 0.0)
        for (auto& row : a)
            for (double& x : row)
                x = -x;

    // Polar factor a = S Q by Newton iteration Q <- (Q + Q^-T) / 2.
    double q[3][3];
    std::memcpy(q, a, sizeof q);
    bool rotationFound = det != 0.0 && std::isfinite(det);
    for (int it = 0; rotationFound && it < 100; ++it) {
        double inv[3][3];
        if (!inv3(q, inv)) {
            rotationFound = false;
            break;
        }
        double change = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Averaging with the inverse transpose drives the stretch to 1 and leaves the
                // rotation. A uniform scale of 2 goes to 1.25, then 1.025, and on towards 1.
                const double n = 0.5 * (q[i][j] + inv[j][i]);
                change = std::max(change, std::fabs(n - q[i][j]));
                q[i][j] = n;
            }
        if (change < 1e-14)
            break;
    }
    // A matrix that cannot be inverted gets the identity as its rotation, so its whole linear part
    // goes to the stretch.
    if (!rotationFound)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                q[i][j] = i == j ? 1.0 : 0.0;
    parts->q = quatFromRows(q);

    // Stretch S = a Q^T, symmetric; S = U^T K U with U's rows the eigenvectors.
    double qt[3][3], s[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            qt[i][j] = q[j][i];
    mul3(a, qt, s);
    // S is symmetric except for rounding; averaging the two halves gives jacobiEigen the symmetry
    // it needs.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            s[i][j] = s[j][i] = 0.5 * (s[i][j] + s[j][i]);
    double e[3], v[3][3];
    jacobiEigen(s, e, v);
    double u[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            u[i][j] = v[j][i];
    if (det3(u) < 0.0) { // keep U a proper rotation
        // Each row of U enters U^T K U twice, so flipping one leaves the stretch unchanged, while
        // quatFromRows needs a rotation without a mirror.
        for (int j = 0; j < 3; ++j)
            u[2][j] = -u[2][j];
    }
    parts->k = Point3(e[0], e[1], e[2]);
    parts->u = quatFromRows(u);
}

Quat::Quat(const Matrix3& tm)
{
    double r[3][3];
    // Expects rotation rows in tm, since scale is not taken out first; decomp_affine does separate
    // it.
    toDouble(tm, r);
    *this = quatFromRows(r);
}

void Quat::MakeMatrix(Matrix3& tm) const
{
    // The formulas hold for a unit quaternion. With z = w = 0.7071 and x = y = 0, the first row
    // comes out as (0, 1, 0).
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z, xw = x * w, yw = y * w, zw = z * w;
    // Row i is the image of axis i (transpose of the column form).
    tm.Set(Point3(1 - 2 * (yy + zz), 2 * (xy + zw), 2 * (xz - yw)),
           Point3(2 * (xy - zw), 1 - 2 * (xx + zz), 2 * (yz + xw)),
           Point3(2 * (xz + yw), 2 * (yz - xw), 1 - 2 * (xx + yy)), Point3(0, 0, 0));
}

Quat QFromAngAxis(float angle, const Point3& axis)
{
    const Point3 n = axis.Normalize();
    // A quaternion carries half the angle: a quarter turn about z gives z = w = 0.7071. The axis
    // may have any length but zero.
    const float s = std::sin(angle * 0.5f);
    return Quat(n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f));
}

Box3 Box3::operator*(const Matrix3& tm) const
{
    Box3 r;
    // An empty box has no real corners to transform, so it stays empty.
    if (IsEmpty())
        return r;
    // The result encloses all eight moved corners along the axes, so it can grow: a unit square
    // turned 45 degrees about z becomes 1.414 wide.
    for (int i = 0; i < 8; ++i)
        r += (*this)[i] * tm;
    return r;
}
