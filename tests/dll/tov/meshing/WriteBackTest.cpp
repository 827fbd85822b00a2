#include <gtest/gtest.h>

#include "Shapes.h"
#include "dll/tov/meshing/RivaraRefine.h"
#include "platform/host/MeshFaceData.h"

namespace {

using namespace XoTest;

TEST(WriteToMesh, WithoutPairsOrSplitsFacesKeepOrderAndCornersAndDropExcluded)
{
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{{0, 1, 2}}, {{2, 2, 3}}, {{0, 2, 3}}});
    mesh.faces[2].setMatID(3);
    mesh.faceSel.Set(2);
    FixedQuality q;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    cdt.WriteToMesh();
    ASSERT_EQ(mesh.getNumFaces(), 2);
    EXPECT_EQ(mesh.getNumVerts(), 4);
    EXPECT_EQ(mesh.faces[0].v[0], 0u);
    EXPECT_EQ(mesh.faces[0].v[1], 1u);
    EXPECT_EQ(mesh.faces[0].v[2], 2u);
    EXPECT_EQ(mesh.faces[1].v[0], 0u);
    EXPECT_EQ(mesh.faces[1].v[2], 3u);
    EXPECT_EQ(mesh.faces[1].getMatID(), 3);
    EXPECT_FALSE(mesh.faceSel[0]);
    EXPECT_TRUE(mesh.faceSel[1]);
}

TEST(WriteToMesh, APairIsTwoConsecutiveFacesWithAHiddenThirdEdge)
{
    // Three faces: a lone one first in the output, the pair after it.
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{{0, 1, 2}}, {{1, 4, 2}}, {{0, 2, 3}}});
    mesh.faces[1].setSmGroup(2);  // face 1 stays alone
    FixedQuality q;
    q.weight = [](CDTMesh&, CDTFace&, int) { return 2.0f; };
    TestCDT::Options o;
    o.pairTriangles = true;
    TestCDT cdt(mesh, q, o);
    cdt.BuildFromMesh();
    cdt.PairTriangles();
    ASSERT_EQ(cdt.pairCount(), 1u);
    cdt.WriteToMesh();
    ASSERT_EQ(mesh.getNumFaces(), 3);
    EXPECT_EQ(mesh.faces[0].smGroup, 2u);  // the lone triangle
    const Face& a = mesh.faces[1];
    const Face& b = mesh.faces[2];
    // The shared diagonal 0-2 runs from corner 2 to corner 0 in both.
    EXPECT_EQ(a.v[2], b.v[0]);
    EXPECT_EQ(a.v[0], b.v[2]);
    EXPECT_TRUE((a.v[0] == 0 && a.v[2] == 2) || (a.v[0] == 2 && a.v[2] == 0));
    for (const Face* f : {&a, &b}) {
        EXPECT_TRUE(f->getEdgeVis(0));
        EXPECT_TRUE(f->getEdgeVis(1));
        EXPECT_FALSE(f->getEdgeVis(2));
    }
    EXPECT_EQ(watertightFault(mesh).find("used"), std::string::npos);
}

TEST(WriteToMesh, OnlyConstrainedEdgesVisibleWithoutPairingOrAllEdges)
{
    Mesh mesh = squareMesh();
    FixedQuality q;
    TestCDT::Options o;
    o.allEdgesVisible = false;
    TestCDT cdt(mesh, q, o);
    cdt.BuildFromMesh();
    cdt.WriteToMesh();
    EXPECT_TRUE(mesh.faces[0].getEdgeVis(0) && mesh.faces[0].getEdgeVis(1));
    EXPECT_FALSE(mesh.faces[0].getEdgeVis(2));
    EXPECT_FALSE(mesh.faces[1].getEdgeVis(0));
}

// A division of the shared diagonal: one new vertex, one new map vertex in
// each channel with the interpolated value, one normal for both faces.
TEST(WriteToMesh, CreatedPointGetsOneVertexOneMapValueAndOneNormal)
{
    Mesh mesh = squareMesh();
    mesh.setMapSupport(1);  // map vertices = positions
    mesh.setMapSupport(3);
    for (Point3& t : mesh.Map(3).tv)
        t = Point3(t.x * 2, t.y * 3, 7);
    mesh.SpecifyNormals();
    MeshNormalSpec* spec = mesh.GetSpecifiedNormals();
    spec->SetNumFaces(2);
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 3; ++c)
            spec->SetNormal(f, c, Point3(0, 0, 1));
    FixedQuality q;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    cdt.DivideEdge(CDTLink(&cdt.face(0), 2), 0.25f);  // from (1,1) toward (0,0)
    cdt.WriteToMesh();
    ASSERT_EQ(mesh.getNumFaces(), 4);
    ASSERT_EQ(mesh.getNumVerts(), 5);
    EXPECT_NEAR(mesh.verts[4].x, 0.75f, 1e-6f);
    EXPECT_NEAR(mesh.verts[4].y, 0.75f, 1e-6f);
    ASSERT_EQ(mesh.Map(1).getNumVerts(), 5);
    ASSERT_EQ(mesh.Map(3).getNumVerts(), 5);
    EXPECT_NEAR(mesh.Map(3).tv[4].x, 1.5f, 1e-6f);
    EXPECT_NEAR(mesh.Map(3).tv[4].y, 2.25f, 1e-6f);
    EXPECT_EQ(mesh.Map(3).tv[4].z, 7.0f);
    const MeshNormalSpec* out = mesh.GetSpecifiedNormals();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetNumNormals(), 1);  // one direction
    EXPECT_EQ(out->GetNumFaces(), 4);
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(out->Face(f).GetSpecifiedFlags(), 7);
    // Every face's map corners follow its vertices.
    for (int f = 0; f < 4; ++f)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(mesh.Map(1).tv[mesh.Map(1).tf[std::size_t(f)].t[c]], mesh.verts[mesh.faces[std::size_t(f)].v[c]]);
    EXPECT_EQ(watertightFault(mesh).find("used"), std::string::npos);
}

TEST(WriteToMesh, WithoutSpecifiedNormalsNoneAreWritten)
{
    Mesh mesh = squareMesh();
    FixedQuality q;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    cdt.DivideEdge(CDTLink(&cdt.face(0), 2), 0.5f);
    cdt.WriteToMesh();
    EXPECT_EQ(mesh.GetSpecifiedNormals(), nullptr);
}

// Every output face carries the face data of its host face, also when an
// excluded face shifts the indices and no pair was formed.
TEST(WriteToMesh, FaceDataFollowsHostFacesPastExcludedFaces)
{
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}},
                         {{{0, 0, 1}}, {{0, 1, 2}}, {{1, 4, 2}}, {{0, 2, 3}}});
    auto channel = std::make_unique<IntFaceDataChannel>(4);
    IntFaceDataChannel* data = channel.get();
    for (std::uint32_t i = 0; i < 4; ++i)
        data->Set(i, int(100 + i));
    ASSERT_TRUE(mesh.GetFaceDataMgr()->AddFaceDataChan(std::move(channel)));
    FixedQuality q;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    cdt.DivideEdge(CDTLink(&cdt.face(2), 0), 0.5f);  // host face 2 becomes two faces
    cdt.WriteToMesh();
    ASSERT_EQ(mesh.getNumFaces(), 4);
    ASSERT_EQ(data->Count(), 4u);
    const std::vector<int> expected = {101, 102, 103, 102};  // records 1, 2, 3 and 2's new half
    EXPECT_EQ(data->Data(), expected);
}

// The written normals of a stretched sphere are those of the stretched
// surface: normal to each written (flat) face.
TEST(WriteToMesh, NormalsStayNormalUnderANonUniformScale)
{
    Mesh mesh = sphereMesh(8, 12);
    mesh.checkNormals();
    mesh.SpecifyNormals();
    MeshNormalSpec* spec = mesh.GetSpecifiedNormals();
    spec->SetNumFaces(mesh.getNumFaces());
    for (int f = 0; f < mesh.getNumFaces(); ++f)
        for (int c = 0; c < 3; ++c)
            spec->SetNormal(f, c, mesh.getFaceNormal(f));
    FixedQuality q;
    TestCDT::Options o;
    o.transform = ScaleMatrix(Point3(1, 1, 3));
    TestCDT cdt(mesh, q, o);
    cdt.BuildFromMesh();
    cdt.WriteToMesh();
    const MeshNormalSpec* out = mesh.GetSpecifiedNormals();
    ASSERT_EQ(out->GetNumFaces(), mesh.getNumFaces());
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const Face& face = mesh.faces[std::size_t(f)];
        const Point3 p = mesh.verts[face.v[0]], e1 = mesh.verts[face.v[1]] - p, e2 = mesh.verts[face.v[2]] - p;
        const Point3 n = out->GetNormal(f, 0);
        EXPECT_NEAR(DotProd(n, e1.Normalize()), 0.0f, 2e-5f) << f;
        EXPECT_NEAR(DotProd(n, e2.Normalize()), 0.0f, 2e-5f) << f;
        EXPECT_GT(DotProd(n, CrossProd(e1, e2)), 0.0f) << f;  // outward, with the winding
    }
}

// Good once a face's 2D area is at most s^2 / 2.
class AreaQuality : public Xo::CDTQuality {
public:
    explicit AreaQuality(double s) : _s(s) {}
    float FaceQuality(CDTMesh&, CDTFace& f) override
    {
        const double a = signedArea(f);
        return a <= 0.0 ? 1.0f : float(std::min(1.0, _s * _s / (2.0 * a)));
    }
    float PairWeight(CDTMesh&, CDTFace& f, int e) override
    {
        // Pairs of two faces of similar size.
        const double a = signedArea(f), b = signedArea(*f.nbr[e].face());
        return float(2.0 * std::min(a, b) / std::max(a, b));
    }

private:
    double _s;
};

// Closed solids refined by longest-edge bisection stay closed, keep their
// area, and the checks stay silent; pairs come out as consecutive faces.
TEST(WriteToMesh, SolidsStayWatertightAfterRefinement)
{
    struct Case {
        const char* name;
        Mesh mesh;
        double s;
    };
    Case cases[] = {{"box", boxMesh(), 0.2}, {"cylinder", cylinderMesh(16, 2.0f), 0.3},
                    {"sphere", sphereMesh(6, 10), 0.25}};
    for (Case& c : cases) {
        const double area = meshArea(c.mesh);
        AreaQuality q(c.s);
        Diagnostics d;
        Xo::RivaraRefine r(&q, &c.mesh, true, nullptr, nullptr, 512, -1, true, true, nullptr, 1 | 2 | 8 | 16, true,
                           true);
        r.Run();
        const std::size_t faces = r.faceCount() - r.excludedFaceCount();
        r.WriteToMesh();
        EXPECT_EQ(std::size_t(c.mesh.getNumFaces()), faces) << c.name;
        EXPECT_GT(r.pairCount(), 0u) << c.name;
        EXPECT_EQ(watertightFault(c.mesh), "") << c.name;
        EXPECT_NEAR(meshArea(c.mesh), area, 1e-4 * area) << c.name;
        // Pairs: consecutive faces from the pair range sharing their third edge.
        for (std::size_t f = c.mesh.faces.size() - 2 * r.pairCount(); f < c.mesh.faces.size(); f += 2) {
            const Face& a = c.mesh.faces[f];
            const Face& b = c.mesh.faces[f + 1];
            EXPECT_TRUE(a.v[2] == b.v[0] && a.v[0] == b.v[2]) << c.name << " " << f;
            EXPECT_FALSE(a.getEdgeVis(2) || b.getEdgeVis(2)) << c.name;
        }
        EXPECT_EQ(d.text(), "") << c.name;
    }
}

}  // namespace
