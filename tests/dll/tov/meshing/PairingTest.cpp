#include <gtest/gtest.h>

#include "MeshingFixtures.h"

namespace {

using namespace XoTest;

// Three triangles in a strip: face 1 shares edge 1-3 with face 0 and edge
// 1-4 with face 2.
Mesh strip()
{
    return makeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{{0, 1, 3}}, {{1, 4, 3}}, {{1, 2, 4}}});
}

// Weight of the pair a face forms across an edge, by the two host faces.
float stripWeight(CDTFace& f, int e, float w01, float w12)
{
    const std::uint32_t a = f.hostFace, b = f.nbr[e].face()->hostFace;
    return (a + b == 1) ? w01 : w12;
}

TEST(PairTriangles, HeaviestProposalWinsAndWeightOneIsAccepted)
{
    struct Case {
        float w01, w12;
        bool option;
        std::uint32_t pairs;
        int partnerOf1;  // host face of face 1's partner, -1 for none
    };
    const Case cases[] = {
        {2.0f, 3.0f, true, 1, 2},    // both proposals for face 1: the heavier forms
        {3.0f, 2.0f, true, 1, 0},
        {1.0f, 0.5f, true, 1, 0},    // exactly 1.0 is a candidate
        {0.99f, 0.5f, true, 0, -1},  // below 1.0 is not
        {5.0f, 5.0f, false, 0, -1},  // pairing off
    };
    for (const Case& c : cases) {
        Mesh mesh = strip();
        FixedQuality q;
        q.weight = [&](CDTMesh&, CDTFace& f, int e) { return stripWeight(f, e, c.w01, c.w12); };
        TestCDT::Options o;
        o.pairTriangles = c.option;
        TestCDT cdt(mesh, q, o);
        cdt.BuildFromMesh();
        cdt.PairTriangles();
        EXPECT_EQ(cdt.pairCount(), c.pairs) << c.w01 << " " << c.w12;
        const CDTFace& f1 = cdt.face(1);
        if (c.partnerOf1 < 0) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(cdt.face(std::size_t(i)).pairEdge(), -1);
            continue;
        }
        ASSERT_GE(f1.pairEdge(), 0);
        const CDTFace& p = *f1.partner();
        EXPECT_EQ(int(p.hostFace), c.partnerOf1);
        EXPECT_EQ(p.partner(), &f1);
        EXPECT_EQ(f1.nbr[f1.pairEdge()].face(), &p);
        EXPECT_EQ(p.nbr[p.pairEdge()].face(), &f1);
    }
}

}  // namespace
