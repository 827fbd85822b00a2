// A small scene built from host nodes through the scene builder: a plane, a
// cube on it and a luminous quad above, subdivided four levels deep.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../QuadtreeValidator.h"
#include "SceneFixtures.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"

using namespace Xo;
using namespace SceneFixtures;

namespace {

class SmallScene : public ::testing::Test {
protected:
    void SetUp() override {
        root = INode::CreateRootNode();
        auto grey = makeMaterial("grey", Color(0.5f, 0.5f, 0.5f));
        plane = addNode(*root, "plane", makePlaneMesh(2, 4.0f), grey);
        cube = addNode(*root, "cube", makeCubeMesh(Point3(1, 1, 0), 1.0f), grey);
        // 1 x 1 at height 3, facing down.
        lamp = addNode(*root, "lamp",
                       makeQuadMesh({{1, 1, 3}, {1, 2, 3}, {2, 2, 3}, {2, 1, 3}}, {{0, 1, 2, 3}}, 1),
                       makeLuminousMaterial("lamp", Color(1.0f, 0.8f, 0.6f)));
    }

    void addObjects(SdSceneBuilder& builder) {
        for (INode* node : {plane, cube, lamp}) {
            auto object = buildPairedObject(builder, node);
            ASSERT_TRUE(object) << node->GetName();
            builder.assignObjectId(object);
        }
    }

    std::unique_ptr<INode> root;
    INode* plane = nullptr;
    INode* cube = nullptr;
    INode* lamp = nullptr;
};

void splitAllLeaves(SdObject& object)
{
    std::vector<SdShootingNode*> leaves;
    for (std::uint32_t f = 0; f < object._nbFaces; ++f)
        SdShootingNode::visitLeaves(object._faces[f]._root, [&](SdShootingNode* leaf) {
            leaves.push_back(leaf);
            return 1;
        });
    SdShootingSplitter splitter(object);
    for (SdShootingNode* leaf : leaves)
        if (leaf->isLeaf()) SdShootingLeafNode::split(splitter, SdShootingLeafNode::from(leaf));
}

} // namespace

TEST_F(SmallScene, BuiltSplitAndFaceLightsNumbered)
{
    SdSceneBuilder builder(true);
    addObjects(builder);
    std::unique_ptr<DiDdf> ddf = std::make_unique<DiLambertianDdf>();
    auto hostLight = std::make_unique<SdLight>(LiString("sun"), GePoint3<float>(0, 0, 10), GeQuaternion3<float>(),
                                               ddf, CoSpectrumT<float>(1.0f), 0, 0.0f, 1, 1, 1, 0, 32);
    builder.addLight(hostLight);
    RCShdPtr<SdScene> scene = builder.finish(0, 1, 0.5f);

    ASSERT_EQ(scene->getNbObjects(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(scene->getObject(i)->_id, i);
    EXPECT_EQ(scene->getNbShootingMeshObjects(), 3);
    EXPECT_NEAR(scene->getTotalArea(), 16.0f + 6.0f + 1.0f, 1e-4f);
    EXPECT_EQ(scene->getBounds().getMin(), GePoint3<float>(0, 0, 0));
    EXPECT_EQ(scene->getBounds().getMax(), GePoint3<float>(4, 4, 3));

    // Only the lamp's face emits; it gets the light after the host light.
    SdObject& lampObject = *scene->getObject(2);
    for (std::uint32_t i = 0; i < 2; ++i)
        for (std::uint32_t f = 0; f < scene->getObject(i)->_nbFaces; ++f)
            EXPECT_FALSE(scene->getObject(i)->_faces[f].isEmitting());
    ASSERT_TRUE(lampObject._faces[0].isEmitting());
    ASSERT_EQ(scene->getNbLights(), 2u);
    EXPECT_EQ(scene->getLight(0)->_id, 0u);
    const SdLight& faceLight = *scene->getLight(1);
    EXPECT_EQ(faceLight._id, 1u);
    EXPECT_EQ(faceLight._face, &lampObject._faces[0]);
    EXPECT_EQ(faceLight._nbSamples, 4u);  // area 1 in units of 0.5^2
    EXPECT_EQ(faceLight._inPreshoot, 1u);
    EXPECT_EQ(faceLight._lightGroup, 0u);
    EXPECT_TRUE(faceLight.isSource());
    EXPECT_EQ(faceLight._name, "");
    // Intensity = emitted radiance x area (area 1 here).
    const CoSpectrumT<float> emitted = lampObject.getFaceEmission(&lampObject._faces[0]);
    EXPECT_GT(emitted.r, 0.0f);
    EXPECT_FLOAT_EQ(faceLight._intensity.r, emitted.r);
    EXPECT_FLOAT_EQ(faceLight._intensity.g, emitted.g);
    EXPECT_FLOAT_EQ(faceLight._intensity.b, emitted.b);
    // At the face centre, its axis turned onto the face normal (down).
    EXPECT_NEAR(faceLight._position.x, 1.5f, 1e-6f);
    EXPECT_NEAR(faceLight._position.y, 1.5f, 1e-6f);
    EXPECT_NEAR(faceLight._position.z, 3.0f, 1e-6f);
    const GeVector3<float> axis = faceLight._orientation.rotate(GeVector3<float>(0, 0, 1));
    EXPECT_NEAR(axis.z, -1.0f, 1e-6f);
    EXPECT_TRUE(scene->hasSecondDirectSet());  // a preshot face light of group 0

    // Four uniform levels: 4^4 leaves per face; shared midpoints give a
    // (2^4 n + 1)^2 vertex grid over an n x n patch of linked faces.
    struct Expect {
        std::uint32_t leaves, interiors, vertexIds;
    } expected[] = {
        {4 * 256, 4 * 85, 33 * 33},      // plane: one linked 2 x 2 grid
        {6 * 256, 6 * 85, 6 * 17 * 17},  // cube: hard edges keep faces apart
        {256, 85, 17 * 17},              // lamp
    };
    for (std::uint32_t i = 0; i < 3; ++i) {
        SdObject& object = *scene->getObject(i);
        for (int level = 0; level < 4; ++level) splitAllLeaves(object);
        EXPECT_EQ(object._nbLeaves, expected[i].leaves) << object._name;
        EXPECT_EQ(object._nbInteriors, expected[i].interiors) << object._name;
        EXPECT_EQ(object._nbVertexIds, expected[i].vertexIds) << object._name;
        EXPECT_TRUE(Xo::test::quadtreesValid(object)) << object._name;

        // The leaves tile every face: leaf squares of side 1/16 each.
        for (std::uint32_t f = 0; f < object._nbFaces; ++f) {
            float covered = 0.0f;
            SdShootingNode::visitLeafSquares(
                object._faces[f]._root,
                [&](SdShootingNode*, float, float, float size) {
                    EXPECT_FLOAT_EQ(std::fabs(size), 1.0f / 16.0f);
                    covered += size * size;
                    return 1;
                },
                0.0f, 0.0f, 1.0f);
            EXPECT_FLOAT_EQ(covered, 1.0f);
        }
    }
}

TEST_F(SmallScene, FinishAfterLoadAddsNoFaceLights)
{
    SdSceneBuilder builder(true);
    addObjects(builder);
    RCShdPtr<SdScene> scene = builder.finishAfterLoad(9, 0);
    EXPECT_EQ(scene->getNbLights(), 0u);
    EXPECT_EQ(scene->getTime(), 9);
    EXPECT_FALSE(scene->usesShootingMeshes());
    EXPECT_FALSE(scene->hasSecondDirectSet());
    EXPECT_NEAR(scene->getTotalArea(), 23.0f, 1e-4f);
    EXPECT_FALSE(builder.usesShootingMesh());
}
