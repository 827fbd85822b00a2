// A solved effect saved as the host saves it (its blocks, then the effect
// with its solution and its node references) and read back by a fresh
// process through the module: the same blocks, a solution that exists and is
// valid without solving again, and the same display mesh, vertex by vertex.
// Only the host stand-in and its program library are linked here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/host/ChunkStream.h"
#include "platform/host/ClassDesc2.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/Mesh.h"
#include "platform/host/Notifications.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/RadiosityEffectInterfaces.h"
#include "platform/host/RadiosityMesh.h"
#include "platform/host/SpecialFX.h"
#include "platform/host/app/ModuleLoader.h"
#include "platform/host/app/SceneImport.h"
#include "support/FreshProcess.h"

namespace {

// A closed 2 m box lit by a point light inside, in two nodes that share
// their material.
constexpr const char* kBoxScene = R"({
  "version": 1,
  "units": "m",
  "materials": [{"name": "grey", "class": "standard", "diffuse": [0.5, 0.5, 0.5]}],
  "nodes": [
    {"name": "floor", "material": "grey",
     "mesh": {"vertices": [[0,0,0],[2,0,0],[2,2,0],[0,2,0]], "faces": [[0,1,2],[0,2,3]]}},
    {"name": "shell", "material": "grey",
     "mesh": {"vertices": [[0,0,0],[2,0,0],[2,2,0],[0,2,0],[0,0,2],[2,0,2],[2,2,2],[0,2,2]],
              "faces": [[4,6,5],[4,7,6], [0,5,1],[0,4,5], [1,6,2],[1,5,6],
                        [2,7,3],[2,6,7], [3,4,0],[3,7,4]]}},
    {"name": "lamp", "transform": {"position": [0.7, 1.1, 1.3]},
     "light": {"type": "photometric", "intensity": 2000, "units": "lm"}}
  ]
})";

constexpr USHORT kBlocksChunk = 0x7001;  // the test host's own block values
constexpr USHORT kEffectChunk = 0x7002;
constexpr int kBlockRefs[] = {4, 5, 7, 8, 9};

std::string tempPath(const std::string& what) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/xo_module_reload_" + std::to_string(::getpid()) + "_" + what;
}

ImportedScene importBox(const std::string& file) {
    std::ofstream(file, std::ios::trunc) << kBoxScene;
    ImportedScene scene = ImportScene(file);
    scene.Install(*GetCOREInterface());
    return scene;
}

// The geometry nodes in file order.
std::vector<INode*> geometryNodes(const ImportedScene& scene) {
    std::vector<INode*> nodes;
    for (int i = 0; i < scene.root->NumberOfChildren(); ++i)
        if (std::string(scene.root->GetChildNode(i)->GetName()) != "lamp") nodes.push_back(scene.root->GetChildNode(i));
    return nodes;
}

// Every object a saved id can name, in an order both processes rebuild from
// the same file: each node, then its material and its object.
std::vector<void*> refObjects(const ImportedScene& scene) {
    std::vector<void*> objects;
    std::set<void*> seen;
    auto add = [&](ReferenceTarget* t) {
        if (t && seen.insert(t).second) objects.push_back(t);
    };
    for (int i = 0; i < scene.root->NumberOfChildren(); ++i) {
        INode* node = scene.root->GetChildNode(i);
        add(node);
        add(node->GetMtl());
        add(node->GetObjectRef());
    }
    return objects;
}

// What the host viewport would draw of each node: the solution's mesh,
// positions then vertex colours, flattened.
std::vector<float> displayValues(RadiosityEffect& effect, const std::vector<INode*>& nodes) {
    auto* meshes = static_cast<RadiosityMesh*>(effect.GetInterface(RADIOSITY_MESH_INTERFACE));
    std::vector<float> out;
    if (!meshes) return out;
    for (INode* node : nodes) {
        Mesh* mesh = nullptr;
        Interval valid = FOREVER;
        if (!meshes->GetMesh(node, mesh, valid) || !mesh) return {};
        for (int v = 0; v < mesh->getNumVerts(); ++v)
            for (int k = 0; k < 3; ++k) out.push_back(mesh->getVert(v)[k]);
        const VertColor* colours = mesh->vertCol();
        for (int v = 0; colours && v < mesh->getNumVertCol(); ++v)
            for (int k = 0; k < 3; ++k) out.push_back(colours[v][k]);
    }
    return out;
}

// The block values as the host keeps them: block id, then per stored
// parameter its id and value at time 0.
std::vector<float> blockValues(RadiosityEffect& effect) {
    std::vector<float> out;
    for (int ref : kBlockRefs) {
        auto* block = dynamic_cast<IParamBlock2*>(effect.GetReference(ref));
        if (!block) return {};
        out.push_back(float(block->ID()));
        const ParamBlockDesc2* desc = block->GetDesc();
        for (int i = 0; i < desc->Count(); ++i) {
            const ParamDef& def = desc->GetParamDefByIndex(i);
            if (def.IsTransient() || def.IsReferenceType()) continue;
            out.push_back(float(def.id));
            out.push_back(def.IsFloatType() ? block->GetFloat(def.id) : float(block->GetInt(def.id)));
        }
    }
    return out;
}

void setBlockValues(RadiosityEffect& effect, const std::vector<float>& values) {
    std::size_t at = 0;
    for (int ref : kBlockRefs) {
        auto* block = dynamic_cast<IParamBlock2*>(effect.GetReference(ref));
        ASSERT_NE(block, nullptr);
        ASSERT_LT(at, values.size());
        ASSERT_EQ(values[at++], float(block->ID()));
        const ParamBlockDesc2* desc = block->GetDesc();
        for (int i = 0; i < desc->Count(); ++i) {
            const ParamDef& def = desc->GetParamDefByIndex(i);
            if (def.IsTransient() || def.IsReferenceType()) continue;
            ASSERT_LT(at + 1, values.size());
            ASSERT_EQ(values[at++], float(def.id));
            const float v = values[at++];
            if (def.IsFloatType())
                block->SetValue(def.id, 0, v);
            else
                block->SetValue(def.id, 0, int(v));
        }
    }
}

bool solutionExists(RadiosityEffect& effect) {
    auto* ext = static_cast<IRadiosityEffectExtension*>(effect.GetInterface(RADIOSITY_EFFECT_EXTENSION_INTERFACE));
    auto* meshes = static_cast<RadiosityMesh*>(effect.GetInterface(RADIOSITY_MESH_INTERFACE));
    // The extension answers true for "no solution" when asked without the flag.
    return ext && meshes && !ext->IsInterestedInChannels(nullptr, false) && meshes->DoesSolutionExist();
}

// The child half, run by ModuleSaveReload.ASolvedEffectReloadsInAFreshProcess.
TEST(ModuleSaveReloadFreshChild, Reload) {
    const char* file = std::getenv("XO_RELOAD_FILE");
    const char* expected = std::getenv("XO_RELOAD_VALUES");
    const char* blocks = std::getenv("XO_RELOAD_BLOCKS");
    const char* report = std::getenv("XO_RELOAD_REPORT");
    if (!file || !expected || !blocks || !report || !std::getenv("XO_RELOAD_NUMREFS")) GTEST_SKIP() << "run by ModuleSaveReload";

    ImportedScene scene = importBox(tempPath("child_scene.json"));
    std::string error;
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(XO_RADIOSITY_MODULE, error);
    ASSERT_NE(module, nullptr) << error;
    // The file's effect replaces the one the program started with.
    std::unique_ptr<RadiosityEffect> loaded(static_cast<RadiosityEffect*>(module->classDesc()->Create(true)));
    ASSERT_NE(loaded, nullptr);
    auto* core = static_cast<RadiosityCore*>(GetCOREInterface()->GetInterface(RADIOSITY_CORE_INTERFACE));
    core->SetRadiosity(loaded.get());

    NotificationRecorder starts({88});
    ChunkLoader l;
    ASSERT_EQ(l.readFile(file), IO_OK);
    l.setRefTable(refObjects(scene));
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    ASSERT_EQ(l.CurChunkID(), kBlocksChunk);
    std::vector<float> savedBlocks(std::size_t(l.CurChunkLength() / sizeof(float)));
    ULONG n = 0;
    ASSERT_EQ(l.Read(savedBlocks.data(), ULONG(savedBlocks.size() * sizeof(float)), &n), IO_OK);
    ASSERT_EQ(l.CloseChunk(), IO_OK);
    setBlockValues(*loaded, savedBlocks);
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    ASSERT_EQ(l.CurChunkID(), kEffectChunk);
    ASSERT_EQ(loaded->Load(&l), IO_OK);
    ASSERT_EQ(l.CloseChunk(), IO_OK);
    ASSERT_EQ(l.finish(), IO_OK);  // every node exists: the post-load calls
    BroadcastNotification(10);     // the file is open: the solution is rebuilt

    EXPECT_EQ(blockValues(*loaded), XoTest::readFloatFile(blocks));
    EXPECT_TRUE(solutionExists(*loaded));
    EXPECT_TRUE(starts.codes().empty()) << "the reload solved again";
    // The nodes and the material they share are held again, each once.
    EXPECT_EQ(loaded->NumRefs(), std::atoi(std::getenv("XO_RELOAD_NUMREFS")));
    auto* meshes = static_cast<RadiosityMesh*>(loaded->GetInterface(RADIOSITY_MESH_INTERFACE));
    ASSERT_NE(meshes, nullptr);
    for (INode* node : geometryNodes(scene)) {
        EXPECT_TRUE(meshes->IsMeshValid(0, node, false)) << node->GetName();
        EXPECT_FALSE(meshes->GetMeshValidity(node).Empty()) << node->GetName();
    }
    // Shown as the parent showed it: an exposure change makes the display
    // colours anew.
    module->exposure().SetExposureControl(nullptr);
    const std::vector<float> values = displayValues(*loaded, geometryNodes(scene));
    EXPECT_EQ(values, XoTest::readFloatFile(expected));

    core->SetRadiosity(module->effect());
    loaded.reset();
    std::ofstream(report, std::ios::trunc) << values.size() << "\n";
}

TEST(ModuleSaveReload, ASolvedEffectReloadsInAFreshProcess) {
    const std::string file = tempPath("file"), expected = tempPath("values"), blocks = tempPath("blocks"),
                      report = tempPath("report");
    std::remove(report.c_str());
    std::size_t nbValues = 0;
    int numRefs = 0;
    {
        ImportedScene scene = importBox(tempPath("scene.json"));
        std::string error;
        std::unique_ptr<LoadedModule> module = LoadedModule::Open(XO_RADIOSITY_MODULE, error);
        ASSERT_NE(module, nullptr) << error;
        RadiosityEffect& effect = *module->effect();
        auto* radiosity = dynamic_cast<IParamBlock2*>(effect.GetReference(4));
        auto* meshing = dynamic_cast<IParamBlock2*>(effect.GetReference(7));
        ASSERT_TRUE(radiosity && meshing);
        const ParamBlockDesc2* rd = radiosity->GetDesc();
        const ParamBlockDesc2* md = meshing->GetDesc();
        ASSERT_TRUE(radiosity->SetValue(rd->NameToID("radInitialQuality"), 0, 60.0f));
        ASSERT_TRUE(radiosity->SetValue(rd->NameToID("radGlobalRefineSteps"), 0, 1));
        ASSERT_TRUE(meshing->SetValue(md->NameToID("meshingEnabled"), 0, 1));
        ASSERT_TRUE(meshing->SetValue(md->NameToID("meshingSize"), 0, 0.5f));
        ASSERT_TRUE(meshing->SetValue(md->NameToID("initialMeshSize"), 0, 0.5f));

        NotificationRecorder recorder({88, 89, 91});
        ASSERT_TRUE(effect.StartProcessing(0, nullptr, false));
        ASSERT_EQ(effect.WaitForProcessing(nullptr, WAIT_FOREVER_MS), PROCESSING_DONE);
        ASSERT_EQ(recorder.codes(), (std::vector<int>{88, 91}));
        ASSERT_TRUE(solutionExists(effect));
        auto* meshes = static_cast<RadiosityMesh*>(effect.GetInterface(RADIOSITY_MESH_INTERFACE));
        INode* lamp = scene.root->GetChildNode(2);
        EXPECT_FALSE(meshes->DoesMeshExist(nullptr));
        EXPECT_FALSE(meshes->DoesMeshExist(lamp));  // a light has no mesh
        EXPECT_TRUE(meshes->GetMeshValidity(lamp).Empty());
        numRefs = effect.NumRefs();
        EXPECT_EQ(numRefs, 10 + 5);  // the scene root, its three nodes and their material
        module->exposure().SetExposureControl(nullptr);
        const std::vector<float> values = displayValues(effect, geometryNodes(scene));
        ASSERT_FALSE(values.empty());
        // The meshed box is lit unevenly by its off-centre lamp.
        ASSERT_GT(values.size(), 100u);
        EXPECT_NE(*std::min_element(values.end() - 30, values.end()), *std::max_element(values.end() - 30, values.end()));
        nbValues = values.size();
        XoTest::writeFloatFile(expected, values);
        const std::vector<float> savedBlocks = blockValues(effect);
        ASSERT_FALSE(savedBlocks.empty());
        XoTest::writeFloatFile(blocks, savedBlocks);

        ChunkSaver s;
        s.setAutoRegister(false);
        for (void* o : refObjects(scene)) s.registerRefObject(o);
        s.BeginChunk(kBlocksChunk);
        ASSERT_EQ(s.Write(savedBlocks.data(), ULONG(savedBlocks.size() * sizeof(float)), nullptr), IO_OK);
        s.EndChunk();
        s.BeginChunk(kEffectChunk);
        ASSERT_EQ(effect.Save(&s), IO_OK);
        s.EndChunk();
        ASSERT_EQ(s.writeFile(file), IO_OK);
    }
    EXPECT_EQ(XoTest::runTestInFreshProcess("ModuleSaveReloadFreshChild.Reload", {{"XO_RELOAD_FILE", file},
                                                                                  {"XO_RELOAD_VALUES", expected},
                                                                                  {"XO_RELOAD_BLOCKS", blocks},
                                                                                  {"XO_RELOAD_REPORT", report},
                                                                                  {"XO_RELOAD_NUMREFS",
                                                                                   std::to_string(numRefs)}}),
              0);
    std::ifstream in(report);
    std::size_t reported = 0;
    ASSERT_TRUE(in >> reported) << "the child did not run to its end";
    EXPECT_EQ(reported, nbValues);
    for (const std::string& f : {file, expected, blocks, report, tempPath("scene.json"), tempPath("child_scene.json")})
        std::remove(f.c_str());
}

} // namespace
