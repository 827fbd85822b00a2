// The override material in a solved scene: a red box beside the floor
// tints the floor's light red; the same box under an override with colour
// bleed 0 reflects a grey of the same mean, so the floor beside it keeps
// the grey room's balance of red and green; an override left at its
// defaults is the red box again.
#include <gtest/gtest.h>

#include <memory>

#include "dll/tov/HostSceneConversion.h"
#include "dll/tov/TovMaterial.h"
#include "dll/tov/core/radiosity/trace/TaEngine.h"
#include "dll/tov/core/radiosity/trace/TaRegatherService.h"
#include "dll/tov/solution/SolutionFixtures.h"
#include "dll/tov/support/ModuleInstance.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/CoreServices.h"
#include "platform/host/GenLight.h"
#include "platform/host/RadiosityCore.h"
#include "platform/win/WindowMessages.h"

namespace {

using namespace SolutionTest;
const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);
int gModuleToken;

// Red over green of the irradiance gathered on the floor beside box A, in
// the room solved with box A's material as given.
double floorRedOverGreen(const std::shared_ptr<Mtl>& boxMaterial) {
    GetCOREInterface()->Log()->Clear();
    SetCoreBooleanSetting(true);
    SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, false);
    HostRoom room;
    GetCOREInterface()->SetRootNode(room.root.get());
    for (INode* node : room.geometry) node->SetWireColor(0x808080);
    room.geometry[1]->SetMtl(boxMaterial);
    auto omni = std::make_shared<GenLight>(OMNI_LGT);
    omni->SetIntensity(2.0f);
    room.light->SetObjectRef(omni);
    room.light->SetNodeTM(0, TransMatrix(Point3(0.9f, 1.2f, 1.7f)));
    TestEffect effect;
    auto conversion = std::make_unique<Xo::HostSceneConversion>();
    Xo::MeshingParameters meshing;
    meshing.meshingDisabled = 0;
    meshing.useAdaptiveMeshing = 0;
    meshing.meshingSize = 0.5f;
    conversion->SetMeshingParameters(meshing);
    effect.solution.SetSceneConversion(std::move(conversion));
    effect.solution.SetRaysPerStepBase(40);
    effect.solution.SetRefineStepLimit(3);
    effect.solution.Start(&effect, 0, true, nullptr);
    effect.solution.WaitForIdle();
    Xo::Win::dispatchPendingMessages();
    double ratio = 0.0;
    {
        Xo::LkRecLockGuard guard(effect.solution.GetLock());
        EXPECT_TRUE(effect.solution.HasScene());
        Xo::RCShdPtr<Xo::TaRegatherIlluminator> gather(new Xo::TaRegatherIlluminator(3000, 1));
        gather->setUseLerp(false);
        Xo::RCShdPtr<Xo::TaEngine> engine(new Xo::TaEngine(effect.solution.GetScene()));
        Xo::TaRegatherService service(gather, engine, effect.solution.GetScene(), effect.solution.GetIntersector());
        const Xo::GeVector3<float> up(0, 0, 1);
        // In front of box A's -y side (the box spans y 0.8 to 1.8).
        const auto e = service.computeIrradiance(Xo::GePoint3<float>(2.7f, 0.6f, 0.0f), up, up);
        EXPECT_GT(e.g, 0.0f);
        ratio = double(e.r) / double(e.g);
    }
    GetCOREInterface()->SetRootNode(nullptr);
    return ratio;
}

TEST(OverrideInTheRoom, ColorBleedZeroTakesTheRedOffTheFloorBesideTheBox) {
    SetModuleInstance(&gModuleToken);
    auto red = std::make_shared<StdMtl>("red");
    red->SetDiffuse(Color(0.8f, 0.1f, 0.1f));
    const double tinted = floorRedOverGreen(red);
    auto override = std::make_shared<TovMaterial_Imp>(false);
    override->SetSubMtl(0, red.get());
    override->SetColorBleed(0.0f, 0);
    Interval valid = FOREVER;
    override->Update(0, valid);
    const double bled = floorRedOverGreen(override);
    // With the defaults the override changes nothing the solution sees.
    auto neutral = std::make_shared<TovMaterial_Imp>(false);
    neutral->SetSubMtl(0, red.get());
    neutral->Update(0, valid);
    const double same = floorRedOverGreen(neutral);
    SetModuleInstance(nullptr);
    EXPECT_GT(tinted, 1.1);            // the red box tints the floor
    EXPECT_NEAR(bled, 1.0, 0.02);      // a grey box leaves the grey room's balance
    EXPECT_NEAR(same, tinted, 0.02 * tinted);
}

} // namespace
