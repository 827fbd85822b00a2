// The effect among the host's services: the load-time initialisation order,
// the scene's current radiosity, the exposure-control manager, the viewport
// display switch, file-open and node-added notifications, and refining
// selected objects.
#include <memory>
#include <vector>

#include "EffectFixtures.h"
#include "dll/tov/RadiositySolutionStore.h"
#include "platform/host/CoreServices.h"
#include "dll/tov/SceneEnumerators.h"
#include "platform/host/INode.h"
#include "platform/host/Object.h"
#include "platform/host/Notifications.h"
#include "platform/host/RadiosityCore.h"

namespace {

using namespace EffectTest;
using namespace Xo;

TEST(ModuleInitialisation, StepsRunInOrderWithTheirHooks) {
    // The hooks of a later part run within their step, after the step's own
    // work: the class descriptor exists for step 10, the blocks for step 13.
    // Hooks stay for the process and run at every later initialisation and
    // termination: what they touch must outlive this test.
    static std::vector<int> seen;
    static bool hadClass = false, hadBlocks = false;
    AddModuleInitHook(10, [&] {
        seen.push_back(10);
        hadClass = GetRadiosityClassDesc() != nullptr;
    });
    AddModuleInitHook(13, [&] {
        seen.push_back(13);
        hadBlocks = GetRadiosityClassDesc()->NumParamBlockDescs() == 5;
    });
    AddModuleInitHook(1, [&] { seen.push_back(1); }, [&] { seen.push_back(-1); });
    TerminateModule();
    InitialiseModule();
    InitialiseModule();  // once only
    EXPECT_EQ(seen, (std::vector<int>{1, 10, 13}));
    EXPECT_TRUE(hadClass);
    EXPECT_TRUE(hadBlocks);
    std::vector<int> steps = GetModuleInitSteps();
    EXPECT_EQ(steps.size(), 14u);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    TerminateModule();
    EXPECT_EQ(seen.back(), -1);
    InitialiseModule();
}

// Message 568 from a held node: its radiosity properties changed. A switch
// changed and changed back is as the solution was built.
TEST_F(EffectFixture, PropertyChangesOfAHeldNodeToggle) {
    INode root("root");
    INode* box = root.CreateChild("box");
    box->SetObjectRef(std::make_shared<TriObject>());
    ASSERT_EQ(effect->AddNodeRefTo(box), 1);
    const auto& changes = solution().GetPropertyChanges();
    box->NotifyDependents(FOREVER, PropertyChange::MeshingEnabled, 568);
    ASSERT_TRUE(changes.count(box));
    EXPECT_EQ(changes.at(box), PropertyChange::MeshingEnabled);
    box->NotifyDependents(FOREVER, PropertyChange::MeshingEnabled, 568);
    EXPECT_FALSE(changes.count(box));
    effect->RemoveNodeRefTo(box);
}

TEST_F(EffectFixture, TheSceneRadiosityDecidesWhoListens) {
    RadiosityCore core;
    GetCOREInterface()->RegisterInterface(&core);
    core.SetRadiosity(effect.get());
    EXPECT_TRUE(effect->IsCurrentRadiosity());
    auto other = makeEffect();
    core.SetRadiosity(other.get());  // the first effect is dropped: reset, deaf
    EXPECT_FALSE(effect->IsCurrentRadiosity());
    INode node("n");
    int before = effect->GetNbLightPaintRefreshes();
    BroadcastNotification(88, &effect->GetSolution());
    Xo::Win::dispatchPendingMessages();
    EXPECT_EQ(effect->GetNbLightPaintRefreshes(), std::uint32_t(before));
    core.SetRadiosity(nullptr);
    GetCOREInterface()->UnregisterInterface(RADIOSITY_CORE_INTERFACE);
}

TEST_F(EffectFixture, ExposureControlFollowsTheManager) {
    ExposureControlManager manager;
    ExposureControl a, b;
    manager.SetExposureControl(&a);
    GetCOREInterface()->RegisterInterface(&manager);
    auto e = makeEffect();
    EXPECT_EQ(e->GetReference(1), &a);  // taken at registration
    manager.SetExposureControl(&b);
    EXPECT_EQ(e->GetReference(1), &b);
    manager.SetExposureControl(nullptr);
    EXPECT_EQ(e->GetReference(1), nullptr);
    manager.SetExposureControl(&a);
    e.reset();
    EXPECT_EQ(manager.NumChangeCallbacks(), 0);
    EXPECT_EQ(a.NumDependents(), 0);
    GetCOREInterface()->UnregisterInterface(EXPOSURE_CONTROL_MANAGER_INTERFACE);
}

TEST_F(EffectFixture, ViewportDisplayFollowsTheSwitchAndTheEnabledState) {
    std::vector<std::pair<bool, bool>> calls;
    effect->SetDisplayHook([&](bool show, bool active) { calls.emplace_back(show, active); });
    IParamBlock2& rad = block(EffectBlock::RadiosityParams);
    rad.SetValue(RadParam::DisplayInViewport, 0, 1);
    effect->SetEnabled(false);
    effect->SetEnabled(false);  // no change, no call
    effect->SetEnabled(true);
    rad.SetValue(RadParam::ProcessInRenderOnly, 0, 1);
    rad.SetValue(RadParam::DisplayInViewport, 0, 1);
    // No solution exists: never active.
    EXPECT_EQ(calls, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}, {true, false},
                                                         {false, false}}));
}

// A store whose rebuild fails, as a file whose solution cannot be rebuilt.
class FailingRebuild : public RadiositySolutionStore {
public:
    bool RebuildAfterLoad(RadiositySolution&, RadiosityEffectLink*) override { return false; }
    void ReleasePendingPostLoad(RadiositySolution&) override { ++released; }
    int released = 0;
};

TEST_F(EffectFixture, FileOpenRestoresOrDropsTheSolution) {
    RadiosityCore core;
    GetCOREInterface()->RegisterInterface(&core);
    auto loading = makeEffect(true);
    core.SetRadiosity(loading.get());
    auto store = std::make_unique<FailingRebuild>();
    FailingRebuild* s = store.get();
    SetSolutionStore(std::move(store));
    GetCOREInterface()->Log()->Clear();
    EXPECT_TRUE(loading->IsLoading());
    BroadcastNotification(10);
    EXPECT_FALSE(loading->IsLoading());
    EXPECT_GE(s->released, 1);
    const auto log = GetCOREInterface()->Log()->GetEntries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].title, "Radiosity");
    EXPECT_EQ(log[0].text, "The radiosity solution was lost when this file was loaded.");
    EXPECT_EQ(log[0].type, LOG_TYPE_WARNING);
    EXPECT_TRUE(log[0].dialog);
    SetSolutionStore(nullptr);
    core.SetRadiosity(nullptr);
    GetCOREInterface()->UnregisterInterface(RADIOSITY_CORE_INTERFACE);
}

TEST_F(EffectFixture, NodesAddedAndRefinedThroughTheEffect) {
    INode* root = GetCOREInterface()->GetRootNode();
    INode* node = root->CreateChild("box");
    // 67 while the hold is suspended: the hold is suspended again after.
    theHold.Suspend();
    theHold.Suspend();
    BroadcastNotification(67, static_cast<ReferenceTarget*>(node));
    EXPECT_TRUE(theHold.IsSuspended());
    theHold.Resume();
    EXPECT_TRUE(theHold.IsSuspended());
    theHold.Resume();
    EXPECT_FALSE(theHold.IsSuspended());

    // Refining: nothing without steps or nodes; with addStored the node's
    // stored count saturates at 16 bits.
    node->GetRadiosityProperties()->SetRefineIterations(65535 - 35);
    effect->GatherObjects({node}, 0, true);
    effect->GatherObjects({}, 5, true);
    EXPECT_EQ(node->GetRadiosityProperties()->GetRefineIterations(), 65535 - 35);
    effect->GatherObjects({node}, 100, true);
    solution().WaitForIdle();
    EXPECT_EQ(node->GetRadiosityProperties()->GetRefineIterations(), 65535);
    effect->GatherObjects({node}, 1, false);
    solution().WaitForIdle();
    EXPECT_EQ(node->GetRadiosityProperties()->GetRefineIterations(), 65535);
}

} // namespace
