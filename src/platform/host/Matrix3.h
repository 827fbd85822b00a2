#pragma once
// Host affine transform: four rows of three floats plus identity flags.
//
// Row-vector convention: a point p maps to p * M = p.x row0 + p.y row1 +
// p.z row2 + row3; a vector ignores row3. A * B applies A first, then B.

#include <cstdint>

#include "platform/host/Point3.h"
#include "platform/host/Quat.h"

// Identity flags: the part is known to be the identity.
constexpr std::uint32_t POS_IDENT = 0x1;
constexpr std::uint32_t ROT_IDENT = 0x2;
constexpr std::uint32_t SCL_IDENT = 0x4;
constexpr std::uint32_t MAT_IDENT = POS_IDENT | ROT_IDENT | SCL_IDENT;

class Matrix3 {
public:
    // Identity.
    Matrix3() { IdentityMatrix(); }
    // Identity when ident is true, all zero otherwise.
    explicit Matrix3(bool ident) {
        if (ident)
            IdentityMatrix();
        else
            Zero();
    }
    Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) { Set(r0, r1, r2, r3); }

    void IdentityMatrix();
    void Zero();
    void Set(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3);

    const Point3& GetRow(int i) const { return _m[i]; }
    void SetRow(int i, const Point3& p) { _m[i] = p; ValidateFlags(); }
    Point3 GetColumn3(int i) const { return Point3(_m[0][i], _m[1][i], _m[2][i]); }
    const Point3& GetTrans() const { return _m[3]; }
    void SetTrans(const Point3& p) { _m[3] = p; ValidateFlags(); }
    void NoTrans() { SetTrans(Point3()); }
    // Direct access to the twelve floats, row by row; call ValidateFlags after writing.
    float* GetAddr() { return &_m[0].x; }
    const float* GetAddr() const { return &_m[0].x; }

    std::uint32_t GetIdentFlags() const { return _flags; }
    bool IsIdentity() const { return (_flags & MAT_IDENT) == MAT_IDENT; }
    // Recomputes the identity flags from the content.
    void ValidateFlags();

    // Post-multiplications (the transform runs before them).
    void Translate(const Point3& p);
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    void Rotate(const Quat& q);
    // Scales the axes by s; with trans the translation row is scaled too.
    void Scale(const Point3& s, bool trans = false);

    // Replaces the 3x3 part by the rotation of q (translation kept).
    void SetRotate(const Quat& q);

    // Inverse of an affine transform; a singular matrix gives the identity.
    void Invert();

    float Determinant3() const;

    // Transforms n points in place; stride is the byte distance between points.
    void TransformPoints(Point3* points, int n, int stride = sizeof(Point3)) const;
    void TransformVectors(Point3* vectors, int n, int stride = sizeof(Point3)) const;

    Point3 PointTransform(const Point3& p) const;
    Point3 VectorTransform(const Point3& v) const;

    Matrix3& operator*=(const Matrix3& b);
    Matrix3 operator*(const Matrix3& b) const {
        Matrix3 r = *this;
        r *= b;
        return r;
    }
    bool operator==(const Matrix3& b) const;

    // Whether every entry lies within eps of b's.
    bool Equals(const Matrix3& b, float eps = 1e-6f) const;

private:
    Point3 _m[4];
    std::uint32_t _flags = MAT_IDENT;
};

inline Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }
inline Point3 VectorTransform(const Matrix3& m, const Point3& v) { return m.VectorTransform(v); }
inline Point3 VectorTransform(const Point3& v, const Matrix3& m) { return m.VectorTransform(v); }
Matrix3 Inverse(const Matrix3& m);

Matrix3 TransMatrix(const Point3& p);
Matrix3 ScaleMatrix(const Point3& s);
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);

// Decomposition of an affine transform M = S (f R) T: stretch S = u^-1 K u
// along the rotated axes u with factors k, sign f of the determinant,
// essential rotation q and translation t.
struct AffineParts {
    Point3 t;      // translation
    Quat q;        // essential rotation
    Quat u;        // stretch rotation
    Point3 k;      // stretch factors
    float f = 1.0f; // sign of the determinant (+1 or -1)
};

void decomp_affine(const Matrix3& m, AffineParts* parts);
