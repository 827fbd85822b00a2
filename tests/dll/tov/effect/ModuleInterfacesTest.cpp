// What the module publishes when it initialises: the two core interfaces,
// the mixin descriptors listed by the class descriptor, the lighting-unit
// look-ups, the light queue, and a web's scale.
#include <cmath>
#include <string>

#include "EffectFixtures.h"
#include "dll/tov/LightUnitsLookUp.h"
#include "dll/tov/TovScriptInterfaces.h"
#include "dll/tov/RadiosityLightQueue.h"
#include "platform/host/INode.h"
#include "platform/host/Mesh.h"
#include "platform/host/RadiosityCore.h"

namespace {

using namespace EffectTest;
using namespace Xo;

TEST(ModuleInterfaces, PublishedWhileTheModuleIsInitialised) {
    CoreInterface& core = *GetCOREInterface();
    ILightingUnits units;
    core.RegisterInterface(&units);
    TerminateModule();
    InitialiseModule();

    ASSERT_NE(GetFPStaticInterface(RADIOSITY_MESH_OPS_INTERFACE), nullptr);
    ASSERT_NE(GetFPStaticInterface(TOV_EXPORTS_INTERFACE), nullptr);
    EXPECT_EQ(GetFPStaticInterface(RADIOSITY_MESH_OPS_INTERFACE)->GetName(), "radiosityMeshOps");
    EXPECT_EQ(GetFPStaticInterface(TOV_EXPORTS_INTERFACE)->GetName(), "tov_exports");
    EXPECT_EQ(GetAnalysisToolLightUnits(), &units);
    EXPECT_EQ(GetLightPaintingLightUnits(), &units);
    EXPECT_NE(RadiosityLightQueue::Instance().GetWindow(), nullptr);

    // The class descriptor lists tovOps; both mixins are owned by it and
    // are what the effect's parts describe themselves with.
    RadiosityClassDesc* cd = GetRadiosityClassDesc();
    const int listed = cd->NumInterfaces();
    EXPECT_EQ(cd->GetInterface(TOV_OPS_INTERFACE), GetTovOpsDesc());
    EXPECT_EQ(GetTovRadiosityMeshDesc()->GetName(), "tovRadiosityMesh");
    auto effect = makeEffect();
    EXPECT_EQ(static_cast<FPMixinInterface*>(effect->GetInterface(TOV_OPS_INTERFACE))->GetDesc(), GetTovOpsDesc());
    EXPECT_EQ(static_cast<FPMixinInterface*>(effect->GetInterface(TOV_RADIOSITY_MESH_INTERFACE))->GetDesc(),
              GetTovRadiosityMeshDesc());
    effect.reset();

    // A host without the lighting-unit interface: both look-ups find none.
    core.UnregisterInterface(LIGHTING_UNITS_INTERFACE);
    TerminateModule();
    InitialiseModule();
    EXPECT_EQ(GetAnalysisToolLightUnits(), nullptr);
    EXPECT_EQ(GetLightPaintingLightUnits(), nullptr);
    EXPECT_EQ(cd->NumInterfaces(), listed);  // listed once over re-initialisations
}

TEST(ModuleInterfaces, WebScaleIsTheWebsFlux) {
    makeEffect();
    auto* exports = static_cast<ITOVExports*>(GetFPStaticInterface(TOV_EXPORTS_INTERFACE));
    ASSERT_NE(exports, nullptr);
    float scale = 0.0f;
    const std::string web = std::string(XO_EXAMPLE_WEBS_DIR) + "/isotropic.ies";
    ASSERT_TRUE(exports->GetWebScale(scale, web.c_str(), ""));
    // 100 cd in every direction.
    EXPECT_NEAR(scale, 4.0 * M_PI * 100.0, 1e-3 * 4.0 * M_PI * 100.0);
    scale = 0.0f;
    EXPECT_FALSE(exports->GetWebScale(scale, "no-such-web.ies", ""));
    EXPECT_EQ(scale, 1.0f);
    EXPECT_FALSE(exports->GetWebScale(scale, nullptr, nullptr));
}

} // namespace
