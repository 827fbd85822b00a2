// Meshing quality policies: when a face is small enough, and which triangle
// pairs make quadrilaterals.
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include "dll/tov/MeshQuality.h"
#include "dll/tov/meshing/CDTRecords.h"

using namespace Xo;

namespace {

struct XY {
    double x, y;
};

XY at(double x, double y) { return XY{x, y}; }

void place(CDTVertex& v, XY xy)
{
    v.x = xy.x;
    v.y = xy.y;
}

// Triangles P Q R and Q P S sharing edge P Q (edge 0 of both), unconstrained.
struct Pair {
    // A Pair must stay where it was built: its faces hold the addresses of its own vertices and of
    // each other, and a member-wise copy would still point into the original.
    CDTVertex p, q, r, s;
    CDTFace first, second;

    Pair(XY p_, XY q_, XY r_, XY s_)
    {
        place(p, p_);
        place(q, q_);
        place(r, r_);
        place(s, s_);
        first.v[0] = &p;
        first.v[1] = &q;
        first.v[2] = &r;
        // P and Q come in the opposite order here, so both faces wind the same way when R and S
        // lie on opposite sides of the shared edge.
        second.v[0] = &q;
        second.v[1] = &p;
        second.v[2] = &s;
        first.nbr[0] = CDTLink(&second, 0);
        second.nbr[0] = CDTLink(&first, 0);
        first.flags = second.flags = 0;
    }
};

} // namespace

// The expected values follow 2 s^2 / L^2, with s the size and L the longest edge. With s = 0.5 and
// legs of 1, L^2 is 2 and the quality is 0.5 / 2 = 0.25. A value below 1 therefore marks a face
// that is too large.
TEST(MeshQuality, UniformSizeBoundsTheLongestEdge)
{
    MeshQuality quality(0.5f);
    EXPECT_EQ(quality.SizeParameter(), 0.5f);
    EXPECT_GT(quality.FaceLimit(), 0) << "a finite face limit";
    struct Case {
        const char* what;
        double legs;
        float expected;
    } cases[] = {
        {"longest edge sqrt(2) s: just good", 0.5, 1.0f},
        {"twice as long: a quarter", 1.0, 0.25f},
        {"half as long", 0.25, 4.0f},
    };
    for (const Case& c : cases) {
        Pair pair(at(c.legs, 0), at(0, c.legs), at(0, 0), at(1, 1));
        EXPECT_EQ(quality.qualityOf(pair.first), c.expected) << c.what;
    }
    // A collapsed face, or a size that is no number, needs no refinement.
    Pair collapsed(at(1, 1), at(1, 1), at(1, 1), at(0, 0));
    // Every edge has length zero here, so a ratio to the longest edge would divide by zero;
    // FLT_MAX is expected instead.
    EXPECT_EQ(quality.qualityOf(collapsed.first), FLT_MAX);
    MeshQuality noSize(std::numeric_limits<float>::quiet_NaN());
    Pair unit(at(1, 0), at(0, 1), at(0, 0), at(1, 1));
    EXPECT_EQ(noSize.qualityOf(unit.first), FLT_MAX);
}

TEST(MeshQuality, AdaptiveSizeBoundsTheArea)
{
    // The parameter is the size squared, and the quality is that parameter over the area: 4 / 4 =
    // 1 for the first face and 4 / 8 = 0.5 for the larger one.
    AdaptiveMeshQuality quality(2.0f);
    EXPECT_EQ(quality.SizeParameter(), 4.0f);
    Pair pair(at(4, 0), at(0, 2), at(0, 0), at(4, 2));  // area 4
    EXPECT_EQ(quality.qualityOf(pair.first), 1.0f);
    Pair big(at(8, 0), at(0, 2), at(0, 0), at(8, 2));
    EXPECT_EQ(quality.qualityOf(big.first), 0.5f);
}

// Equal diagonals give the full 1 + 0.4. The rhombus has squared diagonals of 1 and 4, and their
// ratio matches its 0.25 term.
TEST(MeshQuality, PairWeightsPreferRectangles)
{
    struct Case {
        const char* what;
        XY p, q, r, s;
        float weight;
    } cases[] = {
        {"square", at(1, 0), at(0, 1), at(0, 0), at(1, 1), 1.4f},
        {"long rectangle", at(5, 0), at(0, 1), at(0, 0), at(5, 1), 1.4f},
        // Equal sides, diagonals 2 and 1: 0.25 + 0.4, not joined.
        {"rhombus", at(-1, 0), at(1, 0), at(0, -0.5), at(0, 0.5), 0.65f},
        {"not convex", at(-1, 0), at(1, 0), at(0, -1), at(0, -0.5), 0.0f},
        {"a straight corner", at(-1, 0), at(1, 0), at(0, -1), at(2, 0), 0.0f},
    };
    for (const Case& c : cases) {
        Pair pair(c.p, c.q, c.r, c.s);
        EXPECT_NEAR(AdaptiveMeshQuality::weightOf(pair.first, 0), c.weight, 1e-6f) << c.what;
        EXPECT_NEAR(AdaptiveMeshQuality::weightOf(pair.second, 0), c.weight, 1e-6f) << c.what << ", other side";
    }
    Pair square(at(1, 0), at(0, 1), at(0, 0), at(1, 1));
    square.first.setConstrained(0, true);
    EXPECT_EQ(AdaptiveMeshQuality::weightOf(square.first, 0), 0.0f) << "constrained edge";
    // The constraint is taken off again so that the excluded flag alone accounts for the next
    // zero.
    square.first.setConstrained(0, false);
    square.first.flags |= CDTFlag::Excluded;
    EXPECT_EQ(AdaptiveMeshQuality::weightOf(square.first, 0), 0.0f) << "excluded face";
    EXPECT_EQ(AdaptiveMeshQuality::weightOf(square.second, 1), 0.0f) << "an open edge";
}
