// The host shade context set up on a point of a scene face.

#include <gtest/gtest.h>

#include "dll/tov/core/radiosity/scene/objects/ObjectFixture.h"
#include "dll/tov/support/RadiosityShadeContext.h"
#include "platform/host/MasterScale.h"

namespace Xo::test {
namespace {

TEST(ShadeContextSetup, FromAFacePoint) {
    struct MasterScaleGuard {
        ~MasterScaleGuard() { ResetMasterScale(); }
    } guard;
    SetMasterScale(UNITS_METERS, 2.0);

    auto node = INode::CreateRootNode();
    // A triangle (host face 0, material id 3), then a quadrilateral (host
    // faces 1 and 2, material id 7).
    const std::vector<Point3> verts = {Point3(0, 0, 0), Point3(2, 0, 0), Point3(2, 2, 0), Point3(0, 2, 0),
                                       Point3(4, 0, 1)};
    auto object = makeObject(verts, {FixtureFace{{1, 4, 2}, 0, 3}, FixtureFace{{0, 1, 2, 3}, 0, 7}}, false,
                             node.get());
    object->_id = 12;
    SdFace* face = &object->_faces[1];

    const struct {
        const char* name;
        std::uint32_t hostFace;
        float u, v;
        std::uint8_t front;
        Point3 bary;
        int mtlNum;
    } cases[] = {
        {"inside the host triangle", 2, 0.25f, 0.5f, 1, Point3(0.25f, 0.25f, 0.5f), 7},
        // Past the far edge: the mirror image through its midpoint.
        {"folded", 1, 0.75f, 0.5f, 0, Point3(0.25f, 0.25f, 0.5f), 7},
        {"host face outside the mesh", 9, 0.0f, 0.0f, 1, Point3(1, 0, 0), 0},
    };
    struct Entry : ShadeMapCacheEntry {};
    int owner = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RadiosityShadeContext sc(0, 0);
        // What a map kept of another point does not hold for this one.
        sc.StoreMapCache(&owner, std::make_unique<Entry>());
        sc.SetupFromFace(face, c.hostFace, c.u, c.v, Point2(0.3f, 0.7f), Point3(2, 4, 6), Point3(0, 0, 1),
                         Point3(0, 0.6f, 0.8f), c.front);
        EXPECT_EQ(sc.Node(), node.get());
        EXPECT_EQ(sc.NodeID(), 12);
        EXPECT_EQ(sc.GetMesh(), object->_meshPtr.get());
        EXPECT_EQ(sc.GetMapCacheSize(), 0u);
        EXPECT_EQ(sc.ObjectTM(), &object->_transform);
        EXPECT_EQ(sc.FaceNumber(), 0);  // the host face is kept for the map look-ups only
        EXPECT_EQ(sc.mtlNum, c.mtlNum);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(sc.BarycentricCoords()[i], c.bary[i]);
        EXPECT_EQ(sc.UVW(1), Point3(0.3f, 0.7f, 0));
        EXPECT_EQ(sc.P(), Point3(1, 2, 3)); // system units of half a metre
        EXPECT_EQ(sc.GNormal(), Point3(0, 0, 1));
        EXPECT_EQ(sc.Normal(), Point3(0, 0.6f, 0.8f));
        EXPECT_EQ(sc.OrigNormal(), Point3(0, 0.6f, 0.8f));
        EXPECT_EQ(sc.backFace, c.front == 0);
        EXPECT_EQ(sc.ObjectBox().pmin, Point3(0, 0, 0));
        EXPECT_EQ(sc.ObjectBox().pmax, Point3(2, 1, 0.5f));  // in system units too
    }
}

} // namespace
} // namespace Xo::test
