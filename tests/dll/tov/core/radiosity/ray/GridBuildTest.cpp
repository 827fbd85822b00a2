// Construction of the nested grids: face records, level sizes and
// resolutions, crowded voxels, excluded faces and rebuilding.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>

#include "RayTestScenes.h"
#include "base/ExBase.h"
#include "dll/tov/core/radiosity/GridIntersectorFactory.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"

namespace {

using namespace XoRayTest;
using Xo::SdFace;
using Xo::GridNS::FaceRecord;
using Xo::GridNS::Grid;
using Xo::GridNS::GridParams;
using Xo::GridNS::SdGridIntersector;
using Xo::GridNS::SdMultiGridFaces;

// The cast is unchecked, so it holds only for intersectors that the grid factory or a clone of its
// product supplies. The reference returned is good for as long as some shared pointer keeps the
// intersector alive.
const SdGridIntersector& asGrid(const Xo::RCShdPtr<Xo::SdIntersector>& r) {
    return static_cast<const SdGridIntersector&>(*r);
}

// n parallel unit right triangles stacked along z, all with the same box in x
// and y.
Xo::RCShdPtr<Xo::SdScene> stackedTriangles(int n) {
    // Face i lies at z = 0.01 * i, so the face index grows with height: face 0 is the bottom of
    // the stack and face n - 1 its top. The nearest-hit checks rely on that order.
    SceneMaker maker;
    MeshSpec m;
    for (int i = 0; i < n; ++i) {
        const float z = 0.01f * float(i);
        m.addTriangle(P3(0, 0, z), P3(1, 0, z), P3(0, 1, z));
    }
    maker.add(m);
    return maker.finish();
}

// Record indices listed by the voxels of a level (nested items excluded).
std::multiset<std::int32_t> listedRecords(const Grid& g) {
    // A multiset, because a record is listed once in each voxel it is entered in: count(r) is then
    // the number of voxels of this level that hold record r, and 0 means the face is in none.
    std::multiset<std::int32_t> out;
    // The sign of an item tells its kind: zero and above is a record index, below zero is the
    // negated index of a nested grid in _grids.
    for (std::uint32_t k = 0; k < g._nbItems; ++k)
        if (g._items[k] >= 0) out.insert(g._items[k]);
    return out;
}

TEST(GridBuild, ThousandFacesInACubeGetTenVoxelsPerAxis) {
    SceneMaker maker;
    MeshSpec m;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            for (int k = 0; k < 10; ++k) {
                // Every triangle spans 0.1 to 0.9 of its own unit cell on all three axes. The
                // fitted box therefore runs from 0.1 to 9.9, 9.8 wide, and neighbouring triangles
                // stay 0.2 apart.
                const float x = float(i), y = float(j), z = float(k);
                m.addTriangle(P3(x + 0.1f, y + 0.1f, z + 0.1f), P3(x + 0.9f, y + 0.1f, z + 0.5f),
                              P3(x + 0.1f, y + 0.9f, z + 0.9f));
            }
    maker.add(m);
    auto scene = maker.finish();
    auto ray = Xo::SdGridIntersectorFactory().createIntersector(scene);
    const auto& faces = asGrid(ray).getFaceGrids();
    ASSERT_FALSE(faces.isNull());
    EXPECT_EQ(faces->getNbRecords(), 1000u);
    const Grid& top = faces->getTopGrid();
    for (int a = 0; a < 3; ++a) EXPECT_EQ(top._gridResolution[a], 10u) << "axis " << a;
    EXPECT_EQ(top._nbVoxels, 1000u);
    // Margin 1e-2 of the fitted size 9.8 on every side of the cell region,
    // half of it around the clipping box.
    const float m2 = 0.098f;
    // The origin comes to 0.1 - 0.098 = 0.002 and the voxel size to 9.996 / 10 = 0.9996. The first
    // inner voxel edge is at 1.0016, in the gap between the triangles that end at 0.9 and those
    // that start at 1.1.
    EXPECT_NEAR(top._gridOrigin.x, 0.1f - m2, 1e-5f);
    EXPECT_NEAR(top._voxelSize.y, (9.8f + 2 * m2) / 10.0f, 1e-5f);
    // The clipping box is tighter than the cell region: 0.1 - 0.049 = 0.051 on the low side and
    // 9.9 + 0.049 = 9.949 on the high side.
    EXPECT_NEAR(top._box[2].min, 0.1f - m2 / 2, 1e-5f);
    EXPECT_NEAR(top._box[2].max, 9.9f + m2 / 2, 1e-5f);
    // The voxel table has one entry more than there are voxels: the first is 0 and the one past
    // the last voxel equals the length of the item list.
    EXPECT_EQ(top._voxels[0], 0u);
    EXPECT_EQ(top._voxels[top._nbVoxels], top._nbItems);
    // Entry 0 empty, no voxel crowded enough to nest.
    ASSERT_EQ(faces->_grids.size(), 2u);
    // Slot 0 has to stay empty because nested grids are referred to by negated index: minus 0
    // could not be told from record 0.
    EXPECT_EQ(faces->_grids[0].get(), nullptr);
    // Each small triangle is listed at least once and lies in its own cell.
    const auto listed = listedRecords(top);
    for (std::int32_t r = 0; r < 1000; ++r) EXPECT_GE(listed.count(r), 1u);
}

// Records are numbered straight through the scene, object after object, so the second object's
// only face follows the two of the first and becomes record 2.
TEST(GridBuild, RecordsFollowSceneAndFaceOrder) {
    SceneMaker maker;
    MeshSpec a, b;
    a.addTriangle(P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0));
    a.addQuad(P3(0, 0, 1), P3(1, 0, 1), P3(1, 1, 1), P3(0, 1, 1));
    b.addTriangle(P3(0, 0, 2), P3(1, 0, 2), P3(0, 1, 2));
    maker.add(a);
    maker.add(b);
    auto scene = maker.finish();
    auto faces = SdMultiGridFaces::create(*scene, GridParams());
    ASSERT_FALSE(faces.isNull());
    ASSERT_EQ(faces->getNbRecords(), 3u);
    EXPECT_EQ(faces->getRecord(0).face, faceOf(*scene, 0, 0));
    EXPECT_EQ(faces->getRecord(1).face, faceOf(*scene, 0, 1));
    EXPECT_EQ(faces->getRecord(2).face, faceOf(*scene, 1, 0));
    EXPECT_EQ(faces->getRecord(0).kind, FaceRecord::Triangle);
    EXPECT_EQ(faces->getRecord(1).kind, FaceRecord::Parallelogram);
}

// The projected frame maps corner 0, corner 1 and the second edge's corner to
// (0, 0), (1, 0) and (0, 1), whichever axis the normal favours.
TEST(GridBuild, RecordFrameMapsCornersToUnitCoordinates) {
    // d is used by quadrilaterals only; the triangles leave it default constructed. axisI and
    // axisJ are the two coordinate axes the face is projected on.
    struct Case {
        const char* name;
        P3 a, b, c, d;
        bool quad;
        int axisI, axisJ;
    };
    // The projection drops the axis where the normal is largest and keeps the next two in cyclic
    // order: z gives (0, 1), x gives (1, 2), y gives (2, 0). In "x equals z" the edges (0, 1, 0)
    // and (1, 0, -1) give the normal (-1, 0, -1), and the tie goes to z.
    const Case cases[] = {
        {"normal +z", P3(0, 0, 0), P3(2, 0, 0.1f), P3(0, 3, 0.2f), P3(), false, 0, 1},
        {"normal -x", P3(1, 0, 0), P3(1, 0, 2), P3(1.2f, 3, 0), P3(), false, 1, 2},
        {"normal +y", P3(0, 1, 0), P3(0, 1, 2), P3(3, 1.1f, 0), P3(), false, 2, 0},
        {"x equals z", P3(0, 0, 0), P3(0, 1, 0), P3(1, 0, -1), P3(), false, 0, 1},
        {"quad, normal y", P3(0, 5, 0), P3(2, 5, 0), P3(2.5f, 5, 1.5f), P3(0, 5, 1), true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneMaker maker;
        MeshSpec m;
        if (c.quad)
            m.addQuad(c.a, c.b, c.c, c.d);
        else
            m.addTriangle(c.a, c.b, c.c);
        maker.add(m);
        auto scene = maker.finish();
        auto faces = SdMultiGridFaces::create(*scene, GridParams());
        ASSERT_FALSE(faces.isNull());
        const FaceRecord& r = faces->getRecord(0);
        EXPECT_EQ(r.axisI, c.axisI);
        EXPECT_EQ(r.axisJ, c.axisJ);
        float alpha, beta;
        Xo::GridNS::projectOnRecord(r, c.a, alpha, beta);
        EXPECT_NEAR(alpha, 0.0f, 1e-6f);
        EXPECT_NEAR(beta, 0.0f, 1e-6f);
        Xo::GridNS::projectOnRecord(r, c.b, alpha, beta);
        EXPECT_NEAR(alpha, 1.0f, 1e-6f);
        EXPECT_NEAR(beta, 0.0f, 1e-6f);
        // The second edge leaves corner 0 for the last corner of the face: corner 3 of a
        // quadrilateral, corner 2 of a triangle.
        Xo::GridNS::projectOnRecord(r, c.quad ? c.d : c.c, alpha, beta);
        EXPECT_NEAR(alpha, 0.0f, 1e-6f);
        EXPECT_NEAR(beta, 1.0f, 1e-6f);
        if (c.quad) {
            EXPECT_EQ(r.kind, FaceRecord::Quadrilateral);
            // Corner 2 is (1.25, 1.5) in the frame.
            Xo::GridNS::projectOnRecord(r, c.c, alpha, beta);
            // The slopes describe the two edges that meet in corner 2: alpha = 1 + slopeB * beta
            // from corner 1 and beta = 1 + slopeD * alpha from corner 3. Here they are 0.25 / 1.5,
            // about 0.167, and 0.5 / 1.25 = 0.4.
            EXPECT_NEAR(r.slopeB, (alpha - 1) / beta, 1e-6f);
            EXPECT_NEAR(r.slopeD, (beta - 1) / alpha, 1e-6f);
        }
    }
}

TEST(GridBuild, ParallelogramToleranceIsAThousandthOfTheEdge) {
    struct Case {
        // The shift is the whole mismatch of both pairs of opposite edges. Their lengths are 4 and
        // about 2.24, so the tolerances are 0.004 and about 0.0022: 0.002 passes both, 0.006 fails
        // both.
        float shift;
        std::uint8_t kind;
    };
    // Corner 2 of the slanted parallelogram (0,0) (4,0) (5,2) (1,2), moved along y.
    const Case cases[] = {{0.0f, FaceRecord::Parallelogram},
                          {0.002f, FaceRecord::Parallelogram},
                          {0.006f, FaceRecord::Quadrilateral},
                          {-0.05f, FaceRecord::Quadrilateral}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        SceneMaker maker;
        MeshSpec m;
        m.addQuad(P3(0, 0, 0), P3(4, 0, 0), P3(5, 2 + c.shift, 0), P3(1, 2, 0));
        maker.add(m);
        auto scene = maker.finish();
        auto faces = SdMultiGridFaces::create(*scene, GridParams());
        EXPECT_EQ(faces->getRecord(0).kind, c.kind);
    }
    // Each pair of edges is compared at a thousandth of its own length: on a
    // long thin quadrilateral a shift within the long edge's tolerance still
    // breaks the short one's.
    SceneMaker maker;
    MeshSpec m;
    // Corner 2 is 0.05 off the rectangle. That is within 0.1, a thousandth of the long edge, but
    // far over 0.001, a thousandth of the short one.
    m.addQuad(P3(0, 0, 0), P3(100, 0, 0), P3(100, 1.05f, 0), P3(0, 1, 0));
    maker.add(m);
    auto scene = maker.finish();
    EXPECT_EQ(SdMultiGridFaces::create(*scene, GridParams())->getRecord(0).kind, FaceRecord::Quadrilateral);
}

// All faces lie in z = 0, so the fitted box has no thickness of its own. The margin, taken from
// the wide sides, is what gives the voxels a size along z other than zero.
TEST(GridBuild, FlatSceneGetsATopLevel) {
    SceneMaker maker;
    MeshSpec m;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            m.addQuad(P3(float(i), float(j), 0), P3(float(i + 1), float(j), 0), P3(float(i + 1), float(j + 1), 0),
                      P3(float(i), float(j + 1), 0));
    maker.add(m);
    auto scene = maker.finish();
    auto ray = Xo::SdGridIntersectorFactory().createIntersector(scene);
    const auto& faces = asGrid(ray).getFaceGrids();
    ASSERT_FALSE(faces.isNull());
    const Grid& top = faces->getTopGrid();
    // The region is twice the margin (1e-2 of the 20 wide plane) thick.
    EXPECT_NEAR(top._voxelSize.z * float(top._gridResolution[2]), 2 * 0.2f, 1e-5f);
    // The region is as wide in x as in y, so both axes must get the same resolution.
    EXPECT_GT(top._gridResolution[0], 10u);
    EXPECT_EQ(top._gridResolution[0], top._gridResolution[1]);
    // Rays from both sides and at a slant hit the right square.
    ASSERT_TRUE(ray->intersect(P3(3.5f, 7.5f, 1), V3(0, 0, -1), FLT_MAX, nullptr));
    // Squares are added with x in the outer loop, so the one at (i, j) is face i * 20 + j; the
    // point (3.5, 7.5) is in square (3, 7).
    EXPECT_EQ(ray->_hitFace, faceOf(*scene, 0, 3 * 20 + 7));
    ASSERT_TRUE(ray->intersect(P3(12.5f, 0.5f, -3), normalized(V3(1, 1, 1)), FLT_MAX, nullptr));
    // From z = -3 along (1, 1, 1) the ray meets the plane after 3 units on each axis, at (15.5,
    // 3.5, 0), hence square (15, 3) and a distance of 3 * sqrt(3). It comes from below while the
    // squares face +z, so the hit is back facing.
    EXPECT_EQ(ray->_hitFace, faceOf(*scene, 0, 15 * 20 + 3));
    EXPECT_TRUE(ray->_hitBackFacing);
    EXPECT_NEAR(ray->_maxDistance, 3 * std::sqrt(3.0f), 1e-5f);
}

TEST(GridBuild, ElevenFacesInAVoxelNestAndTenDoNot) {
    struct Case {
        int nbFaces;
        std::uint32_t depth;
        bool nested;
    };
    // Ten faces are still accepted in one voxel, the eleventh makes it nest. With depth 0 the same
    // eleven stay in a plain list, since no further level is allowed.
    const Case cases[] = {{10, 1, false}, {11, 1, true}, {11, 0, false}, {30, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nbFaces << " faces, depth " << c.depth);
        auto scene = stackedTriangles(c.nbFaces);
        GridParams params;
        params.maxDepth = c.depth;
        auto faces = SdMultiGridFaces::create(*scene, params);
        ASSERT_FALSE(faces.isNull());
        const Grid& top = faces->getTopGrid();
        // With a single voxel along z the stack is not split by height, so each voxel of the level
        // gets all the faces and the face count alone decides about nesting.
        EXPECT_EQ(top._gridResolution[2], 1u);
        // Every triangle's box covers the whole level in x and y.
        if (!c.nested) {
            ASSERT_EQ(faces->_grids.size(), 2u);
            for (std::uint32_t v = 0; v < top._nbVoxels; ++v) EXPECT_EQ(top.getNbItems(v), std::uint32_t(c.nbFaces));
        } else {
            // One child per voxel, children first, the top level last.
            ASSERT_EQ(faces->_grids.size(), 2u + top._nbVoxels);
            // A level enters _grids only after its children, so the top level is the last entry:
            // the empty slot 0, one child per voxel, then the top.
            EXPECT_EQ(faces->_grids.back().get(), &top);
            std::set<std::int32_t> children;
            for (std::uint32_t v = 0; v < top._nbVoxels; ++v) {
                // In a crowded voxel one link to the child takes the place of the whole list.
                ASSERT_EQ(top.getNbItems(v), 1u);
                const std::int32_t item = top.getItems(v)[0];
                ASSERT_LT(item, 0);
                // The link must stay below the last entry, which is the top level itself; a link
                // to that would lead the traversal back to where it came from.
                ASSERT_LT(std::size_t(-item), faces->_grids.size() - 1);
                children.insert(-item);
                // The child holds exactly the voxel's list and does not nest again.
                const Grid& child = *faces->_grids[std::size_t(-item)];
                const auto listed = listedRecords(child);
                for (std::int32_t r = 0; r < c.nbFaces; ++r) EXPECT_GE(listed.count(r), 1u);
                // The one level allowed by maxDepth is used up here, so the child's items are all
                // records, however many share a voxel.
                for (std::uint32_t k = 0; k < child._nbItems; ++k) EXPECT_GE(child._items[k], 0);
            }
            EXPECT_EQ(children.size(), top._nbVoxels);
        }
        // Whatever the structure, the nearest of the stack is found from both sides.
        SdGridIntersector ray(scene, faces, params.density, params.maxItems, params.maxDepth, params.planeTest);
        ASSERT_TRUE(ray.intersect(P3(0.3f, 0.4f, 5), V3(0, 0, -1), FLT_MAX, nullptr));
        // From above the highest triangle comes first, face n - 1. From below it is face 0 at z =
        // 0, 5 units from the start.
        EXPECT_EQ(ray._hitFace, faceOf(*scene, 0, std::uint32_t(c.nbFaces - 1)));
        ASSERT_TRUE(ray.intersect(P3(0.6f, 0.1f, -5), V3(0, 0, 1), FLT_MAX, nullptr));
        EXPECT_EQ(ray._hitFace, faceOf(*scene, 0, 0));
        EXPECT_FLOAT_EQ(ray._maxDistance, 5.0f);
    }
}

TEST(GridBuild, ExcludedFacesHaveInactiveRecordsInNoVoxel) {
    SceneMaker maker;
    MeshSpec m;
    for (int i = 0; i < 12; ++i) m.addTriangle(P3(float(i), 0, 0), P3(float(i) + 1, 0, 0), P3(float(i), 1, 0));
    maker.add(m);
    auto scene = maker.finish();
    // The flag has to be set before the intersector is created, because the build is what reads
    // it. The face still takes up record 4, so the records after it keep matching the face order.
    faceOf(*scene, 0, 4)->_flags |= SdFace::Excluded;
    auto ray = Xo::SdGridIntersectorFactory().createIntersector(scene);
    const auto& faces = asGrid(ray).getFaceGrids();
    ASSERT_FALSE(faces.isNull());
    EXPECT_EQ(faces->getRecord(4).kind, FaceRecord::Inactive);
    for (const auto& g : faces->_grids)
        if (g) {
            EXPECT_EQ(listedRecords(*g).count(4), 0u);
        }
    // At x = 4.2 only triangle 4 lies under the ray; its neighbours cover 3 to 4 and 5 to 6.
    // Naming the excluded face as the one to test does not bring it back either.
    EXPECT_FALSE(ray->intersect(P3(4.2f, 0.2f, 1), V3(0, 0, -1), FLT_MAX, nullptr));
    EXPECT_FALSE(ray->intersect(P3(4.2f, 0.2f, 1), V3(0, 0, -1), FLT_MAX, faceOf(*scene, 0, 4)));
    ASSERT_TRUE(ray->intersect(P3(5.2f, 0.2f, 1), V3(0, 0, -1), FLT_MAX, nullptr));
    EXPECT_EQ(ray->_hitFace, faceOf(*scene, 0, 5));
}

TEST(GridBuild, AllFacesExcludedGivesAnEmptyStructure) {
    auto scene = stackedTriangles(5);
    for (std::uint32_t f = 0; f < 5; ++f) faceOf(*scene, 0, f)->_flags |= SdFace::Excluded;
    Xo::RCShdPtr<Xo::SdIntersector> ray;
    // With nothing to put in a grid the factory leaves the face grids null instead of throwing.
    // Rays must then miss, and a rebuild must cope with the same empty scene.
    ASSERT_NO_THROW(ray = Xo::SdGridIntersectorFactory().createIntersector(scene));
    EXPECT_TRUE(asGrid(ray).getFaceGrids().isNull());
    EXPECT_FALSE(ray->intersect(P3(0.3f, 0.3f, 1), V3(0, 0, -1), FLT_MAX, nullptr));
    EXPECT_NO_THROW(ray->rebuild());
}

TEST(GridBuild, SceneWithoutFacesStillTestsSingleFaces) {
    auto scene = stackedTriangles(3);
    // The flag is on the object, not on its faces: they are left out of the grids but are not
    // excluded themselves, so a ray that names one of them still tests it.
    scene->getObject(0)->_flags |= Xo::SdObject::NoFaces;
    auto ray = Xo::SdGridIntersectorFactory().createIntersector(scene);
    EXPECT_TRUE(asGrid(ray).getFaceGrids().isNull());
    EXPECT_FALSE(ray->intersect(P3(0.3f, 0.3f, 1), V3(0, 0, -1), FLT_MAX, nullptr));
    SdFace* face = faceOf(*scene, 0, 0);
    EXPECT_TRUE(ray->intersect(P3(0.3f, 0.3f, 1), V3(0, 0, -1), FLT_MAX, face));
    EXPECT_EQ(ray->_hitFace, face);
    // This ray comes from below, so the single-face test has to accept the back side as well.
    EXPECT_TRUE(ray->intersectFace(P3(0.3f, 0.3f, -1), V3(0, 0, 1), FLT_MAX, face));
    // A scene without objects.
    SceneMaker none;
    auto empty = none.finish();
    auto r2 = Xo::SdGridIntersectorFactory().createIntersector(empty);
    EXPECT_TRUE(asGrid(r2).getFaceGrids().isNull());
    EXPECT_FALSE(r2->castRayHit(P3(0, 0, 0), V3(0, 0, 1)));
}

TEST(GridBuild, RebuildAfterScalingScalesTheTopLevel) {
    SceneMaker maker;
    MeshSpec m;
    addRoom(m, P3(-1, -2, 0.5f), P3(3, 2, 2.5f), 6);
    addSphere(m, P3(1, 0, 1.5f), 0.5f, 8, 12);
    maker.add(m);
    auto scene = maker.finish();
    auto ray = Xo::SdGridIntersectorFactory().createIntersector(scene);
    // A copy of the shared pointer, not a reference: it keeps the old structure alive through the
    // rebuild, so was stays valid and the new structure cannot turn up at the old address.
    auto before = asGrid(ray).getFaceGrids();
    auto earlierClone = ray->clone();
    const Grid& was = before->getTopGrid();
    const P3 oldOrigin = was._gridOrigin;
    const V3 oldVoxelSize = was._voxelSize;
    const std::uint32_t oldResolution[3] = {was._gridResolution[0], was._gridResolution[1], was._gridResolution[2]};
    scene->scale(2.0f);
    ray->rebuild();
    const auto& after = asGrid(ray).getFaceGrids();
    ASSERT_FALSE(after.isNull());
    EXPECT_NE(after.getPtr(), before.getPtr());
    // The rebuild gives this intersector a new structure rather than changing the shared one, so a
    // clone made earlier goes on holding the old grids until it is rebuilt itself.
    EXPECT_EQ(asGrid(earlierClone).getFaceGrids().getPtr(), before.getPtr());
    const Grid& top = after->getTopGrid();
    for (int a = 0; a < 3; ++a) {
        // Uniform scaling keeps the proportions of the box and the number of faces, so the
        // resolution stays the same while origin and voxel size double.
        EXPECT_EQ(top._gridResolution[a], oldResolution[a]);
        EXPECT_NEAR(top._gridOrigin[a], 2 * oldOrigin[a], 1e-5f);
        EXPECT_NEAR(top._voxelSize[a], 2 * oldVoxelSize[a], 1e-5f);
    }
    // The rebuilt structure finds the scaled sphere (radius 1) from inside.
    ASSERT_TRUE(ray->intersect(P3(2, 0, 3), normalized(V3(0.1f, 0.2f, 1)), FLT_MAX, nullptr));
    // The ray starts in the scaled sphere's centre, (2, 0, 3). The flat facets cut inside the true
    // sphere, so the hit may come somewhat before the radius of 1 but not beyond it.
    EXPECT_LT(ray->_maxDistance, 1.0f + 1e-4f);
    EXPECT_GT(ray->_maxDistance, 0.85f);
    EXPECT_TRUE(ray->_hitBackFacing);
}

} // namespace

// With the plane test a face's box covers voxels its plane misses; the item
// count of every level must still be exactly what the voxels list, or the
// build reads list entries that were never written.
TEST(GridBuild, PlaneTestKeepsItemCountsExact) {
    SceneMaker maker;
    MeshSpec m;
    // The large tilted triangles overlap heavily, each shifted by 0.25 from the last, while the
    // small ones follow the diagonal close to z = 0.2.
    for (int i = 0; i < 40; ++i) {
        const float t = 0.25f * float(i);
        m.addTriangle(P3(t, 0, 0), P3(t + 10, 0, 10), P3(t, 10, 10)); // tilted: its box is mostly empty
        m.addTriangle(P3(t, t, 0.2f), P3(t + 0.3f, t, 0.2f), P3(t, t + 0.3f, 0.25f));
    }
    maker.add(m);
    auto scene = maker.finish();
    // Both modes have to keep the same rules; the plane test may only change which voxels list a
    // face.
    for (const bool planeTest : {false, true}) {
        SCOPED_TRACE(planeTest ? "plane test" : "box only");
        GridParams params;
        params.planeTest = planeTest;
        auto faces = SdMultiGridFaces::create(*scene, params);
        ASSERT_FALSE(faces.isNull());
        for (const auto& g : faces->_grids) {
            if (!g) continue;
            EXPECT_EQ(g->_voxels[g->_nbVoxels], g->_nbItems);
            for (std::uint32_t k = 0; k < g->_nbItems; ++k) {
                const std::int32_t item = g->_items[k];
                // Each entry must lead somewhere: a record index below the number of records, or a
                // negated grid index within _grids.
                if (item >= 0)
                    EXPECT_LT(std::uint32_t(item), faces->getNbRecords());
                else
                    EXPECT_LT(std::size_t(-item), faces->_grids.size());
            }
        }
    }
}
