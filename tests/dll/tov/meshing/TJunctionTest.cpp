#include <gtest/gtest.h>

#include "Shapes.h"

namespace {

using namespace XoTest;

// Face 0 (area 1) has vertex 3 of faces 1 and 2 on its edge 0, at the
// midpoint, offset across the edge by dy; everything moved by offset.
Mesh tJunction(float dy, float offset)
{
    const Point3 o(offset, offset, 0);
    return makeMesh({Point3(0, 0, 0) + o, Point3(2, 0, 0) + o, Point3(1, 1, 0) + o, Point3(1, -dy, 0) + o,
                     Point3(1, -1, 0) + o},
                    {{{0, 1, 2}}, {{0, 4, 3}}, {{3, 4, 1}}});
}

struct Case {
    const char* name;
    float size;  // the policy's size parameter
    float dy;
    float offset;
    bool split;
};

TEST(RemoveTJunctions, SplitsEdgesOfFacesInTheAreaWindowWithinTheTolerance)
{
    // eps = 1e-6 x the diagonal of the box with the origin: 2.8e-6 here,
    // about 0.014 when the mesh is moved to (1e4, 1e4).
    const Case cases[] = {
        {"area in (s, 2s]", 0.6f, 0.0f, 0.0f, true},
        {"area exactly 2s", 0.5f, 0.0f, 0.0f, true},
        {"area above 2s", 0.4f, 0.0f, 0.0f, false},
        {"area at most s", 1.0f, 0.0f, 0.0f, false},
        {"half a tolerance off the edge", 0.6f, 1.4e-6f, 0.0f, true},
        {"two tolerances off the edge", 0.6f, 5.6e-6f, 0.0f, false},
        {"far from the origin, a proportional tolerance", 0.6f, 0.005f, 1e4f, true},
        {"the same offset near the origin", 0.6f, 0.005f, 0.0f, false},
    };
    for (const Case& c : cases) {
        Mesh mesh = tJunction(c.dy, c.offset);
        const double area = meshArea(mesh);
        FixedQuality q;
        q.size = c.size;
        TestCDT::Options o;
        o.removeTJunctions = true;
        Diagnostics d;
        TestCDT cdt(mesh, q, o);
        cdt.BuildFromMesh();
        EXPECT_EQ(cdt.faceCount(), c.split ? 4u : 3u) << c.name;
        EXPECT_EQ(triangulationFault(cdt, false), "") << c.name;
        if (c.split) {
            // The halves now link with the faces below: no open edge on y = 0.
            int open = 0;
            for (std::size_t i = 0; i < cdt.faceCount(); ++i)
                for (int e = 0; e < 3; ++e)
                    open += cdt.face(i).open(e) ? 1 : 0;
            EXPECT_EQ(open, 4) << c.name;  // the outline 0-4-1-2
            cdt.QueueAllForCheck();
            cdt.RestoreDelaunay();
            cdt.WriteToMesh();
            EXPECT_EQ(mesh.getNumVerts(), 5) << c.name;  // the split point is host vertex 3
            // The crack of a vertex off the edge is closed: at most its sliver is added.
            EXPECT_NEAR(meshArea(mesh), area, 1e-5 * area + 2.0 * c.dy) << c.name;
        }
        EXPECT_EQ(d.text(), "") << c.name;
    }
}

// A vertex beyond an edge's end, within the tolerance of its line, is no hit.
TEST(RemoveTJunctions, NoHitOutsideTheSegment)
{
    Mesh mesh = makeMesh({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3, 0, 0}, {3, -1, 0}}, {{{0, 1, 2}}, {{1, 4, 3}}});
    FixedQuality q;
    q.size = 0.6f;
    TestCDT::Options o;
    o.removeTJunctions = true;
    TestCDT cdt(mesh, q, o);
    cdt.BuildFromMesh();
    EXPECT_EQ(cdt.faceCount(), 2u);
}

// A T-junction record keeps its host vertex but takes map values along the
// edge it split.
TEST(RemoveTJunctions, SplitPointTakesMapValuesAlongTheEdge)
{
    Mesh mesh = tJunction(0.0f, 0.0f);
    mesh.setMapSupport(1);
    mesh.Map(1).tv[3] = Point3(9, 9, 9);  // the vertex's own value differs: a UV seam
    FixedQuality q;
    q.size = 0.6f;
    TestCDT::Options o;
    o.removeTJunctions = true;
    TestCDT cdt(mesh, q, o);
    cdt.BuildFromMesh();
    ASSERT_EQ(cdt.faceCount(), 4u);
    cdt.WriteToMesh();
    ASSERT_EQ(mesh.getNumVerts(), 5);
    const MeshMap& map = mesh.Map(1);
    ASSERT_EQ(map.getNumVerts(), 6);
    EXPECT_EQ(map.tv[5], Point3(1, 0, 0));  // halfway between the values at vertices 0 and 1
    int atThree = 0;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f)
        for (int c = 0; c < 3; ++c)
            if (mesh.faces[f].v[c] == 3 && map.tf[f].t[c] == 5)
                ++atThree;
    EXPECT_EQ(atThree, 2);  // both halves of the split face
}

}  // namespace

namespace {

using namespace XoTest;

// Vertices at NaN and infinity are never binned (their cell would be
// undefined); the T-junction elsewhere in the mesh is still removed.
TEST(RemoveTJunctions, NonFinitePositionsStayOutOfTheGrid)
{
    Mesh mesh = tJunction(0.0f, 0.0f);
    const int nanVertex = mesh.getNumVerts();
    mesh.setNumVerts(nanVertex + 2, true);
    mesh.verts[std::size_t(nanVertex)] = Point3(std::nanf(""), 0, 0);
    mesh.verts[std::size_t(nanVertex) + 1] = Point3(0, INFINITY, 0);
    mesh.setNumFaces(5, true);
    mesh.faces[3].setVerts(0, 1, std::uint32_t(nanVertex));
    mesh.faces[4].setVerts(std::uint32_t(nanVertex) + 1, 1, 2);
    FixedQuality q;
    q.size = 0.6f;
    TestCDT::Options o;
    o.removeTJunctions = true;
    Diagnostics d;
    TestCDT cdt(mesh, q, o);
    cdt.BuildFromMesh();
    EXPECT_EQ(cdt.faceCount(), 6u);  // face 0 split once
    EXPECT_TRUE(cdt.face(3).excluded() && cdt.face(4).excluded());
    EXPECT_EQ(triangulationFault(cdt, false), "");
    EXPECT_EQ(d.text(), "");
}

}  // namespace
