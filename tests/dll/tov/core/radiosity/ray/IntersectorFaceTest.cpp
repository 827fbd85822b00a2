// The exact face tests of the intersector base (single-precision triangle,
// double-precision quadrilateral), the reject filter, the hint face and the
// hit parameters.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "RayTestScenes.h"
#include "base/ExBase.h"
#include "dll/tov/core/radiosity/GridIntersectorFactory.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"

namespace {

using namespace XoRayTest;
using Xo::SdFace;
using Xo::SdIntersector;

// Object 0: triangle T (0,0,0) (1,0,0) (0,1,0), normal +z.
// Object 1: non-planar quadrilateral Q (2,0,0) (3,0,0) (3,1,0.5) (2,1,0).
// Object 2: triangle U, T lifted to z = 1.
// Object 3: square S (5,0,0) (6,0,0) (6,1,0) (5,1,0).
class FaceTest : public ::testing::Test {
protected:
    // This runs before each test, so filters or hit state that one test leaves on the intersector
    // cannot reach the next. The order of the add calls fixes the object indices that faceOf and
    // getObject use, so a new mesh belongs after the existing four.
    void SetUp() override {
        SceneMaker maker;
        MeshSpec t, q, u, s;
        t.addTriangle(P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0));
        q.addQuad(P3(2, 0, 0), P3(3, 0, 0), P3(3, 1, 0.5f), P3(2, 1, 0));
        u.addTriangle(P3(0, 0, 1), P3(1, 0, 1), P3(0, 1, 1));
        s.addQuad(P3(5, 0, 0), P3(6, 0, 0), P3(6, 1, 0), P3(5, 1, 0));
        maker.add(t);
        maker.add(q);
        maker.add(u);
        maker.add(s);
        scene = maker.finish();
        Xo::SdGridIntersectorFactory factory;
        ray = factory.createIntersector(scene);
        T = faceOf(*scene, 0, 0);
        Q = faceOf(*scene, 1, 0);
        U = faceOf(*scene, 2, 0);
        S = faceOf(*scene, 3, 0);
    }

    // T, Q, U and S are raw pointers into the face arrays of this scene's objects, so the scene
    // has to stay alive as long as they are used.
    Xo::RCShdPtr<Xo::SdScene> scene;
    Xo::RCShdPtr<SdIntersector> ray;
    SdFace *T = nullptr, *Q = nullptr, *U = nullptr, *S = nullptr;
};

TEST_F(FaceTest, SceneFacesHaveTheExpectedShape) {
    EXPECT_TRUE(T->isTriangle());
    EXPECT_FALSE(Q->isTriangle());
    // The corner order sets the sign: (1,0,0) x (0,1,0) = (0,0,1), and half the length of that
    // product is the area 0.5. The front and back cases further down depend on this orientation.
    const V3 n = SdFace::getPlaneNormal(T);
    EXPECT_FLOAT_EQ(n.z, 1.0f);
    EXPECT_FLOAT_EQ(T->_area, 0.5f);
}

// One ray against one face. The fields t and back are compared only when hit is true, so rows that
// expect a miss carry placeholders there.
struct FaceCase {
    const char* name;
    int face;  // 0 T, 1 Q, 3 S
    P3 origin;
    V3 direction;
    float maxDistance;
    float minDistance;
    bool rejectBackFaces;
    bool hit;
    float t;
    bool back;
};

TEST_F(FaceTest, SingleFaceTable) {
    // These are the floats directly next to 1. With a hit at distance exactly 1, they pin both
    // distance limits as inclusive: a maximum or minimum of 1 accepts the hit, while a maximum one
    // step lower or a minimum one step higher refuses it.
    const float below1 = std::nextafter(1.0f, 0.0f), above1 = std::nextafter(1.0f, 2.0f);
    // Expected distances on Q follow from its two planes. The first triangle has z = y / 2, so
    // (2.75, 0.25) lies at z = 0.125; the second has z = (x - 2) / 2, so (2.25, 0.75) also lies at
    // 0.125. A ray from z = 2 therefore travels 1.875 and one from z = -2 travels 2.125. The
    // oblique ray moves 1 in y and 1 in z to reach (5.5, 0.5, 0), hence the square root of 2.
    const FaceCase cases[] = {
        {"front hit", 0, P3(0.25f, 0.25f, 1), V3(0, 0, -1), FLT_MAX, FLT_MIN, false, true, 1.0f, false},
        {"back hit", 0, P3(0.25f, 0.25f, -1), V3(0, 0, 1), FLT_MAX, FLT_MIN, false, true, 1.0f, true},
        {"back rejected", 0, P3(0.25f, 0.25f, -1), V3(0, 0, 1), FLT_MAX, FLT_MIN, true, false, 0, false},
        {"front kept with back rejection", 0, P3(0.25f, 0.25f, 1), V3(0, 0, -1), FLT_MAX, FLT_MIN, true, true, 1.0f,
         false},
        {"parallel through interior", 0, P3(-1, 0.25f, 0), V3(1, 0, 0), FLT_MAX, FLT_MIN, false, false, 0, false},
        {"almost parallel", 0, P3(-1, 0.25f, 0), normalized(V3(1, 0, 1e-8f)), FLT_MAX, FLT_MIN, false, false, 0,
         false},
        {"at the maximum distance", 0, P3(0.25f, 0.25f, 1), V3(0, 0, -1), 1.0f, FLT_MIN, false, true, 1.0f, false},
        {"just beyond the maximum", 0, P3(0.25f, 0.25f, 1), V3(0, 0, -1), below1, FLT_MIN, false, false, 0, false},
        {"at the minimum distance", 0, P3(0.25f, 0.25f, 1), V3(0, 0, -1), FLT_MAX, 1.0f, false, true, 1.0f, false},
        {"just before the minimum", 0, P3(0.25f, 0.25f, 1), V3(0, 0, -1), FLT_MAX, above1, false, false, 0, false},
        {"at half the minimum", 0, P3(0.25f, 0.25f, 1), V3(0, 0, -1), FLT_MAX, 2.0f, false, false, 0, false},
        {"behind the origin", 0, P3(0.25f, 0.25f, 1), V3(0, 0, 1), FLT_MAX, FLT_MIN, false, false, 0, false},
        {"edge u + v = 1", 0, P3(0.5f, 0.5f, 2), V3(0, 0, -1), FLT_MAX, FLT_MIN, false, true, 2.0f, false},
        {"just outside u + v = 1", 0, P3(0.5f, 0.5001f, 2), V3(0, 0, -1), FLT_MAX, FLT_MIN, false, false, 0, false},
        {"corner 0", 0, P3(0, 0, 2), V3(0, 0, -1), FLT_MAX, FLT_MIN, false, true, 2.0f, false},
        {"outside v < 0", 0, P3(0.5f, -0.001f, 2), V3(0, 0, -1), FLT_MAX, FLT_MIN, false, false, 0, false},
        // Q: triangle (A, B, C) covers x - 2 >= y, (A, C, D) the rest.
        {"quad first triangle", 1, P3(2.75f, 0.25f, 2), V3(0, 0, -1), FLT_MAX, FLT_MIN, false, true, 2.0f - 0.125f,
         false},
        {"quad second triangle", 1, P3(2.25f, 0.75f, 2), V3(0, 0, -1), FLT_MAX, FLT_MIN, false, true, 2.0f - 0.125f,
         false},
        {"quad back side", 1, P3(2.25f, 0.75f, -2), V3(0, 0, 1), FLT_MAX, FLT_MIN, false, true, 2.0f + 0.125f, true},
        {"quad back side rejected", 1, P3(2.25f, 0.75f, -2), V3(0, 0, 1), FLT_MAX, FLT_MIN, true, false, 0, false},
        {"quad outside", 1, P3(3.25f, 0.5f, 2), V3(0, 0, -1), FLT_MAX, FLT_MIN, false, false, 0, false},
        {"quad parallel", 1, P3(1, 0.1f, 0), V3(1, 0, 0), FLT_MAX, FLT_MIN, false, false, 0, false},
        {"square oblique", 3, P3(5.5f, -0.5f, 1), normalized(V3(0, 1, -1)), FLT_MAX, FLT_MIN, false, true,
         std::sqrt(2.0f), false},
    };
    // Indexed by FaceCase::face. Slot 2 is null because U takes no part in the table, so a row
    // must not use index 2.
    SdFace* faces[] = {T, Q, nullptr, S};
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one intersector, so both settings are written again for each row;
        // otherwise a row would inherit those of the row before it.
        ray->_minDistance = c.minDistance;
        ray->_rejectBackFaces = c.rejectBackFaces;
        SdFace* face = faces[c.face];
        // A wrong result ends the test here, because the hit fields read below would not belong to
        // this row.
        ASSERT_EQ(ray->intersectFace(c.origin, c.direction, c.maxDistance, face), c.hit);
        if (!c.hit) {
            // A miss has to clear the hit left by an earlier row. "back rejected" directly follows
            // a successful hit on the same face, so a stale pointer would show up here.
            EXPECT_EQ(ray->_hitFace, nullptr);
            continue;
        }
        EXPECT_EQ(ray->_hitFace, face);
        // After a hit, _maxDistance holds the distance of that hit and no longer the limit passed
        // in.
        EXPECT_NEAR(ray->_maxDistance, c.t, 2e-6f);
        EXPECT_EQ(ray->_hitBackFacing, c.back);
        // The hit point lies on the ray at the hit distance.
        const float t = ray->_maxDistance;
        // The point is checked against the distance the intersector reported, not against the
        // table's t, so the two results must agree with each other.
        EXPECT_NEAR(ray->_hitPoint.x, c.origin.x + t * c.direction.x, 1e-6f);
        EXPECT_NEAR(ray->_hitPoint.y, c.origin.y + t * c.direction.y, 1e-6f);
        EXPECT_NEAR(ray->_hitPoint.z, c.origin.z + t * c.direction.z, 1e-6f);
    }
}

// With corner 0 at the origin and unit edges along x and y, the weights of corners 1 and 2 equal
// the x and y of the hit point.
TEST_F(FaceTest, TriangleWeightsAreThoseOfCorners1And2) {
    ASSERT_TRUE(ray->intersectFace(P3(0.2f, 0.3f, 1), V3(0, 0, -1), FLT_MAX, T));
    EXPECT_NEAR(ray->_hitU, 0.2f, 1e-6f);
    EXPECT_NEAR(ray->_hitV, 0.3f, 1e-6f);
    float u, v;
    ray->getHitParams(u, v);
    EXPECT_NEAR(u, 0.2f, 1e-6f);
    EXPECT_NEAR(v, 0.3f, 1e-6f);
    // Texture channel 1 maps a point to its (x, y).
    ray->getHitTexCoord(u, v);
    EXPECT_NEAR(u, 0.2f, 1e-6f);
    EXPECT_NEAR(v, 0.3f, 1e-6f);
    // The slanted ray drops by 1 while moving (-0.2, 0.1), so it lands on (0.2, 0.6). Normalizing
    // changes the distance but not this point.
    ASSERT_TRUE(ray->intersectFace(P3(0.4f, 0.5f, 1), normalized(V3(-0.2f, 0.1f, -1)), FLT_MAX, T));
    ray->getHitTexCoord(u, v);
    EXPECT_NEAR(u, 0.2f, 1e-6f);
    EXPECT_NEAR(v, 0.6f, 1e-6f);
}

TEST_F(FaceTest, QuadrilateralHitGivesFaceParametersFromThePoint) {
    // Square S: parameters are the offsets from corner 0 along c0->c1, c0->c3.
    ASSERT_TRUE(ray->intersectFace(P3(5.7f, 0.2f, 1), V3(0, 0, -1), FLT_MAX, S));
    float u, v;
    ray->getHitParams(u, v);
    EXPECT_NEAR(u, 0.7f, 1e-5f);
    EXPECT_NEAR(v, 0.2f, 1e-5f);
    // The texture coordinate is the position itself, 5.7, whereas the face parameter is the offset
    // 0.7 from corner 0.
    ray->getHitTexCoord(u, v);
    EXPECT_NEAR(u, 5.7f, 1e-5f);
    EXPECT_NEAR(v, 0.2f, 1e-5f);
    // A hit in the second triangle (A, C, D): weights of corners 2 and 3.
    ASSERT_TRUE(ray->intersectFace(P3(5.2f, 0.7f, 1), V3(0, 0, -1), FLT_MAX, S));
    // The offset (0.2, 0.7) from corner 0 equals 0.2 * (1, 1) + 0.5 * (0, 1), the edges to corners
    // 2 and 3. The raw weights are thus 0.2 and 0.5, while the face parameters below are 0.2 and
    // 0.7, so the raw fields cannot stand in for getHitParams on a quadrilateral.
    EXPECT_NEAR(ray->_hitU, 0.2f, 1e-6f);
    EXPECT_NEAR(ray->_hitV, 0.5f, 1e-6f);
    ray->getHitParams(u, v);
    EXPECT_NEAR(u, 0.2f, 1e-5f);
    EXPECT_NEAR(v, 0.7f, 1e-5f);
}

TEST_F(FaceTest, WithoutHitParametersAreTheRawValues) {
    ASSERT_FALSE(ray->intersectFace(P3(9, 9, 1), V3(0, 0, -1), FLT_MAX, T));
    // With no hit face there is nothing to convert, so both getters pass these fields through.
    // Both values are exact in binary, which allows the exact comparisons.
    ray->_hitU = 0.125f;
    ray->_hitV = 0.375f;
    float u = -1, v = -1;
    ray->getHitParams(u, v);
    EXPECT_EQ(u, 0.125f);
    EXPECT_EQ(v, 0.375f);
    ray->getHitTexCoord(u, v);
    EXPECT_EQ(u, 0.125f);
    EXPECT_EQ(v, 0.375f);
}

TEST_F(FaceTest, RejectedFaceIsNeverHitEvenAsHint) {
    // The origin lies between T at z = 0 and U at z = 1, so a downward ray can meet only T and an
    // upward one only U.
    const P3 o(0.25f, 0.25f, 0.5f);
    ray->_rejectFace0 = T;
    EXPECT_FALSE(ray->intersect(o, V3(0, 0, -1), FLT_MAX, T));
    EXPECT_FALSE(ray->intersectFace(o, V3(0, 0, -1), FLT_MAX, T));
    ray->_rejectFace0 = nullptr;
    // The second slot is tested with the first one cleared, so it has to reject T by itself.
    ray->_rejectFace1 = T;
    EXPECT_FALSE(ray->intersect(o, V3(0, 0, -1), FLT_MAX, T));
    ray->_rejectFace1 = nullptr;
    // The same ray hits once both slots are empty, which shows that the misses above came from the
    // filter.
    EXPECT_TRUE(ray->intersect(o, V3(0, 0, -1), FLT_MAX, T));
    EXPECT_EQ(ray->_hitFace, T);
    // Upwards the ray meets U; rejecting U leaves nothing.
    ray->_rejectFace0 = U;
    EXPECT_FALSE(ray->intersect(o, V3(0, 0, 1), FLT_MAX, nullptr));
}

TEST_F(FaceTest, SearchStillRunsAfterAHintHit) {
    // T is the hint at distance 2, U lies nearer at distance 1.
    ASSERT_TRUE(ray->intersect(P3(0.25f, 0.25f, 2), V3(0, 0, -1), FLT_MAX, T));
    EXPECT_EQ(ray->_hitFace, U);
    EXPECT_FLOAT_EQ(ray->_maxDistance, 1.0f);
    EXPECT_FLOAT_EQ(ray->_hitPoint.z, 1.0f);
    // The hint is kept when nothing is nearer.
    ASSERT_TRUE(ray->intersect(P3(0.25f, 0.25f, 0.5f), V3(0, 0, -1), FLT_MAX, T));
    EXPECT_EQ(ray->_hitFace, T);
    // The parameters set by the hint test must survive a search that finds nothing nearer.
    float u, v;
    ray->getHitParams(u, v);
    EXPECT_NEAR(u, 0.25f, 1e-6f);
    EXPECT_NEAR(v, 0.25f, 1e-6f);
}

TEST_F(FaceTest, ObjectRestriction) {
    ray->_restrictObject = scene->getObject(0);
    // The restriction also applies to the direct test of a single face, not just to the search.
    EXPECT_FALSE(ray->intersectFace(P3(0.25f, 0.25f, 2), V3(0, 0, -1), FLT_MAX, U));
    // The full search passes U (nearer, other object) and finds T.
    ASSERT_TRUE(ray->intersect(P3(0.25f, 0.25f, 2), V3(0, 0, -1), FLT_MAX, nullptr));
    EXPECT_EQ(ray->_hitFace, T);
    EXPECT_FLOAT_EQ(ray->_maxDistance, 2.0f);
    // Object 1 is Q, which starts at x = 2. The ray at x = 0.25 passes through U and T, but both
    // belong to other objects.
    ray->_restrictObject = scene->getObject(1);
    EXPECT_FALSE(ray->intersect(P3(0.25f, 0.25f, 2), V3(0, 0, -1), FLT_MAX, nullptr));
}

TEST_F(FaceTest, CastingNeverChangesTheFilters) {
    ray->_rejectFace0 = S;
    ray->_rejectFace1 = Q;
    ray->_restrictObject = scene->getObject(0);
    ray->_rejectBackFaces = true;
    ray->_minDistance = 0.01f;
    // The hint U lies outside the permitted object, so this cast has a hint and filters that
    // conflict. Its result is not checked; the test looks at the settings afterwards.
    ray->intersect(P3(0.25f, 0.25f, 2), V3(0, 0, -1), FLT_MAX, U);
    EXPECT_EQ(ray->_rejectFace0, S);
    EXPECT_EQ(ray->_rejectFace1, Q);
    EXPECT_EQ(ray->_restrictObject, scene->getObject(0));
    EXPECT_TRUE(ray->_rejectBackFaces);
    EXPECT_EQ(ray->_minDistance, 0.01f);
    // A clone takes the filters and the minimum distance, but no hit.
    auto copy = ray->clone();
    EXPECT_EQ(copy->_rejectFace0, S);
    EXPECT_EQ(copy->_rejectFace1, Q);
    EXPECT_EQ(copy->_restrictObject, scene->getObject(0));
    EXPECT_TRUE(copy->_rejectBackFaces);
    EXPECT_EQ(copy->_minDistance, 0.01f);
    EXPECT_EQ(copy->_hitFace, nullptr);
    // The clone starts with the default direction, although the cast just made went along -z.
    EXPECT_EQ(copy->_direction, V3(0, 0, 1));
    EXPECT_EQ(copy->getScene().getPtr(), scene.getPtr());
}

TEST_F(FaceTest, NewIntersectorDefaults) {
    // FLT_MIN is the smallest positive normalized float, so by default a hit at distance 0 is too
    // near to count.
    EXPECT_EQ(ray->_minDistance, FLT_MIN);
    EXPECT_EQ(ray->_direction, V3(0, 0, 1));
    EXPECT_EQ(ray->_hitFace, nullptr);
    EXPECT_EQ(ray->_rejectFace0, nullptr);
    EXPECT_EQ(ray->_rejectFace1, nullptr);
    EXPECT_EQ(ray->_restrictObject, nullptr);
    EXPECT_FALSE(ray->_rejectBackFaces);
}

// The direction argument refers to the intersector's own member, so a cast that overwrote the
// member before reading the argument would lose it. From z = 0.5 the face tells the directions
// apart: -z gives T, the default +z would give U.
TEST_F(FaceTest, PassingTheOwnDirectionStorageWorks) {
    ray->_direction = V3(0, 0, -1);
    ASSERT_TRUE(ray->intersect(P3(0.25f, 0.25f, 0.5f), ray->_direction, FLT_MAX, nullptr));
    EXPECT_EQ(ray->_hitFace, T);
}

TEST_F(FaceTest, EmptySceneThrowsNullPointerOnFaceTest) {
    // Built directly, because the factory refuses a null scene, as the last check shows.
    Xo::GridNS::SdGridIntersector empty(Xo::RCShdPtr<const Xo::SdScene>(), Xo::RCShdPtr<Xo::GridNS::SdMultiGridFaces>(),
                                        1.0f, 10, 1, false);
    EXPECT_THROW(empty.intersectFace(P3(0.25f, 0.25f, 1), V3(0, 0, -1), FLT_MAX, T), Xo::RCExUtil::ExNullPtr);
    // Unlike the single face test, the full search without a scene reports a miss and does not
    // throw.
    EXPECT_FALSE(empty.intersect(P3(0.25f, 0.25f, 1), V3(0, 0, -1), FLT_MAX, nullptr));
    EXPECT_THROW(Xo::SdGridIntersectorFactory().createIntersector(Xo::RCShdPtr<const Xo::SdScene>()),
                 Xo::RCExUtil::ExNullPtr);
}

TEST_F(FaceTest, DegenerateFacesAreNeverHit) {
    SceneMaker maker;
    MeshSpec m;
    m.addTriangle(P3(0, 0, 0), P3(1, 0, 0), P3(2, 0, 0));          // collinear
    m.addQuad(P3(0, 0, 1), P3(1, 0, 1), P3(1, 0, 1), P3(0, 0, 1));  // zero area
    maker.add(m);
    auto flat = maker.finish();
    auto r = Xo::SdGridIntersectorFactory().createIntersector(flat);
    // Face 0 is the triangle and face 1 the quadrilateral, as SceneMaker writes triangles first.
    for (std::uint32_t f = 0; f < 2; ++f) {
        SdFace* face = faceOf(*flat, 0, f);
        // This ray runs in the plane z = 0 and crosses the collapsed triangle at (0.5, 0, 0). The
        // next one goes down through (0.5, 0, 1) and (0.5, 0, 0), so it meets both collapsed
        // faces, and neither may count as a hit.
        EXPECT_FALSE(r->intersectFace(P3(0.5f, -1, 0), V3(0, 1, 0), FLT_MAX, face));
        EXPECT_FALSE(r->intersectFace(P3(0.5f, 0, 2), V3(0, 0, -1), FLT_MAX, face));
    }
}

} // namespace
