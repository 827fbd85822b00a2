/*
 * Checks the two ways through a quadtree: going down to the leaf that holds a parameter point, and
 * walking the nodes in order. Locating rewrites u and v in place, from parameters of the face to
 * those of the leaf found, so the tests keep the originals and turn the results back into
 * positions with leafPoint. The walks obey the return codes of their callbacks: 0 aborts, 2 leaves
 * out the remaining siblings, and 1 or 3 goes on. Point location is tried on pooled trees and on
 * flat nodes built by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dll/tov/core/radiosity/scene/QuadtreeValidator.h"
#include "dll/tov/core/radiosity/scene/quadtree/QuadtreeFixture.h"

namespace Xo {
namespace {

using P3 = GePoint3<float>;
using test::FaceSpec;
using test::PooledObject;

// Position of (u, v) inside a leaf, from its corners.
P3 leafPoint(SdShootingNode* leaf, float u, float v) {
    // Only the leaf's own corners are used, so the result confirms a location independently of the
    // way down the tree.
    const auto& c = SdShootingNode::partOf(leaf)._corners;
    P3 p;
    for (int i = 0; i < 3; ++i)
        p[i] = leaf->isTriangle()
                   ? c[0]->_position[i] + u * (c[1]->_position[i] - c[0]->_position[i]) +
                         v * (c[2]->_position[i] - c[0]->_position[i])
                   : (1 - u) * (1 - v) * c[0]->_position[i] + u * (1 - v) * c[1]->_position[i] +
                         u * v * c[2]->_position[i] + (1 - u) * v * c[3]->_position[i];
    return p;
}

TEST(QuadtreeLocate, OneLevelTables) {
    // u and v go into locate at the root; child, lu and lv are the leaf and the rewritten
    // parameters expected back.
    struct Case {
        bool triangle;
        float u, v;
        int child;
        float lu, lv;
    };
    // In a quadrilateral 0.5 belongs to the upper half and the local value is 2u or 2u - 1, so
    // (0.75, 1) gives child 2 with (0.5, 1). In a triangle u >= 0.5 gives child 1, then v >= 0.5
    // child 2, then u + v <= 0.5 child 0. The rest is the centre child, with 1 - 2u and 1 - 2v:
    // (0.3, 0.3) becomes (0.4, 0.4).
    const Case cases[] = {
        {false, 0.25f, 0.25f, 0, 0.5f, 0.5f}, {false, 0.5f, 0.2f, 1, 0.0f, 0.4f},
        {false, 0.5f, 0.5f, 2, 0.0f, 0.0f},   {false, 0.2f, 0.5f, 3, 0.4f, 0.0f},
        {false, 0.75f, 1.0f, 2, 0.5f, 1.0f},  {true, 0.25f, 0.25f, 0, 0.5f, 0.5f},
        {true, 0.3f, 0.3f, 3, 0.4f, 0.4f},    {true, 0.5f, 0.1f, 1, 0.0f, 0.2f},
        {true, 0.1f, 0.5f, 2, 0.2f, 0.0f},    {true, 0.5f, 0.5f, 1, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.triangle ? "triangle" : "quad") << " (" << c.u << ", " << c.v << ")");
        PooledObject obj(test::unitSquare(), {c.triangle ? FaceSpec{{0, 1, 3}} : FaceSpec{{0, 1, 2, 3}}});
        SdShootingNode* root = obj.split(SdShootingLeafNode::from(obj.face(0)._root));
        // Copies, because locate overwrites its arguments and the originals are compared below.
        float u = c.u, v = c.v;
        SdShootingNode* leaf = SdShootingNode::locate(root, u, v);
        EXPECT_EQ(leaf, SdShootingNode::getChild(root, c.child));
        EXPECT_NEAR(u, c.lu, 1e-6);
        EXPECT_NEAR(v, c.lv, 1e-6);
        // The rewritten parameters name the same point of the face.
        const P3 p = leafPoint(leaf, u, v);
        // On the unit square x equals u and y equals v, so the original parameters double as the
        // expected position.
        EXPECT_NEAR(p.x, c.u, 1e-6);
        EXPECT_NEAR(p.y, c.v, 1e-6);
    }
}

TEST(QuadtreeLocate, LeafIsReturnedUnchanged) {
    PooledObject obj(test::unitSquare(), {FaceSpec{{0, 1, 2, 3}}});
    float u = 0.7f, v = 0.2f;
    // A root that is itself a leaf needs no descent, so u and v must come back bit for bit, hence
    // the exact comparisons.
    EXPECT_EQ(SdShootingNode::locateInQuad(obj.face(0)._root, u, v), obj.face(0)._root);
    EXPECT_EQ(u, 0.7f);
    EXPECT_EQ(v, 0.2f);
}

TEST(QuadtreeLocate, EveryPointMapsToTheLeafThatHoldsIt) {
    // On the unit square face (u, v) is the point (u, v, 0): the leaf found
    // and its parameters must give that point back, and the leaf must be the
    // one whose parameter square holds it.
    for (const bool triangle : {false, true}) {
        SCOPED_TRACE(triangle ? "triangle" : "quadrilateral");
        PooledObject obj(test::unitSquare(), {triangle ? FaceSpec{{0, 1, 3}} : FaceSpec{{0, 1, 2, 3}}});
        obj.splitRandomly(3, 80, 0.02f, [](int) {});
        SdShootingNode* root = obj.face(0)._root;
        // A fraction i / 41 falls on a split line only at 0 and 1, so the inner grid points avoid
        // the ties, which OneLevelTables covers.
        const int n = 41;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                const float u0 = float(i) / n, v0 = float(j) / n;
                // Points beyond the edge u + v = 1 lie outside the triangle.
                if (triangle && u0 + v0 > 1.0f) continue;
                float u = u0, v = v0;
                SdShootingNode* leaf = SdShootingNode::locate(root, u, v);
                ASSERT_TRUE(leaf->isLeaf());
                EXPECT_GE(u, -1e-6f);
                EXPECT_GE(v, -1e-6f);
                // The range of valid parameters depends on the shape: u + v <= 1 in a triangle,
                // each of them <= 1 in a quadrilateral. The small margins allow for rounding on
                // the way down.
                EXPECT_LE(triangle ? u + v : std::max(u, v), 1.0f + 1e-5f);
                const P3 p = leafPoint(leaf, u, v);
                ASSERT_NEAR(p.x, u0, 1e-5) << "at (" << u0 << ", " << v0 << ")";
                ASSERT_NEAR(p.y, v0, 1e-5) << "at (" << u0 << ", " << v0 << ")";
                // The leaf's square maps the rewritten parameters back as well.
                bool found = false;
                // Looks up the square of the same leaf with the other traversal, so the two must
                // agree on where the leaf lies. The callback returns 0 at the leaf to end the walk
                // there.
                SdShootingNode::visitLeafSquares(
                    root,
                    [&](SdShootingNode* l, float uo, float vo, float s) {
                        if (l != leaf) return 1;
                        found = true;
                        // Also holds for centre triangles, where s is negative and the parameters
                        // run backwards.
                        EXPECT_NEAR(uo + s * u, u0, 1e-5);
                        EXPECT_NEAR(vo + s * v, v0, 1e-5);
                        return 0;
                    },
                    0.0f, 0.0f, 1.0f);
                EXPECT_TRUE(found);
            }
    }
}

TEST(QuadtreeLocate, FlatTreesAndSubTriangles) {
    // nodes[0] is the root and nodes[1] to nodes[4] are its children 0 to 3. Locating needs only
    // the child pointers and flags, so no object, pool or corners are set up.
    SdFlatNode nodes[5];
    SdFlatNode& root = nodes[0];
    for (int k = 0; k < 4; ++k) {
        root._children[k] = &nodes[1 + k];
        nodes[1 + k]._flags = SdShootingNode::Leaf;
    }
    // Child 1 is nodes[2], and the parameters become 2 * 0.75 - 1 and 2 * 0.25. Both are exactly
    // 0.5 in binary, so EXPECT_EQ will do.
    float u = 0.75f, v = 0.25f;
    EXPECT_EQ(SdShootingNode::locateInQuad(&root, u, v), &nodes[2]);
    EXPECT_EQ(u, 0.5f);
    EXPECT_EQ(v, 0.5f);

    SdFlatNode& leaf = nodes[3];
    u = 0.3f, v = 0.3f;
    EXPECT_EQ(SdFlatNode::locateSubTriangle(&leaf, u, v), 0); // no split edges
    EXPECT_EQ(u, 0.3f);
    leaf._flags |= 0x2 | SdShootingNode::Triangle;
    // The rule is that of the centre child: 0.3 + 0.3 is above 0.5, so the answer is 3 and both
    // parameters become 1 - 0.6 = 0.4.
    EXPECT_EQ(SdFlatNode::locateSubTriangle(&leaf, u, v), 3);
    EXPECT_NEAR(u, 0.4f, 1e-6);
    EXPECT_NEAR(v, 0.4f, 1e-6);
    leaf._flags &= std::uint16_t(~SdShootingNode::Triangle);
    // Bit 0x2 is still set, but without Triangle the leaf is divided as a quadrilateral, and both
    // values above 0.5 give 2.
    u = 0.6f, v = 0.6f;
    EXPECT_EQ(SdFlatNode::locateSubTriangle(&leaf, u, v), 2);
}

// Quadrilateral with child 1 split: leaves c0, c1.0 .. c1.3, c2, c3.
class QuadtreeVisit : public ::testing::Test {
protected:
    void SetUp() override {
        root = obj.split(SdShootingLeafNode::from(obj.face(0)._root));
        obj.split(SdShootingLeafNode::from(SdShootingNode::getChild(root, 1)));
        // Read again after the split, which has put an interior node in the place of the old leaf.
        SdShootingNode* c1 = SdShootingNode::getChild(root, 1);
        // The expected depth-first order, by index: c0 is 0, c1.0 to c1.3 are 1 to 4, c2 is 5 and
        // c3 is 6. The case table below refers to these indices.
        order = {SdShootingNode::getChild(root, 0)};
        for (int k = 0; k < 4; ++k) order.push_back(SdShootingNode::getChild(c1, k));
        order.push_back(SdShootingNode::getChild(root, 2));
        order.push_back(SdShootingNode::getChild(root, 3));
    }
    PooledObject obj{test::unitSquare(), {FaceSpec{{0, 1, 2, 3}}}};
    SdShootingNode* root = nullptr;
    std::vector<SdShootingNode*> order;
};

TEST_F(QuadtreeVisit, ReturnCodesAbortSkipOrContinue) {
    struct Case {
        const char* name;
        int at;      // leaf index that answers code (others answer 1)
        int code;
        int result;
        std::size_t visited;
    };
    // A 2 from c1.0 drops c1.1 to c1.3; c1 then reports 2 itself, so the root drops c2 and c3 as
    // well, leaving 2 visits. A 3 is not passed up: the walk goes on and ends with 1.
    const Case cases[] = {
        {"all continue with 1", -1, 1, 1, 7},
        {"3 continues", 2, 3, 1, 7},
        {"0 aborts the whole walk", 2, 0, 0, 3},
        {"2 skips the siblings and the parent reports 2", 1, 2, 2, 2},
        {"2 on the last leaf", 6, 2, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SdShootingNode*> seen;
        const int r = SdShootingNode::visitLeaves(root, [&](SdShootingNode* n) {
            seen.push_back(n);
            // The leaf was just appended, so size - 1 is its index; an at of -1 matches no leaf.
            return int(seen.size() - 1) == c.at ? c.code : 1;
        });
        EXPECT_EQ(r, c.result);
        // Has to be an ASSERT, so that the loop below does not read past the end of order.
        ASSERT_EQ(seen.size(), c.visited);
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], order[i]) << "leaf " << i;
    }
}

TEST_F(QuadtreeVisit, InteriorAwareWalkSeesNodesBeforeChildren) {
    std::vector<SdShootingNode*> seen;
    auto record = [&](SdShootingNode* n) {
        seen.push_back(n);
        return 1;
    };
    EXPECT_EQ(SdShootingNode::visitNodes(root, record, record), 1);
    SdShootingNode* c1 = SdShootingNode::getChild(root, 1);
    // order[1] to order[4] are the children of c1 and so come right after it.
    const std::vector<SdShootingNode*> expected = {root,     order[0], c1,       order[1], order[2],
                                                   order[3], order[4], order[5], order[6]};
    EXPECT_EQ(seen, expected);

    // An interior node answering 2 keeps its children out and ends its level.
    seen.clear();
    // The first callback gets the interior nodes, the second the leaves. The 2 from c1 also ends
    // the level it stands on, so c2 and c3 are not seen either.
    const int r = SdShootingNode::visitNodes(
        root, [&](SdShootingNode* n) { seen.push_back(n); return n == c1 ? 2 : 1; }, record);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(seen, (std::vector<SdShootingNode*>{root, order[0], c1}));
}

TEST_F(QuadtreeVisit, LeafSquaresTileTheFace) {
    struct Square {
        float uo, vo, s;
    };
    std::vector<Square> squares;
    SdShootingNode::visitLeafSquares(
        root,
        [&](SdShootingNode*, float uo, float vo, float s) {
            squares.push_back({uo, vo, s});
            return 1;
        },
        0.0f, 0.0f, 1.0f);
    ASSERT_EQ(squares.size(), 7u);
    float area = 0;
    // Three squares of side 0.5 and four of side 0.25: 3 * 0.25 + 4 * 0.0625 = 1, so there is
    // neither a gap nor an overlap in total area.
    for (const Square& q : squares) area += q.s * q.s;
    EXPECT_FLOAT_EQ(area, 1.0f);
    EXPECT_EQ(squares[1].uo, 0.5f);  // c1.0
    EXPECT_EQ(squares[3].uo, 0.75f); // c1.2
    // c1.2 covers [0.75, 1] x [0.25, 0.5].
    EXPECT_EQ(squares[3].vo, 0.25f);
    EXPECT_EQ(squares[3].s, 0.25f);

    // Triangle: the centre child has a negative size.
    PooledObject tri(test::unitSquare(), {FaceSpec{{0, 1, 3}}});
    SdShootingNode* troot = tri.split(SdShootingLeafNode::from(tri.face(0)._root));
    std::vector<Square> tsq;
    SdShootingNode::visitLeafSquares(
        troot,
        [&](SdShootingNode*, float uo, float vo, float s) {
            tsq.push_back({uo, vo, s});
            return 1;
        },
        0.0f, 0.0f, 1.0f);
    ASSERT_EQ(tsq.size(), 4u);
    EXPECT_EQ(tsq[2].vo, 0.5f);
    // The centre child starts at (0.5, 0.5) and runs backwards by 0.5 along both axes, so its
    // other corners are (0, 0.5) and (0.5, 0). Code that uses s as a length must take its absolute
    // value.
    EXPECT_EQ(tsq[3].uo, 0.5f);
    EXPECT_EQ(tsq[3].vo, 0.5f);
    EXPECT_EQ(tsq[3].s, -0.5f);
}

} // namespace
} // namespace Xo
