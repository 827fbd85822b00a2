#include <gtest/gtest.h>

#include "MeshingFixtures.h"
#include "dll/tov/meshing/RivaraRefine.h"

namespace {

using namespace XoTest;
using Xo::RivaraRefine;

// Good once a face's 2D area is at most s^2 / 2 (a right isosceles triangle
// with legs s).
class AreaQuality : public Xo::CDTQuality {
public:
    explicit AreaQuality(double s) : _s(s) {}
    float FaceQuality(CDTMesh&, CDTFace& f) override
    {
        const double a = signedArea(f);
        return a <= 0.0 ? 1.0f : float(std::min(1.0, _s * _s / (2.0 * a)));
    }

private:
    double _s;
};

class TestRivara : public RivaraRefine {
public:
    TestRivara(Mesh& mesh, Xo::CDTQuality& q, std::int32_t budget = -1, std::uint32_t flags = 1 | 2 | 8 | 16)
        : RivaraRefine(&q, &mesh, true, nullptr, nullptr, 512, budget, false, true, nullptr, flags, true, true)
    {
    }
    using RivaraRefine::RefineStep;
};

TEST(RivaraRefine, LoneTriangleIsBisectedOnItsOpenLongestEdge)
{
    Mesh mesh = makeMesh({{0, 0, 0}, {4, 0, 0}, {1, 1, 0}}, {{{0, 1, 2}}});
    AreaQuality q(0.5);
    Diagnostics d;
    TestRivara r(mesh, q);
    r.BuildFromMesh();
    r.UpdateRefineQueue();
    ASSERT_TRUE(r.NeedsRefinement());
    EXPECT_TRUE(r.RefineStep());
    EXPECT_EQ(r.faceCount(), 2u);
    EXPECT_EQ(r.pathLength(), 0u);
    const CDTVertex& v = r.vertex(3);
    const CDTVertex& a = *r.face(0).v[0];
    EXPECT_NEAR(std::hypot(v.x - a.x, v.y - a.y), 2.0, 1e-12);  // the midpoint of the long edge
    EXPECT_EQ(d.text(), "");
}

TEST(RivaraRefine, SharedLongestEdgeIsSplitInBothFacesByOneDivision)
{
    Mesh mesh = squareMesh();
    AreaQuality q(0.5);
    TestRivara r(mesh, q);
    r.BuildFromMesh();
    r.UpdateRefineQueue();
    EXPECT_TRUE(r.RefineStep());
    EXPECT_EQ(r.faceCount(), 4u);
    EXPECT_EQ(r.nextOutputVertexIndex(), 5);
    EXPECT_EQ(r.vertexCount(), 5u);
}

TEST(RivaraRefine, BudgetZeroDividesNothing)
{
    Mesh mesh = gridMesh(3, 0.2, 4);
    AreaQuality q(0.05);
    TestRivara r(mesh, q, 0);
    r.Run();
    EXPECT_EQ(r.faceCount(), 18u);
}

TEST(RivaraRefine, MaskOfRightIsoscelesAndEquilateralTriangles)
{
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 0, 0}, {5, 0, 0}, {4, std::sqrt(3.0f), 0}},
                         {{{0, 1, 2}}, {{3, 4, 5}}});
    AreaQuality q(1);
    TestRivara r(mesh, q);
    r.BuildFromMesh();
    EXPECT_EQ(Xo::LongestEdgeMask(r.face(0)), 2u);  // the hypotenuse 1-2
    EXPECT_EQ(Xo::LongestEdgeMask(r.face(1)), 7u);  // ties within single precision
}

// Uniform refinement of a unit square: every face meets the policy, no edge
// exceeds sqrt(2) s, the area is kept and the result is Delaunay, with every
// debug check silent.
TEST(RivaraRefine, UniformRefinementBoundsEdgeLengths)
{
    Mesh mesh = squareMesh();
    const double s = 0.05;
    AreaQuality q(s);
    Diagnostics d;
    TestRivara r(mesh, q);
    r.Run();
    EXPECT_GE(r.faceCount(), 800u);
    double longest = 0.0;
    for (std::size_t i = 0; i < r.faceCount(); ++i) {
        CDTFace& f = r.face(i);
        ASSERT_FALSE(f.excluded());
        ASSERT_GE(q.FaceQuality(r, f), 1.0f) << i;
        for (int e = 0; e < 3; ++e)
            longest = std::max(longest, std::hypot(f.v[Xo::cdtNext[e]]->x - f.v[e]->x, f.v[Xo::cdtNext[e]]->y - f.v[e]->y));
    }
    EXPECT_LE(longest, std::sqrt(2.0) * s * (1 + 1e-9));
    EXPECT_NEAR(totalArea(r), 1.0, 1e-12);
    EXPECT_EQ(triangulationFault(r, true), "");
    EXPECT_EQ(r.refineQueue().count(), 0u);
    EXPECT_EQ(d.text(), "");
}

// A count out of step with the buckets (here a hook that takes every face out
// of its bucket) ends the refinement instead of spinning.
class Desynchronised : public TestRivara {
public:
    using TestRivara::TestRivara;
    void OnFaceQueued(CDTFace& f, Xo::RefineQueue&) override { f.unlink(); }
};

TEST(RivaraRefine, EmptyBucketsEndTheRunWhateverTheCount)
{
    Mesh mesh = squareMesh();
    AreaQuality q(0.1);
    Desynchronised r(mesh, q, -1, 0);
    r.Run();
    EXPECT_EQ(r.faceCount(), 2u);
    EXPECT_GT(r.refineQueue().count(), 0u);
}

}  // namespace
