/*
 * Checks quadtree splitting and edge links on small hand-built objects. Single splits are compared
 * with exact counts, flags and corner positions; seeded random splits go through two general
 * checks, quadtreesValid for the structure and cornersMatchParameters for the geometry. A split
 * can replace a face's root and split coarser neighbours as well, so nodes are taken from its
 * result or read again from the tree. The link tests treat a shared edge as a ring of (node, edge)
 * pairs, in which an unlinked edge points to itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/QuadtreeValidator.h"
#include "dll/tov/core/radiosity/scene/quadtree/QuadtreeFixture.h"

namespace Xo {
namespace {

using P3 = GePoint3<float>;
using test::FaceSpec;
using test::PooledObject;

// Position of parameters (u, v) on a face, from its corner leaves.
P3 facePoint(const SdFace& face, float u, float v) {
    // Corner k of the face is corner k of the leaf in _cornerNodes[k], so this also relies on
    // splits keeping those pointers up to date. For a triangle c[3] is neither filled nor read.
    P3 c[4];
    for (int k = 0; k < face.getNbCorners(); ++k)
        c[k] = SdShootingNode::partOf(face._cornerNodes[k])._corners[k]->_position;
    P3 p;
    for (int i = 0; i < 3; ++i) {
        // A triangle uses corner 0 plus two edge vectors; a quadrilateral blends its four corners,
        // so (0.5, 0.5) gives each a weight of 0.25.
        p[i] = face.isTriangle() ? c[0][i] + u * (c[1][i] - c[0][i]) + v * (c[2][i] - c[0][i])
                                 : (1 - u) * (1 - v) * c[0][i] + u * (1 - v) * c[1][i] + u * v * c[2][i] +
                                       (1 - u) * v * c[3][i];
    }
    return p;
}

// Every leaf corner sits where the leaf's parameter square puts it.
::testing::AssertionResult cornersMatchParameters(PooledObject& obj) {
    static const float kCornerParams[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const float kTriangleParams[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (std::uint32_t f = 0; f < obj.get()._nbFaces; ++f) {
        const SdFace& face = obj.face(f);
        std::string bad;
        // The walk starts from the whole face, origin (0, 0) and size 1, and hands the callback
        // the origin and size of each leaf within it.
        SdShootingNode::visitLeafSquares(
            face._root,
            [&](SdShootingNode* n, float uo, float vo, float s) {
                const auto& part = SdShootingNode::partOf(n);
                for (int k = 0; k < n->getNbCorners(); ++k) {
                    const float* cp = n->isTriangle() ? kTriangleParams[k] : kCornerParams[k];
                    // The size is signed: the centre child of a split triangle has origin (0.5,
                    // 0.5) and size -0.5, so its corner 1 is expected at (0, 0.5) and its corner 2
                    // at (0.5, 0).
                    const P3 expected = facePoint(face, uo + s * cp[0], vo + s * cp[1]);
                    if (part._corners[k]->_position.distance(expected) > 1e-5f) {
                        bad = "face " + std::to_string(f) + " leaf at (" + std::to_string(uo) + ", " +
                              std::to_string(vo) + ") size " + std::to_string(s) + " corner " + std::to_string(k);
                        // Returning 0 aborts the walk, so the message names the first bad corner.
                        return 0;
                    }
                }
                return 1;
            },
            0.0f, 0.0f, 1.0f);
        if (!bad.empty()) return ::testing::AssertionFailure() << bad;
    }
    return ::testing::AssertionSuccess();
}

TEST(QuadtreeSplit, RootSplitOfAQuadrilateral) {
    PooledObject obj(test::unitSquare(), {FaceSpec{{0, 1, 2, 3}}});
    SdObject& o = obj.get();
    SdFace& face = obj.face(0);
    auto* root = SdShootingLeafNode::from(face._root);
    // Read before the split, since the same leaf object becomes child 0 and its size is halved.
    const float size = root->_size;

    SdShootingNode* result = obj.split(root);
    ASSERT_EQ(result, face._root);
    ASSERT_FALSE(result->isLeaf());
    auto* interior = SdShootingInteriorNode::from(result);
    EXPECT_EQ(interior->_size, size);
    EXPECT_EQ(interior->_children[0], root); // the old root leaf is child 0
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(face._cornerNodes[k], interior->_children[k]);
        EXPECT_EQ(SdShootingNode::partOf(interior->_children[k])._size, size / 2);
    }
    EXPECT_EQ(o._nbLeaves, 4u);
    EXPECT_EQ(o._nbInteriors, 1u);
    // The 4 corner ids come from the fixture; the split adds 4 edge midpoints and the centre.
    EXPECT_EQ(o._nbVertexIds, 4u + 5u);
    EXPECT_EQ(o._pools->_nbVertices[0], 9u);
    // Child k sits at the parent's corner k, so corner 0 of child 2 is the opposite one, the
    // centre of the square.
    EXPECT_EQ(SdShootingLeafNode::from(interior->_children[2])->_corners[0]->_position, P3(0.5f, 0.5f, 0));
    EXPECT_TRUE(cornersMatchParameters(obj));
    EXPECT_TRUE(test::quadtreesValid(o));
}

TEST(QuadtreeSplit, RootSplitOfATriangle) {
    PooledObject obj(test::unitSquare(), {FaceSpec{{0, 1, 3}}});
    SdObject& o = obj.get();
    auto* root = SdShootingLeafNode::from(obj.face(0)._root);
    auto* interior = SdShootingInteriorNode::from(obj.split(root));
    EXPECT_EQ(interior->_children[0], root);
    EXPECT_TRUE(interior->isTriangle());
    for (SdShootingNode* c : interior->_children) EXPECT_TRUE(c->isTriangle() && c->isLeaf());
    // The fixture numbers all four square positions; the triangle adds one
    // midpoint id per edge and, unlike a quadrilateral, no centre.
    EXPECT_EQ(o._nbVertexIds, 4u + 3u);
    // Position 2 has an id but no vertex, because the face does not name it; hence 3 to start with
    // here and 4 above.
    EXPECT_EQ(o._pools->_nbVertices[0], 3u + 3u);
    EXPECT_EQ(o._nbLeaves, 4u);
    // The centre child: its corners are the midpoints m1, m2, m0.
    const auto& centre = SdShootingNode::partOf(interior->_children[3]);
    // m1 halves the edge from (1, 0) to (0, 1), m2 the one from (0, 1) to (0, 0) and m0 the one
    // from (0, 0) to (1, 0). The centre child is thus the parent at half size, turned by half a
    // turn. The fourth corner of a triangle stays null.
    EXPECT_EQ(centre._corners[0]->_position, P3(0.5f, 0.5f, 0));
    EXPECT_EQ(centre._corners[1]->_position, P3(0, 0.5f, 0));
    EXPECT_EQ(centre._corners[2]->_position, P3(0.5f, 0, 0));
    EXPECT_EQ(centre._corners[3], nullptr);
    EXPECT_TRUE(cornersMatchParameters(obj));
    EXPECT_TRUE(test::quadtreesValid(o));
}

TEST(QuadtreeSplit, SplitFlagsAndOutputNormals) {
    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "face keeps output normals" : "plain face");
        const std::uint16_t extra = keeps ? SdFace::KeepsOutputNormals : 0;
        PooledObject obj(test::unitSquare(), {FaceSpec{{0, 1, 2, 3}, true, std::uint16_t(extra | SdFace::Excluded)}});
        auto* root = SdShootingLeafNode::from(obj.face(0)._root);
        // Set by hand, since the fixture carries only the triangle and two-sided state over from
        // the face to the root.
        root->_flags |= SdShootingNode::Excluded | 0x100;
        auto* interior = SdShootingInteriorNode::from(obj.split(root));
        // Whole flag words are compared: the interior node keeps Excluded but drops Leaf, BackSide
        // and 0x100, while the children carry all of them.
        EXPECT_EQ(interior->_flags, SdShootingNode::Pooled | SdShootingNode::Excluded);
        for (SdShootingNode* c : interior->_children)
            EXPECT_EQ(c->_flags, SdShootingNode::Leaf | SdShootingNode::Pooled | SdShootingNode::Excluded |
                                     SdShootingNode::BackSide | 0x100);
        // The split is expected to set OutputNormalsDue on the object unless the face has
        // KeepsOutputNormals.
        EXPECT_EQ((obj.get()._flags & SdObject::OutputNormalsDue) != 0, !keeps);
    }
}

struct Layout {
    const char* name;
    std::vector<P3> positions;
    std::vector<FaceSpec> faces;
};

std::vector<Layout> layouts() {
    std::vector<P3> strip = test::unitSquare();
    strip.push_back(P3(2, 0, 0));
    strip.push_back(P3(2, 1, 0));
    // Corner 2 lies 0.25 above (2.5, 2, 0.75), the point that would complete a parallelogram, so
    // the quadrilateral is not flat and the corner check exercises the full four-corner blend.
    std::vector<P3> skew = {P3(0, 0, 0), P3(3, 0.5f, 0.25f), P3(2.5f, 2, 1), P3(-0.5f, 1.5f, 0.5f)};
    // The two triangles share the edge between ids 1 and 3, which is edge 1 of both. In the last
    // layout only the triangle is two-sided, so vertices 1 and 2 are two-sided although a
    // one-sided face uses them too.
    return {
        {"quadrilateral", skew, {FaceSpec{{0, 1, 2, 3}}}},
        {"triangle", skew, {FaceSpec{{0, 1, 3}}}},
        {"two quadrilaterals", strip, {FaceSpec{{0, 1, 2, 3}}, FaceSpec{{1, 4, 5, 2}}}},
        {"two triangles", test::unitSquare(), {FaceSpec{{0, 1, 3}}, FaceSpec{{2, 3, 1}}}},
        {"quadrilateral and triangle", strip, {FaceSpec{{0, 1, 2, 3}}, FaceSpec{{1, 4, 2}, true}}},
    };
}

TEST(QuadtreeSplit, RandomSplitSequencesKeepEveryInvariant) {
    for (const Layout& layout : layouts()) {
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << layout.name << ", seed " << seed);
            PooledObject obj(layout.positions, layout.faces);
            // After the first failure the validator is skipped, so a broken tree is reported once
            // and not again for each later split.
            bool ok = true;
            obj.splitRandomly(seed, 60, 0.05f, [&](int i) {
                if (!ok) return;
                const auto v = test::quadtreesValid(obj.get());
                EXPECT_TRUE(v) << "after split " << i;
                ok = bool(v);
            });
            EXPECT_TRUE(cornersMatchParameters(obj));
            // Rules out a run that passes because hardly anything was split, as splitRandomly may
            // stop early.
            EXPECT_GT(obj.get()._nbInteriors, 10u);
        }
    }
}

TEST(QuadtreeSplit, SharedEdgeReusesTheMidpointAndACreaseDoesNot) {
    // Face 1 shares the edge x = 1 with face 0 through ids 1 and 2, or (crease)
    // has its own ids 6 and 7 at the same places.
    std::vector<P3> pos = test::unitSquare();
    pos.push_back(P3(2, 0, 0));
    pos.push_back(P3(2, 1, 0));
    pos.push_back(P3(1, 0, 0));
    pos.push_back(P3(1, 1, 0));
    for (const bool crease : {false, true}) {
        SCOPED_TRACE(crease ? "crease" : "shared ids");
        // Edge 3 of face 1 runs from b to a, against edge 1 of face 0, which runs from 1 to 2.
        const std::uint32_t a = crease ? 6 : 1, b = crease ? 7 : 2;
        PooledObject obj(pos, {FaceSpec{{0, 1, 2, 3}}, FaceSpec{{a, 4, 5, b}}});
        SdObject& o = obj.get();
        auto* r0 = SdShootingLeafNode::from(obj.face(0)._root);
        auto* r1 = SdShootingLeafNode::from(obj.face(1)._root);
        EXPECT_EQ(SdShootingNode::inSameRing(r0, 1, r1, 3), !crease);

        obj.split(r0);
        const std::uint32_t idsAfterFirst = o._nbVertexIds;
        // All 8 positions are numbered, whether a face uses them or not, so this makes 13.
        EXPECT_EQ(idsAfterFirst, 8u + 5u); // a boundary edge always gets a new midpoint
        obj.split(r1);
        // With shared ids the midpoint at (1, 0.5) is reused, which leaves 3 new midpoints and the
        // centre: 17 ids. Across a crease all 5 are new: 18 ids.
        EXPECT_EQ(o._nbVertexIds, idsAfterFirst + (crease ? 5u : 4u));

        auto* i0 = SdShootingInteriorNode::from(obj.face(0)._root);
        auto* i1 = SdShootingInteriorNode::from(obj.face(1)._root);
        // Midpoint of face 0's edge 1 (child 1, corner 2) and of face 1's edge 3 (child 3, corner 0).
        auto* l0 = SdShootingLeafNode::from(i0->_children[1]);
        auto* l1 = SdShootingLeafNode::from(i1->_children[3]);
        EXPECT_EQ(l0->_corners[2] == l1->_corners[0], !crease);
        EXPECT_EQ(l0->_vertexIds[2] == l1->_vertexIds[0], !crease);
        // Holds in both cases: the crease has two vertices with two ids, but at one place.
        EXPECT_EQ(l0->_corners[2]->_position, l1->_corners[0]->_position);
        // The children across the shared edge are ring neighbours: face 0's
        // lower half (child 1, y in [0, 0.5]) faces face 1's child 0, its
        // upper half (child 2) faces face 1's child 3; the diagonal pairs are not.
        EXPECT_EQ(SdShootingNode::inSameRing(i0->_children[1], 1, i1->_children[0], 3), !crease);
        EXPECT_EQ(SdShootingNode::inSameRing(i0->_children[2], 1, i1->_children[3], 3), !crease);
        EXPECT_FALSE(SdShootingNode::inSameRing(i0->_children[1], 1, i1->_children[3], 3));
        EXPECT_FALSE(SdShootingNode::inSameRing(i0->_children[2], 1, i1->_children[0], 3));
        EXPECT_TRUE(test::quadtreesValid(o));
    }
}

TEST(QuadtreeSplit, SplittingNextToACoarserLeafSplitsItFirst) {
    PooledObject obj(test::unitSquare(), {FaceSpec{{0, 1, 2, 3}}});
    SdObject& o = obj.get();
    auto* root = SdShootingInteriorNode::from(obj.split(SdShootingLeafNode::from(obj.face(0)._root)));
    // Neighbouring leaves may differ by one level, so this split leaves root children 1 and 3
    // alone.
    auto* child0 = SdShootingInteriorNode::from(obj.split(SdShootingLeafNode::from(root->_children[0])));
    EXPECT_TRUE(root->_children[1]->isLeaf());
    EXPECT_TRUE(root->_children[3]->isLeaf());

    // Child 1 of child 0 touches root children 1 and 3 across child 0's edges 1 and 2.
    auto* target = SdShootingLeafNode::from(child0->_children[1]);
    // The target covers [0.25, 0.5] x [0, 0.25]. Root child 1 borders it at x = 0.5, while root
    // child 3 borders its parent, child 0, at y = 0.5; both are expected to be split. Root child 2
    // meets child 0 only at the point (0.5, 0.5) and stays a leaf.
    SdShootingNode* result = obj.split(target);
    EXPECT_EQ(result, child0->_children[1]);
    // The old leaf becomes child 1, the index it had in child 0, whereas a root leaf becomes child
    // 0. It so still holds the corner (0.5, 0).
    EXPECT_EQ(SdShootingInteriorNode::from(result)->_children[1], target);
    EXPECT_FALSE(root->_children[1]->isLeaf());
    EXPECT_FALSE(root->_children[3]->isLeaf());
    EXPECT_TRUE(root->_children[2]->isLeaf());
    // The root, child 0, the node in the target's place, and root children 1 and 3.
    EXPECT_EQ(o._nbInteriors, 5u);
    EXPECT_TRUE(test::quadtreesValid(o));

    // Deeper along the edge x = 0.5: each split first splits the coarser
    // leaf across that edge.
    auto* deep = SdShootingInteriorNode::from(result);
    SdShootingNode* across = SdShootingNode::getChild(root->_children[1], 0); // [0.5, 0.75] x [0, 0.25]
    EXPECT_TRUE(across->isLeaf());
    // This leaf is [0.375, 0.5] x [0.125, 0.25], of size 0.125, and the one across has size 0.25.
    // Children of size 0.0625 would be two levels finer than that neighbour, so the neighbour has
    // to be split too.
    auto* deeper = SdShootingInteriorNode::from(obj.split(SdShootingLeafNode::from(deep->_children[2])));
    EXPECT_FALSE(SdShootingNode::getChild(root->_children[1], 0)->isLeaf());
    across = SdShootingNode::getChild(SdShootingNode::getChild(root->_children[1], 0), 3); // [0.5, 0.625] x [0.125, 0.25]
    EXPECT_TRUE(across->isLeaf());
    // The same one level down: a leaf of size 0.0625 against one of 0.125.
    obj.split(SdShootingLeafNode::from(deeper->_children[2]));
    EXPECT_FALSE(SdShootingNode::getChild(SdShootingNode::getChild(root->_children[1], 0), 3)->isLeaf());
    EXPECT_TRUE(test::quadtreesValid(o));
    EXPECT_TRUE(cornersMatchParameters(obj));
}

TEST(QuadtreeSplit, ExhaustedPoolRaisesBadAllocAndLeavesTheTreeValid) {
    std::vector<P3> strip = test::unitSquare();
    strip.push_back(P3(2, 0, 0));
    strip.push_back(P3(2, 1, 0));
    for (int kind = 0; kind < 4; ++kind) {
        for (std::size_t extra = 0; extra < 4; ++extra) {
            SCOPED_TRACE(testing::Message() << "pool " << kind << ", " << extra << " more elements");
            // Both faces are two-sided for kind 3 alone. The limited pool must be drawn on, or
            // nothing throws and ASSERT_TRUE(threw) fails.
            PooledObject obj(strip, {FaceSpec{{0, 1, 2, 3}, kind == 3}, FaceSpec{{1, 4, 5, 2}, kind == 3}});
            SdObject& o = obj.get();
            // Some splits come first, so that the failure meets a tree with interior nodes and not
            // just bare roots.
            obj.splitRandomly(11, 6, 0.05f, [](int) {});
            DaUntypedMemPool* pool = o._pools->getRawPool(kind);
            // The limit is relative to what is already taken: with extra 0 the next element is
            // refused, with 3 three more are granted, so the failure can fall at different points
            // of a split.
            pool->setElementLimit(pool->getNbTaken() + extra);
            bool threw = false;
            try {
                obj.splitRandomly(12, 200, 0.01f, [](int) {});
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            ASSERT_TRUE(threw);
            EXPECT_TRUE(test::quadtreesValid(o));
            EXPECT_TRUE(cornersMatchParameters(obj));

            // Memory back: splitting goes on from a sound tree.
            pool->setElementLimit(0);
            // Not inside a try block: a bad_alloc here would fail the test, so a limit of 0 has to
            // mean no limit.
            obj.splitRandomly(13, 20, 0.01f, [](int) {});
            EXPECT_TRUE(test::quadtreesValid(o));
        }
    }
}

TEST(QuadtreeSplit, FlatObjectIsNeverSplit) {
    // createShootingPools() is not called on this object, and the leaf lives on the stack.
    SdObject o;
    SdShootingLeafNode leaf;
    SdFace face{};
    face._object = &o;
    leaf._face = &face;
    SdShootingSplitter splitter(o);
    // The split must refuse before it changes anything: afterwards no interior node is counted and
    // link 0 of the leaf still points to itself.
    EXPECT_THROW(SdShootingLeafNode::split(splitter, &leaf), Assertions::ExAssertionFailed);
    EXPECT_EQ(o._nbInteriors, 0u);
    EXPECT_EQ(leaf._links[0], SdNodeLink(&leaf, 0));
}

TEST(QuadtreeLinks, FaceEdgesAreLinkedThroughSharedVertices) {
    std::vector<P3> pos = test::unitSquare();
    pos.push_back(P3(2, 0, 0));
    pos.push_back(P3(2, 1, 0));
    pos.push_back(P3(1, 2, 0));
    pos.push_back(P3(1, 0, 0)); // id 7: a crease copy of id 1
    // expect01 asks whether edge 1 of face 0 is linked to edge 3 of face 1, expect02 whether it is
    // linked to edge 0 of face 2.
    struct Case {
        const char* name;
        std::vector<FaceSpec> faces;
        bool link;
        bool expect01, expect02;
    };
    // In the crease case the two faces have only id 2 in common, and one shared end is not enough
    // for a link.
    const std::vector<Case> cases = {
        {"shared edge", {FaceSpec{{0, 1, 2, 3}}, FaceSpec{{1, 4, 5, 2}}}, true, true, false},
        {"without the object flag", {FaceSpec{{0, 1, 2, 3}}, FaceSpec{{1, 4, 5, 2}}}, false, false, false},
        {"crease", {FaceSpec{{0, 1, 2, 3}}, FaceSpec{{7, 4, 5, 2}}}, true, false, false},
        // Three faces on edge 1-2: linked in pairs in walk order.
        {"three faces", {FaceSpec{{0, 1, 2, 3}}, FaceSpec{{1, 4, 5, 2}}, FaceSpec{{2, 1, 6}}}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PooledObject obj(pos, c.faces, c.link);
        SdShootingNode* r0 = obj.face(0)._root;
        EXPECT_EQ(SdShootingNode::inSameRing(r0, 1, obj.face(1)._root, 3), c.expect01);
        if (c.faces.size() > 2) {
            EXPECT_EQ(SdShootingNode::inSameRing(r0, 1, obj.face(2)._root, 0), c.expect02);
            // Faces 0 and 1 have already paired up on this edge, so edge 0 of the third face stays
            // a ring of one.
            EXPECT_EQ(SdShootingNode::partOf(obj.face(2)._root)._links[0], SdNodeLink(obj.face(2)._root, 0));
        }
        EXPECT_TRUE(test::quadtreesValid(obj.get()));
    }
}

TEST(QuadtreeLinks, LinkingAgainAfterSplitsChangesNothing) {
    std::vector<P3> pos = test::unitSquare();
    pos.push_back(P3(2, 0, 0));
    pos.push_back(P3(2, 1, 0));
    PooledObject obj(pos, {FaceSpec{{0, 1, 2, 3}}, FaceSpec{{1, 4, 5, 2}}});
    obj.splitRandomly(5, 30, 0.05f, [](int) {});
    std::vector<SdNodeLink> before;
    for (SdShootingLeafNode* l : obj.leaves())
        for (const SdNodeLink& link : l->_links) before.push_back(link);
    // By now the face roots may be interior nodes and the links sit on their leaves; a second call
    // must not splice the edges again, as that would split the existing rings.
    obj.get().linkFaceEdges();
    std::vector<SdNodeLink> after;
    for (SdShootingLeafNode* l : obj.leaves())
        for (const SdNodeLink& link : l->_links) after.push_back(link);
    // No leaf is added between the two walks, so the lists line up link by link.
    EXPECT_EQ(before, after);
    EXPECT_TRUE(test::quadtreesValid(obj.get()));
}

TEST(QuadtreeLinks, SpliceAndUnlinkKeepRingsClosed) {
    SdObject o;
    o.createShootingPools();
    // Bare nodes without faces or corners are enough here, since only the links are examined.
    SdShootingNode* n[3] = {o.newLeafNode(), o.newLeafNode(), o.newLeafNode()};
    // A ring member is a node together with an edge number. After the two splices one ring holds
    // edge 1 of n[0], edge 3 of n[1] and edge 2 of n[2].
    SdShootingNode::spliceNeighbours(n[0], 1, n[1], 3);
    SdShootingNode::spliceNeighbours(n[0], 1, n[2], 2); // a ring of three
    EXPECT_TRUE(SdShootingNode::inSameRing(n[1], 3, n[2], 2));
    // Taking out one member must close the ring over the gap: the other two stay joined, and the
    // removed edge points to itself, not to null.
    SdShootingNode::unlinkNeighbour(n[0], 1);
    EXPECT_EQ(SdShootingNode::partOf(n[0])._links[1], SdNodeLink(n[0], 1));
    EXPECT_FALSE(SdShootingNode::inSameRing(n[1], 3, n[0], 1));
    EXPECT_TRUE(SdShootingNode::inSameRing(n[1], 3, n[2], 2));
    // Splicing two members of one ring splits it.
    SdShootingNode::spliceNeighbours(n[1], 3, n[2], 2);
    // The same operation joins separate rings and divides a common one, so code that means to join
    // two edges has to know that they are not yet in one ring.
    EXPECT_EQ(SdShootingNode::partOf(n[1])._links[3], SdNodeLink(n[1], 3));
    EXPECT_EQ(SdShootingNode::partOf(n[2])._links[2], SdNodeLink(n[2], 2));
}

} // namespace
} // namespace Xo
