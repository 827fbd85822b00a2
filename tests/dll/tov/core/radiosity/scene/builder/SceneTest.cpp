// Scene container: derived values (area, bounds, epsilons), scaling, order
// and clearing.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "SceneFixtures.h"

using namespace Xo;
using namespace SceneFixtures;

namespace {

GeAlignedBox3<float> box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return GeAlignedBox3<float>(GePoint3<float>(x0, y0, z0), GePoint3<float>(x1, y1, z1));
}

} // namespace

// Both epsilons are 1e-5 times a box diagonal and never fall below FLT_MIN. The scene epsilon uses
// the box itself, the ray epsilon the box widened to contain the origin. The far box is 3 x 4 and
// has diagonal 5, but widened it spans 103 x 4, so its ray epsilon is about twenty times larger.
TEST(SceneEpsilon, FromTheBoxDiagonal)
{
    struct Case {
        const char* what;
        GeAlignedBox3<float> bounds;
        float epsilon, rayEpsilon;
    } cases[] = {
        // 3-4-12 box: diagonal 13.
        {"box at the origin", box(0, 0, 0, 3, 4, 12), 13e-5f, 13e-5f},
        // Flat box: the diagonal is still positive.
        {"flat box", box(0, 0, 0, 3, 4, 0), 5e-5f, 5e-5f},
        // Far from the origin: the widened box reaches (0, 0, 0).
        {"far box", box(100, 0, 0, 103, 4, 0), 5e-5f, float(std::sqrt(103.0 * 103.0 + 16.0) * 1e-5)},
        {"single point", box(1, 1, 1, 1, 1, 1), FLT_MIN, float(std::sqrt(3.0) * 1e-5)},
        {"point at the origin", box(0, 0, 0, 0, 0, 0), FLT_MIN, FLT_MIN},
        {"empty box", GeAlignedBox3<float>(), FLT_MIN, FLT_MIN},
    };
    for (const Case& c : cases) {
        // The comparison allows four units in the last place, so even at FLT_MIN a result of zero
        // would not pass.
        EXPECT_FLOAT_EQ(SdScene::computeEpsilon(c.bounds), c.epsilon) << c.what;
        EXPECT_FLOAT_EQ(SdScene::computeRayEpsilon(c.bounds), c.rayEpsilon) << c.what;
    }
}

class SceneWithObjects : public ::testing::Test {
protected:
    void SetUp() override {
        root = INode::CreateRootNode();
        auto grey = makeMaterial("grey", Color(0.5f, 0.5f, 0.5f));
        // A 4 x 4 plane (area 16) and a unit cube at (10, 10, 10) (area 6).
        plane = addNode(*root, "plane", makePlaneMesh(2, 4.0f), grey);
        cube = addNode(*root, "cube", makeCubeMesh(Point3(10, 10, 10), 1.0f), grey);
    }

    // Runs each node through the object builder and returns the finished scene, which outlives the
    // local builder. Ids follow the order of the list, and a node may appear more than once.
    RCShdPtr<SdScene> build(bool pooled, std::initializer_list<INode*> nodes) {
        SdSceneBuilder builder(pooled);
        for (INode* node : nodes) {
            auto object = buildObject(builder, node);
            builder.assignObjectId(object);
        }
        return builder.finish(0, 0, 1.0f);
    }

    // Owns the nodes; plane and cube are plain pointers into this tree.
    std::unique_ptr<INode> root;
    INode* plane = nullptr;
    INode* cube = nullptr;
};

// Scaling by 2 doubles the lengths and multiplies areas by 4: 22 becomes 88, and the corner at 11
// moves to 22. The two epsilons are equal here because the box already contains the origin, so
// widening it changes nothing.
TEST_F(SceneWithObjects, AreaBoundsAndScale)
{
    RCShdPtr<SdScene> scene = build(true, {plane, cube});
    EXPECT_NEAR(scene->getTotalArea(), 22.0f, 1e-4f);
    EXPECT_EQ(scene->getBounds().getMin(), GePoint3<float>(0, 0, 0));
    EXPECT_EQ(scene->getBounds().getMax(), GePoint3<float>(11, 11, 11));
    const float diagonal = std::sqrt(3.0f * 11.0f * 11.0f);
    EXPECT_FLOAT_EQ(scene->getEpsilon(), diagonal * 1e-5f);
    EXPECT_FLOAT_EQ(scene->getRayEpsilon(), diagonal * 1e-5f);

    // Kept from before the call, since scale() changes the stored values.
    const float epsilon = scene->getEpsilon();
    const float rayEpsilon = scene->getRayEpsilon();
    scene->scale(2.0f);
    EXPECT_NEAR(scene->getTotalArea(), 88.0f, 1e-3f);
    EXPECT_EQ(scene->getBounds().getMin(), GePoint3<float>(0, 0, 0));
    EXPECT_EQ(scene->getBounds().getMax(), GePoint3<float>(22, 22, 22));
    EXPECT_FLOAT_EQ(scene->getEpsilon(), 2.0f * epsilon);
    EXPECT_FLOAT_EQ(scene->getRayEpsilon(), 2.0f * rayEpsilon);
    // The objects were scaled with the scene.
    EXPECT_NEAR(scene->getObject(0)->_area, 64.0f, 1e-3f);
    EXPECT_NEAR(scene->getObject(1)->_area, 24.0f, 1e-3f);
}

// The cube alone spans 10 to 11 on each axis, so its own diagonal is sqrt(3). Widened to the
// origin the box has side 11 and diagonal sqrt(363), eleven times as long.
TEST_F(SceneWithObjects, FarSceneHasLargerRayEpsilon)
{
    RCShdPtr<SdScene> scene = build(false, {cube});
    EXPECT_FLOAT_EQ(scene->getEpsilon(), std::sqrt(3.0f) * 1e-5f);
    EXPECT_FLOAT_EQ(scene->getRayEpsilon(), std::sqrt(3.0f * 11.0f * 11.0f) * 1e-5f);
    EXPECT_GT(scene->getRayEpsilon(), scene->getEpsilon());
}

TEST_F(SceneWithObjects, SortAndClear)
{
    RCShdPtr<SdScene> scene = build(false, {plane, cube, plane});
    // The builder numbered the objects 0, 1, 2; these ids put them out of order, so that sorting
    // has to move them.
    scene->_objects[0]->_id = 5;
    scene->_objects[1]->_id = 1;
    scene->_objects[2]->_id = 3;
    scene->sortObjects();
    EXPECT_EQ(scene->getObject(0)->_id, 1u);
    EXPECT_EQ(scene->getObject(1)->_id, 3u);
    EXPECT_EQ(scene->getObject(2)->_id, 5u);

    const std::uint32_t nbMaterials = scene->getNbMaterials();
    EXPECT_EQ(nbMaterials, 1u);  // both nodes share "grey"
    scene->clear();
    EXPECT_EQ(scene->getNbObjects(), 0u);
    EXPECT_EQ(scene->getNbLights(), 0u);
    // clear() empties the object and light lists but leaves the materials in place.
    EXPECT_EQ(scene->getNbMaterials(), nbMaterials);
}
