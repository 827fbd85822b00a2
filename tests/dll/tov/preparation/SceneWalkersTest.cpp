// Scene walkers and per-node tests: the walk order, hidden-state relevance
// against the built records, the property-change map, and the fallback of
// node meshing sizes that no mesher could end with.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "../solution/SolutionFixtures.h"
#include "dll/tov/HostSceneConversion.h"
#include "dll/tov/SceneEnumerators.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/MasterScale.h"
#include "platform/host/GenLight.h"
#include "platform/host/RadiosityCore.h"
#include "platform/win/WindowMessages.h"
#include "dll/tov/RadiosityLightConversion.h"

namespace {

using namespace SolutionTest;
using Xo::HostSceneConversion;

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

class RecordingWalker : public Xo::SceneEnumerator {
public:
    std::uint32_t proc(INode* node) override {
        met.push_back(node->GetName());
        return met.size() == stopAfter ? 7u : 0u;
    }
    std::vector<std::string> met;
    std::size_t stopAfter = 0;
};

TEST(SceneWalk, RootIsNeverHandedOverChildrenInOrderAndAStopCodeComesBack) {
    std::unique_ptr<INode> root = INode::CreateRootNode();
    INode* a = root->CreateChild("a");
    a->CreateChild("a1");
    root->CreateChild("b");
    GetCOREInterface()->SetRootNode(root.get());
    {
        RecordingWalker walker;
        EXPECT_EQ(walker.enumerate(), 0u);
        EXPECT_EQ(walker.met, (std::vector<std::string>{"a", "a1", "b"}));
    }
    {
        RecordingWalker walker;
        walker.stopAfter = 2;
        EXPECT_EQ(walker.enumerate(), 7u);
        EXPECT_EQ(walker.met, (std::vector<std::string>{"a", "a1"}));
    }
    GetCOREInterface()->SetRootNode(nullptr);
}

// One box and one omni under the host's root, converted through the host
// scene conversion.
class ConvertedBox : public ::testing::Test {
protected:
    void SetUp() override {
        SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, false);
        GetCOREInterface()->SetRootNode(root.get());
        box = root->CreateChild("box");
        box->SetObjectRef(std::make_shared<TriObject>(boxMesh(Point3(0, 0, 0), Point3(2, 2, 2), false, 1)));
        lamp = root->CreateChild("lamp");
        lamp->SetObjectRef(std::make_shared<GenLight>(OMNI_LGT));
        lamp->SetNodeTM(0, TransMatrix(Point3(1, 1, 4)));
        auto owned = std::make_unique<HostSceneConversion>();
        conversion = owned.get();
        Xo::MeshingParameters meshing;
        meshing.meshingDisabled = 0;
        meshing.useAdaptiveMeshing = 0;
        meshing.meshingSize = 0.5f;
        conversion->SetMeshingParameters(meshing);
        effect.solution.SetSceneConversion(std::move(owned));
    }
    void TearDown() override {
        GetCOREInterface()->SetRootNode(nullptr);
        SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, false);
    }
    Xo::RadiositySolution& solution() { return effect.solution; }
    bool prepare() { return solution().UpdateScene(&effect, 0, nullptr); }

    std::unique_ptr<INode> root = INode::CreateRootNode();
    INode* box = nullptr;
    INode* lamp = nullptr;
    TestEffect effect;
    HostSceneConversion* conversion = nullptr;
};

TEST_F(ConvertedBox, HiddenStateRelevance) {
    ASSERT_TRUE(prepare());
    ASSERT_TRUE(solution().GetObjectRecords().at(box).sceneObject);
    ASSERT_TRUE(solution().GetLightRecords().at(lamp).sceneLight);
    INode* stray = root->CreateChild("stray");  // no record

    // Hidden now, against the records of the build.
    EXPECT_EQ(Xo::IsHiddenNodeRelevant(solution(), box, true), 1);
    EXPECT_EQ(Xo::IsHiddenNodeRelevant(solution(), lamp, true), 4);
    EXPECT_EQ(Xo::IsHiddenNodeRelevant(solution(), stray, true), 0);
    // Visible now: only nodes hidden at the build matter.
    EXPECT_EQ(Xo::IsHiddenNodeRelevant(solution(), box, false), 0);

    // Hidden at the next build: the box is left out, and its coming back
    // matters unless its properties exclude it.
    box->Hide(true);
    ASSERT_TRUE(solution().UpdateScene(&effect, 0, nullptr));
    EXPECT_TRUE(solution().GetHiddenNodes().count(box));
    EXPECT_EQ(Xo::IsHiddenNodeRelevant(solution(), box, false), 1);
    box->GetRadiosityProperties()->SetExcluded(true);
    EXPECT_EQ(Xo::IsHiddenNodeRelevant(solution(), box, false), 0);

    // A record without scene object does not make hiding relevant.
    solution().AddBuiltObjectRecord(&effect, stray, nullptr, -1);
    EXPECT_EQ(Xo::IsHiddenNodeRelevant(solution(), stray, true), 0);
}

TEST_F(ConvertedBox, PropertyChangedBackLeavesNoEntry) {
    ASSERT_TRUE(prepare());
    const auto& changes = solution().GetPropertyChanges();
    NodeRadiosityProperties* properties = box->GetRadiosityProperties();
    const float built = solution().GetObjectRecords().at(box).meshingSize;

    properties->SetMeshingSize(built * 2.0f);
    Xo::NoteNodePropertyChange(solution(), box, Xo::PropertyChange::MeshingSize);
    ASSERT_TRUE(changes.count(box));
    EXPECT_EQ(changes.at(box), Xo::PropertyChange::MeshingSize);
    properties->SetMeshingSize(built);
    Xo::NoteNodePropertyChange(solution(), box, Xo::PropertyChange::MeshingSize);
    EXPECT_FALSE(changes.count(box)) << "a value back at its built value";

    // A switch toggles: twice is as built.
    Xo::NoteNodePropertyChange(solution(), box, Xo::PropertyChange::MeshingEnabled);
    EXPECT_EQ(changes.at(box), Xo::PropertyChange::MeshingEnabled);
    EXPECT_NE(Xo::IsNodeMeshingEnabled(solution(), box, true), Xo::IsNodeMeshingEnabled(solution(), box, false));
    Xo::NoteNodePropertyChange(solution(), box, Xo::PropertyChange::MeshingEnabled);
    EXPECT_FALSE(changes.count(box));

    // Lights keep exclusion and shooting only.
    Xo::NoteNodePropertyChange(solution(), lamp, Xo::PropertyChange::MeshingSize);
    EXPECT_FALSE(changes.count(lamp));
    Xo::NoteNodePropertyChange(solution(), lamp, Xo::PropertyChange::LightShooting);
    EXPECT_EQ(changes.at(lamp), Xo::PropertyChange::LightShooting);
}

// With a unit scale other than 1 the mesher works in metres while the
// record keeps the node's size as the node gives it: an unchanged size
// reported as changed leaves no entry, a changed one does.
TEST_F(ConvertedBox, RecordedSizesCompareWithTheNodesAtAnyUnitScale) {
    const double meters = GetMasterScale(UNITS_METERS);
    SetMasterScale(UNITS_METERS, 2.5);
    NodeRadiosityProperties* properties = box->GetRadiosityProperties();
    properties->SetUseGlobalMeshing(false);
    properties->SetMeshingEnabled(true);
    properties->SetMeshingSize(0.4f);
    NodeAdaptiveSubdivision* subdivision = box->GetAdaptiveSubdivision();
    subdivision->SetUseAdaptiveMeshing(false);
    const bool prepared = prepare();
    SetMasterScale(UNITS_METERS, meters);
    ASSERT_TRUE(prepared);

    const Xo::ObjectRecord& record = solution().GetObjectRecords().at(box);
    EXPECT_EQ(record.meshingSize, 0.4f);
    EXPECT_EQ(record.minimumMeshSize, subdivision->GetMinMeshSize());
    EXPECT_EQ(record.initialMeshSize, subdivision->GetInitialMeshSize());
    // The 5 m box (2 units) is meshed to 0.4 units = 1 m: longest edges of
    // at most sqrt(2) m, and more than the 12 host faces.
    const Mesh& mesh = *record.sceneObject->_meshPtr;
    EXPECT_GT(mesh.getNumFaces(), 12);
    for (const Face& face : mesh.faces)
        for (int k = 0; k < 3; ++k)
            ASSERT_LE(Length(mesh.verts[face.v[k]] - mesh.verts[face.v[(k + 1) % 3]]), 1.4143f);

    const auto& changes = solution().GetPropertyChanges();
    for (const std::uint32_t bit : {Xo::PropertyChange::MeshingSize, Xo::PropertyChange::MinimumMeshSize,
                                    Xo::PropertyChange::InitialMeshSize})
        Xo::NoteNodePropertyChange(solution(), box, bit);
    EXPECT_FALSE(changes.count(box)) << "sizes as built";
    properties->SetMeshingSize(0.3f);
    Xo::NoteNodePropertyChange(solution(), box, Xo::PropertyChange::MeshingSize);
    EXPECT_EQ(changes.count(box), 1u);
}

// Node sizes no mesher can end with are replaced by the global size.
TEST_F(ConvertedBox, NodeMeshingSizesNotPositiveAndFiniteFallBackToTheGlobalSize) {
    ASSERT_TRUE(prepare());
    const std::uint32_t globalFaces = solution().GetObjectRecords().at(box).sceneObject->_nbFaces;
    const float sizes[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()};
    SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, true);
    NodeRadiosityProperties* properties = box->GetRadiosityProperties();
    properties->SetUseGlobalMeshing(false);
    properties->SetMeshingEnabled(true);
    box->GetAdaptiveSubdivision()->SetUseAdaptiveMeshing(false);
    for (float size : sizes) {
        properties->SetMeshingSize(size);
        solution().Invalidate(Xo::InvalidGeometry);
        solution().Reset(&effect, true, false);
        ASSERT_TRUE(prepare()) << size;
        const Xo::ObjectRecord& record = solution().GetObjectRecords().at(box);
        EXPECT_EQ(record.sceneObject->_nbFaces, globalFaces) << size;
        EXPECT_EQ(record.meshingSize, 0.5f) << size;
    }
    // A usable node size is the node's.
    properties->SetMeshingSize(0.25f);
    solution().Reset(&effect, true, false);
    ASSERT_TRUE(prepare());
    EXPECT_GT(solution().GetObjectRecords().at(box).sceneObject->_nbFaces, globalFaces);
}

// A directional light waits until the geometry is converted, its emitter
// sized over it; its record is dropped at every preparation, so that it is
// converted afresh while the box is taken over.
TEST_F(ConvertedBox, DirectionalLightIsConvertedAfterTheGeometryAndAfreshEachTime) {
    INode* sun = root->CreateChild("sun");
    sun->SetObjectRef(std::make_shared<GenLight>(DIRECT_LGT));
    sun->SetNodeTM(0, TransMatrix(Point3(1, 1, 10)));
    ASSERT_TRUE(prepare());
    ASSERT_TRUE(solution().GetLightRecords().count(sun));
    const Xo::LightRecord& record = solution().GetLightRecords().at(sun);
    ASSERT_TRUE(record.sceneLight) << "an emitter over the box";
    EXPECT_EQ(record.kind & Xo::LightKind::DistributionMask, Xo::LightKind::Directional);
    EXPECT_EQ(solution().GetLightRecords().at(lamp).index, 0) << "the omni first, the deferred sun after it";
    EXPECT_EQ(record.index, 1);
    const Xo::SdObject* boxObject = solution().GetObjectRecords().at(box).sceneObject;

    // The lamp changes: the next preparation rebuilds.
    SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, true);
    static_cast<GenLight*>(lamp->GetObjectRef())->SetIntensity(3.0f);
    solution().OnNodeModified(&effect, lamp);
    Xo::Win::dispatchPendingMessages();
    ASSERT_TRUE(solution().GetLightRecords().at(lamp).invalidFlags & Xo::InvalidLight);
    ASSERT_TRUE(prepare());
    EXPECT_EQ(solution().GetObjectRecords().at(box).sceneObject, boxObject) << "the box taken over";
    ASSERT_TRUE(solution().GetLightRecords().count(sun));
    const Xo::LightRecord& again = solution().GetLightRecords().at(sun);
    ASSERT_TRUE(again.sceneLight);
    EXPECT_EQ(solution().GetScene()->getLight(std::uint32_t(again.index)), again.sceneLight);
    EXPECT_EQ(solution().GetScene()->getNbLights(), 2u);
}

} // namespace
