// A scene's sky as an engine made by TovEngine::create alone sees it: an
// open floor under a uniform sky light receives the sky's analytic
// irradiance, whether the preshoot lights its vertices (sky mode set) or
// the engine shoots the sky from the patches (mode clear).
#include <gtest/gtest.h>

#include <memory>

#include "dll/tov/ReconstructionAbort.h"
#include "dll/tov/core/radiosity/GridIntersectorFactory.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "dll/tov/core/radiosity/scene/sky/SkyFixtures.h"
#include "dll/tov/core/radiosity/tov/TovEngine.h"
#include "dll/tov/core/radiosity/tov/preshoot/PreshootFixtures.h"

using namespace PreshootTest;

namespace {

const ::testing::Environment* const kWorkGroup =
    ::testing::AddGlobalTestEnvironment(new EngineTest::WorkGroupEnvironment);

// Area-weighted mean of one reconstructed value set of an object.
double meanValue(const Xo::SdObject& o, std::size_t set) {
    const std::size_t S = std::size_t(o.hasTwoSidedFaces() ? 2 : 1) * o._nbValueSets;
    double sum = 0.0, area = 0.0;
    for (std::uint32_t f = 0; f < o._nbFaces; ++f)
        Xo::SdShootingNode::visitLeaves(o._faces[f]._root, [&](Xo::SdShootingNode* n) {
            const Xo::SdFlatNode* leaf = Xo::SdFlatNode::from(n);
            double e = 0.0;
            for (int k = 0; k < leaf->getNbCorners(); ++k) e += o._values[leaf->_vertexIds[k] * S + set].g;
            sum += leaf->_area * e / leaf->getNbCorners();
            area += leaf->_area;
            return 1;
        });
    return area > 0.0 ? sum / area : 0.0;
}

struct SkyCase {
    std::uint8_t mode;  // 1: the preshoot lights the vertices; 0: the engine shoots the sky
    std::uint8_t kind;  // record kind of the sky light
};

class EngineSky : public ::testing::TestWithParam<SkyCase> {};

} // namespace

// The sky light answers radiance 1 in every direction, which the
// environment turns into 1 / pi: a floor that sees the whole upper
// hemisphere and nothing else receives E = pi x (1 / pi) = 1. Its own
// reflected light leaves the scene, so 1 is all it gets. Value set 0 is
// the total light, so it holds the sky of either kind; sky light of kind 1
// is in set 1 as well (what the solution supplies when the renderer
// computes the direct light itself).
TEST_P(EngineSky, FloorUnderAUniformSkyReceivesItsAnalyticIrradiance) {
    const SkyCase c = GetParam();
    SkyFixtures::SkyNode skyNode(SkyModel::Uniform, 16);
    ShootingScene builder;
    MeshOptions options;
    options.maxSize = 0.5f;
    options.minSize = 0.1f;
    builder.addObject(floorQuads(1.0f, 0.0f, 4), options);
    auto sky = std::make_unique<Xo::SkyEnvironment>(0u, 1.0f, nullptr, c.mode);
    sky->addSkyLight(skyNode.node.get(), c.kind);
    builder.setEnvironment(std::move(sky));
    Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
    setReflectance(*scene, 0.5f);

    Xo::SdGridIntersectorFactory factory;
    Xo::RCShdPtr<Xo::SdIntersector> intersector = factory.createIntersector(Xo::RCShdPtr<const Xo::SdScene>(scene));
    Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create(intersector);
    engine->setNbWorkers(3);
    ASSERT_TRUE(engine->shoot());
    EXPECT_EQ(engine->isDirectLightShot(), c.mode != 0);
    engine->setNbRaysPerFirstIncrementalStep(200000);
    std::uint32_t steps = 0;
    ASSERT_TRUE(engine->solve(50, steps));
    Xo::ReconstructionAbort abort(nullptr, 0);
    Xo::Reconstruct(engine, 0, 0, false, &abort);

    EXPECT_NEAR(meanValue(*scene->getObject(0), 0), 1.0, 0.03);
    if (c.kind == 1) {
        EXPECT_NEAR(meanValue(*scene->getObject(0), 1), 1.0, 0.03);
    }
    engine = Xo::RCShdPtr<Xo::TovEngine>();
}

INSTANTIATE_TEST_SUITE_P(ModesAndKinds, EngineSky,
                         ::testing::Values(SkyCase{1, 0}, SkyCase{1, 1}, SkyCase{0, 0}, SkyCase{0, 1}),
                         [](const ::testing::TestParamInfo<SkyCase>& info) {
                             return std::string(info.param.mode ? "Preshot" : "Shot") + "Kind" +
                                    std::to_string(info.param.kind);
                         });

// A unit change between the setup and the solve: the sky's radiance stays,
// so the scaled floor still receives E = 1 from the sky the engine shoots.
TEST(EngineSkyScaled, FloorStillReceivesTheSkysIrradianceAfterAScale) {
    SkyFixtures::SkyNode skyNode(SkyModel::Uniform, 16);
    ShootingScene builder;
    MeshOptions options;
    options.maxSize = 0.5f;
    options.minSize = 0.1f;
    builder.addObject(floorQuads(1.0f, 0.0f, 4), options);
    auto sky = std::make_unique<Xo::SkyEnvironment>(0u, 1.0f, nullptr, std::uint8_t(0));
    sky->addSkyLight(skyNode.node.get(), 0);
    builder.setEnvironment(std::move(sky));
    Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
    setReflectance(*scene, 0.5f);

    Xo::SdGridIntersectorFactory factory;
    Xo::RCShdPtr<Xo::SdIntersector> intersector = factory.createIntersector(Xo::RCShdPtr<const Xo::SdScene>(scene));
    Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create(intersector);
    engine->setNbWorkers(3);
    ASSERT_TRUE(engine->shoot());
    ASSERT_TRUE(engine->scaleScene(2.0f));
    engine->setNbRaysPerFirstIncrementalStep(200000);
    std::uint32_t steps = 0;
    ASSERT_TRUE(engine->solve(50, steps));
    Xo::ReconstructionAbort abort(nullptr, 0);
    Xo::Reconstruct(engine, 0, 0, false, &abort);
    EXPECT_NEAR(meanValue(*scene->getObject(0), 0), 1.0, 0.03);
    engine = Xo::RCShdPtr<Xo::TovEngine>();
}
