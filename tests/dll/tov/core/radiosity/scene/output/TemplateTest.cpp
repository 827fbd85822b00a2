/*
 * Checks the tables that cut a leaf into output triangles, and the functions that find the output
 * triangle holding a given point of a leaf. Indices 0 to 15 are quadrilateral templates and 16 to
 * 23 triangle templates; the low bits tell which edges are split. The first tests read the tables
 * in the leaf's (u, v) space through paramsOf. The locate tests then send points through the
 * lookup, rebuild each one from the returned triangle and its weights s and t, and compare it with
 * the input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdOutputTemplates.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"

namespace Xo {
namespace {

// A point in a leaf's parameter space. Quadrilateral corners 0 to 3 are (0,0), (1,0), (1,1),
// (0,1), and the midpoint of edge 0 is (0.5, 0).
struct Param {
    float u, v;
};

// Resolves one corner of an output triangle, whether leaf corner or edge midpoint, to its
// parameters; position runs from 0 to 2.
Param paramsOf(unsigned index, unsigned triangle, int position) {
    Param p;
    sdTemplateVertexParams(index >= 16, sdTemplateVertex(index, triangle, position), p.u, p.v);
    return p;
}

// Every template, checked against what a crack-free triangulation of its
// leaf must be.
TEST(OutputTemplates, EveryTemplateTilesItsLeafWithTheSplitMidpoints) {
    for (unsigned index = 0; index < kSdNbOutputTemplates; ++index) {
        SCOPED_TRACE("template " + std::to_string(index));
        // Index 21, for example, is 16 + 5: a triangle with edges 0 and 2 split, since bits 0 and
        // 2 of the mask are set.
        const bool triangle = index >= 16;
        const int n = triangle ? 3 : 4;
        const unsigned mask = index & 15u;
        const std::uint32_t count = kSdTemplateTriangleCounts[index];
        // The string holds one character per triangle corner. Template 5 has two split edges,
        // hence 2 + 2 = 4 triangles and 12 characters.
        EXPECT_EQ(std::strlen(kSdTemplateStrings[index]), 3 * count);
        // Two triangles plus one per split edge (quadrilateral), one plus one (triangle).
        EXPECT_EQ(count, std::uint32_t((triangle ? 1 : 2) + __builtin_popcount(mask)));

        // Areas: all triangles turn the leaf's way and together cover it.
        double area = 0;
        // For a midpoint, tv.index is the number of the split edge, so this set can be compared
        // with the bits of the mask.
        std::set<int> midpoints;
        for (unsigned j = 0; j < count; ++j) {
            Param p[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = paramsOf(index, j, k);
                const SdTemplateVertex tv = sdTemplateVertex(index, j, k);
                EXPECT_LT(tv.index, n);
                if (tv.midpoint) midpoints.insert(tv.index);
            }
            // Signed area, positive when the triangle runs counter-clockwise in (u, v); a flipped
            // or collapsed triangle fails the check below.
            const double a = 0.5 * ((p[1].u - p[0].u) * (p[2].v - p[0].v) - (p[2].u - p[0].u) * (p[1].v - p[0].v));
            EXPECT_GT(a, 0.0) << "triangle " << j;
            area += a;
        }
        // The parameter domain is the unit square for a quadrilateral and half of it for a
        // triangle.
        EXPECT_NEAR(area, triangle ? 0.5 : 1.0, 1e-6);
        // Exactly the split edges' midpoints are used (else a T-vertex stays).
        std::set<int> expected;
        for (int e = 0; e < n; ++e)
            if (mask & (1u << e)) expected.insert(e);
        EXPECT_EQ(midpoints, expected);

        // Corner map: the named slot holds that corner.
        for (int c = 0; c < n; ++c) {
            int t, pos;
            // A corner may belong to several triangles; the map names one slot, which must be the
            // corner itself and not a midpoint.
            sdCornerMapEntry(index, c, t, pos);
            const SdTemplateVertex tv = sdTemplateVertex(index, unsigned(t), pos);
            EXPECT_FALSE(tv.midpoint) << "corner " << c;
            EXPECT_EQ(tv.index, c) << "corner " << c;
        }

        // Hidden edges come in opposite pairs inside the leaf.
        std::map<std::pair<std::pair<float, float>, std::pair<float, float>>, int> hiddenEdges;
        // hiddenEdge at position k concerns the edge from corner k to the next one. Keys are
        // directed pairs of parameters; comparing floats exactly works because 0, 0.5 and 1 have
        // exact representations.
        for (unsigned j = 0; j < count; ++j)
            for (int k = 0; k < 3; ++k)
                if (sdTemplateVertex(index, j, k).hiddenEdge) {
                    const Param a = paramsOf(index, j, k), b = paramsOf(index, j, (k + 1) % 3);
                    ++hiddenEdges[{{a.u, a.v}, {b.u, b.v}}];
                }
        for (const auto& [edge, times] : hiddenEdges) {
            EXPECT_EQ(times, 1);
            EXPECT_EQ(hiddenEdges.count({edge.second, edge.first}), 1u)
                << "hidden edge (" << edge.first.first << "," << edge.first.second << ")-(" << edge.second.first
                << "," << edge.second.second << ") is not hidden on the other side";
        }
        // A hidden diagonal is expected in quadrilaterals with no split edge (0), two opposite
        // ones (5, 10), three (7, 11, 13, 14) or all four (15). One split edge, two adjacent ones
        // and all triangle templates have none.
        const bool hasDiagonal = index == 0 || index == 5 || index == 7 || index == 10 || index == 11 ||
                                 index == 13 || index == 14 || index == 15;
        EXPECT_EQ(!hiddenEdges.empty(), hasDiagonal);
    }
}

TEST(OutputTemplates, TheHiddenDiagonalsAreTheDocumentedOnes) {
    auto hiddenOf = [](unsigned index) {
        std::set<std::pair<std::pair<float, float>, std::pair<float, float>>> out;
        for (unsigned j = 0; j < kSdTemplateTriangleCounts[index]; ++j)
            for (int k = 0; k < 3; ++k)
                if (sdTemplateVertex(index, j, k).hiddenEdge) {
                    const Param a = paramsOf(index, j, k), b = paramsOf(index, j, (k + 1) % 3);
                    // Sorting the two ends merges both directions of an edge into one entry.
                    // std::minmax returns references to the temporaries, so the result has to be
                    // inserted within the same expression.
                    out.insert(std::minmax(std::make_pair(a.u, a.v), std::make_pair(b.u, b.v)));
                }
        return out;
    };
    using E = std::set<std::pair<std::pair<float, float>, std::pair<float, float>>>;
    EXPECT_EQ(hiddenOf(0), (E{{{0, 0}, {1, 1}}}));                           // c0-c2
    EXPECT_EQ(hiddenOf(5), (E{{{0, 1}, {0.5f, 0}}, {{0.5f, 1}, {1, 0}}}));  // c3-m0, c1-m2
    EXPECT_EQ(hiddenOf(15), (E{{{0, 0.5f}, {1, 0.5f}}}));                  // m3-m1
}

TEST(OutputTemplates, AnIndexNamingNoTemplateIsRejected) {
    // 24 is the first index past the triangle templates.
    EXPECT_THROW(sdTemplateTriangleCount(24), Assertions::ExAssertionFailed);
    // 31 fits in five bits but names no template either.
    EXPECT_THROW(sdTemplateVertex(31, 0, 0), Assertions::ExAssertionFailed);
    // Template 16 is the unsplit triangle and has only triangle 0.
    EXPECT_THROW(sdTemplateVertex(16, 1, 0), Assertions::ExAssertionFailed); // past the triangles
    int t, p;
    EXPECT_THROW(sdCornerMapEntry(24, 0, t, p), Assertions::ExAssertionFailed);
    SdFlatNode node; // a triangle with edge bit 3, as only a corrupt record can hold
    // Edge bit 3 on a triangle would amount to index 16 + 8 = 24.
    node._flags = SdShootingNode::Leaf | SdShootingNode::Triangle | 0x8;
    EXPECT_THROW(sdTemplateOf(&node), Assertions::ExAssertionFailed);
    std::uint32_t hostFace;
    EXPECT_THROW(sdNodeHostCorner(&node, 0, hostFace, p), Assertions::ExAssertionFailed);
}

// ---------------------------------------------------------------- locate

TEST(OutputLocate, TriangleTemplatesRoundTrip) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    // Three edges give eight masks. The function takes the mask alone, while the table lookups
    // need 16 + mask.
    for (unsigned mask = 0; mask < 8; ++mask) {
        const unsigned index = 16 + mask;
        for (int i = 0; i < 200; ++i) {
            float u = uni(rng), v = uni(rng);
            int triangle;
            float s, t;
            sdLocateInTriangleTemplate(mask, u, v, triangle, s, t);
            // ASSERT, not EXPECT, because the triangle number is used for lookups below; the cast
            // also makes a negative number fail.
            ASSERT_LT(unsigned(triangle), kSdTemplateTriangleCounts[index]);
            EXPECT_GE(s, -1e-5f);
            EXPECT_GE(t, -1e-5f);
            EXPECT_LE(s + t, 1 + 1e-5f);
            // Folding comes after the call, so the function sees the raw point. (0.8, 0.7) lies
            // outside the triangle and is mirrored to (0.2, 0.3).
            if (u + v > 1) u = 1 - u, v = 1 - v; // the folded point
            const Param p0 = paramsOf(index, unsigned(triangle), 0), p1 = paramsOf(index, unsigned(triangle), 1),
                        p2 = paramsOf(index, unsigned(triangle), 2);
            // s weighs corner 1, t corner 2, and the rest, 1 - s - t, corner 0.
            EXPECT_NEAR(p0.u + s * (p1.u - p0.u) + t * (p2.u - p0.u), u, 1e-5f) << "mask " << mask;
            EXPECT_NEAR(p0.v + s * (p1.v - p0.v) + t * (p2.v - p0.v), v, 1e-5f) << "mask " << mask;
        }
    }
    struct Case {
        float u, v;
        int triangle;
        float s, t;
    };
    // With all edges split, (0.25, 0.25) lies on the line between the midpoints (0.5, 0) and (0,
    // 0.5), as s + t = 1 shows, and the tie goes to triangle 0. (0.3, 0.3) is past that line, in
    // the middle triangle 3: from (0.5, 0.5), 0.4 of each half-unit side leads back to it.
    for (const Case& c : {Case{0.25f, 0.25f, 0, 0.5f, 0.5f}, Case{0.3f, 0.3f, 3, 0.4f, 0.4f}}) {
        int triangle;
        float s, t;
        sdLocateInTriangleTemplate(7, c.u, c.v, triangle, s, t);
        EXPECT_EQ(triangle, c.triangle);
        EXPECT_NEAR(s, c.s, 1e-6f);
        EXPECT_NEAR(t, c.t, 1e-6f);
    }
}

// Planar convex quadrilaterals, among them a square, a parallelogram and a
// kite: the located output triangle holds the bilinear point.
TEST(OutputLocate, QuadrilateralTemplatesRoundTripOnPlanarLeaves) {
    const GePoint3<float> shapes[][4] = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 1, 0}},
        {{0, 0, 0}, {1.5f, 0.2f, 0}, {1.2f, 1.4f, 0}, {-0.1f, 0.9f, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0.2f, 0.7f, 1.3f}, {0.1f, 1, 0}}, // in the plane 10x = ... (dominant axis x)
    };
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    for (const auto& c : shapes) {
        // Keep the fourth shape planar: c2 = c1 + c3 - c0 + a small in-plane shift.
        GePoint3<float> q[4] = {c[0], c[1], c[2], c[3]};
        const GeVector3<float> n = (q[1] - q[0]).cross(q[3] - q[0]).normalize();
        // Removes the offset of corner 2 along the normal, so that all four corners share a plane.
        // Without this the bilinear point could lie off the flat output triangles and the
        // comparison below would fail.
        q[2] = q[2] - n * n.dot(q[2] - q[0]);
        float alpha, beta;
        // The frame depends only on the corners and the normal, so one pair serves all 16
        // templates; it must be computed after corner 2 has moved.
        sdQuadFrame(q, n, alpha, beta);
        for (unsigned index = 0; index < 16; ++index) {
            auto vertexAt = [&](unsigned j, int k) {
                const SdTemplateVertex tv = sdTemplateVertex(index, j, k);
                if (!tv.midpoint) return q[tv.index].toVector();
                // Edge e joins corners e and e + 1, and the mask wraps edge 3 round to corner 0.
                return (q[tv.index].toVector() + q[(tv.index + 1) & 3].toVector()) * 0.5f;
            };
            for (int i = 0; i < 100; ++i) {
                const float u = uni(rng), v = uni(rng);
                int triangle;
                float s, t;
                sdLocateInQuadTemplate(index, alpha, beta, u, v, triangle, s, t);
                ASSERT_LT(unsigned(triangle), kSdTemplateTriangleCounts[index]);
                // The smallest of the three weights must not be negative beyond rounding, which
                // covers all sides of the triangle in one check.
                EXPECT_GE(std::fmin(std::fmin(s, t), 1 - s - t), -1e-4f) << "template " << index;
                const GeVector3<float> got = vertexAt(triangle, 0) + (vertexAt(triangle, 1) - vertexAt(triangle, 0)) * s +
                                             (vertexAt(triangle, 2) - vertexAt(triangle, 0)) * t;
                // Bilinear weights of the corners; at u = v = 0.5 each corner counts a quarter.
                const GeVector3<float> want = q[0].toVector() * ((1 - u) * (1 - v)) + q[1].toVector() * (u * (1 - v)) +
                                              q[2].toVector() * (u * v) + q[3].toVector() * ((1 - u) * v);
                EXPECT_NEAR((got - want).length(), 0.0f, 1e-4f) << "template " << index << " at " << u << "," << v;
            }
        }
    }
}

TEST(OutputLocate, ParallelogramLeafWithEdgesOneAndThreeSplit) {
    const GePoint3<float> q[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    float alpha, beta;
    sdQuadFrame(q, GeVector3<float>(0, 0, 1), alpha, beta);
    EXPECT_FLOAT_EQ(alpha, -1.0f);
    EXPECT_FLOAT_EQ(beta, 1.0f);
    int triangle;
    float s, t;
    // Mask 10 splits edges 1 and 3, whose midpoints are (1, 0.5) and (0, 0.5). The centre lies
    // halfway between them, hence s = 0.5 and t = 0.
    sdLocateInQuadTemplate(10, alpha, beta, 0.5f, 0.5f, triangle, s, t);
    EXPECT_EQ(triangle, 1); // (m1, m3, c0), in the middle of m1-m3
    EXPECT_NEAR(s, 0.5f, 1e-6f);
    EXPECT_NEAR(t, 0.0f, 1e-6f);
    sdLocateInQuadTemplate(10, alpha, beta, 0.5f, 0.75f, triangle, s, t);
    // Template 10 has four triangles, so a point above the line m1-m3 must land in 2 or 3.
    EXPECT_GE(triangle, 2); // upper half
}

// All four corners lie on one line, so the leaf has no area, and both frame values take the fixed
// 0.333333. The normal is given outright because the cross product of the edges would be zero.
TEST(OutputLocate, DegenerateFrameFallsBackToAThird) {
    const GePoint3<float> q[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    float alpha, beta;
    sdQuadFrame(q, GeVector3<float>(0, 0, 1), alpha, beta);
    EXPECT_FLOAT_EQ(alpha, 0.333333f);
    EXPECT_FLOAT_EQ(beta, 0.333333f);
}

} // namespace
} // namespace Xo
