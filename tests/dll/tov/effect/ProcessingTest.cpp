// Processing through the effect on the solution tests' room: a Start to
// notification 91 with the energy balance of the room, the elapsed time and
// the refresh posted from the solver thread; the wait's answers; the
// restart around a save; the host mesh interface on the solved room.
#include <atomic>
#include <thread>

#include "EffectFixtures.h"
#include "dll/tov/solution/SolutionFixtures.h"
#include "platform/host/ChunkStream.h"
#include "platform/host/MasterScale.h"
#include "platform/host/Mesh.h"
#include "platform/host/Notifications.h"
#include "platform/host/RadiosityMesh.h"

namespace {

using namespace EffectTest;
using namespace SolutionTest;
using namespace Xo;

class EffectProcessing : public EffectFixture {
protected:
    void SetUp() override {
        EffectFixture::SetUp();
        auto c = std::make_unique<RoomConversion>(room);
        conversion = c.get();
        solution().SetSceneConversion(std::move(c));
        solution().SetRaysPerStepBase(40);
        solution().SetRefineStepLimit(3);
        block(EffectBlock::RadiosityParams).SetValue(RadParam::InitialQuality, 0, 60.0f);
    }
    void TearDown() override {
        release.store(true);
        solution().WaitForIdle();
        EffectFixture::TearDown();
    }
    // Holds each job in the first stage it enters until released or stopped
    // (a fresh solve: shooting).
    void holdInShooting() {
        solution().SetStageHook([this](int) {
            if (held.exchange(true)) return;
            while (!release.load() && !solution().IsStopRequested()) std::this_thread::yield();
        });
    }

    HostRoom room;
    RoomConversion* conversion = nullptr;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
};

// Counts its reports; answers `answer`.
class CountingProgress : public RadiosityProcessingProgress {
public:
    explicit CountingProgress(int answer) : _answer(answer) {}
    int Progress(int done, int total) override {
        ++calls;
        last = {done, total};
        return _answer;
    }
    int calls = 0;
    std::pair<int, int> last{-1, -1};

private:
    int _answer;
};

TEST_F(EffectProcessing, StartRunsToNinetyOneAndBalancesTheRoom) {
    NotificationRecorder recorder({88, 89, 91});
    effect->Start();
    solution().WaitForIdle();
    const auto entries = recorder.entries();
    ASSERT_EQ(recorder.codes(), (std::vector<int>{88, 91}));
    EXPECT_NE(entries[1].thread, std::this_thread::get_id());
    EXPECT_EQ(entries[1].callParam, &solution());
    ASSERT_TRUE(solution().HasScene());
    // Every watt of the light ends up absorbed: E A (1 - rho) = Phi.
    const double e = meanIrradiance(*solution().GetScene());
    EXPECT_NEAR(e * receivingArea(*solution().GetScene()) * (1.0 - kRho) / kFlux, 1.0, 0.05);
    EXPECT_EQ(block(EffectBlock::Statistics).GetInt(StatParam::NumGeomObjects), 3);
    EXPECT_GT(block(EffectBlock::Statistics).GetFloat(StatParam::SolutionQuality), 0.0f);
    // The start's elapsed time was booked by 91 and is not running on.
    EXPECT_GE(effect->GetElapsedSeconds(), 0);
    // The light-painting refresh of 91 waits for this thread's messages.
    const std::uint32_t before = effect->GetNbLightPaintRefreshes();
    Xo::Win::dispatchPendingMessages();
    EXPECT_EQ(effect->GetNbLightPaintRefreshes(), before + 1);
    // A reset clears the solution and the elapsed time.
    effect->SetElapsedSeconds(50);
    effect->Reset(false, true);
    EXPECT_EQ(effect->GetElapsedSeconds(), 0);
    EXPECT_FALSE(solution().DoesSolutionExist());
}

TEST_F(EffectProcessing, ASolvedEffectSavesItsSolutionOnlyInAFullSave) {
    effect->Start();
    solution().WaitForIdle();
    ASSERT_TRUE(solution().HasScene());
    for (int mode : {STREAM_MODE_FULL, STREAM_MODE_REDUCED}) {
        ChunkSaver s;
        s.setSaveMode(mode);
        ASSERT_EQ(effect->Save(&s), IO_OK);
        ChunkLoader l(s.bytes());
        bool solutionChunk = false;
        while (l.OpenChunk() == IO_OK) {
            solutionChunk = solutionChunk || l.CurChunkID() == EffectChunk::Solution;
            l.CloseChunk();
        }
        EXPECT_EQ(solutionChunk, mode == STREAM_MODE_FULL) << mode;
    }
}

TEST_F(EffectProcessing, WaitAnswersDoneTimeoutAndCancel) {
    CountingProgress keepGoing(1);
    EXPECT_EQ(effect->WaitForProcessingEnd(&keepGoing, 0), PROCESSING_DONE);  // idle
    EXPECT_EQ(keepGoing.calls, 0);

    holdInShooting();
    const struct {
        int answer;
        unsigned timeout;
        int result;
    } cases[] = {{1, 0, PROCESSING_TIMEOUT}, {0, WAIT_FOREVER_MS, PROCESSING_CANCELLED}};
    for (const auto& c : cases) {
        held.store(false);
        effect->Start();
        while (!held.load()) std::this_thread::yield();
        CountingProgress progress(c.answer);
        EXPECT_EQ(effect->WaitForProcessingEnd(&progress, c.timeout), c.result);
        EXPECT_EQ(progress.calls, 1);  // one report, then the answer
        EXPECT_EQ(progress.last.second, 100);
        solution().WaitForIdle();
        EXPECT_FALSE(solution().IsRunning());
    }
    // Without a progress callback the host's cancel state decides.
    held.store(false);
    effect->Start();
    while (!held.load()) std::this_thread::yield();
    GetCOREInterface()->SetCancel(true);
    EXPECT_EQ(effect->WaitForProcessingEnd(nullptr, WAIT_FOREVER_MS), PROCESSING_CANCELLED);
    GetCOREInterface()->SetCancel(false);
    solution().WaitForIdle();
    EXPECT_FALSE(solution().IsRunning());
}

TEST_F(EffectProcessing, ASaveStopsARunningSolveAndRestartsItOnce) {
    holdInShooting();
    effect->Start();
    while (!held.load()) std::this_thread::yield();
    BroadcastNotification(13);
    EXPECT_TRUE(TOVObjectImp::GetRestartAfterSave());
    solution().WaitForIdle();
    EXPECT_FALSE(solution().IsRunning());
    const int prepared = conversion->prepareCalls;
    release.store(true);
    BroadcastNotification(14);
    solution().WaitForIdle();
    EXPECT_EQ(conversion->prepareCalls, prepared + 1);
    EXPECT_FALSE(TOVObjectImp::GetRestartAfterSave());
    BroadcastNotification(14);
    solution().WaitForIdle();
    EXPECT_EQ(conversion->prepareCalls, prepared + 1);
}

TEST_F(EffectProcessing, ProgressTextsByState) {
    char text[100], right[100];
    EXPECT_EQ(effect->FormatProgress(text, sizeof(text), right, sizeof(right)), 0.0f);
    EXPECT_STREQ(text, "");
    holdInShooting();
    effect->Start();
    while (!held.load()) std::this_thread::yield();
    effect->FormatProgress(text, sizeof(text), right, sizeof(right));
    EXPECT_STREQ(text, "Shooting Direct Lights");
    EXPECT_STREQ(right, "Solution Quality: 0.0%");
    // Cut to the size given, terminated.
    char small[5];
    effect->FormatProgress(small, sizeof(small), right, sizeof(right));
    EXPECT_STREQ(small, "Shoo");
    release.store(true);
}

} // namespace

namespace {

// A reset that discards the records releases their node references, and a
// released reference tells the solution its node is gone: the reset must not
// walk records that this erases (the path of an effect that stops being the
// scene's radiosity while the scene lives on).
TEST_F(EffectProcessing, ResetReleasingNodeReferencesKeepsItsRecordsConsistent) {
    effect->Start();
    solution().WaitForIdle();
    ASSERT_FALSE(solution().GetObjectRecords().empty());
    solution().Reset(effect.get(), true, false);
    EXPECT_TRUE(solution().GetObjectRecords().empty());
    EXPECT_FALSE(solution().DoesSolutionExist());
}

} // namespace

namespace {

using namespace EffectTest;
using namespace SolutionTest;
using namespace Xo;

// The host's mesh interface reads the solution's records: nothing before a
// solve, each node's display mesh after it, in the host's system units.
TEST_F(EffectProcessing, MeshInterfaceAnswersFromTheRecords) {
    auto* meshes = static_cast<RadiosityMesh*>(effect->GetInterface(RADIOSITY_MESH_INTERFACE));
    ASSERT_NE(meshes, nullptr);
    INode* node = room.geometry[0];
    EXPECT_FALSE(meshes->DoesSolutionExist());
    EXPECT_FALSE(meshes->DoesMeshExist(node));
    EXPECT_TRUE(meshes->GetMeshValidity(node).Empty());
    Mesh* mesh = nullptr;
    Interval valid = FOREVER;
    EXPECT_FALSE(meshes->GetMesh(node, mesh, valid));
    EXPECT_EQ(mesh, nullptr);

    effect->Start();
    solution().WaitForIdle();
    ASSERT_TRUE(meshes->DoesSolutionExist());
    for (INode* n : room.geometry) {
        SCOPED_TRACE(n->GetName());
        ASSERT_TRUE(meshes->DoesMeshExist(n));
        ASSERT_TRUE(meshes->GetMesh(n, mesh, valid));
        EXPECT_EQ(mesh, solution().GetObjectRecords().at(n).sceneObject->_meshPtr.get());
        EXPECT_EQ(meshes->IsMeshValid(0, n, false), !meshes->GetMeshValidity(n).Empty());
    }
    EXPECT_TRUE(meshes->IsMeshValid(0, node, false));
    // The host may draw a mesh in place of the node's own while the mesh
    // has no more faces than the share threshold allows.
    EXPECT_EQ(meshes->IsMeshValid(0, node, true),
              solution().GetObjectRecords().at(node).sceneObject->_hostFaceRatio < 1.5f);
    EXPECT_FALSE(meshes->DoesMeshExist(nullptr));
    EXPECT_FALSE(meshes->IsMeshValid(0, nullptr, false));

    // The solution's meshes are in metres; an inch scene sees them scaled.
    Matrix3 tm(false);
    valid = FOREVER;
    ASSERT_TRUE(meshes->GetMeshTM(node, tm, valid));
    EXPECT_EQ(tm.GetRow(0), Point3(1, 0, 0));
    SetMasterScale(UNITS_METERS, 0.0254);
    Interval meshValid = FOREVER;
    EXPECT_EQ(meshes->GetMeshTM(node, tm, valid, meshValid),
              solution().GetObjectRecords().at(node).sceneObject->_meshPtr.get());
    ResetMasterScale();
    EXPECT_NEAR(tm.GetRow(0).x, 1.0 / 0.0254, 1e-3);
    EXPECT_NEAR(tm.GetRow(2).z, 1.0 / 0.0254, 1e-3);
    EXPECT_EQ(tm.GetRow(3), Point3(0, 0, 0));
    // Not while a job runs.
    EXPECT_TRUE(meshes->CreateMeshes(0, nullptr));
}

} // namespace
