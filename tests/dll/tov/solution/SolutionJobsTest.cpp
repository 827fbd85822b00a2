// Solve jobs through the solution controller: notifications, stages, stops
// in every stage and what a later start resumes, resets, per-object
// refinement and failing jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "SolutionFixtures.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/CoreServices.h"
#include "platform/host/Notifications.h"
#include "platform/win/WindowMessages.h"

namespace {

using namespace SolutionTest;
using Xo::RadiositySolution;

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

const std::vector<int> kCodes = {88, 89, 90, 91};

class SolutionJobs : public ::testing::Test {
protected:
    void SetUp() override {
        GetCOREInterface()->Log()->Clear();
        SetCoreBooleanSetting(true);
        auto conversion = std::make_unique<RoomConversion>(room);
        this->conversion = conversion.get();
        solution().SetSceneConversion(std::move(conversion));
        solution().SetRaysPerStepBase(40);
        solution().SetRefineStepLimit(3);
    }
    void TearDown() override { Xo::Win::dispatchPendingMessages(); }

    RadiositySolution& solution() { return effect.solution; }
    void startAndWait() {
        solution().Start(&effect, 0, true, nullptr);
        solution().WaitForIdle();
    }
    double expectedIrradiance() const {
        return double(kFlux) / (receivingArea(*effect.solution.GetScene()) * (1.0 - kRho));
    }

    HostRoom room;
    TestEffect effect;
    RoomConversion* conversion = nullptr;
};

// A plain solve: 88 on the calling thread, 91 from the solver thread, the
// stages in order, the host setting restored, and the energy balance of the
// closed room. A thread polls what the user interface reads meanwhile.
TEST_F(SolutionJobs, SolvesTheRoomWithNotificationsInOrder) {
    NotificationRecorder recorder(kCodes);
    std::vector<int> stages;
    solution().SetStageHook([&](int state) { stages.push_back(state); });
    std::atomic<bool> polling{true};
    std::thread poller([&] {
        while (polling.load()) {
            (void)solution().GetProcessState();
            (void)solution().GetNbSolveStepsDone();
            (void)solution().GetNbRefineStepsDone();
            (void)solution().GetConvergence();
            (void)solution().IsRunning();
            (void)solution().GetNbElements();
            std::this_thread::yield();
        }
    });
    startAndWait();
    polling = false;
    poller.join();

    const auto entries = recorder.entries();
    ASSERT_EQ(recorder.codes(), (std::vector<int>{88, 91}));
    EXPECT_EQ(entries[0].thread, std::this_thread::get_id());
    EXPECT_NE(entries[1].thread, std::this_thread::get_id());
    EXPECT_EQ(entries[1].callParam, &solution());
    EXPECT_EQ(stages, (std::vector<int>{3, 4, 5, 8}));
    EXPECT_FALSE(solution().IsRunning());
    EXPECT_EQ(solution().GetProcessState(), 0);
    EXPECT_TRUE(GetCoreBooleanSetting());
    EXPECT_TRUE(solution().DoesSolutionExist());
    EXPECT_GT(solution().GetNbSolveStepsDone(), 0u);
    EXPECT_EQ(solution().GetNbRefineStepsDone(), 3u);
    EXPECT_GT(solution().GetNbElements(), 0);
    EXPECT_GE(solution().GetNbRedrawRequests(), 1u);
    const double mean = meanIrradiance(*solution().GetScene());
    EXPECT_NEAR(mean / expectedIrradiance(), 1.0, 0.03);
}

// Start refusals and the notification table of the simpler paths, each on
// a fresh solution.
TEST_F(SolutionJobs, NotificationsOfRefusedFailedAndShortStarts) {
    struct Case {
        const char* name;
        std::function<void(RadiositySolution&, RoomConversion&)> arrange;
        std::vector<int> codes;
        std::vector<int> stages;
    };
    const std::vector<Case> cases = {
        {"failed preparation", [](RadiositySolution&, RoomConversion& c) { c.failPreparation = true; }, {88, 89}, {}},
        {"direct light only", [](RadiositySolution& s, RoomConversion&) { s.SetQualityThreshold(1.0f); }, {88, 91},
         {3, 8}},
        {"render-only without a render", [](RadiositySolution& s, RoomConversion&) { s.SetProcessInRenderOnly(true); },
         {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRoom localRoom;
        TestEffect localEffect;
        RadiositySolution& s = localEffect.solution;
        auto conversion = std::make_unique<RoomConversion>(localRoom);
        RoomConversion& raw = *conversion;
        s.SetSceneConversion(std::move(conversion));
        std::vector<int> stages;
        s.SetStageHook([&](int state) { stages.push_back(state); });
        c.arrange(s, raw);
        NotificationRecorder recorder(kCodes);
        s.Start(&localEffect, 0, false, nullptr);
        s.WaitForIdle();
        EXPECT_EQ(recorder.codes(), c.codes);
        EXPECT_EQ(stages, c.stages);
        EXPECT_FALSE(s.IsRunning());
        EXPECT_TRUE(GetCoreBooleanSetting());
        if (c.stages == std::vector<int>{3, 8}) {
            EXPECT_EQ(s.GetNbSolveStepsDone(), 0u);
            EXPECT_TRUE(s.DoesSolutionExist());
        }
    }
}

} // namespace
