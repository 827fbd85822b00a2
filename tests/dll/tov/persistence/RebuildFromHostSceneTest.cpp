// A solution whose file holds no scene (the geometry is not saved, or the
// save was for rendering only) reloads by converting the host scene again:
// every saved object and light keeps its index, the engine's saved patches
// light the rebuilt meshes as before and the solution shows without solving.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "PersistenceFixtures.h"
#include "dll/tov/HostSceneConversion.h"
#include "platform/host/GenLight.h"
#include "platform/host/MasterScale.h"
#include "platform/win/KeyState.h"
#include "support/FreshProcess.h"

namespace {

using namespace PersistenceTest;
using Xo::RadiositySolution;

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PersistenceEnvironment);

constexpr std::uint32_t kGrey = 0x808080;
constexpr double kGreyAlbedo = 128.0 / 255.0;

// The room of host nodes converted by the host scene conversion: grey wire
// colours, an omni light, uniform meshing to 0.5 m (flat objects, so the
// scene is not saved unless the preference asks for it).
struct HostConvertedRoom {
    HostRoom room;
    std::shared_ptr<GenLight> omni = std::make_shared<GenLight>(OMNI_LGT);
    struct Effect : TestEffect {
        void ReapplySettings(int) override { ++reapplied; }
        int reapplied = 0;
    } effect;

    HostConvertedRoom() {
        GetCOREInterface()->SetRootNode(room.root.get());
        for (INode* node : room.geometry) node->SetWireColor(kGrey);
        omni->SetIntensity(2.0f);
        room.light->SetObjectRef(omni);
        room.light->SetNodeTM(0, TransMatrix(Point3(0.9f, 1.2f, 1.7f)));
        Xo::MeshingParameters meshing;
        meshing.meshingDisabled = 0;
        meshing.useAdaptiveMeshing = 0;
        meshing.shootDirectLights = 0;
        meshing.meshingSize = 0.5f;
        auto conversion = std::make_unique<Xo::HostSceneConversion>();
        conversion->SetMeshingParameters(meshing);
        solution().SetSceneConversion(std::move(conversion));
        solution().GetMeshingParameters() = meshing;
        solution().SetRaysPerStepBase(40);
        solution().SetRefineStepLimit(3);
    }
    ~HostConvertedRoom() {
        Xo::Win::dispatchPendingMessages();
        GetCOREInterface()->SetRootNode(nullptr);
    }

    RadiositySolution& solution() { return effect.solution; }
    void solve() {
        solution().Start(&effect, 0, true, nullptr);
        solution().WaitForIdle();
    }
    ChunkSaver saver() {
        ChunkSaver s;
        s.setAutoRegister(false);
        for (void* node : refTable(room)) s.registerRefObject(node);
        return s;
    }
    // The solution saved without its scene, as a host file that keeps the
    // geometry itself holds it.
    IOResult saveWithoutGeometry(Bytes& out) {
        SetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY, false);
        ChunkSaver s = saver();
        const IOResult result = solution().Save(&s);
        SetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY, true);
        out = s.bytes();
        return result;
    }
    // Reopens bytes in this room once boxA is gone from it (gone keeps the
    // detached node).
    bool reloadWithoutBoxA(const Bytes& bytes, std::unique_ptr<INode>& gone) {
        gone = room.geometry[1]->Detach();
        std::vector<void*> table = refTable(room);
        table[1] = nullptr;
        ChunkLoader loader(bytes);
        return reload(loader, table);
    }
    // table: the nodes the file's reference ids resolve to.
    bool reload(ChunkLoader& loader, const std::vector<void*>& table) {
        loader.setRefTable(table);
        if (solution().Load(&effect, &loader) != IO_OK) return false;
        EXPECT_FALSE(solution().HasScene());
        if (loader.finish() != IO_OK) return false;
        return solution().RebuildAfterLoad(&effect);
    }
};

double balance(const Xo::SdScene& scene) {
    double flux = 0.0;
    for (std::uint32_t i = 0; i < scene.getNbLights(); ++i) flux += scene.getLight(i)->_intensity.g;
    return meanIrradiance(scene) * receivingArea(scene) * (1.0 - kGreyAlbedo) / flux;
}

std::string tempPath(const char* what) {
    return ::testing::TempDir() + "xo_rebuild_" + std::to_string(::getpid()) + "_" + what;
}

// The child half of RebuildFromHostScene.FreshProcessRebuildsTheSceneAndShowsTheSolution.
TEST(RebuildFromHostSceneFreshChild, RebuildsAndShows) {
    const char* file = std::getenv("XO_REBUILD_FILE");
    const char* expected = std::getenv("XO_REBUILD_VALUES");
    const char* report = std::getenv("XO_REBUILD_REPORT");
    if (!file || !expected || !report) GTEST_SKIP() << "run by RebuildFromHostScene.FreshProcess...";

    HostConvertedRoom loaded;
    ChunkLoader loader;
    ASSERT_EQ(loader.readFile(file), IO_OK);
    ASSERT_TRUE(loaded.reload(loader, refTable(loaded.room)));
    RadiositySolution& s = loaded.solution();
    EXPECT_TRUE(s.DoesSolutionExist());
    EXPECT_EQ(s.GetInvalidFlags(), 0);
    EXPECT_FALSE(s.GetValidity().Empty());
    EXPECT_EQ(s.GetProcessState(), RadiositySolution::Idle);
    const Xo::SdScene& scene = *s.GetScene();
    ASSERT_EQ(scene.getNbObjects(), 3u);
    ASSERT_EQ(scene.getNbLights(), 1u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Xo::ObjectRecord& record = s.GetObjectRecords().at(loaded.room.geometry[i]);
        EXPECT_EQ(record.index, std::int32_t(i));
        EXPECT_EQ(record.sceneObject, scene.getObject(i));
        EXPECT_EQ(scene.getObject(i)->_node, loaded.room.geometry[i]);
    }
    EXPECT_EQ(s.GetLightRecords().at(loaded.room.light).sceneLight, scene.getLight(0));
    const std::vector<float> values = allValues(scene);
    EXPECT_EQ(values, XoTest::readFloatFile(expected));
    EXPECT_NEAR(balance(scene), 1.0, 0.03);

    std::ofstream out(report, std::ios::trunc);
    out << values.size() << "\n";
}

// Solve the host room, save it without its scene; a fresh process converts
// its own host room again and shows the same per-vertex values.
TEST(RebuildFromHostScene, FreshProcessRebuildsTheSceneAndShowsTheSolution) {
    const std::string file = tempPath("file"), expected = tempPath("values"), report = tempPath("report");
    std::remove(report.c_str());
    std::size_t nbValues = 0;
    {
        HostConvertedRoom saved;
        saved.solve();
        ASSERT_TRUE(saved.solution().DoesSolutionExist());
        EXPECT_NEAR(balance(*saved.solution().GetScene()), 1.0, 0.03);
        const std::vector<float> values = allValues(*saved.solution().GetScene());
        nbValues = values.size();
        XoTest::writeFloatFile(expected, values);
        SetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY, false);
        ChunkSaver s = saved.saver();
        ASSERT_EQ(saved.solution().Save(&s), IO_OK);
        SetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY, true);
        EXPECT_FALSE(hasId(topIds(s.bytes()), 0xD525));
        ASSERT_EQ(s.writeFile(file), IO_OK);
    }
    EXPECT_EQ(XoTest::runTestInFreshProcess("RebuildFromHostSceneFreshChild.RebuildsAndShows",
                                            {{"XO_REBUILD_FILE", file},
                                             {"XO_REBUILD_VALUES", expected},
                                             {"XO_REBUILD_REPORT", report}}),
              0);
    std::ifstream in(report);
    std::size_t reported = 0;
    ASSERT_TRUE(in >> reported) << "the child did not run";
    EXPECT_EQ(reported, nbValues);
    std::remove(file.c_str()), std::remove(expected.c_str()), std::remove(report.c_str());
}

// The effect's settings are pushed into the solution again once the nodes
// exist and once the file is open; a file without an engine (a render-only
// save) only has them re-applied and leaves no solution.
TEST(RebuildFromHostScene, EffectSettingsAreReappliedAfterALoad) {
    Bytes full, renderOnly;
    {
        HostConvertedRoom saved;
        saved.solve();
        ChunkSaver s = saved.saver();
        ASSERT_EQ(saved.solution().Save(&s), IO_OK);
        full = s.bytes();
        saved.solution().SetProcessInRenderOnly(true);
        ChunkSaver r = saved.saver();
        ASSERT_EQ(saved.solution().Save(&r), IO_OK);
        renderOnly = r.bytes();
    }
    HostConvertedRoom loaded;
    ChunkLoader loader(full);
    ASSERT_TRUE(loaded.reload(loader, refTable(loaded.room)));
    EXPECT_EQ(loaded.effect.reapplied, 2);
    EXPECT_TRUE(loaded.solution().DoesSolutionExist());

    HostConvertedRoom empty;
    ChunkLoader emptyLoader(renderOnly);
    emptyLoader.setRefTable(refTable(empty.room));
    ASSERT_EQ(empty.solution().Load(&empty.effect, &emptyLoader), IO_OK);
    ASSERT_EQ(emptyLoader.finish(), IO_OK);
    EXPECT_TRUE(empty.solution().RebuildAfterLoad(&empty.effect));
    EXPECT_EQ(empty.effect.reapplied, 1);
    EXPECT_FALSE(empty.solution().HasScene());
}

// A node of the file that the reopened scene no longer has: its index stays
// unused, the scene no longer matches the engine's objects and the solution
// is marked invalid (it must be rebuilt before it is shown).
TEST(RebuildFromHostScene, MissingNodeLeavesItsIndexUnusedAndInvalidates) {
    Bytes bytes;
    {
        HostConvertedRoom saved;
        saved.solve();
        ASSERT_EQ(saved.saveWithoutGeometry(bytes), IO_OK);
    }
    HostConvertedRoom loaded;
    // boxA is gone from the reopened scene.
    std::unique_ptr<INode> gone;
    ASSERT_TRUE(loaded.reloadWithoutBoxA(bytes, gone));
    const Xo::SdScene& scene = *loaded.solution().GetScene();
    ASSERT_EQ(scene.getNbObjects(), 2u);
    EXPECT_EQ(scene.getObject(0)->_id, 0u);
    EXPECT_EQ(scene.getObject(1)->_id, 2u) << "boxB keeps its saved index";
    EXPECT_EQ(loaded.solution().GetObjectRecords().at(loaded.room.geometry[2]).index, 2);
    EXPECT_TRUE(loaded.solution().GetInvalidFlags() & Xo::InvalidGeometry);
}

// After such a reopening, a reset of the lighting alone keeps the scene
// and its ids: a new filtering setting reconstructs every object (the one
// after the unused id included), and the next solve lights the room in
// balance.
TEST(RebuildFromHostScene, AResetAfterAMissingNodeStillShowsAndSolves) {
    Bytes bytes;
    {
        HostConvertedRoom saved;
        saved.solve();
        ASSERT_EQ(saved.saveWithoutGeometry(bytes), IO_OK);
    }
    HostConvertedRoom loaded;
    std::unique_ptr<INode> gone;
    ASSERT_TRUE(loaded.reloadWithoutBoxA(bytes, gone));
    loaded.solution().Reset(&loaded.effect, false, true);
    loaded.solution().SetFilteringOption(1, 0, true);
    {
        const Xo::SdScene& scene = *loaded.solution().GetScene();
        ASSERT_EQ(scene.getNbObjects(), 2u);
        EXPECT_EQ(scene.getObject(1)->_id, 2u);
        for (std::uint32_t i = 0; i < 2; ++i) EXPECT_FALSE(scene.getObject(i)->_values.empty()) << "object " << i;
    }
    loaded.solve();
    ASSERT_TRUE(loaded.solution().DoesSolutionExist());
    EXPECT_NEAR(balance(*loaded.solution().GetScene()), 1.0, 0.03);
}

// Saved again, now with its scene, after such a reopening: the file holds
// the objects with ids 0 and 2, and it reopens with each record bound to
// the object of its id and every value as it was.
TEST(RebuildFromHostScene, ASceneWithAnUnusedIndexSavedWithItsGeometryReopens) {
    Bytes bytes;
    {
        HostConvertedRoom saved;
        saved.solve();
        ASSERT_EQ(saved.saveWithoutGeometry(bytes), IO_OK);
    }
    Bytes again;
    std::vector<float> values;
    {
        HostConvertedRoom loaded;
        std::unique_ptr<INode> gone;
        ASSERT_TRUE(loaded.reloadWithoutBoxA(bytes, gone));
        ASSERT_EQ(loaded.solution().GetScene()->getObject(1)->_id, 2u);
        values = allValues(*loaded.solution().GetScene());
        ChunkSaver s = loaded.saver();
        ASSERT_EQ(loaded.solution().Save(&s), IO_OK);
        again = s.bytes();
    }
    HostConvertedRoom reopened;
    std::unique_ptr<INode> gone;
    ASSERT_TRUE(reopened.reloadWithoutBoxA(again, gone));
    const Xo::SdScene& scene = *reopened.solution().GetScene();
    ASSERT_EQ(scene.getNbObjects(), 2u);
    EXPECT_EQ(scene.getObject(1)->_id, 2u);
    EXPECT_EQ(reopened.solution().GetObjectRecords().at(reopened.room.geometry[0]).sceneObject, scene.getObject(0));
    EXPECT_EQ(reopened.solution().GetObjectRecords().at(reopened.room.geometry[2]).sceneObject, scene.getObject(1));
    EXPECT_EQ(scene.getObject(1)->_node, reopened.room.geometry[2]);
    EXPECT_EQ(allValues(scene), values);
}

// Escape while the scene is converted again fails the rebuild; nothing of
// the unfinished scene stays reachable from the records, so the reset the
// effect then makes is safe, and the solution ends idle.
TEST(RebuildFromHostScene, EscapeFailsTheRebuildAndLeavesNothingDangling) {
    Bytes bytes;
    {
        HostConvertedRoom saved;
        saved.solve();
        ASSERT_EQ(saved.saveWithoutGeometry(bytes), IO_OK);
    }
    HostConvertedRoom loaded;
    ChunkLoader loader(bytes);
    Xo::Win::pressKey(VK_ESCAPE);
    EXPECT_FALSE(loaded.reload(loader, refTable(loaded.room)));
    Xo::Win::resetKeys();
    for (const auto& [node, record] : loaded.solution().GetObjectRecords()) EXPECT_EQ(record.sceneObject, nullptr);
    for (const auto& [node, record] : loaded.solution().GetLightRecords()) EXPECT_EQ(record.sceneLight, nullptr);
    EXPECT_EQ(loaded.solution().GetProcessState(), RadiositySolution::Idle);
    loaded.solution().Reset(&loaded.effect, true, false);
    EXPECT_FALSE(loaded.solution().HasScene());
    // The next start converts the room afresh and solves it.
    loaded.solve();
    EXPECT_TRUE(loaded.solution().DoesSolutionExist());
}

// A directional light waits for the geometry in the rebuild as in a build:
// it is converted last, at the index it was saved with, and the engine's
// sources still match the scene's lights.
TEST(RebuildFromHostScene, DeferredDirectionalLightKeepsItsIndex) {
    auto addSun = [](HostConvertedRoom& r) {
        INode* sun = r.room.root->CreateChild("sun");
        sun->SetObjectRef(std::make_shared<GenLight>(DIRECT_LGT));
        sun->SetNodeTM(0, TransMatrix(Point3(2, 1.5f, 10)));
        std::vector<void*> table = refTable(r.room);
        table.push_back(sun);
        return std::make_pair(sun, table);
    };
    Bytes bytes;
    std::vector<float> values;
    {
        HostConvertedRoom saved;
        const auto [sun, table] = addSun(saved);
        saved.solve();
        ASSERT_TRUE(saved.solution().DoesSolutionExist());
        ASSERT_EQ(saved.solution().GetLightRecords().at(sun).index, 1);
        values = allValues(*saved.solution().GetScene());
        SetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY, false);
        ChunkSaver s;
        s.setAutoRegister(false);
        for (void* node : table) s.registerRefObject(node);
        const IOResult r = saved.solution().Save(&s);
        SetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY, true);
        ASSERT_EQ(r, IO_OK);
        bytes = s.bytes();
    }
    HostConvertedRoom loaded;
    const auto [sun, table] = addSun(loaded);
    ChunkLoader loader(bytes);
    ASSERT_TRUE(loaded.reload(loader, table));
    EXPECT_EQ(loaded.solution().GetInvalidFlags(), 0);
    EXPECT_TRUE(loaded.solution().DoesSolutionExist());
    const Xo::SdScene& scene = *loaded.solution().GetScene();
    ASSERT_EQ(scene.getNbLights(), 2u);
    const Xo::LightRecord& record = loaded.solution().GetLightRecords().at(sun);
    EXPECT_EQ(record.index, 1);
    EXPECT_EQ(record.sceneLight, scene.getLight(1));
    EXPECT_EQ(scene.getLight(1)->getId(), 1u);
    EXPECT_EQ(allValues(scene), values);
}

// A meshing record of the first version holds only the switch and the size:
// once the nodes exist, the rest comes from the effect's Meshing block.
TEST(RebuildFromHostScene, OldMeshingRecordTakesWhatItLacksFromTheMeshingBlock) {
    Bytes bytes;
    {
        HostConvertedRoom saved;
        saved.solve();
        ChunkSaver s = saved.saver();
        ASSERT_EQ(saved.solution().Save(&s), IO_OK);
        bytes = s.bytes();
    }
    Bytes old;
    for (const ChunkSpan& c : topChunks(bytes)) {
        const Bytes whole(bytes.begin() + long(c.header), bytes.begin() + long(c.payload + c.length));
        if (c.id == Xo::MeshingParameters::Chunk)
            old = cat({old, chunk(0xD50C, fields(std::uint8_t(0), 0.5f))});
        else
            old = cat({old, whole});
    }
    HostConvertedRoom loaded;
    IParamBlock2 block;
    block.SetValue(Xo::MeshingBlock::MeshingSize, 0, 9.0f);
    block.SetValue(Xo::MeshingBlock::UseAdaptiveMeshing, 0, 0);
    block.SetValue(Xo::MeshingBlock::ShootDirectLights, 0, 0);
    block.SetValue(Xo::MeshingBlock::IncludeSkylight, 0, 1);
    block.SetValue(Xo::MeshingBlock::MinimumSelfEmittingSize, 0, 0.25f);
    dynamic_cast<Xo::HostSceneConversion&>(loaded.solution().GetSceneConversion()).SetMeshingBlock(&block);
    ChunkLoader loader(old);
    loader.setRefTable(refTable(loaded.room));
    ASSERT_EQ(loaded.solution().Load(&loaded.effect, &loader), IO_OK);
    ASSERT_EQ(loader.finish(), IO_OK);
    const Xo::MeshingParameters& meshing = loaded.solution().GetMeshingParameters();
    EXPECT_EQ(meshing.meshingSize, 0.5f) << "what the record holds stays";
    EXPECT_EQ(meshing.includeSkylight, 1);
    EXPECT_EQ(meshing.minimumSelfEmittingSize, 0.25f);
    ASSERT_TRUE(loaded.solution().RebuildAfterLoad(&loaded.effect));
    EXPECT_TRUE(loaded.solution().DoesSolutionExist());
}

} // namespace
