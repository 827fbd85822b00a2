#include <gtest/gtest.h>

#include "Shapes.h"
#include "dll/tov/meshing/InitialMeshing.h"

namespace {

using namespace XoTest;
using Xo::InitialMeshing;

// Every face has quality q; face limit as given.
class ConstantQuality : public Xo::CDTQuality {
public:
    ConstantQuality(float q, std::int32_t limit = -1) : _q(q), _limit(limit) {}
    float FaceQuality(CDTMesh&, CDTFace&) override { return _q; }
    std::int32_t FaceLimit() override { return _limit; }

private:
    float _q;
    std::int32_t _limit;
};

class TestInitial : public InitialMeshing {
public:
    TestInitial(Mesh& mesh, Xo::CDTQuality& q, std::int32_t budget = -1, bool passes = true)
        : InitialMeshing(&q, &mesh, true, nullptr, nullptr, budget, true, nullptr, 1 | 2 | 8 | 16, passes, passes)
    {
    }
    void prepare()
    {
        BuildFromMesh();
        QueueAllForCheck();
        RestoreDelaunay();
    }
};

TEST(InitialMeshing, ShapeQualityAndThreshold)
{
    Mesh mesh = makeMesh({{0, 0, 0}, {2, 0, 0}, {1, std::sqrt(3.0f), 0}, {3, 0, 0}, {7, 0, 0}, {5, 0.2f, 0}},
                         {{{0, 1, 2}}, {{3, 4, 5}}});
    ConstantQuality q(1.0f);
    TestInitial m(mesh, q);
    m.BuildFromMesh();
    for (int e = 0; e < 3; ++e)
        EXPECT_NEAR(Xo::ShapeQuality(m.face(0), e), 1.0f, 1e-6f) << e;
    EXPECT_LT(Xo::ShapeQuality(m.face(1), 0), 0.2f);
    EXPECT_EQ(Xo::LongestEdge(m.face(1)), 0);
    EXPECT_NEAR(Xo::ShapeThreshold(0.5f), 0.12708f, 1e-5f);
    EXPECT_FLOAT_EQ(Xo::ShapeThreshold(1.0f), 0.1f);
    EXPECT_FLOAT_EQ(Xo::ShapeThreshold(0.04f), 0.75f);
    EXPECT_FLOAT_EQ(Xo::ShapeThreshold(0.0f), 0.75f);
}

// The 2D record standing for a host vertex.
const CDTVertex* recordOf(CDTMesh& m, const Mesh& mesh, std::uint32_t hostVertex)
{
    for (std::size_t i = 0; i < m.projectedVertexCount(); ++i) {
        const CDTVertex& v = m.vertex(i);
        if (mesh.faces[v.tagFace()].v[v.tagCorner()] == hostVertex)
            return &v;
    }
    return nullptr;
}

// A boundary sliver is split at the foot of its altitude; an equilateral
// boundary triangle is not, nor a sliver whose longest edge is interior.
// Each has a neighbour, since a face with three boundary edges is left alone.
TEST(InitialMeshing, BoundaryTrianglesSplitAtTheAltitudeFoot)
{
    struct Case {
        const char* name;
        std::vector<Point3> verts;
        bool separate;  // the neighbour in another smoothing group
        std::size_t faceCount;
    };
    const Case cases[] = {
        {"sliver", {{0, 0, 0}, {4, 0, 0}, {1, 0.2f, 0}, {4, 1, 0}}, false, 3},
        {"lone", {{0, 0, 0}, {4, 0, 0}, {1, 0.2f, 0}, {4, 1, 0}}, true, 2},
        {"equilateral", {{0, 0, 0}, {2, 0, 0}, {1, std::sqrt(3.0f), 0}, {2.5f, 1.5f, 0}}, false, 2},
    };
    for (const Case& c : cases) {
        Mesh mesh = makeMesh(c.verts, {{{0, 1, 2}}, {{1, 3, 2}}});
        if (c.separate)
            mesh.faces[1].setSmGroup(2);
        ConstantQuality q(0.5f);
        Diagnostics d;
        TestInitial m(mesh, q);
        m.prepare();
        m.SplitBoundaryTriangles();
        EXPECT_EQ(m.faceCount(), c.faceCount) << c.name;
        if (std::string(c.name) == "sliver" && m.vertexCount() > m.projectedVertexCount()) {
            // The foot of the altitude from (1, 0.2) onto the base from (0, 0) to (4, 0).
            const CDTVertex& foot = m.vertex(m.vertexCount() - 1);
            const CDTVertex* a = recordOf(m, mesh, 0);
            const CDTVertex* b = recordOf(m, mesh, 1);
            EXPECT_NEAR(std::hypot(foot.x - a->x, foot.y - a->y), 1.0, 1e-6);
            EXPECT_NEAR(std::hypot(foot.x - b->x, foot.y - b->y), 3.0, 1e-6);
        }
        EXPECT_EQ(triangulationFault(m, false), "") << c.name;
        EXPECT_EQ(d.text(), "") << c.name;
    }
}

// A 1 x 4 rectangle of two right triangles with open long sides: split at
// the midpoints of both long sides when T(Q) exceeds sqrt(2/17) (Q below
// about 0.1), never when the quality is higher.
TEST(InitialMeshing, ElongatedRectangleIsSplitAcrossItsLongSides)
{
    for (const float quality : {0.1f, 0.5f}) {
        Mesh mesh = makeMesh({{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {0, 1, 0}}, {{{0, 1, 2}}, {{0, 2, 3}}});
        ConstantQuality q(quality);  // combined: quality / 2
        TestInitial m(mesh, q);
        m.prepare();
        const bool split = m.SplitRectangles();
        EXPECT_EQ(split, quality < 0.2f) << quality;
        if (!split)
            continue;
        ASSERT_EQ(m.faceCount(), 4u);
        std::vector<std::pair<double, double>> made;
        for (std::size_t i = 4; i < m.vertexCount(); ++i)
            made.emplace_back(m.vertex(i).x, m.vertex(i).y);
        ASSERT_EQ(made.size(), 2u);
        // The two new points lie 2 apart in the frame, each halfway along a long side.
        EXPECT_NEAR(std::hypot(made[0].first - made[1].first, made[0].second - made[1].second), 1.0, 1e-9);
    }
    // A square (ratio 1) is never split.
    Mesh square = squareMesh();
    ConstantQuality q(0.01f);
    TestInitial m(square, q);
    m.prepare();
    EXPECT_FALSE(m.SplitRectangles());
}

TEST(InitialMeshing, BudgetsLimitsAndSwitches)
{
    struct Case {
        const char* name;
        std::int32_t budget;
        std::int32_t limit;
        bool passes;
        std::size_t faces;
    };
    // A sliver with a neighbour (pass 1) beside a 1 x 4 rectangle (pass 2).
    const Case cases[] = {
        {"free up to a face limit of 40", -1, 40, true, 0},
        {"budget 1: one boundary split, no rectangle", 1, -1, true, 5},
        {"budget 0", 0, -1, true, 4},
        {"face limit below the face count", -1, 2, true, 4},
        {"passes off", -1, -1, false, 4},
    };
    for (const Case& c : cases) {
        Mesh mesh = makeMesh(
            {{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {0, 1, 0}, {10, 0, 0}, {14, 0, 0}, {11, 0.2f, 0}, {14, 1, 0}},
            {{{0, 1, 2}}, {{0, 2, 3}}, {{4, 5, 6}}, {{5, 7, 6}}});
        ConstantQuality q(0.05f, c.limit);
        Diagnostics d;
        TestInitial m(mesh, q, c.budget, c.passes);
        m.Run();
        if (c.faces)
            EXPECT_EQ(m.faceCount(), c.faces) << c.name;
        else
            EXPECT_GT(m.faceCount(), 5u) << c.name;
        EXPECT_EQ(d.text(), "") << c.name;
    }
}

// Closed solids have no open boundary: the run is the paired constrained
// Delaunay triangulation, written back closed.
TEST(InitialMeshing, SolidsStayWatertight)
{
    for (Mesh mesh : {boxMesh(), cylinderMesh(12, 1.5f)}) {
        const double area = meshArea(mesh);
        ConstantQuality q(0.05f);
        Diagnostics d;
        TestInitial m(mesh, q);
        m.Run();
        m.WriteToMesh();
        EXPECT_EQ(watertightFault(mesh), "");
        EXPECT_NEAR(meshArea(mesh), area, 1e-5 * area);
        EXPECT_EQ(d.text(), "");
    }
}

}  // namespace
