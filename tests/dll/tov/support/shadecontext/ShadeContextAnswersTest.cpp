// What the solver's shade context answers in place of a camera and a
// screen, its texture coordinates per map channel and its object box, and
// the wrapper of a renderer's context.

#include <gtest/gtest.h>

#include "dll/tov/support/RadiosityShadeContext.h"
#include "dll/tov/support/ShadeContextRadiosityWrapper.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Mesh.h"

namespace {

const Interface_ID kOverrideInfo(0x419B44F5, 0x5CB772B0);

TEST(RadiosityShadeContextAnswers, IdentityAndFixedCamera) {
    RadiosityShadeContext sc(0u, 1u);
    EXPECT_EQ(sc.ClassID(), Class_ID(0x4E290159, 0x60925E7C));
    auto* info = dynamic_cast<RadiosityMtlOverrideInfo*>(sc.GetInterface(kOverrideInfo));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->applyReflectanceScale && info->applyTransmittanceScale && info->applyColorBleed &&
                info->applyBumpScale && info->applyLuminanceScale);
    EXPECT_FALSE(info->overrideUsed || info->applyInShade);
    EXPECT_EQ(sc.GetInterface(Interface_ID(1, 2)), nullptr);
    EXPECT_EQ(sc.ProjType(), 1);

    // The camera at (0.5, 0.5, 1) sees the origin along (-0.5, -0.5, -1).
    EXPECT_EQ(sc.V(), Point3(-0.5f, -0.5f, -1.0f));
    EXPECT_EQ(sc.ReflectVector(), Point3(-0.5f, -0.5f, 1.0f));
    EXPECT_EQ(sc.RefractVector(1.5f), sc.V());
    sc.SetView(Point3(1, 1, 1));  // ignored
    sc.SetIOR(2.0f);
    EXPECT_EQ(sc.V(), Point3(-0.5f, -0.5f, -1.0f));
    EXPECT_EQ(sc.GetIOR(), 1.0f);

    sc.SetPoint(Point3(7.9f, -2.5f, 3.0f));
    sc.SetPointExtent(Point3(0.2f, 0.4f, 0.6f));
    EXPECT_EQ(sc.ScreenCoord().x, 7);
    EXPECT_EQ(sc.ScreenCoord().y, -2);
    EXPECT_EQ(sc.DPdx(), Point3(0.2f, 0.0f, 0.3f));
    EXPECT_EQ(sc.DPdy(), Point3(0.0f, 0.4f, 0.3f));
    sc.SetPoint(Point3(1e30f, -1e30f, 0.0f));
    EXPECT_EQ(sc.ScreenCoord().x, 2147483520);  // beyond the int range: its end
    sc.SetUV(Point2(0.25f, 0.75f), Point2(0.5f, 0.5f));
    Point2 uv, duv;
    sc.ScreenUV(uv, duv);
    EXPECT_EQ(uv.x, 0.25f);
    EXPECT_EQ(uv.y, 0.25f);
    EXPECT_EQ(duv.y, -0.5f);
}

// A one-triangle mesh with map channels 1 and 3.
Mesh mappedMesh() {
    Mesh mesh;
    mesh.setNumVerts(3);
    mesh.setNumFaces(1);
    mesh.faces[0].setVerts(0, 1, 2);
    for (int channel : {1, 3}) {
        mesh.setMapSupport(channel, true);
        MeshMap& map = mesh.Map(channel);
        map.setNumVerts(3);
        map.setNumFaces(1);
        const float k = float(channel);
        map.tv[0] = Point3(0, 0, 0);
        map.tv[1] = Point3(k, 0, 0);
        map.tv[2] = Point3(0, 2 * k, 0);
        map.tf[0].setTVerts(0, 1, 2);
    }
    return mesh;
}

// Each channel the mesh has gives its own coordinates; others, and a mesh
// without maps, give the fallback (zero extent after a setup).
TEST(RadiosityShadeContextAnswers, TextureCoordinatesPerChannel) {
    Mesh mesh = mappedMesh();
    RadiosityShadeContext sc(0u, 1u);
    sc.SetMesh(&mesh);
    sc.SetFaceNumber(0);
    sc.SetBarycentricCoords(Point3(0.5f, 0.25f, 0.25f));
    sc.SetUVW(Point3(0.3f, 0.7f, 0.0f), Point3());
    EXPECT_EQ(sc.UVW(1), Point3(0.25f, 0.5f, 0.0f));
    EXPECT_EQ(sc.UVW(3), Point3(0.75f, 1.5f, 0.0f));
    EXPECT_EQ(sc.DUVW(3), Point3(3.0f, 6.0f, 0.0f));
    EXPECT_EQ(sc.UVW(2), Point3(0.3f, 0.7f, 0.0f));
    EXPECT_EQ(sc.DUVW(2), Point3());
    EXPECT_EQ(sc.FaceNumber(), 0);
    sc.SetFaceNumber(5);  // outside the map: the fallback
    EXPECT_EQ(sc.UVW(1), Point3(0.3f, 0.7f, 0.0f));
    // A face-mapped face takes its corner table for every channel.
    const Point3 table[3] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0)};
    sc.SetFaceNumber(0);
    sc.SetCornerPositions(table);
    EXPECT_EQ(sc.UVW(2), Point3(0.5f, 0.25f, 0.0f));
    EXPECT_EQ(sc.DUVW(7), Point3(1.0f, 1.0f, 0.0f));
}

// The object box goes through the object transform once; positions
// relative to it run from -1 to 1, and an axis on which the box is flat
// gives 0 rather than a division by zero.
TEST(RadiosityShadeContextAnswers, ObjectBoxAndBoxRelativePosition) {
    RadiosityShadeContext sc(0u, 1u);
    Matrix3 tm = TransMatrix(Point3(1, 0, 0));
    sc.SetObjectTM(&tm);
    sc.SetObjectBox(Box3(Point3(0, 0, 0), Point3(2, 4, 0)));
    EXPECT_EQ(sc.ObjectBox().pmin, Point3(1, 0, 0));
    EXPECT_EQ(sc.ObjectBox().pmax, Point3(3, 4, 0));
    EXPECT_EQ(sc.ObjectBox().pmax, Point3(3, 4, 0));  // converted once
    sc.SetPoint(Point3(1, 1, 0));  // object space (2, 1, 0)
    sc.SetPointExtent(Point3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(sc.PObj(), Point3(2, 1, 0));
    EXPECT_EQ(sc.PObjRelBox(), Point3(0.0f, -0.5f, 0.0f));
    EXPECT_EQ(sc.DPObjRelBox(), Point3(0.5f, 0.25f, 0.0f));
}

// The wrapper answers with the wrapped context's geometry, its own class id
// and only the override-info interface; what a material changes of the
// public state goes back.
class AnsweringContext : public ShadeContext {
public:
    BaseInterface* GetInterface(Interface_ID) override { return &info; }
    Point3 UVW(int channel) const override { return Point3(float(channel), 0, 0); }
    RadiosityMtlOverrideInfo info;
};

TEST(ShadeContextRadiosityWrapperTest, OwnIdentityWrappedGeometry) {
    AnsweringContext renderer;
    renderer.SetPoint(Point3(1, 2, 3));
    renderer.SetShadingNormal(Point3(0, 1, 0));
    renderer.SetGeometricNormal(Point3(1, 0, 0));
    renderer.SetView(Point3(0, 0, -1));
    renderer.SetScreenCoord(12, 34);
    renderer.rayLevel = 2;
    renderer.out.c = Color(0.5f, 0.5f, 0.5f);
    ShadeContextRadiosityWrapper wrapper(renderer);
    EXPECT_EQ(wrapper.ClassID(), Class_ID(0x2C1619FC, 0x53CA504A));
    EXPECT_EQ(wrapper.GetInterface(kOverrideInfo), static_cast<RadiosityMtlOverrideInfo*>(&wrapper));
    EXPECT_EQ(wrapper.GetInterface(Interface_ID(1, 2)), nullptr);  // the wrapped one would answer
    EXPECT_EQ(wrapper.P(), Point3(1, 2, 3));
    EXPECT_EQ(wrapper.Normal(), Point3(0, 1, 0));
    EXPECT_EQ(wrapper.GNormal(), Point3(1, 0, 0));
    EXPECT_EQ(wrapper.V(), Point3(0, 0, -1));
    EXPECT_EQ(wrapper.UVW(4), Point3(4, 0, 0));
    EXPECT_EQ(wrapper.ScreenCoord().y, 34);
    EXPECT_EQ(wrapper.rayLevel, 2);
    EXPECT_EQ(wrapper.out.c, Color(0.5f, 0.5f, 0.5f));
    wrapper.SetNormal(Point3(0, 0, 1));  // reaches the wrapped context
    EXPECT_EQ(renderer.Normal(), Point3(0, 0, 1));
    wrapper.out.c = Color(1, 0, 0);
    wrapper.CopyBack();
    EXPECT_EQ(renderer.out.c, Color(1, 0, 0));
}

} // namespace
