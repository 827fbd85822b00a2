/*
 * Checks edge swapping, edge division and the quality buckets of the refine queue on small
 * hand-made or seeded meshes. A test builds a host mesh and a quality policy, projects them into a
 * TestCDT with BuildFromMesh, runs one or two operations and then compares counts, records and
 * recorded hook calls. The structural check triangulationFault is asked for the Delaunay property
 * only where no division is still waiting for RestoreDelaunay. Diagnostics clears the shared
 * listener when constructed, so it has to be created before the operations whose silence or
 * message is being tested.
 */
#include <gtest/gtest.h>

#include "MeshingFixtures.h"

namespace {

using namespace XoTest;

bool near2(const CDTVertex* v, double x, double y) { return std::fabs(v->x - x) < 1e-12 && std::fabs(v->y - y) < 1e-12; }

// The circle through A, B and C has its centre at (2, 1.5) and radius 2.5. D is only 0.5 from that
// centre, so it lies inside and A-C must give way to B-D.
TEST(RestoreDelaunay, LongDiagonalOfAConvexQuadIsSwapped)
{
    // A(0,0) B(2,-1) C(4,0) D(2,1): diagonal A-C is face 0's edge 2.
    Mesh mesh = makeMesh({{0, 0, 0}, {2, -1, 0}, {4, 0, 0}, {2, 1, 0}}, {{{0, 1, 2}}, {{0, 2, 3}}});
    FixedQuality q;
    Diagnostics d;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    const double area = totalArea(cdt);
    // Taken before the swap, which rewrites the corner slots of both faces. Comparing pointers
    // afterwards shows that the swap reuses the vertex records.
    const CDTVertex* b = cdt.face(0).v[1];
    const CDTVertex* dv = cdt.face(1).v[2];
    cdt.QueueAllForCheck();
    cdt.RestoreDelaunay();
    ASSERT_EQ(cdt.swaps.size(), 1u);
    EXPECT_EQ(cdt.swaps[0].first, &cdt.face(0));
    EXPECT_EQ(cdt.swaps[0].second, 0);  // next of the swapped edge 2
    const CDTFace& f = cdt.face(0);
    // Edge 0 runs from v[0] to v[1], so the new diagonal must be edge 0 of face 0; either
    // direction is accepted.
    EXPECT_TRUE((f.v[0] == b && f.v[1] == dv) || (f.v[0] == dv && f.v[1] == b));
    EXPECT_TRUE(cdt.checkQueueEmpty());
    EXPECT_EQ(triangulationFault(cdt, true), "");
    EXPECT_NEAR(totalArea(cdt), area, 1e-12);
    cdt.CheckDelaunay();
    EXPECT_EQ(d.text(), "");
}

// The corners of a square lie on one circle, so both diagonals are equally good. A tie must not
// count as a violation, or the same edge could be swapped back and forth without end.
TEST(RestoreDelaunay, CocircularSquaresKeepTheirDiagonals)
{
    Mesh mesh = gridMesh(8, 0.0, 5);  // every cell a square with a random diagonal
    FixedQuality q;
    Diagnostics d;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    cdt.QueueAllForCheck();
    cdt.RestoreDelaunay();
    EXPECT_TRUE(cdt.swaps.empty());
    EXPECT_EQ(triangulationFault(cdt, true), "");
    EXPECT_EQ(d.text(), "");
}

TEST(DivideEdge, OpenEdgeSplitsOneFaceWithOneOutputVertex)
{
    Mesh mesh = makeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{{0, 1, 2}}});
    FixedQuality q;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    cdt.DivideEdge(CDTLink(&cdt.face(0), 0), 0.5f);
    EXPECT_EQ(cdt.faceCount(), 2u);
    EXPECT_EQ(cdt.vertexCount(), 4u);
    EXPECT_EQ(cdt.nextOutputVertexIndex(), 4);
    const CDTVertex& v = cdt.vertex(3);
    EXPECT_EQ(v.tag, 0u);
    ASSERT_TRUE(v.origin);
    EXPECT_EQ(v.origin->outputIndex, 3);
    EXPECT_EQ(cdt.splitEdges, std::vector<int>{0});
    // Each half keeps its piece of the divided edge in slot 0, and both pieces stay open.
    EXPECT_TRUE(cdt.face(0).open(0) && cdt.face(1).open(0));
    EXPECT_EQ(triangulationFault(cdt, false), "");
}

// The point lies a quarter of the way from the start corner of the edge in
// the face named, whichever way the other face runs.
TEST(DivideEdge, QuarterPointOnASharedEdgeFromEitherSide)
{
    // Face 0 runs its diagonal from host corner 2 to 0, face 1 from 0 to 2. The same 0.25
    // therefore means (0.75, 0.75) in host coordinates for side 0 and (0.25, 0.25) for side 1.
    for (int side = 0; side < 2; ++side) {
        Mesh mesh = squareMesh();
        FixedQuality q;
        Diagnostics d;
        TestCDT cdt(mesh, q);
        cdt.BuildFromMesh();
        const double area = totalArea(cdt);
        CDTFace& f = cdt.face(std::size_t(side));
        const int e = side == 0 ? 2 : 0;  // the diagonal in each face
        const CDTVertex* from = f.v[e];
        const CDTVertex* to = f.v[Xo::cdtNext[e]];
        // The expected point is worked out before the division, because that changes the corners
        // of f.
        const double x = from->x + 0.25 * (to->x - from->x), y = from->y + 0.25 * (to->y - from->y);
        cdt.DivideEdge(CDTLink(&f, e), 0.25f);
        EXPECT_EQ(cdt.faceCount(), 4u) << side;
        EXPECT_EQ(cdt.vertexCount(), 5u) << side;  // one record shared by both faces
        EXPECT_TRUE(near2(&cdt.vertex(4), x, y)) << side;
        EXPECT_EQ(triangulationFault(cdt, false), "") << side;
        cdt.RestoreDelaunay();
        EXPECT_EQ(triangulationFault(cdt, true), "") << side;
        EXPECT_NEAR(totalArea(cdt), area, 1e-12) << side;
        EXPECT_EQ(d.text(), "") << side;
    }
}

TEST(DivideEdge, EdgeBetweenTwoClustersGetsTwoRecordsAndOneOutputVertex)
{
    Mesh mesh = squareMesh();
    mesh.verts[3] = Point3(0, 0, 1);  // face 1 stands up along the diagonal
    mesh.faces[1].setVerts(0, 2, 3);
    FixedQuality q;
    Diagnostics d;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    // Without two planes the edge would be an ordinary shared one and the counts below would not
    // apply.
    ASSERT_NE(cdt.face(0).planeId, cdt.face(1).planeId);
    cdt.DivideEdge(CDTLink(&cdt.face(0), 2), 0.5f);
    EXPECT_EQ(cdt.faceCount(), 4u);
    // Each plane has its own three records, six in all, and the division adds one on either side
    // as 6 and 7. Both refer to output vertex 4, the first after host vertices 0 to 3, so the two
    // planes stay joined in the output.
    ASSERT_EQ(cdt.vertexCount(), 8u);
    EXPECT_EQ(cdt.vertex(6).origin->outputIndex, 4);
    EXPECT_EQ(cdt.vertex(7).origin->outputIndex, 4);
    EXPECT_EQ(triangulationFault(cdt, false), "");
    EXPECT_EQ(d.text(), "");
}

TEST(DivideEdge, Budgets)
{
    struct Case {
        std::int32_t budget;
        std::size_t facesAfterTwo;
        std::int32_t budgetAfter;
    };
    // A budget of 0 refuses both divisions, 1 allows the first and is then used up, and -1 means
    // no limit and is not counted down.
    for (const Case c : {Case{0, 1, 0}, Case{1, 2, 0}, Case{-1, 3, -1}}) {
        Mesh mesh = makeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{{0, 1, 2}}});
        FixedQuality q;
        TestCDT::Options o;
        o.divideBudget = c.budget;
        TestCDT cdt(mesh, q, o);
        cdt.BuildFromMesh();
        cdt.DivideEdge(CDTLink(&cdt.face(0), 0), 0.5f);
        // Edge 2 of face 0 is still open after the first division, so this adds one face, not two:
        // 1, 2, then 3.
        cdt.DivideEdge(CDTLink(&cdt.face(0), 2), 0.5f);
        EXPECT_EQ(cdt.faceCount(), c.facesAfterTwo) << c.budget;
        EXPECT_EQ(cdt.divideBudget(), c.budgetAfter) << c.budget;
    }
}

// A division at a corner leaves a collinear half: it is excluded and counted
// silently, and nothing may flip against it afterwards.
TEST(DivideEdge, CollinearHalfIsExcludedAndFencedOff)
{
    Mesh mesh = squareMesh();
    FixedQuality q;
    Diagnostics d;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    const double area = totalArea(cdt);
    // Parameter 0 puts the new point exactly on the edge's start corner, so one half of each face
    // has no area. That is why the total area below must not change.
    cdt.DivideEdge(CDTLink(&cdt.face(0), 2), 0.0f);
    EXPECT_EQ(cdt.excludedFaceCount(), 2u);  // one half in each face
    cdt.RestoreDelaunay();
    cdt.CheckDelaunay();
    EXPECT_EQ(triangulationFault(cdt, true), "");
    EXPECT_NEAR(totalArea(cdt), area, 1e-12);
    EXPECT_EQ(d.text(), "");

    // The same on a lone triangle: one excluded half.
    Mesh tri = makeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{{0, 1, 2}}});
    TestCDT lone(tri, q);
    lone.BuildFromMesh();
    lone.DivideEdge(CDTLink(&lone.face(0), 0), 0.0f);
    EXPECT_EQ(lone.excludedFaceCount(), 1u);
    EXPECT_EQ(triangulationFault(lone, true), "");
    EXPECT_EQ(d.text(), "");
}

TEST(RefineQueue, BucketOfQuality)
{
    struct Case {
        float q;
        int buckets;
        int bucket;
    };
    // The expected values for positive qualities fit floor(1/q) - 1, held to the last bucket: 0.5
    // gives 1, 0.51 gives 0, and 0.001 would give about 998 but stops at 511. Zero, negative and
    // NaN qualities count as worst and go to the last bucket.
    const Case cases[] = {{0.5f, 4, 1}, {0.51f, 4, 0}, {0.99f, 4, 0}, {0.0f, 4, 3}, {0.3f, 1, 0},
                          {0.001f, 512, 511}, {0.25f, 512, 3}, {std::nanf(""), 4, 3}, {-1.0f, 4, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(Xo::RefineQueue::BucketOf(c.q, c.buckets), c.bucket) << c.q;
}

TEST(RefineQueue, KeysEveryFaceOnTheFirstUpdateAndRekeysWhatChanged)
{
    Mesh mesh = gridMesh(4, 0.2, 9);
    FixedQuality q;
    // A quality of 0.5 falls in bucket 1 of 4 and 1.0 in no list, which is why bucket 0 must be
    // empty further down.
    q.quality = [](CDTMesh&, CDTFace& f) { return f.hostFace == 0 ? 1.0f : 0.5f; };
    Diagnostics d;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    // A division before the first update makes faces past the host count.
    cdt.DivideEdge(CDTLink(&cdt.face(5), 0), 0.5f);
    // The 4 x 4 grid has 32 host faces, so a higher count proves that the division took place.
    ASSERT_GT(cdt.faceCount(), 32u);
    EXPECT_TRUE(cdt.UpdateRefineQueue());
    std::uint32_t below = 0;
    for (std::size_t i = 0; i < cdt.faceCount(); ++i) {
        const CDTFace& f = cdt.face(i);
        ASSERT_TRUE(f.flags & Xo::CDTFlag::Keyed) << i;
        below += f.key < 1.0f ? 1 : 0;
        EXPECT_EQ(f.linked(), f.key < 1.0f) << i;  // a good face is in no list
    }
    Xo::RefineQueue& rq = cdt.refineQueue();
    EXPECT_EQ(rq.count(), below);
    EXPECT_EQ(rq.highestBucket(), 1);
    EXPECT_TRUE(rq.bucketEmpty(0));
    // The hook count matches all faces, not just those below 1, so good faces that end up in no
    // list are reported too.
    EXPECT_EQ(cdt.queued, int(cdt.faceCount()));

    // A split moves both halves to the dirty list; the next update re-keys them.
    cdt.DivideEdge(CDTLink(&cdt.face(7), 1), 0.5f);
    // Swaps reshape faces, so they are finished before the update computes keys.
    cdt.RestoreDelaunay();
    cdt.UpdateRefineQueue();
    below = 0;
    for (std::size_t i = 0; i < cdt.faceCount(); ++i) {
        ASSERT_TRUE(cdt.face(i).flags & Xo::CDTFlag::Keyed) << i;
        below += cdt.face(i).key < 1.0f ? 1 : 0;
    }
    EXPECT_EQ(rq.count(), below);
    EXPECT_EQ(d.text(), "");  // the bucket checks found nothing to repair
}

TEST(RefineQueue, BucketCheckRepairsAndReports)
{
    Mesh mesh = squareMesh();
    FixedQuality q;
    // 1/0.2 - 1 is 4, beyond the four buckets, so both faces land in the last one, 3.
    q.quality = [](CDTMesh&, CDTFace&) { return 0.2f; };
    TestCDT::Options o;
    o.debugFlags = 0;
    TestCDT cdt(mesh, q, o);
    cdt.BuildFromMesh();
    cdt.UpdateRefineQueue();
    Xo::RefineQueue& rq = cdt.refineQueue();
    EXPECT_EQ(rq.count(), 2u);
    EXPECT_EQ(rq.highestBucket(), 3);
    // Puts the stored maximum out of step with the lists while two faces still sit in bucket 3.
    // CheckBuckets must find the true maximum from the lists, report the difference and restore
    // it.
    rq.setHighestBucket(0);
    Diagnostics d;
    rq.CheckBuckets();
    EXPECT_EQ(d.text(), "error: Bad max bucket(0) out of sync. Should be(3)\n");
    EXPECT_EQ(rq.highestBucket(), 3);
}

}  // namespace
