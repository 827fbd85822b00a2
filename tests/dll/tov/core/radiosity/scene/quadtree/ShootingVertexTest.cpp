/*
 * Checks how shooting vertices are derived from others, how the back sets of one-sided and
 * two-sided vertices differ, and how both carry over when a quadtree leaf is split. The fixture
 * creates the pools first, because newVertex gives nothing without them, and its helper fills the
 * front and back sets with known values. The last test works on whole faces instead, splitting a
 * two-sided and a one-sided face that share an edge and reading the new vertices through the
 * children's corners.
 */
#include <gtest/gtest.h>

#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingPools.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"
#include "dll/tov/core/radiosity/scene/QuadtreeValidator.h"
#include "dll/tov/core/radiosity/scene/quadtree/QuadtreeFixture.h"

namespace Xo {
namespace {

using V3 = GeVector3<float>;
using P3 = GePoint3<float>;
using S = CoSpectrumT<float>;

class ShootingVertex : public ::testing::Test {
protected:
    void SetUp() override { o.createShootingPools(); }

    // Set 1 gets twice the value of set 0, so a mix-up of the two shows in the results. On a
    // one-sided vertex writeBack does nothing, which lets the same helper serve both kinds; the
    // back argument is then ignored.
    SdShootingVertex* make(P3 p, V3 n, bool twoSided, float front, float back) {
        SdShootingVertex* v = o.newVertex(p, n, twoSided);
        v->_front[0] = S(front);
        v->_front[1] = S(2 * front);
        v->writeBack(0, S(back));
        v->writeBack(1, S(2 * back));
        return v;
    }

    SdObject o;
};

TEST_F(ShootingVertex, MidpointKindFollowsTheStartVertex) {
    struct Case {
        bool aTwo, bTwo;
        float expectedBack0; // a back 10, b back 30
    };
    // The kind of a decides the kind of the midpoint. The back value averages only the ends that
    // have one: (10 + 30) / 2 = 20 when both do, but 10, not 5, when b is one-sided.
    for (const Case c : {Case{false, true, 0}, Case{true, false, 10}, Case{true, true, 20}}) {
        SCOPED_TRACE(testing::Message() << "a two-sided " << c.aTwo << ", b two-sided " << c.bTwo);
        SdShootingVertex* a = make(P3(0, 0, 0), V3(0, 0, 1), c.aTwo, 1, 10);
        SdShootingVertex* b = make(P3(2, 4, 6), V3(0, 0, 1), c.bTwo, 3, 30);
        SdShootingVertex* m = SdShootingVertex::makeMidpoint(o, *a, *b);
        EXPECT_EQ(m->isTwoSided(), c.aTwo);
        EXPECT_EQ(m->_position, P3(1, 2, 3));
        EXPECT_EQ(m->_front[0], S(2));
        EXPECT_EQ(m->_front[1], S(4));
        EXPECT_EQ(m->_frontShot[0], S(0));
        if (c.aTwo) {
            EXPECT_EQ(*m->getBack(0), S(c.expectedBack0));
            EXPECT_EQ(*m->getBack(1), S(2 * c.expectedBack0));
            EXPECT_EQ(*m->getBackShot(0), S(0));
        } else {
            EXPECT_EQ(m->getBack(0), nullptr);
        }
    }
}

TEST_F(ShootingVertex, MeanNormalIsNormalisedAndOppositeNormalsFallBack) {
    SdShootingVertex* a = make(P3(), V3(1, 0, 0), false, 0, 0);
    SdShootingVertex* b = make(P3(), V3(0, 1, 0), false, 0, 0);
    SdShootingVertex* m = SdShootingVertex::makeMidpoint(o, *a, *b);
    // The plain mean (0.5, 0.5, 0) has length 0.707, so it must be scaled up to unit length, which
    // gives 0.707 in x and y.
    EXPECT_NEAR(m->_normal.x, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(m->_normal.y, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(m->_normal.length(), 1.0f, 1e-6);

    SdShootingVertex* up = make(P3(), V3(0, 0, 1), false, 0, 0);
    SdShootingVertex* down = make(P3(), V3(0, 0, -1), false, 0, 0);
    // Opposite normals add up to zero, which has no direction to normalise. The normal of the
    // first argument is taken instead, so the order of the arguments matters: down comes first
    // here, and up in the centre below.
    EXPECT_EQ(SdShootingVertex::makeMidpoint(o, *down, *up)->_normal, V3(0, 0, -1));
    EXPECT_EQ(SdShootingVertex::makeCentre(o, *up, *down, *up, *down)->_normal, V3(0, 0, 1));
}

TEST_F(ShootingVertex, CentreIsTheMeanOfTheFourCorners) {
    SdShootingVertex* c0 = make(P3(0, 0, 0), V3(0, 0, 1), true, 1, 8);
    SdShootingVertex* c1 = make(P3(4, 0, 0), V3(0, 0, 1), false, 2, 0);
    SdShootingVertex* c2 = make(P3(4, 4, 0), V3(0, 0, 1), true, 3, 4);
    SdShootingVertex* c3 = make(P3(0, 4, 8), V3(0, 0, 1), false, 6, 0);
    SdShootingVertex* c = SdShootingVertex::makeCentre(o, *c0, *c1, *c2, *c3);
    // Each coordinate is a mean over four corners, for example z = (0 + 0 + 0 + 8) / 4 = 2. The
    // front value is (1 + 2 + 3 + 6) / 4 = 3.
    EXPECT_EQ(c->_position, P3(2, 2, 2));
    EXPECT_EQ(c->_front[0], S(3));
    EXPECT_EQ(c->_front[1], S(6));
    // Fatal on failure, since getBack returns null for a one-sided vertex and is dereferenced
    // below.
    ASSERT_TRUE(c->isTwoSided());
    // Only two corners have back sets: their mean.
    EXPECT_EQ(*c->getBack(0), S(6));
    EXPECT_EQ(*c->getBack(1), S(12));

    // c0 one-sided: a one-sided centre.
    EXPECT_FALSE(SdShootingVertex::makeCentre(o, *c1, *c0, *c2, *c3)->isTwoSided());
    // All two-sided: the plain mean.
    SdShootingVertex* d1 = make(P3(), V3(0, 0, 1), true, 0, 0);
    SdShootingVertex* d3 = make(P3(), V3(0, 0, 1), true, 0, 4);
    // (8 + 0 + 4 + 4) / 4 = 4: the zero of d1 is a stored value and counts, unlike the missing
    // back set of a one-sided corner.
    EXPECT_EQ(*SdShootingVertex::makeCentre(o, *c0, *d1, *c2, *d3)->getBack(0), S(4));
}

TEST_F(ShootingVertex, OneSidedVertexHasNoBackStorage) {
    SdShootingVertex* a = make(P3(), V3(0, 0, 1), false, 5, 0);
    // Taken from the same pool right after a, so a write running past the end of a is likely to
    // show up here.
    SdShootingVertex* next = make(P3(), V3(0, 0, 1), false, 7, 0);
    EXPECT_EQ(a->getBack(0), nullptr);
    EXPECT_EQ(a->getBackShot(1), nullptr);
    // Reading by value gives zero where the pointer getters give null.
    EXPECT_EQ(a->readBack(1), S(0));
    a->writeBack(0, S(99));
    a->writeBackShot(1, S(99));
    // The writes went nowhere: the neighbouring element is intact.
    EXPECT_EQ(next->_front[0], S(7));
    EXPECT_EQ(next->_front[1], S(14));
    EXPECT_EQ(a->readBackShot(1), S(0));
}

TEST_F(ShootingVertex, ClearSavedMarksClearsOnlyTheWrittenFlag) {
    SdShootingLeafNode* leaf = o.newLeafNode();
    for (int k = 0; k < 3; ++k) {
        // Corner 1 is two-sided so that the test can see its TwoSided flag survive; the fourth
        // corner keeps the null it had when the leaf was made.
        leaf->_corners[k] = make(P3(), V3(0, 0, 1), k == 1, 0, 0);
        leaf->_corners[k]->_flags |= SdShootingVertex::Written | SdShootingVertex::Shot;
    }
    SdShootingLeafNode::clearSavedMarks(leaf); // a triangle: no fourth corner
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(leaf->_corners[k]->_flags & SdShootingVertex::Written, 0);
        EXPECT_NE(leaf->_corners[k]->_flags & SdShootingVertex::Shot, 0);
    }
    EXPECT_TRUE(leaf->_corners[1]->isTwoSided());
}

TEST(ShootingVertexSplit, TwoSidedFaceInterpolatesBackSetsAndOneSidedFaceHasNone) {
    using test::FaceSpec;
    // Face 0 two-sided, face 1 one-sided; they share ids 1 and 2.
    std::vector<P3> pos = test::unitSquare();
    pos.push_back(P3(2, 0, 0));
    pos.push_back(P3(2, 1, 0));
    test::PooledObject obj(pos, {FaceSpec{{0, 1, 2, 3}, true}, FaceSpec{{1, 4, 5, 2}, false}});
    SdObject& o = obj.get();
    auto* root0 = SdShootingLeafNode::from(obj.face(0)._root);
    // Corner k holds k in front and 10k at the back. Ids 1 and 2 belong to face 1 as well, so its
    // corners 0 and 3 now carry the back values 10 and 20.
    for (int k = 0; k < 4; ++k) {
        root0->_corners[k]->_front[0] = S(float(k));
        root0->_corners[k]->writeBack(0, S(float(10 * k)));
    }
    obj.split(root0);
    // The root is read again because the split has put an interior node in the place of the old
    // leaf.
    auto* interior = SdShootingInteriorNode::from(obj.face(0)._root);
    auto* c0 = SdShootingLeafNode::from(interior->_children[0]);
    // In child 0, corner 1 is the midpoint of the parent's edge from corner 0 to corner 1, and
    // corner 2 is the centre, with back value (0 + 10 + 20 + 30) / 4 = 15.
    SdShootingVertex* m0 = c0->_corners[1];
    SdShootingVertex* centre = c0->_corners[2];
    EXPECT_EQ(m0->readBack(0), S(5));    // (0 + 10) / 2
    EXPECT_EQ(centre->readBack(0), S(15));
    EXPECT_EQ(centre->_front[0], S(1.5f));

    // The one-sided face: its corner 1 (id 4) is one-sided, corner 0 (id 1)
    // is shared with the two-sided face.
    auto* root1 = SdShootingLeafNode::from(obj.face(1)._root);
    EXPECT_TRUE(root1->_corners[0]->isTwoSided());
    EXPECT_FALSE(root1->_corners[1]->isTwoSided());
    obj.split(root1);
    auto* i1 = SdShootingInteriorNode::from(obj.face(1)._root);
    SdShootingVertex* e0 = SdShootingLeafNode::from(i1->_children[0])->_corners[1]; // from id 1 to id 4
    SdShootingVertex* e1 = SdShootingLeafNode::from(i1->_children[1])->_corners[2]; // from id 4 to id 5
    // Vertex kind follows the start vertex and not the face: this edge starts at the shared,
    // two-sided id 1, so its midpoint is two-sided although face 1 is one-sided.
    EXPECT_TRUE(e0->isTwoSided());
    EXPECT_EQ(e0->readBack(0), S(10)); // the start's back set alone
    EXPECT_FALSE(e1->isTwoSided());
    EXPECT_TRUE(test::quadtreesValid(o));
}

} // namespace
} // namespace Xo
