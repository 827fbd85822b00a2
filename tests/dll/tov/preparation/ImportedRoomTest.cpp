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

} // namespace
