// The solution saved and loaded: a reload (also in a fresh process) shows
// the same per-vertex values without solving, reduced and render-only saves,
// a save during a job, the rebuild of a scene that did not load, two loads
// in a row, and the units check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "PersistenceFixtures.h"
#include "dll/tov/SdObjectBuilder.h"
#include "platform/host/MasterScale.h"
#include "support/FreshProcess.h"

namespace {

using namespace PersistenceTest;
using Xo::RadiositySolution;

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PersistenceEnvironment);

std::string tempPath(const char* what) {
    return ::testing::TempDir() + "xo_solution_" + std::to_string(::getpid()) + "_" + what;
}

// The energy balance of the closed room: mean irradiance Phi / (A (1 - rho)).
double balance(const Xo::SdScene& scene) {
    return meanIrradiance(scene) * receivingArea(scene) * (1.0 - kRho) / kFlux;
}

// The child half: run by SolutionSaveLoad.FreshProcessShowsTheSavedSolution.
TEST(SolutionReloadFreshChild, ShowsTheSavedSolution) {
    const char* file = std::getenv("XO_SOLUTION_FILE");
    const char* expected = std::getenv("XO_SOLUTION_VALUES");
    const char* report = std::getenv("XO_SOLUTION_REPORT");
    if (!file || !expected || !report) GTEST_SKIP() << "run by SolutionSaveLoad.FreshProcessShowsTheSavedSolution";

    Room loaded;
    ChunkLoader loader;
    ASSERT_EQ(loader.readFile(file), IO_OK);
    loader.setRefTable(refTable(loaded.room));
    ASSERT_EQ(loaded.solution().Load(&loaded.effect, &loader), IO_OK);
    EXPECT_FALSE(loaded.solution().HasScene());
    ASSERT_EQ(loader.finish(), IO_OK);
    ASSERT_TRUE(loaded.solution().RebuildAfterLoad(&loaded.effect));
    EXPECT_EQ(loaded.conversion->prepareCalls, 0);
    EXPECT_TRUE(loaded.solution().DoesSolutionExist());
    EXPECT_EQ(loaded.solution().GetInvalidFlags(), 0);
    const std::vector<float> values = allValues(*loaded.solution().GetScene());
    EXPECT_EQ(values, XoTest::readFloatFile(expected));
    EXPECT_NEAR(balance(*loaded.solution().GetScene()), 1.0, 0.03);

    std::ofstream out(report, std::ios::trunc);
    out << values.size() << "\n";
}

// Solve, save to a file; a fresh process loads it, rebinds it to a room of
// its own and shows the same per-vertex values without solving.
TEST(SolutionSaveLoad, FreshProcessShowsTheSavedSolution) {
    const std::string file = tempPath("file"), expected = tempPath("values"), report = tempPath("report");
    std::remove(report.c_str());
    std::size_t nbValues = 0;
    {
        Room saved;
        saved.solve();
        ASSERT_TRUE(saved.solution().DoesSolutionExist());
        EXPECT_NEAR(balance(*saved.solution().GetScene()), 1.0, 0.03);
        const std::vector<float> values = allValues(*saved.solution().GetScene());
        nbValues = values.size();
        ASSERT_GT(nbValues, 0u);
        XoTest::writeFloatFile(expected, values);
        ChunkSaver s = saved.saver();
        ASSERT_EQ(saved.solution().Save(&s), IO_OK);
        ASSERT_EQ(s.writeFile(file), IO_OK);
    }
    EXPECT_EQ(XoTest::runTestInFreshProcess("SolutionReloadFreshChild.ShowsTheSavedSolution",
                                            {{"XO_SOLUTION_FILE", file},
                                             {"XO_SOLUTION_VALUES", expected},
                                             {"XO_SOLUTION_REPORT", report}}),
              0);
    std::ifstream in(report);
    std::size_t reported = 0;
    ASSERT_TRUE(in >> reported) << "the child did not run";
    EXPECT_EQ(reported, nbValues);
    std::remove(file.c_str()), std::remove(expected.c_str()), std::remove(report.c_str());
}

// What each kind of save holds at the top level, and what its load leaves.
TEST(SolutionSaveLoad, ReducedAndRenderOnlySaves) {
    Room saved;
    saved.solve();
    const Bytes full = saved.save();
    const std::vector<std::uint16_t> fullIds = topIds(full);
    for (std::uint16_t id : {0xD525, 0xD504, 0xD50D, 0xD517, 0xD515, 0xD503, 0xD521, 0xD506, 0xD514, 0xD507, 0xD529})
        EXPECT_TRUE(hasId(fullIds, id)) << std::hex << id;

    const Bytes reduced = saved.save(STREAM_MODE_REDUCED);
    EXPECT_EQ(topIds(reduced), (std::vector<std::uint16_t>{0xD504, 0xD507, 0xD529}));

    saved.solution().SetProcessInRenderOnly(true);
    const std::vector<std::uint16_t> renderOnly = topIds(saved.save());
    saved.solution().SetProcessInRenderOnly(false);
    for (std::uint16_t id : {0xD525, 0xD50D, 0xD515, 0xD521}) EXPECT_FALSE(hasId(renderOnly, id)) << std::hex << id;
    for (std::uint16_t id : {0xD503, 0xD517, 0xD506, 0xD514, 0xD507, 0xD529})
        EXPECT_TRUE(hasId(renderOnly, id)) << std::hex << id;
    EXPECT_TRUE(saved.solution().DoesSolutionExist()) << "a save changes nothing";

    // A file without an engine loads as an idle, empty solution with nothing pending.
    Room loaded;
    ChunkLoader l = loaded.loader(reduced);
    EXPECT_EQ(loaded.solution().Load(&loaded.effect, &l), IO_OK);
    EXPECT_EQ(l.nbPendingPostLoadCallbacks(), 0u);
    EXPECT_EQ(loaded.solution().GetPendingPostLoad(), nullptr);
    EXPECT_TRUE(loaded.solution().GetEngine().isNull());
    EXPECT_FALSE(loaded.solution().HasScene());
    EXPECT_EQ(loaded.solution().GetProcessState(), RadiositySolution::Idle);
    EXPECT_TRUE(loaded.solution().RebuildAfterLoad(&loaded.effect));
}

// Without the scene chunk (meshing keeps no quadtrees and the preference is
// off) the scene is rebuilt from the host scene; so is a scene chunk that
// does not load. The rebuild keeps the saved object and light indices.
TEST(SolutionSaveLoad, SceneWithoutItsChunkIsRebuiltFromTheHostScene) {
    Room saved(false, false);
    saved.solve();
    const double savedBalance = balance(*saved.solution().GetScene());
    SetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY, false);
    const Bytes withoutScene = saved.save();
    SetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY, true);
    EXPECT_FALSE(hasId(topIds(withoutScene), 0xD525));

    // The same file with a scene chunk that cannot be read.
    // An object record whose header is cut short.
    const Bytes brokenScene = chunk(0xD525, chunk(Xo::SdSceneChunk::Objects,
                                                  chunk(Xo::SdSceneChunk::Object, chunk(0x655A, fields(1, 2)))));
    const Bytes badScene = cat({brokenScene, withoutScene});

    for (const Bytes* file : {&withoutScene, static_cast<const Bytes*>(&badScene)}) {
        Room loaded(false, false);
        PersistenceConversion* conversion = loaded.conversion;
        ASSERT_TRUE(loaded.reload(*file));
        EXPECT_EQ(conversion->rebuilds, 1);
        ASSERT_EQ(conversion->objectsSeen.size(), 3u);
        for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(conversion->objectsSeen.at(i), loaded.room.geometry[i]);
        EXPECT_EQ(conversion->lightsSeen.size(), 1u);
        EXPECT_TRUE(loaded.solution().DoesSolutionExist());
        EXPECT_EQ(loaded.solution().GetInvalidFlags(), 0);
        // The engine's saved patches light the rebuilt scene as before.
        EXPECT_NEAR(balance(*loaded.solution().GetScene()) / savedBalance, 1.0, 1e-4);
    }
}

// A save while a job runs stops the job before the engine is read.
TEST(SolutionSaveLoad, SaveDuringAJobStopsItFirst) {
    Room saved;
    std::atomic<bool> inStage{false};
    saved.solution().SetStageHook([&](int stage) {
        if (stage != RadiositySolution::Solving) return;
        inStage.store(true);
        spinUntil([&] { return saved.solution().IsStopRequested(); });
    });
    saved.solution().Start(&saved.effect, 0, true, nullptr);
    spinUntil([&] { return inStage.load(); });
    ChunkSaver s = saved.saver();
    EXPECT_EQ(saved.solution().Save(&s), IO_OK);
    EXPECT_FALSE(saved.solution().IsRunning());
    saved.solution().SetStageHook(nullptr);

    Room loaded;
    ASSERT_TRUE(loaded.reload(s.bytes()));
    EXPECT_EQ(loaded.solution().GetInvalidFlags(), 0);
    EXPECT_EQ(loaded.solution().GetNbSolveStepsDone(), saved.solution().GetEngine()->getNbIncrementalSteps());
}

// A second load destroys the first one's post-load object, which withdraws
// from the stream; the stream then calls only the second.
TEST(SolutionSaveLoad, SecondLoadWithdrawsThePendingPostLoad) {
    Room saved;
    saved.solve();
    const Bytes bytes = saved.save();
    Room loaded;
    ChunkLoader first = loaded.loader(bytes);
    ASSERT_EQ(loaded.solution().Load(&loaded.effect, &first), IO_OK);
    const std::size_t pending = first.nbPendingPostLoadCallbacks();
    ChunkLoader second = loaded.loader(bytes);
    ASSERT_EQ(loaded.solution().Load(&loaded.effect, &second), IO_OK);
    EXPECT_EQ(first.nbPendingPostLoadCallbacks(), pending - 1);
    EXPECT_EQ(first.finish(), IO_OK);  // calls nothing that is gone
    EXPECT_EQ(second.finish(), IO_OK);
    ASSERT_TRUE(loaded.solution().RebuildAfterLoad(&loaded.effect));
    EXPECT_TRUE(loaded.solution().DoesSolutionExist());
    EXPECT_EQ(loaded.solution().GetObjectRecords().size(), 3u);
}

// A change of units between save and load invalidates the solution and
// tells the user (string 24).
TEST(SolutionSaveLoad, ChangedUnitsAreReported) {
    Room saved;
    saved.solve();
    Bytes bytes = saved.save();
    // Mark the solution as depending on the units (a conversion does so for
    // lights whose output depends on them): the unitsDependent byte of 0xD517.
    for (const ChunkSpan& s : topChunks(bytes))
        if (s.id == 0xD517) bytes[s.payload + 11] = 1;

    const double meters = GetMasterScale(UNITS_METERS);
    for (const bool changed : {false, true}) {
        GetCOREInterface()->Log()->Clear();
        if (changed) SetMasterScale(UNITS_METERS, meters * 2.0);
        Room loaded;
        ASSERT_TRUE(loaded.reload(bytes));
        SetMasterScale(UNITS_METERS, meters);
        const auto entries = GetCOREInterface()->Log()->GetEntries();
        const bool reported = std::any_of(entries.begin(), entries.end(), [](const HostLogEntry& e) {
            return e.text == "This scene requires reprocessing, because the units have changed." && e.dialog &&
                   e.title == "Radiosity";
        });
        EXPECT_EQ(reported, changed);
        EXPECT_EQ(loaded.solution().GetValidity().Empty(), changed);
    }
}

} // namespace

namespace {

// A light record binds scene light [index] only for an index in the scene:
// a negative one (sky records) binds none, one past the lights fails.
TEST(SolutionSaveLoad, LightIndicesOutsideTheSceneBindNothing) {
    Room saved;
    saved.solve();
    const Bytes bytes = saved.save();
    auto withLightIndex = [&](std::int32_t index) {
        Bytes b = bytes;
        for (const ChunkSpan& s : topChunks(b))
            if (s.id == 0xD521)
                for (const ChunkSpan& r : chunksAt(b, s.payload, std::size_t(s.payload + s.length)))
                    if (r.id == 0xD528) std::memcpy(&b[r.payload + 4], &index, 4);
        return b;
    };
    Room sky;
    ASSERT_TRUE(sky.reload(withLightIndex(-2)));
    EXPECT_EQ(sky.solution().GetLightRecords().at(sky.room.light).sceneLight, nullptr);
    EXPECT_TRUE(sky.solution().GetInvalidFlags() & Xo::InvalidLight);
    Room past;
    EXPECT_FALSE(past.reload(withLightIndex(1)));
}

} // namespace
