#include <gtest/gtest.h>

#include <cmath>

#include "platform/host/GenCamera.h"
#include "platform/host/app/SceneImport.h"
#include "platform/host/View.h"

namespace {

// A 90-degree camera at (0, -5, 0) aimed at the origin, up +z: world +x is
// screen right, +z screen up, and one unit at the target's distance spans
// a fifth of half the screen width.
ImportedScene cameraScene(const char* cameraExtra = "")
{
    const std::string text = std::string(R"({"nodes": [{"name": "cam",
        "transform": {"position": [0, -5, 0], "target": [0, 0, 0], "scale": 3},
        "camera": {"fov": 90)") + cameraExtra + "}}]}";
    return ImportSceneText(text, "camera.json", MemorySceneFiles());
}

} // namespace

TEST(CameraView, WorldPointsProjectToTheirPixels)
{
    const ImportedScene scene = cameraScene();
    ASSERT_NE(scene.camera, nullptr);
    const std::optional<View> view = View::FromCameraNode(scene.camera, 0, 200, 100);
    ASSERT_TRUE(view);
    struct Case {
        Point3 world;
        float x, y, distance;
    };
    const Case cases[] = {
        {Point3(0, 0, 0), 100, 50, 5},   // the target: the centre
        {Point3(5, 0, 0), 200, 50, 5},   // half the field to the right: the right edge
        {Point3(0, 0, 1), 100, 30, 5},   // up
        {Point3(-1, 5, -1), 90, 60, 10}, // further away, left and down
    };
    for (const Case& c : cases) {
        const Point3 s = view->ViewToScreen(c.world * view->affineTM);
        EXPECT_NEAR(s.x, c.x, 1e-3f) << c.world.x << "," << c.world.y << "," << c.world.z;
        EXPECT_NEAR(s.y, c.y, 1e-3f) << c.world.x << "," << c.world.y << "," << c.world.z;
        EXPECT_NEAR(s.z, c.distance, 1e-4f);
    }
}

TEST(CameraView, ClippingComesFromTheCameraAndNodesWithoutOneGiveNoView)
{
    const ImportedScene clipped = cameraScene(R"(, "near": 2, "far": 50)");
    const std::optional<View> view = View::FromCameraNode(clipped.camera, 0, 64, 64);
    ASSERT_TRUE(view);
    EXPECT_FLOAT_EQ(view->nearClip, 2.0f);
    EXPECT_FLOAT_EQ(view->farClip, 50.0f);
    const std::optional<View> unclipped = View::FromCameraNode(cameraScene().camera, 0, 64, 64);
    EXPECT_FLOAT_EQ(unclipped->nearClip, View::kDefaultNearClip);
    EXPECT_FALSE(std::isfinite(unclipped->farClip));

    INode plain("plain");
    EXPECT_FALSE(View::FromCameraNode(&plain, 0, 64, 64));
    EXPECT_FALSE(View::FromCameraNode(nullptr, 0, 64, 64));
    EXPECT_FALSE(View::FromCameraNode(clipped.camera, 0, 0, 64));
}
