// The solver's shade context: its state before any face is set up, the
// field setters, clearing of the geometry, material evaluation through it
// and release of the map cache.

#include <gtest/gtest.h>

#include <memory>

#include "dll/tov/support/RadiosityShadeContext.h"
#include "platform/host/INode.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Mesh.h"
#include "platform/host/Mtl.h"
#include "platform/host/Texmap.h"

namespace {

// Expected start value of the shading, original and geometric normals. They point along +Z rather
// than being zero, unlike the point and the texture coordinates.
const Point3 kUp(0.0f, 0.0f, 1.0f);

TEST(RadiosityShadeContextTest, NoFaceIsSetUpAtConstruction) {
    // The second constructor argument only shows in filterMaps; the other expected values are the
    // same for 0 and 1.
    for (std::uint8_t flag : {std::uint8_t(0), std::uint8_t(1)}) {
        RadiosityShadeContext sc(4800u, flag);
        EXPECT_EQ(sc.CurTime(), 4800);
        EXPECT_EQ(sc.filterMaps, flag != 0);
        EXPECT_TRUE(sc.doMaps);
        EXPECT_FALSE(sc.backFace);
        EXPECT_FALSE(sc.shadow);
        EXPECT_EQ(sc.mtlNum, 0);
        EXPECT_EQ(sc.ambientLight, Color(1, 1, 1));
        EXPECT_EQ(sc.nLights, 0);
        EXPECT_EQ(sc.Node(), nullptr);
        // Without a node the ID is -1, which keeps "no node" apart from a real ID of 0, whereas
        // the material number starts at 0.
        EXPECT_EQ(sc.NodeID(), -1);
        EXPECT_EQ(sc.GetMesh(), nullptr);
        EXPECT_EQ(sc.ObjectTM(), nullptr);
        EXPECT_EQ(sc.GetCornerPositions(), nullptr);
        EXPECT_TRUE(sc.ObjectBox().IsEmpty());
        EXPECT_EQ(sc.Normal(), kUp);
        EXPECT_EQ(sc.OrigNormal(), kUp);
        EXPECT_EQ(sc.GNormal(), kUp);
        EXPECT_EQ(sc.P(), Point3());
        EXPECT_EQ(sc.UVW(1), Point3());
        EXPECT_EQ(sc.FaceNumber(), 0);
        EXPECT_FALSE(sc.IsEmittedLight());
        EXPECT_EQ(sc.out.c, Color());
        EXPECT_EQ(sc.out.ior, 1.0f);
    }
}

TEST(RadiosityShadeContextTest, ClearingResetsGeometryAndKeepsTheObject) {
    INode node("n");
    Mesh mesh;
    // A pure translation, so results that go through the transform are easy to follow: the point
    // (4, 5, 6) becomes (5, 7, 9) in object space.
    Matrix3 tm = TransMatrix(Point3(1, 2, 3));
    Point3 corners[3] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    RadiosityShadeContext sc(0u, 1u);
    // Every field checked after the clearing first gets a value other than its start value;
    // otherwise a field that was not reset, or was reset by mistake, would go unnoticed.
    sc.SetNode(&node);
    sc.SetNodeID(12);
    sc.SetMtlNum(3);
    sc.SetBackFace(true);
    sc.SetObjectTM(&tm);
    sc.SetObjectBox(Box3(Point3(-1, -1, -1), Point3(1, 1, 1)));
    sc.SetUV(Point2(0.5f, 0.25f), Point2(0.1f, 0.2f));
    sc.SetPoint(Point3(4, 5, 6));
    sc.SetPointExtent(Point3(0.5f, 0.5f, 0.5f));
    // Sets the original normal along with the current one, which SetNormal further down does not
    // do.
    sc.SetShadingNormal(Point3(1, 0, 0));
    sc.SetGeometricNormal(Point3(0, 1, 0));
    sc.SetFaceNumber(42);
    sc.SetBarycentricCoords(Point3(0.5f, 0.25f, 0.25f));
    sc.SetMesh(&mesh);
    sc.SetCornerPositions(corners);

    // Two-component coordinates are stored with a third component of 0. The mesh set above has no
    // maps, so channel 1 answers with these values.
    EXPECT_EQ(sc.UVW(1), Point3(0.5f, 0.25f, 0));
    EXPECT_EQ(sc.DUVW(1), Point3(0.1f, 0.2f, 0));
    EXPECT_EQ(sc.OrigNormal(), Point3(1, 0, 0));
    EXPECT_EQ(sc.PObj(), Point3(5, 7, 9));  // through the object transform
    sc.SetNormal(Point3(0, 0, -1));          // a perturbed normal leaves the original
    EXPECT_EQ(sc.OrigNormal(), Point3(1, 0, 0));

    sc.ClearGeometry();
    EXPECT_EQ(sc.P(), Point3());
    EXPECT_EQ(sc.DP(), Point3());
    EXPECT_EQ(sc.UVW(1), Point3());
    EXPECT_EQ(sc.DUVW(1), Point3());
    EXPECT_EQ(sc.BarycentricCoords(), Point3());
    EXPECT_EQ(sc.Normal(), kUp);
    EXPECT_EQ(sc.OrigNormal(), kUp);
    EXPECT_EQ(sc.GNormal(), kUp);
    EXPECT_EQ(sc.FaceNumber(), 0);
    EXPECT_EQ(sc.GetMesh(), nullptr);
    EXPECT_EQ(sc.GetCornerPositions(), nullptr);
    // Not geometry: the object, its material number, side, transform and box stay.
    EXPECT_EQ(sc.Node(), &node);
    EXPECT_EQ(sc.NodeID(), 12);
    EXPECT_EQ(sc.mtlNum, 3);
    EXPECT_TRUE(sc.backFace);
    EXPECT_EQ(sc.ObjectTM(), &tm);
    // The corner (1, 1, 1) moved by (1, 2, 3) gives (2, 3, 4).
    EXPECT_EQ(sc.ObjectBox().Max(), Point3(2, 3, 4));  // through the transform
}

TEST(RadiosityShadeContextTest, MaterialsReadTheTextureRectangleAndFlagEmission) {
    auto checker = std::make_shared<CheckerTexmap>(AColor(1, 1, 1), AColor(0.2f, 0.2f, 0.2f), 2.0f, 2.0f);
    MultiMtl multi(2);
    auto mapped = std::make_shared<StdMtl>("mapped");
    mapped->SetChannelMap(MTL_CHANNEL_DIFFUSE, checker);
    auto lamp = std::make_shared<StdMtl>("lamp");
    lamp->SetSelfIllumColorOn(true);
    lamp->SetSelfIllumColor(Color(1, 1, 1));
    // The material number of the context picks the sub-material by this index: 0 is the mapped one
    // and 1 the lamp.
    multi.SetSubMtl(0, mapped);
    multi.SetSubMtl(1, lamp);

    RadiosityShadeContext sc(0u, 1u);
    sc.SetMtlNum(0);
    sc.SetUV(Point2(0.75f, 0.25f), Point2(0.5f, 0.5f));
    Color c;
    ASSERT_TRUE(multi.EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, c));
    // The checker's second colour exactly, not a mix of its two colours.
    EXPECT_EQ(c, Color(0.2f, 0.2f, 0.2f));
    EXPECT_FALSE(multi.IsChannelConstant(sc, MTL_CHANNEL_DIFFUSE));
    // Evaluating self-illumination succeeds for a material that does not glow as well; only the
    // emission flag tells the two apart.
    ASSERT_TRUE(multi.EvalChannelColor(sc, MTL_CHANNEL_SELF_ILLUM, c));
    EXPECT_FALSE(sc.IsEmittedLight());

    // A fresh context starts with the emission flag off, so the flag checked below can only come
    // from evaluating the lamp.
    RadiosityShadeContext lampSc(0u, 1u);
    lampSc.SetMtlNum(1);
    ASSERT_TRUE(multi.EvalChannelColor(lampSc, MTL_CHANNEL_SELF_ILLUM, c));
    EXPECT_EQ(c, Color(1, 1, 1));
    EXPECT_TRUE(lampSc.IsEmittedLight());
}

// Counts the entries that exist at the moment, which makes their release visible from outside the
// cache. It refers to the test's own counter, so that counter must outlive the entries.
struct CountedEntry : ShadeMapCacheEntry {
    explicit CountedEntry(int& alive) : _alive(alive) { ++_alive; }
    ~CountedEntry() override { --_alive; }
    int& _alive;
};

TEST(RadiosityShadeContextTest, MapCacheLivesAsLongAsTheContext) {
    int alive = 0;
    // Only the addresses of these two serve, as cache keys.
    int ownerA = 0, ownerB = 0;
    {
        RadiosityShadeContext sc(0u, 1u);
        EXPECT_EQ(sc.FindMapCache(&ownerA), nullptr);
        EXPECT_TRUE(sc.StoreMapCache(&ownerA, std::make_unique<CountedEntry>(alive)));
        EXPECT_TRUE(sc.StoreMapCache(&ownerB, std::make_unique<CountedEntry>(alive)));
        // The new entry exists before the call, so the count goes from 2 to 3 and returns to 2
        // when A's old entry is destroyed.
        EXPECT_TRUE(sc.StoreMapCache(&ownerA, std::make_unique<CountedEntry>(alive)));  // replaces A's
        // A null entry is refused and does not erase what the owner already has, as the count of 2
        // and the lookup below confirm.
        EXPECT_FALSE(sc.StoreMapCache(&ownerA, nullptr));
        EXPECT_EQ(alive, 2);
        EXPECT_NE(sc.FindMapCache(&ownerA), nullptr);
        sc.ClearGeometry();  // a new point keeps the cache
        EXPECT_EQ(sc.GetMapCacheSize(), 2u);
    }
    EXPECT_EQ(alive, 0);

    // A plain context keeps nothing.
    ShadeContext plain;
    // The refused entry is still owned by a unique_ptr and is gone by the end of the statement, so
    // the count returns to 0 instead of leaking.
    EXPECT_FALSE(plain.StoreMapCache(&ownerA, std::make_unique<CountedEntry>(alive)));
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(plain.FindMapCache(&ownerA), nullptr);
}

} // namespace
