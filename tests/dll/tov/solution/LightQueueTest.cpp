// The light queue: bursts of light changes served once per light on the
// user-interface thread, entries that outlive their solution or undo
// record, and the out-of-memory message.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "SolutionFixtures.h"
#include "dll/tov/RadiosityLightQueue.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/Hold.h"
#include "platform/host/Notifications.h"
#include "platform/win/WindowMessages.h"

namespace {

using namespace SolutionTest;
using Xo::RadiosityLightQueue;
using Xo::RadiositySolution;

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

RadiosityLightQueue& queue() { return RadiosityLightQueue::Instance(); }

int pendingUpdateMessages() { return Xo::Win::countPendingMessages(queue().GetWindow(), WM_USER, WM_USER); }

// A solved room whose light the tests change.
struct SolvedRoom {
    HostRoom room;
    TestEffect effect;
    RoomConversion* conversion = nullptr;

    SolvedRoom() {
        auto c = std::make_unique<RoomConversion>(room);
        conversion = c.get();
        effect.solution.SetSceneConversion(std::move(c));
        effect.solution.SetRefineStepLimit(1);
        effect.solution.Start(&effect, 0, true, nullptr);
        effect.solution.WaitForIdle();
    }
    RadiositySolution& solution() { return effect.solution; }
    void modifyLight() { solution().OnNodeModified(&effect, room.light); }
};

class LightQueue : public ::testing::Test {
protected:
    void SetUp() override {
        theHold.Reset();
        Xo::Win::dispatchPendingMessages();
        GetCOREInterface()->Log()->Clear();
    }
    void TearDown() override {
        theHold.Reset();
        Xo::Win::dispatchPendingMessages();
    }
};

// Three changes of one light before the message is served: three entries,
// one message, one update; every undo record of the burst loses the light
// bit, so undoing a change that still matched marks nothing.
TEST_F(LightQueue, ABurstOfChangesCostsOneUpdate) {
    SolvedRoom a;
    theHold.Begin();
    for (int i = 0; i < 3; ++i) a.modifyLight();
    theHold.Accept("move light");
    EXPECT_EQ(queue().GetNbEntries(), 3u);
    EXPECT_EQ(pendingUpdateMessages(), 1);
    EXPECT_EQ(Xo::Win::dispatchPendingMessages(), 1);
    EXPECT_EQ(a.conversion->lightUpdates, 1);
    EXPECT_EQ(queue().GetNbEntries(), 0u);
    EXPECT_EQ(a.solution().GetInvalidFlags(), 0);
    // Stale undo records re-base with their change kind: none is left.
    a.solution().OnNodeModified(&a.effect, a.room.geometry[2]);
    Xo::Win::dispatchPendingMessages();
    const auto light = a.solution().GetLightRecords().find(a.room.light);
    ASSERT_NE(light, a.solution().GetLightRecords().end());
    theHold.Undo();
    EXPECT_EQ(light->second.invalidFlags, 0);
}

// A light that no longer matches invalidates its record and the solution.
TEST_F(LightQueue, AMismatchInvalidatesTheLight) {
    SolvedRoom a;
    a.conversion->lightMatches = false;
    GetCOREInterface()->RemoveTempPrompt();
    a.modifyLight();
    Xo::Win::dispatchPendingMessages();
    EXPECT_EQ(a.solution().GetLightRecords().at(a.room.light).invalidFlags, Xo::InvalidLight);
    EXPECT_EQ(a.solution().GetInvalidFlags(), Xo::InvalidLight);
    EXPECT_EQ(GetCOREInterface()->GetPrompt(), "The Radiosity Solution has been Invalidated");
}

// Two solutions, one light node each changed: two keys, two updates.
TEST_F(LightQueue, TwoSolutionsTwoUpdates) {
    SolvedRoom a, b;
    a.modifyLight();
    b.modifyLight();
    a.modifyLight();
    EXPECT_EQ(pendingUpdateMessages(), 1);
    Xo::Win::dispatchPendingMessages();
    EXPECT_EQ(a.conversion->lightUpdates, 1);
    EXPECT_EQ(b.conversion->lightUpdates, 1);
}

// An update that changes the light again re-queues it; the served key is
// dropped, so no update loop arises.
TEST_F(LightQueue, SelfRequeueIsDropped) {
    SolvedRoom a;
    a.conversion->onUpdateLight = [&](RadiositySolution&, INode* node, Interval&) {
        a.solution().OnNodeModified(&a.effect, node);
        return true;
    };
    a.modifyLight();
    Xo::Win::dispatchPendingMessages();
    EXPECT_EQ(a.conversion->lightUpdates, 1);
    EXPECT_EQ(queue().GetNbEntries(), 0u);
}

// Entries go with a reset, with their solution, and lose an undo record
// that a cancelled hold frees.
TEST_F(LightQueue, EntriesDoNotOutliveTheirSolutionOrUndoRecord) {
    {
        SolvedRoom a;
        a.modifyLight();
        a.solution().Reset(&a.effect, true, false);
        EXPECT_EQ(queue().GetNbEntries(), 0u);
        Xo::Win::dispatchPendingMessages();
        EXPECT_EQ(a.conversion->lightUpdates, 0);
    }
    {
        SolvedRoom b;
        theHold.Begin();
        b.modifyLight();
        theHold.Cancel();  // frees the undo record the entry names
        EXPECT_EQ(queue().GetNbEntries(), 1u);
        Xo::Win::dispatchPendingMessages();
        EXPECT_EQ(b.conversion->lightUpdates, 1);
    }
    {
        auto c = std::make_unique<SolvedRoom>();
        c->modifyLight();
        c.reset();
        EXPECT_EQ(queue().GetNbEntries(), 0u);
        Xo::Win::dispatchPendingMessages();  // must not reach the destroyed solution
    }
}

// A change while a job runs waits for the job's end, which has it served.
TEST_F(LightQueue, ChangesDuringAJobAreServedAfterIt) {
    SolvedRoom a;
    a.solution().Reset(&a.effect, false, false);
    std::atomic<bool> held{false}, release{false};
    a.solution().SetStageHook([&](int state) {
        if (state != 3) return;
        held = true;
        spinUntil([&] { return release.load(); });
    });
    a.solution().Start(&a.effect, 0, true, nullptr);
    spinUntil([&] { return held.load(); });
    a.modifyLight();
    Xo::Win::dispatchPendingMessages();
    EXPECT_EQ(a.conversion->lightUpdates, 0);
    EXPECT_EQ(queue().GetNbEntries(), 1u);
    release = true;
    a.solution().WaitForIdle();
    Xo::Win::dispatchPendingMessages();
    EXPECT_EQ(a.conversion->lightUpdates, 1);
    EXPECT_EQ(queue().GetNbEntries(), 0u);
}

// The out-of-memory message: the effect it names is reset when it is still
// alive; the log entry is written in every case.
TEST_F(LightQueue, OutOfMemoryMessage) {
    NotificationRecorder recorder({89, 90});
    auto gone = std::make_unique<SolvedRoom>();
    const LPARAM dead = reinterpret_cast<LPARAM>(static_cast<Xo::RadiosityEffectLink*>(&gone->effect));
    gone.reset();
    PostMessageA(queue().GetWindow(), WM_USER + 1, 0, 0);
    PostMessageA(queue().GetWindow(), WM_USER + 1, 0, dead);
    EXPECT_EQ(Xo::Win::dispatchPendingMessages(), 2);
    EXPECT_TRUE(recorder.codes().empty());
    EXPECT_EQ(GetCOREInterface()->Log()->NumEntries(), 2u);

    SolvedRoom alive;
    PostMessageA(queue().GetWindow(), WM_USER + 1, 0,
                 reinterpret_cast<LPARAM>(static_cast<Xo::RadiosityEffectLink*>(&alive.effect)));
    Xo::Win::dispatchPendingMessages();
    EXPECT_EQ(recorder.codes(), (std::vector<int>{90, 89}));
    EXPECT_TRUE(alive.solution().GetScene().isNull());
}

} // namespace
