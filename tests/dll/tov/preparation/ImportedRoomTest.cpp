// The example room through the whole preparation: imported from its scene
// file, converted (objects, materials of a multi-material, an area light, a
// spot, a photometric web and a sky) and solved.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "../solution/SolutionFixtures.h"
#include "dll/tov/HostSceneConversion.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/ChunkStream.h"
#include "platform/host/app/SceneImport.h"
#include "platform/win/WindowMessages.h"

namespace {

using namespace SolutionTest;

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

// The scene file's "Meshing" settings.
Xo::MeshingParameters meshingOf(const nlohmann::json& radiosity) {
    Xo::MeshingParameters p;
    const nlohmann::json m = radiosity.value("Meshing", nlohmann::json::object());
    p.meshingDisabled = m.value("meshingEnabled", false) ? 0 : 1;
    p.meshingSize = m.value("meshingSize", p.meshingSize);
    p.useAdaptiveMeshing = m.value("useAdaptiveMeshing", true) ? 1 : 0;
    p.initialMeshSize = m.value("initialMeshSize", p.initialMeshSize);
    p.minimumMeshSize = m.value("minimumMeshSize", p.minimumMeshSize);
    p.contrastThreshold = m.value("contrastThreshold", p.contrastThreshold);
    p.shootDirectLights = m.value("shootDirectLights", true) ? 1 : 0;
    p.includeSkylight = m.value("includeSkylight", false) ? 1 : 0;
    return p;
}

TEST(ImportedRoom, StartConvertsEveryKindAndSolves) {
    SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, false);
    const ImportedScene room = ImportScene(std::string(XO_EXAMPLES_DIR) + "/room/room.json");
    room.Install(*GetCOREInterface());
    TestEffect effect;
    Xo::RadiositySolution& solution = effect.solution;
    auto conversion = std::make_unique<Xo::HostSceneConversion>();
    conversion->SetMeshingParameters(meshingOf(room.radiosity));
    solution.SetSceneConversion(std::move(conversion));
    solution.SetExposureControl(room.exposure.get(), false);
    solution.SetRaysPerStepBase(20);
    solution.SetRefineStepLimit(2);
    solution.SetInitialQualitySteps(20);

    solution.Start(&effect, 0, true, nullptr);
    solution.WaitForIdle();
    Xo::Win::dispatchPendingMessages();
    ASSERT_TRUE(solution.HasScene());
    const Xo::SdScene& scene = *solution.GetScene();

    // Seven meshed objects (the furniture group holds none of its own).
    std::set<std::string> objects;
    for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i) objects.insert(scene.getObject(i)->_name.getChars());
    EXPECT_EQ(objects, (std::set<std::string>{"floor", "ceiling", "walls", "window wall", "red box", "white box",
                                              "chair"}));
    EXPECT_EQ(solution.GetObjectRecords().size(), 7u);
    // paint, floorboards, red, white and the chair's wood and fabric.
    std::set<Mtl*> hostMaterials;
    for (std::uint32_t i = 0; i < scene.getNbMaterials(); ++i) hostMaterials.insert(scene.getMaterial(i)->getHostMaterial());
    for (const char* name : {"paint", "floorboards", "red", "white", "wood", "fabric"})
        EXPECT_TRUE(hostMaterials.count(room.FindMaterial(name))) << name;
    // The area light, the spot and the web are engine lights; the sky went
    // into the sky environment.
    ASSERT_GE(scene.getNbLights(), 3u);
    EXPECT_EQ(solution.GetLightRecords().size(), 4u);
    EXPECT_EQ(solution.GetSolutionCounter(), 1) << "one sky light";
    const auto* sky = dynamic_cast<const Xo::SkyEnvironment*>(scene._environment.get());
    ASSERT_TRUE(sky);
    EXPECT_EQ(sky->getNbRecords(), 1u);

    // Solved: every receiving face lit, nothing negative or not finite.
    EXPECT_GT(solution.GetNbSolveStepsDone(), 0u);
    const double mean = meanIrradiance(scene);
    EXPECT_TRUE(std::isfinite(mean));
    EXPECT_GT(mean, 0.0);
    GetCOREInterface()->SetRootNode(nullptr);
}

// Every node below the root, depth first: the reference ids of a save.
void collectNodes(INode* node, std::vector<void*>& out) {
    for (int i = 0; i < node->NumberOfChildren(); ++i) {
        out.push_back(node->GetChildNode(i));
        collectNodes(node->GetChildNode(i), out);
    }
}

std::vector<float> allValues(const Xo::SdScene& scene) {
    std::vector<float> out;
    for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i)
        for (const auto& v : scene.getObject(i)->_values) out.insert(out.end(), {v.r, v.g, v.b});
    return out;
}

// Saved without its scene, the room is converted again when it is loaded:
// every light kind keeps its place (the sky its record without scene
// light), and the engine's saved solution lights the rebuilt meshes as
// before.
TEST(ImportedRoom, SolutionSavedWithoutItsSceneReloadsOverTheRebuiltRoom) {
    SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, false);
    const ImportedScene room = ImportScene(std::string(XO_EXAMPLES_DIR) + "/room/room.json");
    room.Install(*GetCOREInterface());
    // Flat objects: without shooting meshes the scene is saved only on request.
    Xo::MeshingParameters meshing = meshingOf(room.radiosity);
    meshing.useAdaptiveMeshing = 0;
    meshing.shootDirectLights = 0;
    std::vector<void*> nodes;
    collectNodes(GetCOREInterface()->GetRootNode(), nodes);
    auto makeSolution = [&](TestEffect& effect) {
        auto conversion = std::make_unique<Xo::HostSceneConversion>();
        conversion->SetMeshingParameters(meshing);
        effect.solution.SetSceneConversion(std::move(conversion));
        effect.solution.GetMeshingParameters() = meshing;
        effect.solution.SetExposureControl(room.exposure.get(), false);
        effect.solution.SetRaysPerStepBase(20);
        effect.solution.SetRefineStepLimit(1);
        effect.solution.SetInitialQualitySteps(10);
    };

    std::vector<float> values;
    std::vector<std::uint8_t> bytes;
    std::size_t nbLights = 0;
    const bool saveGeometry = GetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY);
    {
        TestEffect saved;
        makeSolution(saved);
        saved.solution.Start(&saved, 0, true, nullptr);
        saved.solution.WaitForIdle();
        Xo::Win::dispatchPendingMessages();
        ASSERT_TRUE(saved.solution.DoesSolutionExist());
        values = allValues(*saved.solution.GetScene());
        nbLights = saved.solution.GetScene()->getNbLights();
        SetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY, false);
        ChunkSaver saver;
        saver.setAutoRegister(false);
        for (void* node : nodes) saver.registerRefObject(node);
        const IOResult saveResult = saved.solution.Save(&saver);
        SetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY, saveGeometry);
        ASSERT_EQ(saveResult, IO_OK);
        bytes = saver.bytes();
    }

    TestEffect loaded;
    makeSolution(loaded);
    ChunkLoader loader(bytes);
    loader.setRefTable(nodes);
    ASSERT_EQ(loaded.solution.Load(&loaded, &loader), IO_OK);
    ASSERT_EQ(loader.finish(), IO_OK);
    ASSERT_TRUE(loaded.solution.RebuildAfterLoad(&loaded));
    Xo::Win::dispatchPendingMessages();
    EXPECT_TRUE(loaded.solution.DoesSolutionExist());
    EXPECT_EQ(loaded.solution.GetInvalidFlags(), 0);
    EXPECT_FALSE(loaded.solution.GetValidity().Empty());
    const Xo::SdScene& scene = *loaded.solution.GetScene();
    EXPECT_EQ(scene.getNbObjects(), 7u);
    EXPECT_EQ(scene.getNbLights(), nbLights);
    EXPECT_EQ(loaded.solution.GetLightRecords().size(), 4u);
    EXPECT_EQ(loaded.solution.GetSolutionCounter(), 1) << "the sky light";
    for (const auto& [node, record] : loaded.solution.GetLightRecords())
        if (record.sceneLight) EXPECT_EQ(scene.getLight(std::uint32_t(record.index)), record.sceneLight);
        else EXPECT_EQ(record.index, -2) << node->GetName();
    EXPECT_EQ(allValues(scene), values);
    GetCOREInterface()->SetRootNode(nullptr);
}

} // namespace
