// What the module publishes when it initialises: the two core interfaces
// on the host core (withdrawn again at unload), the mixin descriptors
// listed by the class descriptor, the lighting-unit look-ups, the mesh
// operations on whichever effect is current, and a web's scale.
#include <cmath>
#include <string>

#include "EffectFixtures.h"
#include "dll/tov/ModuleInterfaces.h"
#include "dll/tov/RadiosityLightQueue.h"
#include "platform/host/INode.h"
#include "platform/host/Mesh.h"
#include "platform/host/RadiosityCore.h"

namespace {

using namespace EffectTest;
using namespace Xo;

struct LightUnits : BaseInterface {
    Interface_ID GetID() const override { return LIGHT_UNITS_INTERFACE; }
};

TEST(ModuleInterfaces, PublishedWhileTheModuleIsInitialised) {
    CoreInterface& core = *GetCOREInterface();
    LightUnits units;
    core.RegisterInterface(&units);
    TerminateModule();
    EXPECT_EQ(core.GetInterface(RADIOSITY_MESH_OPS_INTERFACE), nullptr);
    EXPECT_EQ(core.GetInterface(TOV_EXPORTS_INTERFACE), nullptr);
    InitialiseModule();

    ASSERT_NE(GetRadiosityMeshOps(), nullptr);
    EXPECT_EQ(core.GetInterface(RADIOSITY_MESH_OPS_INTERFACE), GetRadiosityMeshOps());
    EXPECT_EQ(core.GetInterface(TOV_EXPORTS_INTERFACE), GetTovExports());
    EXPECT_EQ(GetRadiosityMeshOps()->GetName(), "radiosityMeshOps");
    EXPECT_EQ(GetRadiosityMeshOps()->Flags(), 12);
    EXPECT_EQ(GetTovExports()->GetName(), "tov_exports");
    EXPECT_EQ(GetTovExports()->Flags(), 4);
    EXPECT_EQ(GetAnalysisToolLightUnits(), &units);
    EXPECT_EQ(GetLightPaintingLightUnits(), &units);
    EXPECT_NE(RadiosityLightQueue::Instance().GetWindow(), nullptr);

    // The class descriptor lists tovOps; both mixins are owned by it and
    // are what the effect's parts describe themselves with.
    RadiosityClassDesc* cd = GetRadiosityClassDesc();
    ASSERT_EQ(cd->NumInterfaces(), 1);
    EXPECT_EQ(cd->GetInterface(TOV_OPS_INTERFACE), GetTovOpsDesc());
    for (ModuleInterfaceDesc* d : {GetTovOpsDesc(), GetTovRadiosityMeshDesc()}) {
        EXPECT_EQ(d->Owner(), cd);
        EXPECT_EQ(d->Flags(), 2);
    }
    EXPECT_EQ(GetTovRadiosityMeshDesc()->GetName(), "tovRadiosityMesh");
    auto effect = makeEffect();
    EXPECT_EQ(static_cast<FPMixinInterface*>(effect->GetInterface(TOV_OPS_INTERFACE))->GetDesc(), GetTovOpsDesc());
    EXPECT_EQ(static_cast<FPMixinInterface*>(effect->GetInterface(TOV_RADIOSITY_MESH_INTERFACE))->GetDesc(),
              GetTovRadiosityMeshDesc());
    effect.reset();

    // A host without the lighting-unit interface: both look-ups find none.
    core.UnregisterInterface(LIGHT_UNITS_INTERFACE);
    TerminateModule();
    InitialiseModule();
    EXPECT_EQ(GetAnalysisToolLightUnits(), nullptr);
    EXPECT_EQ(GetLightPaintingLightUnits(), nullptr);
    EXPECT_EQ(cd->NumInterfaces(), 1);  // listed once over re-initialisations
}

// A radiosity effect of some other module, seen only through the host's
// mesh interface.
struct OtherMeshes : RadiosityMesh {
    INode* node = nullptr;
    Mesh mesh;
    bool solved = true;
    bool DoesSolutionExist() override { return solved; }
    bool DoesMeshExist(INode* n) override { return n == node; }
    bool IsMeshValid(TimeValue, INode* n, bool) override { return n == node; }
    Interval GetMeshValidity(INode*) override { return FOREVER; }
    bool CreateMeshes(TimeValue, void*) override { return true; }
    bool GetMesh(INode* n, Mesh*& m, Interval& v) override {
        m = n == node ? &mesh : nullptr;
        v &= Interval(0, 0);
        return m != nullptr;
    }
    bool GetMeshTM(INode*, Matrix3&, Interval&) override { return false; }
    Mesh* GetMeshTM(INode*, Matrix3&, Interval&, Interval&) override { return nullptr; }
};

struct OtherEffect : RadiosityEffect {
    OtherMeshes meshes;
    BaseInterface* GetInterface(Interface_ID id) override {
        return id == RADIOSITY_MESH_INTERFACE ? &meshes : RadiosityEffect::GetInterface(id);
    }
    bool RendererUsesLight(INode*, bool) override { return true; }
    void* CreateRadiosityLightDesc(void**) override { return nullptr; }
    bool StartProcessing(TimeValue, void*, bool) override { return false; }
    void StopProcessing(bool) override {}
    void AbortProcessing() override {}
    int WaitForProcessing(RadiosityProcessingProgress*, unsigned) override { return PROCESSING_DONE; }
};

std::string scriptError(IRadiosityMeshImp& ops, INode* node) {
    try {
        ops.GetRadiosityMesh(node);
    } catch (const QORException& e) {
        EXPECT_EQ(e.code(), 0);
        return e.what();
    }
    return "";
}

TEST(ModuleInterfaces, MeshOperationsReachTheCurrentEffect) {
    makeEffect();  // the module initialised
    IRadiosityMeshImp& ops = *GetRadiosityMeshOps();
    INode in("in"), out("out");
    EXPECT_EQ(scriptError(ops, nullptr), "Node is not Valid");
    EXPECT_EQ(scriptError(ops, &in), "No valid Radiosity Plugin Found");  // no radiosity core
    EXPECT_FALSE(ops.IsRadiosityValid());
    EXPECT_FALSE(ops.IsNodeInSolution(&in));

    RadiosityCore core;
    GetCOREInterface()->RegisterInterface(&core);
    EXPECT_EQ(scriptError(ops, &in), "No valid Radiosity Plugin Found");  // no current effect
    OtherEffect effect;
    effect.meshes.node = &in;
    core.SetRadiosity(&effect);
    EXPECT_EQ(ops.GetRadiosityMesh(&in), &effect.meshes.mesh);
    EXPECT_EQ(scriptError(ops, &out), "Mesh is not in solution");
    EXPECT_TRUE(ops.IsRadiosityValid());
    EXPECT_TRUE(ops.IsNodeInSolution(&in));
    EXPECT_FALSE(ops.IsNodeInSolution(&out));
    EXPECT_FALSE(ops.IsNodeInSolution(nullptr));
    effect.meshes.solved = false;
    EXPECT_FALSE(ops.IsRadiosityValid());
    core.SetRadiosity(nullptr);
    GetCOREInterface()->UnregisterInterface(RADIOSITY_CORE_INTERFACE);
}

TEST(ModuleInterfaces, WebScaleIsTheWebsFlux) {
    makeEffect();
    float scale = 0.0f;
    const std::string web = std::string(XO_EXAMPLE_WEBS_DIR) + "/isotropic.ies";
    ASSERT_TRUE(GetTovExports()->GetWebScale(scale, web.c_str(), ""));
    // 100 cd in every direction.
    EXPECT_NEAR(scale, 4.0 * M_PI * 100.0, 1e-3 * 4.0 * M_PI * 100.0);
    scale = 0.0f;
    EXPECT_FALSE(GetTovExports()->GetWebScale(scale, "no-such-web.ies", ""));
    EXPECT_EQ(scale, 1.0f);
    EXPECT_FALSE(GetTovExports()->GetWebScale(scale, nullptr, nullptr));
}

} // namespace
