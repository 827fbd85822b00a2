// Converted lights in the engine: the direct light that reaches a black
// floor under them is the flux the conversion gave them, so orientation,
// distribution and flux agree with what the engine shoots.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dll/tov/MeshingParameters.h"
#include "dll/tov/RadiosityLightConversion.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/builder/SceneFixtures.h"
#include "dll/tov/core/radiosity/tov/EngineFixtures.h"
#include "platform/host/GenLight.h"

using namespace Xo;
using namespace SceneFixtures;

namespace {

const ::testing::Environment* const kWorkGroup =
    ::testing::AddGlobalTestEnvironment(new EngineTest::WorkGroupEnvironment);

constexpr double kPi = 3.14159265358979323846;

// Direct flux (green) the floor's patches took from the preshoot.
double directFlux(Engine& engine)
{
    double sum = 0.0;
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
        const TovPatch& p = engine.getPatch(i);
        if (!(p.flags & TovPatch::Receiving)) continue;
        sum += engine.computeElementVertexFlux(p.element, 0, !(p.flags & TovPatch::FrontSide)).g;
    }
    return sum;
}

// A black 4 x 4 floor centred under the origin, and one converted light.
struct LitFloor {
    std::unique_ptr<INode> root = INode::CreateRootNode();
    SdSceneBuilder builder{true};
    double flux = 0.0;  // the converted light's (green)

    LitFloor(std::shared_ptr<GenLight> light, const Matrix3& tm)
    {
        Mesh floor = makePlaneMesh(40, 4.0f);
        for (Point3& v : floor.verts) v -= Point3(2, 2, 0);
        INode* floorNode = addNode(*root, "floor", floor, nullptr);
        floorNode->SetWireColor(0);
        std::unique_ptr<SdObject> object = buildObject(builder, floorNode);
        builder.assignObjectId(object);

        INode* node = root->CreateChild("light");
        node->SetObjectRef(std::move(light));
        node->SetNodeTM(0, tm);
        LightConversionContext ctx;
        ctx.objects = sceneObjects(&builder.getScene());
        ConvertedLight converted = ConvertLight(node, ctx);
        EXPECT_TRUE(converted.light);
        if (!converted.light) return;
        SetLightShootingFlag(*converted.light, MeshingParameters());
        flux = converted.light->_intensity.g;
        std::unique_ptr<SdLight> held = std::move(converted.light);
        builder.addLight(held);
    }

    double shoot()
    {
        EngineTest::EngineRig rig = EngineTest::makeRig(builder.finish(0, 0, 1.0f));
        EXPECT_TRUE(rig.imp().shoot());
        return directFlux(rig.imp());
    }

    // Flux (green) the floor took from the light's shot rays.
    double solve()
    {
        EngineTest::EngineRig rig = EngineTest::makeRig(builder.finish(0, 0, 1.0f));
        Engine& engine = rig.imp();
        EXPECT_TRUE(engine.shoot());
        engine.setNbRaysPerFirstIncrementalStep(20000);
        std::uint32_t steps = 0;
        EXPECT_TRUE(engine.solve(20, steps));
        double sum = 0.0;
        for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) sum += EngineTest::received(engine, i).g;
        return sum + directFlux(engine);
    }
};

} // namespace

// A spot aimed down from 1 m with a 90-degree falloff lights a disc of
// radius 1 m: the floor takes all of its flux.
TEST(ConvertedLightFlux, SpotAimedDownLandsOnTheFloor)
{
    auto spot = std::make_shared<GenLight>(SPOT_LGT);
    spot->SetIntensity(100.0f);
    spot->SetHotspot(60.0f);
    spot->SetFallsize(90.0f);
    LitFloor scene(spot, TransMatrix(Point3(0, 0, 1)));
    const double e = std::log(0.5) / std::log(std::cos(kPi / 6));
    const double expected = 2.0 * kPi * 100.0 / (e + 1.0) * (1.0 - std::pow(std::cos(kPi / 4), e + 1.0));
    EXPECT_NEAR(scene.flux, expected, 1e-4 * expected);
    EXPECT_NEAR(scene.shoot(), expected, 0.03 * expected);

    // Turned upwards, it lights nothing of the floor.
    LitFloor turned(spot, RotateXMatrix(float(kPi)) * TransMatrix(Point3(0, 0, 1)));
    EXPECT_LT(turned.shoot(), 1e-3 * expected);
}

// An omni of I cd 1 m over the floor's centre: the floor takes I times the
// solid angle it fills.
TEST(ConvertedLightFlux, OmniLightsTheFloorThroughItsSolidAngle)
{
    auto omni = std::make_shared<GenLight>(OMNI_LGT);
    omni->SetIntensity(100.0f);
    LitFloor scene(omni, TransMatrix(Point3(0, 0, 1)));
    EXPECT_NEAR(scene.flux, 4.0 * kPi * 100.0, 1e-3);
    const double solidAngle = 4.0 * std::atan(4.0 / (1.0 * std::sqrt(4.0 + 4.0 + 1.0)));
    EXPECT_NEAR(scene.shoot(), 100.0 * solidAngle, 0.01 * 100.0 * solidAngle);
}

// A directional light over the floor: its emitter is the floor's extent
// across the light, and all of area x intensity lands on it, through the
// solver's rays (the preshoot has no emitter for a parallel light; handed
// to it, the light's flux was lost).
TEST(ConvertedLightFlux, DirectionalLightCoversTheFloor)
{
    auto sun = std::make_shared<GenLight>(DIRECT_LGT);
    sun->SetIntensity(5.0f);
    LitFloor scene(sun, TransMatrix(Point3(0.3f, -0.2f, 5)));
    EXPECT_NEAR(scene.flux, 16.0 * 5.0, 1e-3);
    EXPECT_NEAR(scene.solve(), 16.0 * 5.0, 0.01 * 16.0 * 5.0);
}
