/*
 * Exercises the pools from which an SdObject draws quadtree nodes and shooting vertices. The tests
 * build their own object and call createShootingPools before asking for elements, except the
 * flat-mode test, which leaves that call out and expects null pointers. Leaf and interior counts
 * live on the object itself, while vertex counts live in the pool set, split into one-sided and
 * two-sided. An element limit on a raw pool forces the failure path, and a second
 * createShootingPools call shows that the vertex count and the stamp start again.
 */
#include <gtest/gtest.h>

#include <new>

#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingPools.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"

namespace Xo {
namespace {

using V3 = GeVector3<float>;
using P3 = GePoint3<float>;

TEST(ShootingPools, FreshElementsAreSelfLinkedAndCounted) {
    SdObject o;
    o.createShootingPools();
    EXPECT_TRUE(o.hasShootingMesh());
    EXPECT_EQ(o._pools->_preshootStamp, 0u);

    SdShootingLeafNode* leaf = o.newLeafNode();
    SdShootingInteriorNode* interior = o.newInteriorNode();
    EXPECT_EQ(leaf->_flags, SdShootingNode::Leaf | SdShootingNode::Pooled);
    EXPECT_EQ(interior->_flags, SdShootingNode::Pooled);
    for (SdShootingNode* n : {static_cast<SdShootingNode*>(leaf), static_cast<SdShootingNode*>(interior)}) {
        const SdShootingNodePart& p = SdShootingNode::partOf(n);
        EXPECT_TRUE(p._parent.isNull());
        for (int e = 0; e < 4; ++e) {
            // A fresh edge is linked to itself: link 2 of a node is the pair (node, 2). The
            // corners stay null until the caller fills them.
            EXPECT_EQ(p._links[e], SdNodeLink(n, unsigned(e))) << "edge " << e;
            EXPECT_EQ(p._corners[e], nullptr);
        }
    }
    EXPECT_EQ(o._nbLeaves, 1u);
    EXPECT_EQ(o._nbInteriors, 1u);

    SdShootingVertex* one = o.newVertex(P3(1, 2, 3), V3(0, 1, 0), false);
    SdShootingVertex* two = o.newVertex(P3(4, 5, 6), V3(1, 0, 0), true);
    EXPECT_EQ(one->_flags, 0);
    EXPECT_EQ(two->_flags, SdShootingVertex::TwoSided);
    EXPECT_EQ(one->_position, P3(1, 2, 3));
    EXPECT_EQ(two->_normal, V3(1, 0, 0));
    EXPECT_EQ(one->_hostVertex, 0u);
    // Index 0 counts one-sided vertices and index 1 two-sided ones. The last argument of newVertex
    // picks both the counter and the pool, so each shows exactly one here.
    EXPECT_EQ(o._pools->_nbVertices[0], 1u);
    EXPECT_EQ(o._pools->_nbVertices[1], 1u);
    EXPECT_EQ(o._pools->getNbTaken(SdShootingPools::kVertexPool), 1u);
    EXPECT_EQ(o._pools->getNbTaken(SdShootingPools::kTwoSidedVertexPool), 1u);

    // A vertex as the pool constructs it: normal (0, 0, 1) only.
    SdShootingVertex* raw = o._pools->_vertexPool.take();
    EXPECT_EQ(raw->_normal, V3(0, 0, 1));
    EXPECT_EQ(raw->_flags, 0);
}

TEST(ShootingPools, BlocksOfSixtyFourAndTwoSidedElementsCarryTheBackSets) {
    SdObject o;
    o.createShootingPools();
    // One leaf more than a block holds: 64 fill the first block and the 65th opens the second.
    for (int i = 0; i < 65; ++i) o.newLeafNode();
    EXPECT_EQ(o._pools->getRawPool(SdShootingPools::kLeafPool)->getNbBlocks(), 2u);
    EXPECT_EQ(o._nbLeaves, 65u);
    EXPECT_EQ(o._pools->getRawPool(7), nullptr);
    // One-sided vertices hold half the value storage of two-sided ones.
    EXPECT_EQ(sizeof(SdTwoSidedShootingVertex), sizeof(SdShootingVertex) + 4 * sizeof(CoSpectrumT<float>));
}

TEST(ShootingPools, FlatModeMakesNothing) {
    SdObject o;
    EXPECT_EQ(o.newLeafNode(), nullptr);
    EXPECT_EQ(o.newInteriorNode(), nullptr);
    EXPECT_EQ(o.newVertex(P3(), V3(0, 0, 1), true), nullptr);
    // A request that yields null must leave the counters alone.
    EXPECT_EQ(o._nbLeaves, 0u);
    EXPECT_EQ(o._nbInteriors, 0u);
}

TEST(ShootingPools, ExhaustedPoolRaisesBadAllocWithoutCounting) {
    struct Case {
        int kind;
        const char* name;
    };
    for (const Case c : {Case{SdShootingPools::kLeafPool, "leaf"}, Case{SdShootingPools::kInteriorPool, "interior"},
                         Case{SdShootingPools::kVertexPool, "vertex"},
                         Case{SdShootingPools::kTwoSidedVertexPool, "two-sided vertex"}}) {
        SCOPED_TRACE(c.name);
        SdObject o;
        o.createShootingPools();
        // The limit applies to the pool of this case alone, and make() draws from no other, so the
        // sum of all four counters below equals the number of successful calls.
        o._pools->getRawPool(c.kind)->setElementLimit(2);
        auto make = [&]() -> void* {
            switch (c.kind) {
            case SdShootingPools::kLeafPool: return o.newLeafNode();
            case SdShootingPools::kInteriorPool: return o.newInteriorNode();
            default: return o.newVertex(P3(), V3(0, 0, 1), c.kind == SdShootingPools::kTwoSidedVertexPool);
            }
        };
        EXPECT_NE(make(), nullptr);
        EXPECT_NE(make(), nullptr);
        EXPECT_THROW(make(), std::bad_alloc);
        // The third call threw. Had the counter been raised before the element was obtained, the
        // sum would be 3.
        const std::uint32_t counted = o._nbLeaves + o._nbInteriors + o._pools->_nbVertices[0] + o._pools->_nbVertices[1];
        EXPECT_EQ(counted, 2u);
    }
}

TEST(ShootingPools, NewPoolSetReplacesTheOldOne) {
    SdObject o;
    o.createShootingPools();
    o.newVertex(P3(), V3(0, 0, 1), false);
    // A nonzero stamp, so that the zero read below can only come from the new pool set.
    o._pools->_preshootStamp = 7;
    o.createShootingPools();
    EXPECT_EQ(o._pools->_nbVertices[0], 0u);
    EXPECT_EQ(o._pools->_preshootStamp, 0u);
    EXPECT_EQ(o._pools->getNbTaken(SdShootingPools::kVertexPool), 0u);
}

} // namespace
} // namespace Xo
