/*
 * Checks the vector, point, box, matrix and quaternion types against hand-worked values and
 * against each other. The quaternion tests share one list of sample rotations and compare rotation
 * by quaternion with rotation by the derived matrix, so an error in one path shows up as a
 * disagreement with the other. Exact comparison is used where the arithmetic has no rounding, and
 * small tolerances elsewhere. Degenerate input such as zero vectors, empty boxes and singular
 * matrices has its own expected result, either a failed assertion or a neutral value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/ExBase.h"
#include "primitives/FloatUtil.h"
#include "primitives/GeAlignedBox3.h"
#include "primitives/GeLinearMatrix3.h"
#include "primitives/GePoint3.h"
#include "primitives/GeQuaternion3.h"
#include "primitives/GeVector3.h"

using namespace Xo;

namespace {

using V = GeVector3<float>;
using Q = GeQuaternion3<float>;
using M = GeLinearMatrix3<float>;

constexpr float kPi = 3.14159265358979f;

// The tolerance is absolute and applies per component. Passing 0 demands numerically equal values,
// though 0 and -0 still match. A NaN component fails at any tolerance.
void expectNear(const V& a, const V& b, float tol = 2e-6f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// A spread of quaternions, unit and not, covering every sign pattern and
// near-half-turns (w close to 0).
std::vector<Q> sampleQuaternions() {
    // Components are in the order x, y, z, w, so the first entry is the identity. The zero
    // quaternion is left out because it has no inverse whose product gives w = 1; it has a test of
    // its own.
    std::vector<Q> qs = {{0.f, 0.f, 0.f, 1.f},   {1.f, 0.f, 0.f, 0.f},    {0.f, 1.f, 0.f, 0.f},
                         {0.f, 0.f, 1.f, 0.f},   {0.3f, -0.5f, 0.2f, 0.7f}, {-2.f, 1.f, 0.5f, 3.f},
                         {0.1f, 0.9f, -0.4f, 1e-3f}, {-0.7f, -0.1f, 0.7f, -0.2f}};
    return qs;
}

} // namespace

TEST(GeVector3, NormalizeGivesUnitLengthAndFailsWithoutLength) {
    // The second and third vectors are out of reach for squares in float: 1e-20 squared falls
    // below the normal range and 1e30 squared overflows. Both must still come out with length 1.
    const std::vector<V> good = {{3.f, 4.f, 0.f}, {-1e-20f, 2e-20f, 0.f}, {1e30f, -1e30f, 1e30f}, {0.f, 0.f, -7.f}};
    for (const V& v : good) {
        V n = v;
        n.normalize();
        EXPECT_NEAR(n.length(), 1.0f, 1e-6f) << v;
        // The reference length is computed in double, where the squares of these extreme
        // components neither vanish nor overflow.
        const double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(n[i], v[i] / len, 1e-6) << v;  // same direction
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares false with everything, so the condition "len > 0" rejects it together with the
    // zero vector.
    for (const V& bad : {V(0.f, 0.f, 0.f), V(nan, 0.f, 1.f)}) {
        V v = bad;
        try {
            v.normalize();
            FAIL() << "normalising " << bad << " did not throw";
        } catch (const Assertions::ExAssertionFailed& e) {
            EXPECT_EQ(e.getCondition(), "len > 0");
            EXPECT_STREQ(e.getFile(), "gevector3.inline");
            // Condition, file and line are compared literally, so an assertion that reports
            // another position fails here even if it still throws.
            EXPECT_EQ(e.getLine(), 496);
        }
    }
}

TEST(GeVector3, CrossIsRightHandedAndOrthogonal) {
    expectNear(V(1, 0, 0).cross(V(0, 1, 0)), V(0, 0, 1), 0);
    const V a(0.3f, -1.2f, 2.f), b(-0.7f, 0.4f, 1.1f);
    const V c = cross(a, b);
    EXPECT_NEAR(dot(c, a), 0.f, 1e-6f);
    // With these numbers both sides are about 8.0057: 5.53 * 1.86 - 1.51 * 1.51.
    EXPECT_NEAR(dot(c, b), 0.f, 1e-6f);
    // |a x b|^2 = |a|^2 |b|^2 - (a.b)^2
    EXPECT_NEAR(c.lengthSquared(), a.lengthSquared() * b.lengthSquared() - dot(a, b) * dot(a, b), 1e-5f);
}

TEST(GePoint3, DifferencesAreVectors) {
    const GePoint3<float> p(1, 2, 3), q(4, 6, 3);
    const V d = q - p;
    expectNear(d, V(3, 4, 0), 0);
    EXPECT_EQ(p + d, q);
    EXPECT_FLOAT_EQ(p.distance(q), 5.f);
}

TEST(GeAlignedBox3, SpannedByCornersAndExtended) {
    GeAlignedBox3<float> empty;
    EXPECT_TRUE(empty.isEmpty());
    // An empty box reports extent 0, not a negative or infinite length.
    EXPECT_EQ(empty.getExtent(0), 0.f);

    // The corners are deliberately mixed: x runs downwards and y upwards. The box has to sort each
    // axis separately, giving x -2..2, y -1..3 and z 4..5.
    const GeAlignedBox3<float> b(GePoint3<float>(2, -1, 5), GePoint3<float>(-2, 3, 4));
    EXPECT_FALSE(b.isEmpty());
    EXPECT_EQ(b.getMin(), GePoint3<float>(-2, -1, 4));
    EXPECT_EQ(b.getMax(), GePoint3<float>(2, 3, 5));
    EXPECT_EQ(b.getCenter(), GePoint3<float>(0, 1, 4.5f));
    EXPECT_FLOAT_EQ(b.getInterval(1).getLength(), 4.f);

    GeAlignedBox3<float> g;
    // Emptiness is not the same as zero size: after one point the box has a diagonal of 0 but is
    // no longer empty.
    g.extend(GePoint3<float>(0, 0, 0));
    EXPECT_FALSE(g.isEmpty());
    EXPECT_EQ(g.getDiagonalLength(), 0.f);
    g.extend(b);
    g.extend(GeAlignedBox3<float>());  // an empty box changes nothing
    EXPECT_EQ(g.getMin(), GePoint3<float>(-2, -1, 0));
    EXPECT_EQ(g.getMax(), GePoint3<float>(2, 3, 5));
    // The bounds are inclusive, so the maximum corner itself is contained.
    EXPECT_TRUE(g.contains(GePoint3<float>(2, 3, 5)));
    EXPECT_FALSE(g.contains(GePoint3<float>(2, 3.01f, 5)));
}

TEST(GeLinearMatrix3, ProductsActAsComposedMaps) {
    const M a(1, 2, 0, -1, 3, 1, 0.5f, 0, 2);
    // The nine values are given row by row, so the first row is (0, 1, 0). This turn takes +x to
    // -y.
    const M b(0, 1, 0, -1, 0, 0, 0, 0, 1);  // quarter turn about z
    const V v(0.25f, -2, 3);
    expectNear((a * b) * v, a * (b * v), 1e-5f);
    expectNear(M() * v, v, 0);
    expectNear(b * V(1, 0, 0), V(0, -1, 0), 0);
    expectNear(a.transposeTimes(v), a.getTransposed() * v, 0);
    // Both sides are 11, since a has determinant 11 and the rotation b has 1.
    EXPECT_FLOAT_EQ((a * b).determinant(), a.determinant() * b.determinant());
    // The in-place product multiplies on the right, giving a * b and not b * a.
    M c = a;
    c *= b;
    EXPECT_EQ(c, a * b);
    M i;
    // An off-diagonal entry is changed while the diagonal stays 1, so a test of the diagonal alone
    // would not notice.
    i.set(0, 1, 5);
    EXPECT_FALSE(i.isIdentity());
    i.setIdentity();
    EXPECT_TRUE(i.isIdentity());
}

TEST(GeQuaternion3, HamiltonProductOfUnits) {
    const Q i(1, 0, 0, 0), j(0, 1, 0, 0), k(0, 0, 1, 0);
    EXPECT_EQ(i * j, k);
    EXPECT_EQ(j * k, i);
    EXPECT_EQ(k * i, j);
    EXPECT_EQ(j * i, Q(0, 0, -1, 0));
    EXPECT_EQ(i * i, Q(0, 0, 0, -1));
    Q a = i;
    a *= j;  // a := a b
    EXPECT_EQ(a, k);
}

TEST(GeQuaternion3, InverseRotateAndMatrixAgree) {
    const std::vector<V> vs = {{1, 0, 0}, {0.3f, -2.f, 0.5f}, {-1, -1, 4}};
    for (const Q& q : sampleQuaternions()) {
        // Some samples are not of unit length, so the inverse must divide by the squared norm. For
        // (-2, 1, 0.5, 3) the conjugate alone would give w = 14.25 instead of 1.
        const Q p = q * q.inverse();
        EXPECT_NEAR(p.x, 0.f, 1e-6f);
        EXPECT_NEAR(p.y, 0.f, 1e-6f);
        EXPECT_NEAR(p.z, 0.f, 1e-6f);
        EXPECT_NEAR(p.w, 1.f, 1e-6f);
        // A determinant of 1 for the non-unit samples too means the quaternion's length does not
        // leak into the matrix as a scale.
        const M m = q.getMatrix();
        EXPECT_NEAR(m.determinant(), 1.f, 1e-5f) << q;
        for (const V& v : vs) {
            const V r = q.rotate(v);
            expectNear(r, m * v, 1e-5f);
            EXPECT_NEAR(r.length(), v.length(), 1e-5f);       // rotations keep length
            expectNear(q.inverse().rotate(r), v, 1e-5f);       // and are undone by the inverse
        }
    }
    // Composition: (a b) v = a (b v).
    const Q a(0.3f, -0.5f, 0.2f, 0.7f), b(-2.f, 1.f, 0.5f, 3.f);
    const V v(0.3f, -2.f, 0.5f);
    expectNear((a * b).rotate(v), a.rotate(b.rotate(v)), 1e-5f);
}

TEST(GeQuaternion3, AxisAngleRotations) {
    struct Case { V axis; float angle; V in; V out; };
    const float third = 2.f * kPi / 3.f;
    // Positive angles turn counterclockwise seen from the tip of the axis: a quarter turn about z
    // takes x to y.
    const Case cases[] = {
        {{0, 0, 1}, kPi / 2, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 5}, kPi / 2, {0, 1, 0}, {-1, 0, 0}},   // axis length does not matter
        {{1, 0, 0}, kPi, {0, 1, 0}, {0, -1, 0}},
        {{0, 1, 0}, -kPi / 2, {1, 0, 0}, {0, 0, 1}},
        {{1, 1, 1}, third, {1, 0, 0}, {0, 1, 0}},      // cycles the axes
        {{1, 1, 1}, third, {0, 0, 2}, {2, 0, 0}},
        {{0, 0, 0}, 1.f, {1, 2, 3}, {1, 2, 3}},        // zero axis: w = cos, xyz = 0
    };
    for (const Case& c : cases) {
        Q q;
        q.setAxisAngle(c.axis, c.angle);
        expectNear(q.rotate(c.in), c.out, 2e-6f);
    }
    Q q;
    q.setAxisAngle(V(0, 0, 2), 0.8f);
    // The quaternion holds half the angle, so 0.8 gives the cosine and sine of 0.4. The axis of
    // length 2 must be normalised first, or z would be twice as large.
    EXPECT_NEAR(q.w, std::cos(0.4f), 1e-7f);
    EXPECT_NEAR(q.z, std::sin(0.4f), 1e-7f);
}

TEST(GeQuaternion3, AimMapsFromOntoTo) {
    struct Case { V from; V to; };
    // Opposite directions have a zero cross product and hence no unique axis. The loop checks
    // where the direction lands, so a half turn about any perpendicular axis passes.
    const Case cases[] = {
        {{0, 0, 1}, {0, 0, 1}},
        {{0, 0, 1}, {0, 0, -1}},            // opposite
        {{0.3f, -0.4f, 0.2f}, {0, 0, 1}},   // onto +z
        {{0.3f, -0.4f, 0.2f}, {0, 0, -3}},  // onto -z
        {{1, 0, 0}, {-1, 0, 0}},
        {{0.2f, 0.5f, -0.8f}, {-0.2f, -0.5f, 0.8f}},
        {{0, 0, 1}, {1e-4f, 0, -1}},        // nearly opposite
        {{0, 0, 1}, {0.f, 0.6f, 0.8f}},
        {{2, 0, 0}, {0, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        Q q;
        q.aim(c.from, c.to);
        EXPECT_NEAR(q.norm(), 1.f, 1e-6f);
        expectNear(q.rotate(c.from.getNormalized()), c.to.getNormalized(), 2e-6f);
    }
    // A vector perpendicular to both stays put for the direct case.
    Q q;
    q.aim(V(1, 0, 0), V(0, 1, 0));
    expectNear(q.rotate(V(0, 0, 1)), V(0, 0, 1));
    // A zero direction gives the identity rather than NaNs.
    EXPECT_EQ(Q().aim(V(0, 0, 0), V(0, 0, 1)), Q());
}

TEST(GeQuaternion3, ZeroQuaternion) {
    const Q zero(0, 0, 0, 0);
    // Dividing by a squared norm of 0 would give NaNs. The zero quaternion is its own inverse here
    // and acts as the identity when rotating.
    EXPECT_EQ(zero.inverse(), zero);
    const V v(1.5f, -2.f, 0.25f);
    EXPECT_EQ(zero.rotate(v), v);
    EXPECT_TRUE(zero.getMatrix().isIdentity());
}

TEST(GeQuaternion3, SetMatrixRecoversTheRotation) {
    for (const Q& q : sampleQuaternions()) {
        const M m = q.getMatrix();
        for (float scale : {1.f, 2.5f}) {
            Q r;
            // The scale passed in must match the one in the matrix; it is divided out before the
            // rotation is read.
            r.setMatrix(m * scale, scale);
            EXPECT_NEAR(r.norm(), 1.f, 1e-6f);
            // q and -q are the same rotation: compare by the matrices.
            const M back = r.getMatrix();
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_NEAR(back(i, j), m(i, j), 2e-6f) << q << " scale " << scale;
        }
    }
    EXPECT_THROW(Q().setMatrix(M(), 0.f), Assertions::ExAssertionFailed);
    // Singular matrices and reflections hold no rotation: identity, not NaN.
    EXPECT_EQ(Q(1, 2, 3, 4).setMatrix(M(0, 0, 0, 0, 0, 0, 0, 0, 0)), Q());
    EXPECT_EQ(Q(1, 2, 3, 4).setMatrix(M(-1, 0, 0, 0, 1, 0, 0, 0, 1)), Q());
}

TEST(FloatUtil, AbsClearsTheSign) {
    EXPECT_EQ(FloatUtil::abs(-2.5f), 2.5f);
    // Since -0.0 == 0.0, an equality check could not tell whether the sign was cleared.
    EXPECT_FALSE(std::signbit(FloatUtil::abs(-0.0f)));
    // 1e300 does not fit in a float, so this fails if a double is narrowed on the way.
    EXPECT_EQ(FloatUtil::abs(-1e300), 1e300);
}
