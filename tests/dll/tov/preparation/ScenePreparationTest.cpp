// Scene preparation over a host scene: a room of host nodes with wire
// colours, a material and lights is converted, meshed and solved end to
// end; a second start takes unchanged objects and lights over and rebuilds
// only what moved.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../solution/SolutionFixtures.h"
#include "dll/tov/HostSceneConversion.h"
#include "dll/tov/SceneEnumerators.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/CoreServices.h"
#include "platform/host/GenLight.h"
#include "platform/host/Matrix3.h"
#include "platform/host/RadiosityPreferences.h"
#include "platform/win/WindowMessages.h"

namespace {

using namespace SolutionTest;
using Xo::HostSceneConversion;
using Xo::RadiositySolution;

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

using RCShdPtrScene = Xo::RCShdPtr<Xo::SdScene>;
constexpr std::uint32_t kGrey = 0x808080;  // albedo 128/255 per channel
constexpr double kGreyAlbedo = 128.0 / 255.0;

// The host room of the solution tests with wire colours, an omni light and
// the root installed as the host's scene.
class PreparedRoom : public ::testing::Test {
protected:
    void SetUp() override {
        GetCOREInterface()->Log()->Clear();
        SetCoreBooleanSetting(true);
        RadiosityPreferences::Reset();
        GetCOREInterface()->SetRootNode(room.root.get());
        for (INode* node : room.geometry) node->SetWireColor(kGrey);
        omni = std::make_shared<GenLight>(OMNI_LGT);
        omni->SetIntensity(2.0f);
        room.light->SetObjectRef(omni);
        room.light->SetNodeTM(0, TransMatrix(Point3(0.9f, 1.2f, 1.7f)));
        auto owned = std::make_unique<HostSceneConversion>();
        conversion = owned.get();
        // Uniform meshing to 0.5 m: the walls' 2 m panels are refined.
        Xo::MeshingParameters meshing;
        meshing.meshingDisabled = 0;
        meshing.useAdaptiveMeshing = 0;
        meshing.meshingSize = 0.5f;
        conversion->SetMeshingParameters(meshing);
        solution().SetSceneConversion(std::move(owned));
        solution().SetRaysPerStepBase(40);
        solution().SetRefineStepLimit(3);
    }
    void TearDown() override {
        Xo::Win::dispatchPendingMessages();
        GetCOREInterface()->SetRootNode(nullptr);
        RadiosityPreferences::Reset();
    }

    RadiositySolution& solution() { return effect.solution; }
    void startAndWait() {
        solution().Start(&effect, 0, true, nullptr);
        solution().WaitForIdle();
    }
    double lightFlux() const {
        double flux = 0.0;
        const Xo::SdScene& scene = *effect.solution.GetScene();
        for (std::uint32_t i = 0; i < scene.getNbLights(); ++i) flux += scene.getLight(i)->_intensity.g;
        return flux;
    }

    HostRoom room;
    std::shared_ptr<GenLight> omni;
    TestEffect effect;
    HostSceneConversion* conversion = nullptr;
};

// Three objects and the light come out of the walk; the closed grey room
// ends at Phi / (A (1 - rho)).
TEST_F(PreparedRoom, StartSolvesTheHostRoomToItsEnergyBalance) {
    startAndWait();
    ASSERT_TRUE(solution().HasScene());
    const Xo::SdScene& scene = *solution().GetScene();
    ASSERT_EQ(scene.getNbObjects(), 3u);
    ASSERT_EQ(scene.getNbLights(), 1u);
    EXPECT_EQ(solution().GetObjectRecords().size(), 3u);
    EXPECT_EQ(solution().GetLightRecords().size(), 1u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Xo::SdObject& object = *scene.getObject(i);
        EXPECT_EQ(object._node, room.geometry[i]);
        EXPECT_EQ(solution().GetObjectRecords().at(room.geometry[i]).sceneObject, &object);
        // Every triangle's longest edge is at most sqrt(2) x 0.5 m.
        const std::uint32_t hostFaces[3] = {48, 12, 12};
        EXPECT_GT(object._nbFaces, hostFaces[i]) << i;
        EXPECT_EQ(object._nbTriangles, object._nbFaces) << "uniform meshing joins no pairs";
        const Mesh& mesh = *object._meshPtr;
        for (const Face& face : mesh.faces)
            for (int k = 0; k < 3; ++k)
                ASSERT_LE(Length(mesh.verts[face.v[k]] - mesh.verts[face.v[(k + 1) % 3]]), 0.7072f);
    }
    // One grey wire colour: one material for all three objects.
    EXPECT_EQ(scene.getNbMaterials(), 1u);
    // An omni of I cd without exposure control: 1500 x 4 pi x I.
    const double omniFlux = 1500.0 * 4.0 * 3.14159265 * 2.0;
    EXPECT_NEAR(lightFlux(), omniFlux, 1e-5 * omniFlux);
    EXPECT_GT(solution().GetNbSolveStepsDone(), 0u);
    const double expected = lightFlux() / (receivingArea(scene) * (1.0 - kGreyAlbedo));
    EXPECT_NEAR(meanIrradiance(scene) / expected, 1.0, 0.03);
    EXPECT_EQ(solution().GetProcessState(), 0);
}

// A second start after one of two lights moved: the objects and the other
// light are taken over as they are, the moved light alone is converted
// again, at its new place, and the room is still in balance.
TEST_F(PreparedRoom, SecondStartAfterALightMovedRebuildsThatLightOnly) {
    INode* lamp = room.root->CreateChild("lamp");
    auto lampLight = std::make_shared<GenLight>(OMNI_LGT);
    lampLight->SetIntensity(1.0f);
    lamp->SetObjectRef(lampLight);
    lamp->SetNodeTM(0, TransMatrix(Point3(3.0f, 2.2f, 2.0f)));
    startAndWait();
    ASSERT_TRUE(solution().HasScene());
    RCShdPtrScene first = solution().GetScene();
    ASSERT_EQ(first->getNbLights(), 2u);
    const Xo::SdObject* objects[3] = {first->getObject(0), first->getObject(1), first->getObject(2)};
    const Xo::SdLight* keptLamp = solution().GetLightRecords().at(lamp).sceneLight;
    ASSERT_TRUE(keptLamp && solution().GetLightRecords().at(room.light).sceneLight);

    room.light->SetNodeTM(0, TransMatrix(Point3(1.5f, 1.0f, 2.0f)));
    solution().OnNodeModified(&effect, room.light);
    Xo::Win::dispatchPendingMessages();
    EXPECT_TRUE(solution().GetLightRecords().at(room.light).invalidFlags & Xo::InvalidLight);
    EXPECT_FALSE(solution().GetLightRecords().at(lamp).invalidFlags & Xo::InvalidLight) << "unchanged stays valid";

    RadiosityPreferences::SetPref(4, true);
    first = RCShdPtrScene();
    startAndWait();
    ASSERT_TRUE(solution().HasScene());
    const Xo::SdScene& scene = *solution().GetScene();
    ASSERT_EQ(scene.getNbObjects(), 3u);
    ASSERT_EQ(scene.getNbLights(), 2u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Xo::ObjectRecord& record = solution().GetObjectRecords().at(room.geometry[i]);
        EXPECT_EQ(record.sceneObject, objects[i]) << "object " << i << " taken over";
        EXPECT_EQ(scene.getObject(std::uint32_t(record.index)), objects[i]);
        EXPECT_EQ(objects[i]->_node, room.geometry[i]);
    }
    EXPECT_EQ(solution().GetLightRecords().at(lamp).sceneLight, keptLamp) << "the lamp taken over";
    const Xo::SdLight* moved = solution().GetLightRecords().at(room.light).sceneLight;
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->_position.x, 1.5f, 1e-5f);
    EXPECT_NEAR(moved->_position.z, 2.0f, 1e-5f);
    for (const auto& [node, record] : solution().GetLightRecords())
        EXPECT_EQ(scene.getLight(std::uint32_t(record.index)), record.sceneLight) << node->GetName();
    const double expected = lightFlux() / (receivingArea(scene) * (1.0 - kGreyAlbedo));
    EXPECT_NEAR(meanIrradiance(scene) / expected, 1.0, 0.03);
}

} // namespace
