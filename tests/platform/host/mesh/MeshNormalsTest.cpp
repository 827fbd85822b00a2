#include <gtest/gtest.h>

#include <cmath>

#include "platform/host/Mesh.h"
#include "platform/host/MeshNormalSpec.h"

namespace {

void expectNear(const Point3& a, const Point3& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Unit cube [0,1]^3 with 8 shared vertices and 12 outward triangles; side s
// (two triangles) gets smoothing group group(s).
template <typename GroupOf>
Mesh makeCube(GroupOf group)
{
    Mesh m;
    m.setNumVerts(8);
    for (int i = 0; i < 8; ++i)
        m.verts[i] = Point3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
    // Quads listed counter-clockwise seen from outside.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    m.setNumFaces(12);
    for (int s = 0; s < 6; ++s) {
        const int* q = quads[s];
        m.faces[2 * s].setVerts(q[0], q[1], q[2]);
        m.faces[2 * s + 1].setVerts(q[0], q[2], q[3]);
        for (int k = 0; k < 2; ++k) {
            m.faces[2 * s + k].setSmGroup(group(s));
            m.faces[2 * s + k].flags = EDGE_ALL;
        }
    }
    return m;
}

TEST(HostMeshNormals, FaceNormalsPointOutward)
{
    Mesh m = makeCube([](int s) { return 1u << s; });
    m.buildNormals();
    const Point3 expected[6] = {Point3(0, 0, -1), Point3(0, 0, 1), Point3(0, -1, 0),
                                Point3(0, 1, 0),  Point3(-1, 0, 0), Point3(1, 0, 0)};
    for (int f = 0; f < 12; ++f)
        expectNear(m.getFaceNormal(f), expected[f / 2]);
    EXPECT_EQ(m.getFaceNormal(12), Point3()); // out of range
}

TEST(HostMeshNormals, GroupPerSideGivesAxisAlignedCornerNormals)
{
    Mesh m = makeCube([](int s) { return 1u << s; });
    m.buildNormals();
    // Corner 7 = (1,1,1) touches the +z, +y and +x sides.
    const RVertex& rv = m.getRVert(7);
    ASSERT_EQ(rv.NumNormals(), 3);
    Point3 sum;
    for (int i = 0; i < 3; ++i) {
        const RNormal& rn = rv.GetRNormal(i);
        EXPECT_NEAR(rn.getNormal().Length(), 1.0f, 1e-6f);
        // Axis-aligned and matching the face of its group.
        EXPECT_NEAR(std::fabs(rn.getNormal()[rn.getNormal().MaxComponent()]), 1.0f, 1e-6f);
        for (int f = 0; f < 12; ++f)
            if (m.faces[f].smGroup & rn.getSmGroup())
                expectNear(rn.getNormal(), m.getFaceNormal(f));
        sum += rn.getNormal();
    }
    expectNear(sum, Point3(1, 1, 1));
}

TEST(HostMeshNormals, OneGroupGivesDiagonalCornerNormals)
{
    Mesh m = makeCube([](int) { return 1u; });
    m.buildNormals();
    const float d = 1.0f / std::sqrt(3.0f);
    for (int v = 0; v < 8; ++v) {
        ASSERT_EQ(m.getRVert(v).NumNormals(), 1) << v;
        // Angle weighting makes every corner exactly diagonal even though the
        // triangulation gives the sides different numbers of triangles there.
        const Point3 dir(v & 1 ? d : -d, (v >> 1) & 1 ? d : -d, (v >> 2) & 1 ? d : -d);
        expectNear(m.getNormal(v), dir);
        EXPECT_EQ(m.getRVert(v).rn.smGroup, 1u);
    }
}

TEST(HostMeshNormals, GroupsLinkedThroughSharedBitsMerge)
{
    // Around corner 7: +z side group 1, +y side group 3 (bits 1 and 2), +x side group 2.
    // +z and +x share no bit but are linked through +y: one normal.
    Mesh m = makeCube([](int s) { return s == 1 ? 1u : (s == 3 ? 3u : (s == 5 ? 2u : 8u)); });
    m.buildNormals();
    ASSERT_EQ(m.getRVert(7).NumNormals(), 1);
    EXPECT_EQ(m.getRVert(7).rn.smGroup, 3u);
    const float d = 1.0f / std::sqrt(3.0f);
    expectNear(m.getNormal(7), Point3(d, d, d));
}

TEST(HostMeshNormals, GroupZeroFacesKeepOwnNormals)
{
    Mesh m = makeCube([](int) { return 0u; });
    m.buildNormals();
    // Vertex 0 belongs to triangles 0, 1, 4, 5, 8 (sides -z, -y, -x): one normal per triangle.
    const RVertex& rv = m.getRVert(0);
    int touching = 0;
    for (const Face& f : m.faces)
        touching += (f.v[0] == 0 || f.v[1] == 0 || f.v[2] == 0);
    ASSERT_EQ(rv.NumNormals(), touching);
    for (int i = 0; i < rv.NumNormals(); ++i) {
        EXPECT_EQ(rv.GetRNormal(i).smGroup, 0u);
        EXPECT_NEAR(rv.GetRNormal(i).normal.Length(), 1.0f, 1e-6f);
    }
}

TEST(HostMeshNormals, InvalidationRebuildsOnCheck)
{
    Mesh m = makeCube([](int) { return 1u; });
    m.checkNormals(true);
    ASSERT_TRUE(m.normalsBuilt());
    // Move the top below the bottom: the four sides turn inside out.
    for (int v = 4; v < 8; ++v)
        m.verts[v].z = -1.0f;
    m.checkNormals(true);
    expectNear(m.getFaceNormal(4), Point3(0, -1, 0)); // stale until invalidated
    m.InvalidateGeomCache();
    EXPECT_FALSE(m.normalsBuilt());
    m.checkNormals(true);
    expectNear(m.getFaceNormal(4), Point3(0, 1, 0));
    expectNear(m.getFaceNormal(2), Point3(0, 0, 1));

    // Topology change: a face count change invalidates and the next check sizes everything.
    m.setNumFaces(14, true);
    EXPECT_FALSE(m.normalsBuilt());
    m.faces[12].setVerts(0, 1, 3);
    m.faces[13].setVerts(0, 3, 2);
    m.checkNormals(true);
    EXPECT_EQ(m.getNumRVerts(), 8);
    expectNear(m.getFaceNormal(13), Point3(0, 0, 1));
}

TEST(HostMeshNormals, BadVertexIndexIsSkipped)
{
    Mesh m;
    m.setNumVerts(3);
    m.verts[1] = Point3(1, 0, 0);
    m.verts[2] = Point3(0, 1, 0);
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[0].smGroup = 1;
    m.faces[1].setVerts(0, 1, 99);
    m.faces[1].smGroup = 1;
    m.buildNormals();
    expectNear(m.getNormal(0), Point3(0, 0, 1));
    EXPECT_EQ(m.getFaceNormal(1), Point3());
}

TEST(HostMeshSpecifiedNormals, SpecifyResizeAndCopy)
{
    Mesh m = makeCube([](int) { return 1u; });
    EXPECT_EQ(m.GetSpecifiedNormals(), nullptr);
    m.SpecifyNormals();
    MeshNormalSpec* spec = m.GetSpecifiedNormals();
    ASSERT_NE(spec, nullptr);
    EXPECT_TRUE(spec->IsEmpty());
    ASSERT_TRUE(spec->SetNumFaces(2));
    ASSERT_TRUE(spec->SetNumNormals(1));
    spec->Normal(0) = Point3(0, 0, 1);
    spec->SetNormalExplicit(0, true);
    for (int k = 0; k < 3; ++k)
        spec->Face(1).SetNormalID(k, 0);
    spec->Face(1).SpecifyAll();
    // Growing keeps what is there.
    ASSERT_TRUE(spec->SetNumFaces(12));
    ASSERT_TRUE(spec->SetNumNormals(3));
    EXPECT_EQ(spec->GetNormal(1, 2), Point3(0, 0, 1));
    EXPECT_EQ(spec->Face(1).GetSpecifiedFlags(), 7);
    EXPECT_TRUE(spec->GetNormalExplicit(0));
    EXPECT_FALSE(spec->GetNormalExplicit(2));
    EXPECT_EQ(spec->Face(5).GetNormalID(0), -1);
    EXPECT_EQ(spec->GetNormal(5, 0), Point3()); // unset id reads as zero
    EXPECT_FALSE(spec->SetNumFaces(-1));

    // A mesh copy owns its own specified normals.
    Mesh copy(m);
    ASSERT_NE(copy.GetSpecifiedNormals(), nullptr);
    EXPECT_NE(copy.GetSpecifiedNormals(), spec);
    EXPECT_EQ(*copy.GetSpecifiedNormals(), *spec);
    copy.GetSpecifiedNormals()->Normal(0) = Point3(1, 0, 0);
    EXPECT_EQ(spec->Normal(0), Point3(0, 0, 1));

    m.ClearSpecifiedNormals();
    EXPECT_EQ(m.GetSpecifiedNormals(), nullptr);
}

} // namespace
