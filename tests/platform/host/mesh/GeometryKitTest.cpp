/*
 * Checks the arithmetic of the host's small geometry and container types: vectors, boxes,
 * matrices, quaternions, affine decomposition, time intervals, bit arrays, tables and unit scales.
 * Points are row vectors written to the left of a matrix, so in a product the left factor acts
 * first, and many expected values here depend on that. Most tests rely on an identity, such as a
 * matrix times its inverse, or on numbers small enough to work out by hand. Edge cases such as
 * empty boxes, singular matrices and indices out of range are pinned to fixed answers. The master
 * scale is state shared by the whole process, so its test resets it before and after.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/host/BitArray.h"
#include "platform/host/Box3.h"
#include "platform/host/Interval.h"
#include "platform/host/MasterScale.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Point3.h"
#include "platform/host/Quat.h"
#include "platform/host/Tab.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The tolerance is absolute and applies to each component by itself. Callers pass a wider one
// where several products let rounding errors add up.
void expectNear(const Point3& a, const Point3& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A general transform: non-uniform scale, rotation about a skew axis, translation.
Matrix3 composedMatrix()
{
    // Each step acts after what the matrix already holds. Translating last therefore leaves the
    // offset at exactly (4, -5, 6.5), neither scaled nor rotated.
    Matrix3 m = ScaleMatrix(Point3(2.0f, 0.5f, 3.0f));
    m.Rotate(QFromAngAxis(0.7f, Point3(1.0f, 2.0f, -0.5f)));
    m.Translate(Point3(4.0f, -5.0f, 6.5f));
    return m;
}

TEST(HostPoint3, VectorIdentities)
{
    const Point3 a(1.0f, 2.0f, 3.0f), b(-4.0f, 0.5f, 2.0f);
    // By hand c is (2.5, -14, 8.5), with a squared length of 274.5. The dot product of a and b is
    // 3, so the identity below reads 274.5 + 9 = 14 * 20.25 = 283.5.
    const Point3 c = CrossProd(a, b);
    EXPECT_NEAR(DotProd(c, a), 0.0f, 1e-5f);
    EXPECT_NEAR(DotProd(c, b), 0.0f, 1e-5f);
    // |a x b|^2 + (a.b)^2 = |a|^2 |b|^2
    EXPECT_NEAR(c.LengthSquared() + DotProd(a, b) * DotProd(a, b), a.LengthSquared() * b.LengthSquared(), 1e-3f);
    EXPECT_NEAR(Length(Normalize(b)), 1.0f, 1e-6f);
    EXPECT_NEAR(Length(FNormalize(a)), 1.0f, 1e-6f);
    // A zero vector normalises to zero instead of NaN.
    EXPECT_EQ(Normalize(Point3()), Point3());
}

TEST(HostPoint3, BaryCoordsReproduceThePoint)
{
    const Point2 p0(0.0f, 0.0f), p1(4.0f, 0.5f), p2(1.0f, 3.0f);
    const Point2 p(1.5f, 1.0f);
    // The components are the weights of p0, p1 and p2 in that order. They sum to one, and the
    // weighted sum of the corners must lead back to p.
    const Point3 b = BaryCoords(p0, p1, p2, p);
    EXPECT_NEAR(b.x + b.y + b.z, 1.0f, 1e-6f);
    const Point2 r = p0 * b.x + p1 * b.y + p2 * b.z;
    EXPECT_NEAR(r.x, p.x, 1e-5f);
    EXPECT_NEAR(r.y, p.y, 1e-5f);
    // Degenerate triangle: the documented centroid answer.
    const Point3 d = BaryCoords(p0, p0, p1, p);
    // With p0 given twice the triangle has no area and the weights cannot be solved for, so each
    // corner gets a third.
    EXPECT_FLOAT_EQ(d.x, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(d.y, 1.0f / 3.0f);

    const Point3 q0(0, 0, 1), q1(2, 0, 1), q2(0, 2, 1);
    // Half of q0 plus a quarter each of q1 and q2 gives (0.5, 0.5, 1), the point asked for.
    const Point3 b3 = BaryCoords(q0, q1, q2, Point3(0.5f, 0.5f, 1.0f));
    expectNear(b3, Point3(0.5f, 0.25f, 0.25f));
}

TEST(HostBox3, GrowsAndTransforms)
{
    // A new box is empty and reports zero width. The first point added must become both corners,
    // without the origin being drawn in.
    Box3 b;
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Width(), Point3());
    b += Point3(1, 2, 3);
    b += Point3(-1, 0, 5);
    EXPECT_FALSE(b.IsEmpty());
    expectNear(b.Center(), Point3(0, 1, 4));
    expectNear(b.Width(), Point3(2, 2, 2));
    // The box spans x -1..1, y 0..2 and z 3..5. The turn sends (x, y) to (-y, x), which gives x
    // -2..0 and y -1..1, hence the centre (-1, 0, 4). Both extents are 2, so it is the centre that
    // shows the turn.
    const Box3 r = b * RotateZMatrix(kPi / 2);
    // Rotating by 90 degrees about z swaps the x and y extents.
    expectNear(r.Width(), Point3(2, 2, 2));
    expectNear(r.Center(), Point3(-1, 0, 4));
    // An empty box has no corners to transform and must stay empty, not turn into a box around
    // some point.
    EXPECT_TRUE((Box3() * composedMatrix()).IsEmpty());
}

TEST(HostMatrix3, PointsTakeTranslationVectorsDoNot)
{
    Matrix3 m = RotateZMatrix(kPi / 2);
    m.Translate(Point3(10, 0, 0));
    // The point turns to (0, 1, 0) and then moves by 10 along x. The vector on the next line takes
    // the turn without the move.
    expectNear(Point3(1, 0, 0) * m, Point3(10, 1, 0));
    expectNear(VectorTransform(m, Point3(1, 0, 0)), Point3(0, 1, 0));
    // A * B applies A first.
    const Matrix3 ab = TransMatrix(Point3(1, 0, 0)) * RotateZMatrix(kPi / 2);
    // The origin moves to (1, 0, 0) first and is then turned to (0, 1, 0). In the opposite order
    // it would end at (1, 0, 0).
    expectNear(Point3() * ab, Point3(0, 1, 0));
}

TEST(HostMatrix3, InverseTimesItselfIsIdentity)
{
    const Matrix3 cases[] = {composedMatrix(), RotateXMatrix(1.2f) * TransMatrix(Point3(0, 3, 0)),
                             ScaleMatrix(Point3(-1, 2, 0.25f)), Matrix3()};
    // Both orders are tried, since an inverse has to work from either side. The cases include a
    // mirroring scale, whose determinant is negative.
    for (const Matrix3& m : cases) {
        EXPECT_TRUE((m * Inverse(m)).Equals(Matrix3(), 1e-5f));
        EXPECT_TRUE((Inverse(m) * m).Equals(Matrix3(), 1e-5f));
        const Point3 p(0.3f, -7.0f, 2.0f);
        expectNear(p * m * Inverse(m), p, 1e-4f);
    }
    // A singular matrix has no inverse: the documented identity answer.
    EXPECT_TRUE(Inverse(ScaleMatrix(Point3(1, 0, 1))).IsIdentity());
}

TEST(HostMatrix3, IdentityFlagsFollowContent)
{
    Matrix3 m;
    EXPECT_EQ(m.GetIdentFlags(), MAT_IDENT);
    m.Translate(Point3(1, 0, 0));
    // A translation drops the position flag and leaves the rotation and scale flags standing.
    EXPECT_EQ(m.GetIdentFlags(), ROT_IDENT | SCL_IDENT);
    m = RotateYMatrix(0.3f);
    EXPECT_EQ(m.GetIdentFlags(), POS_IDENT | SCL_IDENT);
    m = ScaleMatrix(Point3(2, 2, 2));
    EXPECT_EQ(m.GetIdentFlags(), POS_IDENT | ROT_IDENT);
    m = Matrix3();
    // Writing a row with the value it already had must not cost the matrix its identity, so the
    // answer has to follow the content and not the mere fact of a write.
    m.SetRow(0, Point3(1, 0, 0));
    EXPECT_TRUE(m.IsIdentity());
}

TEST(HostMatrix3, ScaleWithAndWithoutTranslation)
{
    Matrix3 a = TransMatrix(Point3(1, 2, 3));
    Matrix3 b = a;
    // The flag decides whether the translation is scaled too. For the point (1, 1, 1), a gives (1
    // + 1, 1 + 2, 1 + 3) * 2 = (4, 6, 8), while b gives 2 + (1, 2, 3) = (3, 4, 5).
    a.Scale(Point3(2, 2, 2), true);
    b.Scale(Point3(2, 2, 2), false);
    expectNear(Point3(1, 1, 1) * a, Point3(4, 6, 8));
    expectNear(Point3(1, 1, 1) * b, Point3(3, 4, 5));
}

TEST(HostMatrix3, TransformPointsHonoursStride)
{
    struct Padded {
        Point3 p;
        float tag;
    };
    Padded pts[3] = {{Point3(1, 0, 0), 7.0f}, {Point3(0, 1, 0), 8.0f}, {Point3(0, 0, 1), 9.0f}};
    const Matrix3 m = TransMatrix(Point3(0, 0, 10));
    // The stride is the distance in bytes from one point to the next, here the whole struct, so
    // the tags are stepped over.
    m.TransformPoints(&pts[0].p, 3, sizeof(Padded));
    expectNear(pts[0].p, Point3(1, 0, 10));
    expectNear(pts[2].p, Point3(0, 0, 11));
    EXPECT_EQ(pts[1].tag, 8.0f); // the gap between points is untouched

    Point3 packed[2] = {Point3(1, 1, 1), Point3(2, 2, 2)};
    // Without a stride the points are taken as lying directly one after another.
    ScaleMatrix(Point3(3, 3, 3)).TransformPoints(packed, 2);
    expectNear(packed[1], Point3(6, 6, 6));
}

TEST(HostQuat, MatrixAndRotateAgree)
{
    const Quat q = QFromAngAxis(kPi / 2, Point3(0, 0, 1));
    expectNear(q.Rotate(Point3(1, 0, 0)), Point3(0, 1, 0));
    Matrix3 m;
    q.MakeMatrix(m);
    // Three different components, none of them zero, so that a swapped axis or a wrong sign
    // changes the result.
    const Point3 v(0.2f, -1.0f, 3.0f);
    expectNear(v * m, q.Rotate(v));
    // Back from the matrix: the same rotation.
    const Quat r(m);
    expectNear(r.Rotate(v), q.Rotate(v));
    // q * q^-1 is the identity rotation.
    const Quat p = QFromAngAxis(1.1f, Point3(1, 1, 0));
    expectNear((p * p.Inverse()).Rotate(v), v);
    // (a * b) rotates by b first.
    expectNear((q * p).Rotate(v), q.Rotate(p.Rotate(v)));
}

// decomp_affine: reassembling S (f R) T from the parts gives the matrix back.
Matrix3 recompose(const AffineParts& ap)
{
    // The product Inverse(u) * K * u turns into the stretch axes, scales there and turns back. The
    // sign factor and the rotation follow, and the translation comes last so that nothing alters
    // it. This order must match the way decomp_affine splits the matrix.
    Matrix3 u, r;
    ap.u.MakeMatrix(u);
    ap.q.MakeMatrix(r);
    Matrix3 m = Inverse(u) * ScaleMatrix(ap.k) * u;
    m = m * ScaleMatrix(Point3(ap.f, ap.f, ap.f)) * r;
    m.Translate(ap.t);
    return m;
}

TEST(HostDecompAffine, RecoversRotationAndTranslation)
{
    const Quat rot = QFromAngAxis(0.9f, Point3(0.3f, -1.0f, 0.4f));
    Matrix3 m = ScaleMatrix(Point3(2.0f, 0.5f, 3.0f));
    m.Rotate(rot);
    m.Translate(Point3(4.0f, -5.0f, 6.5f));

    AffineParts ap;
    decomp_affine(m, &ap);
    expectNear(ap.t, Point3(4.0f, -5.0f, 6.5f));
    EXPECT_EQ(ap.f, 1.0f);
    // Rotations are compared by their effect on vectors, because a quaternion and its negative
    // stand for the same rotation.
    const Point3 probes[] = {Point3(1, 0, 0), Point3(0, 1, 0), Point3(0.3f, 0.4f, -2.0f)};
    for (const Point3& v : probes)
        expectNear(ap.q.Rotate(v), rot.Rotate(v), 1e-4f);
    // Axis-aligned stretch: the factors are the scale, in some order.
    const float prod = ap.k.x * ap.k.y * ap.k.z;
    // The product 2 * 0.5 * 3 = 3 is the same in whatever order the factors come back.
    EXPECT_NEAR(prod, 3.0f, 1e-4f);
    EXPECT_TRUE(recompose(ap).Equals(m, 1e-4f));
}

TEST(HostDecompAffine, ReassemblesGeneralAndMirroredMatrices)
{
    // Stretch along rotated axes, and a mirror.
    Matrix3 skewed = RotateXMatrix(0.4f) * ScaleMatrix(Point3(1.0f, 3.0f, 0.2f)) * RotateXMatrix(-0.4f);
    skewed.Rotate(QFromAngAxis(2.0f, Point3(1, 1, 1)));
    // Negating one axis makes the determinant negative, which the decomposition reports as f = -1
    // so that q remains a proper rotation.
    Matrix3 mirrored = ScaleMatrix(Point3(-1, 1, 1)) * RotateZMatrix(0.5f) * TransMatrix(Point3(1, 2, 3));
    const Matrix3 cases[] = {skewed, mirrored, Matrix3()};
    for (const Matrix3& m : cases) {
        AffineParts ap;
        decomp_affine(m, &ap);
        EXPECT_EQ(ap.f, m.Determinant3() < 0 ? -1.0f : 1.0f);
        EXPECT_NEAR(ap.q.Length(), 1.0f, 1e-5f);
        EXPECT_TRUE(recompose(ap).Equals(m, 1e-4f));
    }
    AffineParts id;
    decomp_affine(Matrix3(), &id);
    EXPECT_TRUE(id.q.IsIdentity());
}

TEST(HostInterval, NeverContainsNothing)
{
    const TimeValue probes[] = {TIME_NegInfinity, -1, 0, 160, TIME_PosInfinity};
    for (TimeValue t : probes) {
        // NEVER starts and ends at TIME_NegInfinity, so a plain test of start <= t <= end would
        // accept that one instant. The first probe makes sure it is refused.
        EXPECT_FALSE(NEVER.InInterval(t)) << t;
        EXPECT_TRUE(FOREVER.InInterval(t)) << t;
    }
    EXPECT_TRUE(NEVER.Empty());
    EXPECT_EQ(NEVER.Start(), TIME_NegInfinity);
    EXPECT_EQ(NEVER.End(), TIME_NegInfinity);
    EXPECT_FALSE(FOREVER.Empty());
}

TEST(HostInterval, Intersection)
{
    struct Case {
        Interval a, b, expected;
    };
    // Both ends belong to an interval, so 0..10 and 10..30 share the single instant 10. A gap
    // between the two gives NEVER, not an interval whose ends are reversed.
    const Case cases[] = {
        {Interval(0, 100), Interval(50, 200), Interval(50, 100)},
        {Interval(0, 100), FOREVER, Interval(0, 100)},
        {Interval(0, 10), Interval(20, 30), NEVER},
        {Interval(0, 10), Interval(10, 30), Interval(10, 10)},
        {FOREVER, NEVER, NEVER},
        {NEVER, FOREVER, NEVER},
    };
    for (const Case& c : cases) {
        Interval r = c.a;
        r &= c.b;
        EXPECT_EQ(r, c.expected) << c.a.Start() << ".." << c.a.End() << " & " << c.b.Start() << ".." << c.b.End();
        EXPECT_EQ(c.a & c.b, c.b & c.a);
    }
    // Validity is narrowed step by step in this way. Once the result is empty, it must not contain
    // even the lowest time.
    Interval v = FOREVER;
    v &= Interval(0, 10);
    v &= Interval(20, 30);
    EXPECT_FALSE(v.InInterval(TIME_NegInfinity));
    EXPECT_FALSE(v.InInterval(5));
}

TEST(HostBitArray, ResizeKeepsOrClears)
{
    BitArray b(70);
    b.Set(0);
    b.Set(69);
    EXPECT_EQ(b.NumberSet(), 2);
    b.SetSize(130, true);
    EXPECT_TRUE(b[0]);
    EXPECT_TRUE(b[69]);
    EXPECT_FALSE(b[129]);
    // Shrinking has to clear the dropped bits, or old content would reappear when the array grows.
    b.SetSize(65, true); // bit 69 falls away and stays away when grown again
    b.SetSize(100, true);
    EXPECT_FALSE(b[69]);
    EXPECT_EQ(b.NumberSet(), 1);
    // Without the keep argument a resize clears the array, even when the size stays at 100.
    b.SetSize(100);
    EXPECT_FALSE(b.AnyBitSet());
    b.SetAll();
    EXPECT_EQ(b.NumberSet(), 100);
    // Outside the array: reads clear, writes ignored.
    b.Set(-1);
    b.Set(100);
    EXPECT_FALSE(b[100]);
    EXPECT_EQ(b.NumberSet(), 100);
}

TEST(HostTab, AppendInsertDelete)
{
    Tab<int> t;
    const int a[] = {1, 2, 3};
    // The result is the index of the first element added, which is 0 in an empty table.
    EXPECT_EQ(t.Append(3, a), 0);
    const int b[] = {9};
    // The table goes from 1, 2, 3 to 1, 9, 2, 3.
    t.Insert(1, 1, b);
    ASSERT_EQ(t.Count(), 4);
    EXPECT_EQ(t[1], 9);
    // Delete returns the count that remains. Dropping 1 and 9 leaves 2, 3, and the clamped call
    // below then removes just the 3.
    EXPECT_EQ(t.Delete(0, 2), 2);
    EXPECT_EQ(t[0], 2);
    EXPECT_EQ(t.Delete(1, 50), 1); // clamped
    EXPECT_EQ(t.Delete(5, 1), 1);  // out of range: nothing
}

TEST(HostMasterScale, SettablePerUnitType)
{
    // The scales are shared by every test in the process, so the test starts from a known state
    // and restores it at the end.
    ResetMasterScale();
    EXPECT_EQ(GetMasterScale(UNITS_METERS), 1.0);
    SetMasterScale(UNITS_METERS, 0.0254);
    EXPECT_EQ(GetMasterScale(UNITS_METERS), 0.0254);
    EXPECT_EQ(GetMasterScale(UNITS_INCHES), 1.0);
    // Unknown unit types read as 1.0, and setting one has no effect.
    EXPECT_EQ(GetMasterScale(-7), 1.0);
    SetMasterScale(99, 5.0);
    EXPECT_EQ(GetMasterScale(99), 1.0);
    ResetMasterScale();
    EXPECT_EQ(GetMasterScale(UNITS_METERS), 1.0);
}

} // namespace
