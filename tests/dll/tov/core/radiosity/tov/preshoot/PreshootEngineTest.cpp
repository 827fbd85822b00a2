// The preshoot and conversion passes inside the engine: a stop right after
// an object finished, and the energy balance of a closed room lit by
// preshot lights after shoot, solve and reconstruction.
#include <gtest/gtest.h>

#include <memory>

#include "dll/tov/ReconstructionAbort.h"
#include "dll/tov/core/radiosity/tov/TovPreshootPhases.h"
#include "dll/tov/core/radiosity/tov/preshoot/PreshootFixtures.h"

using namespace PreshootTest;

namespace {

const ::testing::Environment* const kWorkGroup =
    ::testing::AddGlobalTestEnvironment(new EngineTest::WorkGroupEnvironment);

EngineTest::EngineRig makePreshootRig(const Xo::RCShdPtr<Xo::SdScene>& scene,
                                      std::shared_ptr<Xo::TovPreshootPhases> phases = nullptr) {
    EngineTest::EngineRig rig = EngineTest::makeRig(scene);
    rig.imp().setPhases(phases ? phases : std::make_shared<Xo::TovPreshootPhases>());
    rig.imp().setSkyAccess(std::make_shared<Xo::TovEnvironmentSkyAccess>());
    return rig;
}

// Stops the engine right after the first object finished its preshoot.
class StopAfterFirstObject : public Xo::TovPreshootPhases {
protected:
    void objectPreshot(Xo::Engine& engine, Xo::SdObject&) override {
        if (!_done) engine.requestStop();
        _done = true;
    }

private:
    bool _done = false;
};

Xo::RCShdPtr<Xo::SdScene> twoPanelScene() {
    ShootingScene builder;
    MeshOptions options;
    options.minSize = 0.1f;
    builder.addObject(floorQuads(1.0f, 0.0f, 2), options);
    builder.addObject(floorQuads(1.0f, -1.0f, 2), options);
    builder.addPointLight(P3(0.2f, 0.1f, 1.0f), Spectrum(100.0f, 100.0f, 100.0f));
    return builder.finish();
}

} // namespace

TEST(PreshootEngine, ShootConvertsPreshotObjectsIntoFlatElements) {
    EngineTest::EngineRig rig = makePreshootRig(twoPanelScene());
    Xo::Engine& engine = rig.imp();
    ASSERT_TRUE(engine.shoot());
    EXPECT_TRUE(engine.isDirectLightShot());
    EXPECT_FALSE(engine.needsShooting());
    for (std::uint32_t i = 0; i < rig.scene->getNbObjects(); ++i) {
        Xo::SdObject* o = rig.scene->getObject(i);
        EXPECT_FALSE(o->hasShootingMesh());
        EXPECT_EQ(o->_directValues.size(), std::size_t(o->_nbVertexIds));
    }
    // The lower panel lies in the upper one's shadow.
    float lower = 0.0f;
    for (const Spectrum& s : rig.scene->getObject(1)->_directValues) lower = std::max(lower, s.g);
    EXPECT_EQ(lower, 0.0f);
    EXPECT_EQ(engine.getNbPatchRecords(), 8u);
}

TEST(PreshootEngine, StopRightAfterAnObjectFinishedDoesNotCountItTwice) {
    EngineTest::EngineRig reference = makePreshootRig(twoPanelScene());
    ASSERT_TRUE(reference.imp().shoot());

    auto phases = std::make_shared<StopAfterFirstObject>();
    EngineTest::EngineRig rig = makePreshootRig(twoPanelScene(), phases);
    Xo::Engine& engine = rig.imp();
    engine.setNbWorkers(1);
    EXPECT_FALSE(engine.shoot());
    EXPECT_TRUE(rig.scene->getObject(0)->isPreshootSkipped());
    EXPECT_FALSE(rig.scene->getObject(1)->isPreshootSkipped());
    engine.stop();  // clears the request
    ASSERT_TRUE(engine.shoot());

    const std::vector<Spectrum>& expected = reference.scene->getObject(0)->_directValues;
    const std::vector<Spectrum>& got = rig.scene->getObject(0)->_directValues;
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t v = 0; v < got.size(); ++v) EXPECT_FLOAT_EQ(got[v].g, expected[v].g) << v;
}

namespace {

// Area-weighted mean of the reconstructed set-0 values (total irradiance)
// over every leaf of every object, and the total leaf area.
void meanIrradiance(const Xo::SdScene& scene, double& mean, double& area) {
    double sum = 0.0;
    area = 0.0;
    for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i) {
        const Xo::SdObject& o = *scene.getObject(i);
        const std::size_t S = std::size_t(o.hasTwoSidedFaces() ? 2 : 1) * o._nbValueSets;
        for (std::uint32_t f = 0; f < o._nbFaces; ++f)
            Xo::SdShootingNode::visitLeaves(o._faces[f]._root, [&](Xo::SdShootingNode* n) {
                const Xo::SdFlatNode* leaf = Xo::SdFlatNode::from(n);
                double e = 0.0;
                for (int k = 0; k < leaf->getNbCorners(); ++k) e += o._values[leaf->_vertexIds[k] * S].g;
                sum += leaf->_area * e / leaf->getNbCorners();
                area += leaf->_area;
                return 1;
            });
    }
    mean = sum / area;
}

} // namespace

// Every watt the lights send lands on a wall, and each bounce returns rho of
// it: the mean irradiance of a closed room is Phi / (A (1 - rho)), direct
// light from the preshoot plus indirect light from the solve.
TEST(PreshootEngine, ClosedRoomLitByPreshotLightsBalancesEnergy) {
    ShootingScene builder;
    MeshOptions options;
    options.maxSize = 0.75f;
    options.minSize = 0.1f;
    options.contrast = 0.3f;
    builder.addObject(EngineTest::roomQuads(P3(0, 0, 0), P3(3, 2, 2), 2), options);
    const float phi1 = 300.0f, phi2 = 100.0f;
    builder.addPointLight(P3(1.0f, 1.1f, 1.5f), Spectrum(phi1, phi1, phi1));
    builder.addPointLight(P3(2.2f, 0.6f, 0.7f), Spectrum(phi2, phi2, phi2), 0);
    Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
    setReflectance(*scene, 0.5f);
    EngineTest::EngineRig rig = makePreshootRig(scene);
    Xo::Engine& engine = rig.imp();
    engine.setNbRaysPerFirstIncrementalStep(40000);
    ASSERT_TRUE(engine.shoot());
    std::uint32_t steps = 0;
    ASSERT_TRUE(engine.solve(200, steps));
    EXPECT_TRUE(engine.isConverged());

    Xo::ReconstructionAbort abort(nullptr, 0);
    Xo::Reconstruct(rig.engine, 0, 0, false, &abort);
    EXPECT_FLOAT_EQ(abort.getProgress(), 1.0f);

    const Xo::SdObject& room = *rig.scene->getObject(0);
    EXPECT_TRUE(room._flags & Xo::SdObject::ValuesValid);
    float rho = 0.0f;
    Xo::SdShootingNode::visitLeaves(room._faces[0]._root, [&](Xo::SdShootingNode* n) {
        rho = Xo::SdFlatNode::from(n)->_reflectance.g;
        return 0;
    });
    ASSERT_NEAR(rho, 0.5f, 1e-5f);
    double mean = 0.0, area = 0.0;
    meanIrradiance(*rig.scene, mean, area);
    EXPECT_NEAR(area, 2.0 * (6.0 + 6.0 + 4.0), 1e-3);
    const double expected = (phi1 + phi2) / (area * (1.0 - rho));
    EXPECT_NEAR(mean, expected, 0.03 * expected);
}
