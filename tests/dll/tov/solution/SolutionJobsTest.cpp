// Solve jobs through the solution controller: notifications, stages, stops
// in every stage and what a later start resumes, resets, per-object
// refinement and failing jobs.
#include <gtest/gtest.h>

#include <algorithm>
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

// Settings under which every stage of the solve job runs.
void useEveryStage(RadiositySolution& s, HostRoom& room) {
    s.SetRaysPerStepBase(40);
    s.SetRefineStepLimit(3);
    s.SetGatherSteps(1);
    s.SetProcessObjectRefineSteps(true);
    room.geometry[1]->GetRadiosityProperties()->SetRefineIterations(2);
}

// A stop in any stage ends the job there (no later stage, 89 and no 91);
// the next start resumes and ends at the energy of an unbroken solve. The
// hook holds the stage until the stop is under way: a stop that reached the
// engine before the job's next engine call would otherwise be lost.
TEST_F(SolutionJobs, StopInEveryStageThenContinueEndsAtTheUnbrokenEnergy) {
    double unbroken = 0.0;
    {
        HostRoom referenceRoom;
        TestEffect reference;
        reference.solution.SetSceneConversion(std::make_unique<RoomConversion>(referenceRoom));
        useEveryStage(reference.solution, referenceRoom);
        std::vector<int> stages;
        reference.solution.SetStageHook([&](int state) { stages.push_back(state); });
        reference.solution.Start(&reference, 0, true, nullptr);
        reference.solution.WaitForIdle();
        ASSERT_EQ(stages, (std::vector<int>{3, 4, 5, 6, 7, 8}));
        unbroken = meanIrradiance(*reference.solution.GetScene());
    }
    for (int target : {3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(target);
        HostRoom localRoom;
        TestEffect local;
        RadiositySolution& s = local.solution;
        s.SetSceneConversion(std::make_unique<RoomConversion>(localRoom));
        useEveryStage(s, localRoom);
        std::atomic<bool> reached{false};
        std::vector<int> stages;
        s.SetStageHook([&](int state) {
            stages.push_back(state);
            if (state != target) return;
            reached = true;
            spinUntil([&] { return s.IsStopping(); });
        });
        NotificationRecorder recorder(kCodes);
        s.Start(&local, 0, true, nullptr);
        spinUntil([&] { return reached.load(); });
        s.Stop();
        EXPECT_FALSE(s.IsRunning());
        EXPECT_EQ(s.GetProcessState(), 0);
        EXPECT_TRUE(GetCoreBooleanSetting());
        EXPECT_EQ(recorder.codes(), (std::vector<int>{88, 89}));
        // Nothing after the stopped stage but the reconstruction of what it did.
        ASSERT_FALSE(stages.empty());
        const auto at = std::find(stages.begin(), stages.end(), target);
        ASSERT_NE(at, stages.end());
        for (auto it = at + 1; it != stages.end(); ++it) EXPECT_EQ(*it, 8);

        s.SetStageHook(nullptr);
        s.Start(&local, 0, true, nullptr);
        s.WaitForIdle();
        EXPECT_EQ(recorder.codes(), (std::vector<int>{88, 89, 88, 91}));
        EXPECT_TRUE(s.DoesSolutionExist());
        EXPECT_EQ(s.GetNbRefineStepsDone(), 3u);
        EXPECT_EQ(s.GetNbGatherStepsDone(), 1u);
        const double mean = meanIrradiance(*s.GetScene());
        EXPECT_NEAR(mean / unbroken, 1.0, 0.02);
        EXPECT_NEAR(mean * receivingArea(*s.GetScene()) * (1.0 - kRho) / kFlux, 1.0, 0.03);
    }
}

// A stop right after the start, before or while the job makes its first
// engine call, is never lost: the job ends as stopped (89, never 91).
TEST_F(SolutionJobs, StopRightAfterStartIsNotLost) {
    for (int i = 0; i < 3; ++i) {
        HostRoom localRoom;
        TestEffect local;
        local.solution.SetSceneConversion(std::make_unique<RoomConversion>(localRoom));
        NotificationRecorder recorder(kCodes);
        local.solution.Start(&local, 0, true, nullptr);
        local.solution.Stop();
        local.solution.WaitForIdle();
        EXPECT_EQ(recorder.codes(), (std::vector<int>{88, 89}));
        EXPECT_FALSE(local.solution.IsRunning());
    }
}

// A start while a job runs does nothing; a stop without a job only records
// the request.
TEST_F(SolutionJobs, StartWhileRunningAndStopWithoutJob) {
    NotificationRecorder recorder(kCodes);
    solution().StopSolve();
    EXPECT_TRUE(solution().IsStopRequested());
    EXPECT_TRUE(recorder.codes().empty());

    std::atomic<bool> held{false}, release{false};
    solution().SetStageHook([&](int state) {
        if (state != 4) return;
        held = true;
        spinUntil([&] { return release.load(); });
    });
    solution().Start(&effect, 0, true, nullptr);
    spinUntil([&] { return held.load(); });
    EXPECT_TRUE(solution().IsRunning());
    solution().Start(&effect, 0, true, nullptr);
    EXPECT_EQ(conversion->prepareCalls, 1);
    // Records are not handed out while the job holds them.
    EXPECT_EQ(solution().FindObjectRecord(room.geometry[0]), nullptr);
    release = true;
    solution().WaitForIdle();
    EXPECT_EQ(recorder.codes(), (std::vector<int>{88, 91}));
    EXPECT_NE(solution().FindObjectRecord(room.geometry[0]), nullptr);
}

// Resets: lighting only, geometry with the records kept, everything.
TEST_F(SolutionJobs, ResetVariants) {
    struct Case {
        bool discardGeometry, keepRecords;
        bool keepsScene, keepsEngine, keepsRecords;
    };
    for (const Case c : {Case{false, false, true, true, true}, Case{true, true, true, false, true},
                         Case{true, false, false, false, false}}) {
        SCOPED_TRACE(::testing::Message() << c.discardGeometry << c.keepRecords);
        HostRoom localRoom;
        TestEffect local;
        RadiositySolution& s = local.solution;
        auto conversion = std::make_unique<RoomConversion>(localRoom);
        RoomConversion& raw = *conversion;
        s.SetSceneConversion(std::move(conversion));
        s.SetRefineStepLimit(2);
        s.Start(&local, 0, true, nullptr);
        s.WaitForIdle();
        ASSERT_TRUE(s.HasComputedLighting());
        EXPECT_EQ(local.nodeRefs, 3);
        localRoom.geometry[0]->GetRadiosityProperties()->SetRefineIterationsDone(5);
        SetSaveRequiredFlag(false);
        NotificationRecorder recorder(kCodes);
        s.Reset(&local, c.discardGeometry, c.keepRecords);
        EXPECT_EQ(recorder.codes(), (std::vector<int>{90}));
        EXPECT_TRUE(IsSaveRequiredFlagSet());
        EXPECT_FALSE(s.HasComputedLighting());
        EXPECT_EQ(s.GetNbSolveStepsDone() + s.GetNbRefineStepsDone(), 0u);
        EXPECT_EQ(s.GetConvergence(), 1.0f);
        EXPECT_EQ(localRoom.geometry[0]->GetRadiosityProperties()->GetRefineIterationsDone(), 0);
        EXPECT_EQ(!s.GetScene().isNull(), c.keepsScene);
        EXPECT_EQ(!s.GetEngine().isNull(), c.keepsEngine);
        EXPECT_EQ(!s.GetIntersector().isNull(), c.keepsEngine);
        EXPECT_EQ(s.GetObjectRecords().size(), c.keepsRecords ? 3u : 0u);
        EXPECT_EQ(s.GetLightRecords().size(), c.keepsRecords ? 1u : 0u);
        EXPECT_EQ(local.nodeRefs, c.keepsRecords ? 3 : 0);
        // A start after any reset solves again.
        s.Start(&local, 0, true, nullptr);
        s.WaitForIdle();
        EXPECT_TRUE(s.DoesSolutionExist());
        EXPECT_EQ(raw.builds, c.keepsEngine ? 1 : 2);
        EXPECT_NEAR(meanIrradiance(*s.GetScene()) * receivingArea(*s.GetScene()) * (1.0 - kRho) / kFlux, 1.0, 0.03);
    }
}

// Per-object refinement: iterations 1, 3 and 2 leave after passes 1, 3 and
// 2 with their done counts raised by as much, 6 engine steps in all.
TEST_F(SolutionJobs, ObjectRefinementPassesAndSaturation) {
    const std::uint16_t iterations[3] = {1, 3, 2};
    for (int i = 0; i < 3; ++i) room.geometry[std::size_t(i)]->GetRadiosityProperties()->SetRefineIterations(iterations[i]);
    solution().SetProcessObjectRefineSteps(true);
    startAndWait();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(room.geometry[std::size_t(i)]->GetRadiosityProperties()->GetRefineIterationsDone(), iterations[i]);
    EXPECT_EQ(solution().GetNbObjectRefineStepsDone(), 6u);
    EXPECT_EQ(solution().GetNbObjectRefineSteps(), 6u);
    EXPECT_EQ(solution().GetCurrentNode(), nullptr);

    // The done count saturates at the 16-bit maximum.
    NodeRadiosityProperties* box = room.geometry[1]->GetRadiosityProperties();
    box->SetRefineIterationsDone(65535 - 10);
    solution().SetProcessObjectRefineSteps(false);
    NotificationRecorder recorder(kCodes);
    INode* nodes[] = {room.geometry[1]};
    solution().StartRefineSelected(&effect, 0, nodes, 1, 20, true);
    solution().WaitForIdle();
    EXPECT_EQ(box->GetRefineIterationsDone(), 65535);
    EXPECT_EQ(solution().GetNbObjectRefineStepsDone(), 20u);
    EXPECT_EQ(recorder.codes(), (std::vector<int>{88, 91}));
}

// Selected refinement of a scene never solved: no record is handed out,
// nothing is refined or reconstructed, and the job still ends with 91.
TEST_F(SolutionJobs, RefineSelectedOnAnUnsolvedScene) {
    std::vector<int> stages;
    solution().SetStageHook([&](int state) { stages.push_back(state); });
    NotificationRecorder recorder(kCodes);
    INode* nodes[] = {room.geometry[0], room.geometry[1]};
    solution().StartRefineSelected(&effect, 0, nodes, 2, 3, true);
    solution().WaitForIdle();
    EXPECT_EQ(recorder.codes(), (std::vector<int>{88, 91}));
    EXPECT_EQ(stages, (std::vector<int>{7}));
    EXPECT_EQ(solution().GetNbObjectRefineStepsDone(), 0u);
    EXPECT_EQ(room.geometry[0]->GetRadiosityProperties()->GetRefineIterationsDone(), 0);
}

// A job that throws ends like a stopped one (flags cleared, host setting
// restored, 89, a log entry) and the next start is accepted. Running out of
// memory has the user-interface thread reset the solution.
TEST_F(SolutionJobs, FailingJobsLeaveTheSolutionStartable) {
    NotificationRecorder recorder(kCodes);
    solution().SetStageHook([](int state) {
        if (state == 4) throw std::runtime_error("broken stage");
    });
    startAndWait();
    EXPECT_EQ(recorder.codes(), (std::vector<int>{88, 89}));
    EXPECT_FALSE(solution().IsRunning());
    EXPECT_EQ(solution().GetProcessState(), 0);
    EXPECT_TRUE(GetCoreBooleanSetting());
    ASSERT_EQ(GetCOREInterface()->Log()->NumEntries(), 1u);

    solution().SetStageHook([](int state) {
        if (state == 5) throw std::bad_alloc();
    });
    recorder.clear();
    startAndWait();
    EXPECT_FALSE(solution().IsRunning());
    EXPECT_TRUE(GetCoreBooleanSetting());
    EXPECT_EQ(recorder.codes(), (std::vector<int>{88}));
    EXPECT_EQ(Xo::Win::dispatchPendingMessages(), 1);
    EXPECT_EQ(recorder.codes(), (std::vector<int>{88, 90, 89}));
    EXPECT_TRUE(solution().GetEngine().isNull());
    const auto entries = GetCOREInterface()->Log()->GetEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].text, "Radiosity ran out of memory while processing. The solution was reset.");
    EXPECT_EQ(entries[1].title, "Radiosity");
    EXPECT_TRUE(entries[1].dialog);

    solution().SetStageHook(nullptr);
    recorder.clear();
    startAndWait();
    EXPECT_EQ(recorder.codes(), (std::vector<int>{88, 91}));
    EXPECT_TRUE(solution().DoesSolutionExist());
}

} // namespace
