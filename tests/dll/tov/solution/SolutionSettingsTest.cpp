// Settings, validity, display refresh and unit changes of the solution.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "SolutionFixtures.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/CoreServices.h"
#include "platform/host/MasterScale.h"
#include "platform/win/WindowMessages.h"

namespace {

using namespace SolutionTest;
using Xo::RadiositySolution;

// These tests drive the solution's settings and its reactions to host events, without looking into
// the solve itself. The first two use a fresh solution; the rest start from a room solved in SetUp
// and then change units, filtering, validity or scene time. Master scale, scene time and prompt
// are host state shared between tests, so a test that changes them has to put them back or clear
// them. The initializer registers the work group before main runs, and the test framework owns the
// environment object.
const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

TEST(SolutionSettings, FreshSolutionAndClampedSetters) {
    TestEffect effect;
    RadiositySolution& s = effect.solution;
    EXPECT_FALSE(s.HasScene());
    EXPECT_FALSE(s.HasComputedLighting());
    EXPECT_FALSE(s.DoesSolutionExist());
    EXPECT_EQ(s.GetProcessState(), 0);
    EXPECT_EQ(s.GetNumGeomObjects(), 0u);
    EXPECT_EQ(s.GetSolutionCounter(), 0);
    EXPECT_EQ(s.GetRenderMethod(), 1);
    EXPECT_EQ(s.GetInitialQualitySteps(), 100);
    EXPECT_TRUE(IsTimeChangeCallbackRegistered(&s));
    // With no job running there is no phase to report on, so the query throws instead of returning
    // a number.
    EXPECT_THROW(s.GetPhaseProgress(), std::exception);
    s.SetRaysPerStepBase(-5);
    s.SetGatherRays(-1);
    EXPECT_EQ(s.GetRaysPerStepBase(), 0);
    EXPECT_EQ(s.GetGatherRays(), 0);
}

TEST(SolutionSettings, TimeChangeCallbackEndsWithTheSolution) {
    const RadiositySolution* gone = nullptr;
    {
        TestEffect effect;
        // The address serves only as a key for the lookup below and is not dereferenced after the
        // effect is gone.
        gone = &effect.solution;
    }
    EXPECT_FALSE(IsTimeChangeCallbackRegistered(gone));
    // Runs the time change notification once more, as a registration left behind would be called
    // on a destroyed solution.
    ChangeSceneTime(0);
}

class SolvedSolution : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from the default scale even if an earlier test changed it, because the solve and
        // the later comparisons depend on it.
        ResetMasterScale();
        solution().SetSceneConversion(std::make_unique<RoomConversion>(room));
        solution().SetRefineStepLimit(2);
        solution().Start(&effect, 0, true, nullptr);
        solution().WaitForIdle();
        ASSERT_TRUE(solution().DoesSolutionExist());
    }
    void TearDown() override {
        ResetMasterScale();
        // Messages posted by the job are handled here, while the effect and its solution still
        // exist; the fixture's members are destroyed only after TearDown.
        Xo::Win::dispatchPendingMessages();
    }
    RadiositySolution& solution() { return effect.solution; }

    // Declared before effect so that it is destroyed after it: the solution's conversion refers to
    // this room.
    HostRoom room;
    TestEffect effect;
};

// A change of the system unit scales the solved room (its area grows with
// the square of the factor) and reconstructs it; an equal scale does
// nothing.
TEST_F(SolvedSolution, UnitChangeScalesAndReconstructs) {
    // The reference is kept across the unit change, so the second area shows that the same scene
    // was scaled in place.
    const Xo::SdScene& scene = *solution().GetScene();
    const double area = receivingArea(scene);
    const std::uint32_t redraws = solution().GetNbRedrawRequests();
    solution().UnitsChanged();
    EXPECT_EQ(solution().GetNbRedrawRequests(), redraws);

    // Doubling the scale doubles every length, hence the expected area ratio of 2 * 2 = 4.
    SetMasterScale(UNITS_METERS, 2.0 * GetMasterScale(UNITS_METERS));
    solution().UnitsChanged();
    EXPECT_FLOAT_EQ(solution().GetUnitScale(), float(GetMasterScale(UNITS_METERS)));
    const double scaledArea = receivingArea(scene);
    EXPECT_NEAR(scaledArea / area, 4.0, 1e-3);
    EXPECT_GT(solution().GetNbRedrawRequests(), redraws);
}

// The filtering option reconstructs when it changes or when forced.
TEST_F(SolvedSolution, FilteringOptionReconstructsOnChangeOrForce) {
    std::vector<int> stages;
    solution().SetStageHook([&](int state) { stages.push_back(state); });
    // Option 1 already has the value 0, so without force nothing runs. The hook was set after the
    // solve and sees only reconstructions, which report stage 8.
    solution().SetFilteringOption(0, 1, false);
    EXPECT_TRUE(stages.empty());
    solution().SetFilteringOption(0, 1, true);
    EXPECT_EQ(stages, (std::vector<int>{8}));
    solution().SetFilteringOption(2, 1, false);
    EXPECT_EQ(stages.size(), 2u);
    EXPECT_EQ(solution().GetFilteringOption(1), 2);
}

// Validity: the invalid flags by mask, pending property changes for the
// full mask, the validity interval, and time changes outside the display
// colours' validity.
TEST_F(SolvedSolution, ValidityAndTimeChanges) {
    EXPECT_TRUE(solution().IsValidAt(0, 7));
    solution().Invalidate(Xo::InvalidMaterial);
    EXPECT_FALSE(solution().IsValidAt(0, 7));
    EXPECT_TRUE(solution().IsValidAt(0, Xo::InvalidGeometry));
    // Clears the material flag set above and limits the validity to times 0 to 100.
    solution().MarkValid(Interval(0, 100));
    // A pending change fails only the full mask 7; mask 1 still passes. The interval, by contrast,
    // fails time 200 even for mask 1.
    solution().GetPropertyChanges()[room.geometry[0]] = 0x40;
    EXPECT_TRUE(solution().IsValidAt(0, 1));
    EXPECT_FALSE(solution().IsValidAt(0, 7));
    solution().GetPropertyChanges().clear();
    EXPECT_TRUE(solution().IsValidAt(50, 7));
    EXPECT_FALSE(solution().IsValidAt(200, 1));

    solution().RefreshDisplay();
    EXPECT_EQ(solution().GetDisplayUpdate(), 0);
    ChangeSceneTime(10);
    EXPECT_EQ(solution().GetDisplayUpdate(), 0);  // the colours hold at every time
    ExposureControl exposure;
    exposure.SetValidity(Interval(0, 20));
    solution().SetExposureControl(&exposure, true);
    // Time 30 is within the solution's 0 to 100 but beyond the exposure's 0 to 20, so only the
    // display colours are outdated.
    ChangeSceneTime(30);
    EXPECT_EQ(solution().GetDisplayUpdate(), 2);
    // Clears the prompt, so the text checked next must come from the change to time 200.
    GetCOREInterface()->RemoveTempPrompt();
    ChangeSceneTime(200);  // outside the solution's validity
    EXPECT_EQ(GetCOREInterface()->GetPrompt(), "The Radiosity Solution has been Invalidated");
    // The exposure control is a local that ends before the fixture's solution, so it is detached
    // first.
    solution().SetExposureControl(nullptr, false);
    ChangeSceneTime(0);
}

} // namespace
