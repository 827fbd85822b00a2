// The view render meshes are made for: the host's active viewport, whose
// projection matrix puts view-space points on the same pixels as the
// window's own view does; the scene walk hands it to every object.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "../solution/SolutionFixtures.h"
#include "dll/tov/HostSceneConversion.h"
#include "dll/tov/TOVView.h"
#include "platform/host/ActiveViewport.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/Matrix3.h"
#include "platform/win/WindowMessages.h"

namespace {

using namespace SolutionTest;

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

// The projection path agrees with the window's view, for near and far
// points, off-centre ones and both kinds of clipping range; size and
// transform are the viewport's.
TEST(RenderMeshView, ProjectsLikeTheViewportsOwnView) {
    struct Case {
        int width, height;
        float fov, nearClip, farClip;
    } const cases[] = {
        {640, 480, 0.785398163f, View::kDefaultNearClip, std::numeric_limits<float>::infinity()},
        {320, 200, 1.2f, 0.5f, 100.0f},
        {100, 300, 0.3f, 0.01f, 5.0f},
    };
    const Point3 points[] = {Point3(0, 0, -1), Point3(0.3f, -0.2f, -2.0f), Point3(-4.0f, 2.5f, -40.0f),
                             Point3(1e-3f, 1e-3f, -0.6f)};
    for (const Case& c : cases) {
        GraphicsWindow window(c.width, c.height);
        View view;
        view.fov = c.fov;
        view.nearClip = c.nearClip;
        view.farClip = c.farClip;
        view.affineTM = RotateXMatrix(0.4f) * TransMatrix(Point3(1, 2, 3));
        window.setView(view);
        ViewExp viewport(window);
        const Xo::TOVView tov(viewport);
        EXPECT_EQ(tov.screenW, float(c.width));
        EXPECT_EQ(tov.screenH, float(c.height));
        EXPECT_TRUE(tov.affineTM.Equals(window.getView().affineTM));
        EXPECT_EQ(tov.projType, PROJ_PERSPECTIVE);
        for (const Point3& p : points) {
            const Point3 expected = window.getView().ViewToScreen(p);
            const Point3 got = tov.ViewToScreen(p);
            EXPECT_NEAR(got.x, expected.x, 1e-3f * std::max(1.0f, std::fabs(expected.x))) << c.width;
            EXPECT_NEAR(got.y, expected.y, 1e-3f * std::max(1.0f, std::fabs(expected.y))) << c.width;
            EXPECT_NEAR(got.z, -p.z, 1e-5f * -p.z);
        }
        // The depth row keeps the clipping range: near maps to -1, a finite far to +1.
        float clip[4];
        tov.GetProjection().Transform(Point3(0, 0, -c.nearClip), clip);
        EXPECT_NEAR(clip[2] / clip[3], -1.0f, 1e-3f);
        if (std::isfinite(c.farClip)) {
            tov.GetProjection().Transform(Point3(0, 0, -c.farClip), clip);
            EXPECT_NEAR(clip[2] / clip[3], 1.0f, 1e-3f);
        }
    }
}

// Without a viewport of the host program's, a default one stands in; the
// one set active is the one the view takes, until it is withdrawn.
TEST(RenderMeshView, TakesTheActiveViewport) {
    SetActiveViewport(nullptr);
    ViewExp* standIn = GetActiveViewport();
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(Xo::TOVView().screenW, float(standIn->getGW()->getWinSizeX()));
    GraphicsWindow window(200, 100);
    ViewExp viewport(window);
    SetActiveViewport(&viewport);
    EXPECT_EQ(GetActiveViewport(), &viewport);
    EXPECT_EQ(Xo::TOVView().screenW, 200.0f);
    SetActiveViewport(nullptr);
    EXPECT_EQ(GetActiveViewport(), standIn);
}

// A geometry object that notes the view its render mesh is asked for.
class ViewRecordingObject : public TriObject {
public:
    explicit ViewRecordingObject(const Mesh& mesh) : TriObject(mesh) {}
    Mesh* GetRenderMesh(TimeValue t, INode* node, View* view, bool& needDelete) override {
        ++calls;
        seenWidth = view ? view->screenW : -1.0f;
        seenHeight = view ? view->screenH : -1.0f;
        return TriObject::GetRenderMesh(t, node, view, needDelete);
    }
    int calls = 0;
    float seenWidth = 0.0f, seenHeight = 0.0f;
};

TEST(RenderMeshView, SceneWalkAsksRenderMeshesForTheActiveViewport) {
    HostRoom room;
    GetCOREInterface()->SetRootNode(room.root.get());
    auto recording = std::make_shared<ViewRecordingObject>(boxMesh(Point3(), Point3(1, 1, 1), false, 1));
    room.geometry[1]->SetObjectRef(recording);
    GraphicsWindow window(333, 222);
    ViewExp viewport(window);
    SetActiveViewport(&viewport);
    {
        TestEffect effect;
        effect.solution.SetSceneConversion(std::make_unique<Xo::HostSceneConversion>());
        ASSERT_TRUE(effect.solution.UpdateScene(&effect, 0, nullptr));
        EXPECT_EQ(recording->calls, 1);
        EXPECT_EQ(recording->seenWidth, 333.0f);
        EXPECT_EQ(recording->seenHeight, 222.0f);
        Xo::Win::dispatchPendingMessages();
    }
    SetActiveViewport(nullptr);
    GetCOREInterface()->SetRootNode(nullptr);
}

} // namespace
