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
#include "platform/host/RadiosityCore.h"
#include "platform/host/Mtl.h"
#include "platform/host/Notifications.h"
#include "platform/win/KeyState.h"
#include "platform/win/MessageBox.h"
#include "platform/win/WindowMessages.h"
#include "dll/tov/SceneBuildAbort.h"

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
        SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, false);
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
        SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, false);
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

    SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, true);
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

// A geometry object whose render mesh cannot be made.
class FailingObject : public TriObject {
public:
    explicit FailingObject(const Mesh& mesh) : TriObject(mesh) {}
    Mesh* GetRenderMesh(TimeValue, INode*, View*, bool&) override { throw std::bad_alloc(); }
};

// Escape at the start of the walk, and a failure inside it: both end with
// 89, process state 0 and a log entry; the abort keeps a consistent scene
// of what was converted so far, the failure leaves no record behind.
TEST_F(PreparedRoom, EscapeAndFailuresDuringTheWalkEndIdleAndConsistent) {
    NotificationRecorder recorder({88, 89, 91});
    Xo::Win::pressKey(VK_ESCAPE);
    startAndWait();
    EXPECT_EQ(recorder.codes(), (std::vector<int>{88, 89}));
    EXPECT_EQ(solution().GetProcessState(), 0);
    EXPECT_FALSE(solution().IsRunning());
    EXPECT_TRUE(solution().GetObjectRecords().empty()) << "Escape met at the first node";
    ASSERT_FALSE(solution().GetScene().isNull()) << "a finished scene of what was converted";
    EXPECT_EQ(solution().GetScene()->getNbObjects(), 0u);

    // The next start converts everything.
    recorder.clear();
    startAndWait();
    EXPECT_EQ(recorder.codes(), (std::vector<int>{88, 91}));
    EXPECT_EQ(solution().GetNumGeomObjects(), 3u);

    // A node whose mesh cannot be made: the failure drops every record.
    SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, true);
    room.geometry[1]->SetObjectRef(std::make_shared<FailingObject>(boxMesh(Point3(), Point3(1, 1, 1), false, 1)));
    solution().OnNodeObjectReplaced(&effect, room.geometry[1]);
    recorder.clear();
    GetCOREInterface()->Log()->Clear();
    startAndWait();
    EXPECT_EQ(recorder.codes(), (std::vector<int>{88, 89}));
    EXPECT_EQ(solution().GetProcessState(), 0);
    EXPECT_TRUE(solution().GetObjectRecords().empty());
    EXPECT_TRUE(solution().GetLightRecords().empty());
    EXPECT_FALSE(solution().HasScene());
    bool logged = false;
    for (const HostLogEntry& entry : GetCOREInterface()->Log()->GetEntries())
        logged = logged || entry.type == LOG_TYPE_ERROR;
    EXPECT_TRUE(logged);
}

// The meshing abort: Escape up goes on; down aborts, unless the user, asked
// first, says No.
TEST(SceneBuildAbort, EscapeTable) {
    struct Case {
        bool escapeDown;
        bool askFirst;
        int answer;  // scripted, when asked
        bool aborts;
        int boxesShown;
    } const cases[] = {
        {false, false, 0, false, 0},
        {false, true, 0, false, 0},
        {true, false, 0, true, 0},
        {true, true, IDNO, false, 1},
        {true, true, IDYES, true, 1},
    };
    for (const Case& c : cases) {
        Xo::Win::resetKeys();
        Xo::Win::resetMessageBoxes();
        Xo::Win::setKeyDown(VK_ESCAPE, c.escapeDown);
        if (c.answer) Xo::Win::scriptMessageBoxAnswer(c.answer);
        Xo::AbortSceneBuild abort(c.askFirst);
        bool aborted = false;
        try {
            abort.Check();
        } catch (const Xo::ProcessAborted& e) {
            aborted = true;
            EXPECT_STREQ(e.what(), "Process aborted");
        }
        EXPECT_EQ(aborted, c.aborts) << c.escapeDown << c.askFirst << c.answer;
        EXPECT_EQ(Xo::Win::messageBoxesShown(), c.boxesShown);
    }
    Xo::Win::resetKeys();
    Xo::Win::resetMessageBoxes();
}

// A box mirrored through a negative scale keeps its faces facing out: each
// face normal points away from the box centre, as on the unmirrored copy.
TEST_F(PreparedRoom, MirroredNodeKeepsItsFacesFacingOut) {
    room.geometry[1]->SetNodeTM(0, ScaleMatrix(Point3(-1, 1, 1)) * TransMatrix(Point3(5.7f, 0, 0)));
    ASSERT_TRUE(solution().UpdateScene(&effect, 0, nullptr));
    const Xo::SdObject& box = *solution().GetObjectRecords().at(room.geometry[1]).sceneObject;
    const Mesh& mesh = *box._meshPtr;
    Point3 centre;
    for (const Point3& v : mesh.verts) centre += v;
    centre = centre / float(mesh.getNumVerts());
    EXPECT_NEAR(centre.x, 5.7f - 2.7f, 1e-4f) << "the box is mirrored";
    ASSERT_GT(mesh.getNumFaces(), 0);
    for (const Face& f : mesh.faces) {
        const Point3 a = mesh.verts[f.v[0]], b = mesh.verts[f.v[1]], c = mesh.verts[f.v[2]];
        const Point3 n = CrossProd(b - a, c - a);
        EXPECT_GT(DotProd(n, (a + b + c) / 3.0f - centre), 0.0f);
    }
}

// Two host materials of one name stay two engine materials; the faces of
// one material share one material number.
TEST_F(PreparedRoom, SameNamedMaterialsStayApartAndFacesShareTheirs) {
    auto red = std::make_shared<StdMtl>("paint");
    red->SetDiffuse(Color(0.7f, 0.1f, 0.1f));
    auto blue = std::make_shared<StdMtl>("paint");
    blue->SetDiffuse(Color(0.1f, 0.1f, 0.7f));
    room.geometry[1]->SetMtl(red);
    room.geometry[2]->SetMtl(blue);
    ASSERT_TRUE(solution().UpdateScene(&effect, 0, nullptr));
    const Xo::SdScene& scene = *solution().GetScene();
    EXPECT_EQ(scene.getNbMaterials(), 3u) << "the room's wire colour, red and blue";
    for (int i = 1; i < 3; ++i) {
        const Xo::SdObject& box = *solution().GetObjectRecords().at(room.geometry[std::size_t(i)]).sceneObject;
        ASSERT_EQ(box._materials.size(), 1u);
        EXPECT_EQ(box._materials[0]->getHostMaterial(), i == 1 ? red.get() : blue.get());
        for (std::uint32_t f = 0; f < box._nbFaces; ++f) EXPECT_EQ(box._faces[f]._material, 0u);
    }
}

// A face-mapped sub-material on two of a box's six panels: its faces take
// the unit square's corners, each panel's two triangles one square between
// them; the other faces none; the channel does not stay on the mesh.
TEST(ObjectBuilderFaceMap, FaceMappedFacesAloneGetUnitSquareCorners) {
    std::unique_ptr<INode> root = INode::CreateRootNode();
    Mesh mesh = boxMesh(Point3(0, 0, 0), Point3(1, 1, 1), false, 1);
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) mesh.faces[f].setMatID(f < 4 ? 0 : 1);
    auto mapped = std::make_shared<StdMtl>("mapped");
    mapped->SetFaceMap(true);
    auto multi = std::make_shared<MultiMtl>(2, "multi");
    multi->SetSubMtl(0, mapped);
    multi->SetSubMtl(1, std::make_shared<StdMtl>("plain"));
    INode* node = root->CreateChild("box");
    node->SetObjectRef(std::make_shared<TriObject>(mesh));
    node->SetMtl(multi);

    Xo::SdSceneBuilder builder(true);
    Xo::SdObjectBuilder objects(&builder, nullptr, nullptr, 0, 1, 1, 0, 1.0f, 0.1f, 0.75f);
    std::unique_ptr<Xo::SdObject> object =
        objects.buildFromNode(node, node->GetObjectRef(), Matrix3(), nullptr, 0, 0, 1.0f, nullptr);
    ASSERT_TRUE(object);
    const Mesh& built = *object->_meshPtr;
    ASSERT_EQ(object->_hostCornerPositions.size(), built.faces.size() * 3);
    for (int c = 2; c < built.getNumMaps(); ++c) EXPECT_FALSE(built.mapSupport(c)) << c;
    for (std::size_t f = 0; f < built.faces.size(); ++f) {
        const Point3* corner = &object->_hostCornerPositions[f * 3];
        if (f >= 4) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(corner[k], Point3()) << f;
            continue;
        }
        // Panel vertices v .. v + 3 go round the square (0,0) (1,0) (1,1) (0,1).
        const Face& face = built.faces[f];
        const std::uint32_t base = built.faces[f & ~std::size_t(1)].v[0];
        const Point3 square[4] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)};
        for (int k = 0; k < 3; ++k) EXPECT_EQ(corner[k], square[face.v[k] - base]) << f << " " << k;
        EXPECT_TRUE(object->_flags & Xo::SdObject::FaceMappedMaterial);
    }
}

} // namespace
