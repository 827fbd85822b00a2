// Final gathering on solved flat scenes: the energy it keeps, the noise it
// removes, and the rays it spends where.
#include <gtest/gtest.h>

#include <cmath>

#include "dll/tov/core/radiosity/tov/EngineFixtures.h"

using namespace EngineTest;

namespace {

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

// Solves, then refines a few cheap (noisy) steps.
void solveAndRefine(Xo::Engine& engine, std::uint32_t firstRays, std::uint32_t refineRays, std::uint32_t steps) {
    engine.setNbRaysPerFirstIncrementalStep(firstRays);
    engine.setShootingWeightSource([] { return 0.5f; });
    ASSERT_TRUE(engine.shoot());
    std::uint32_t done = 0;
    ASSERT_TRUE(engine.solve(200, done));
    engine.setNbRaysPerRefinementStep(refineRays);
    float convergence = 1.0f;
    done = 0;
    ASSERT_TRUE(engine.refine(steps, done, convergence, 0.0f));
    ASSERT_EQ(done, steps);
    ASSERT_EQ(engine.getState(), Xo::TovEngine::REGULAR);
}

struct Stats {
    double sum = 0.0;    // component-1 flux, green
    double rms = 0.0;    // of the per-patch irradiance about the expected value
};

Stats indirectStats(Xo::Engine& engine, double expectedIrradiance) {
    Stats s;
    double sq = 0.0;
    const std::uint32_t n = engine.getNbPatchRecords();
    for (std::uint32_t i = 0; i < n; ++i) {
        const Xo::TovPatch& p = engine.getPatch(i);
        s.sum += p.flux2.g;
        const double d = p.flux2.g / p.element->_area - expectedIrradiance;
        sq += d * d;
    }
    s.rms = std::sqrt(sq / n);
    return s;
}

} // namespace

// Walls that emit M and reflect rho: the indirect irradiance is
// rho M / (1 - rho) on every patch. Gathering from the refined radiosity
// keeps that mean and removes most of the per-patch noise of the cheap steps.
TEST(GatherPhysics, FurnaceKeepsTheMeanAndLowersTheNoise) {
    const float rho = 0.5f, m = 2.0f;
    const double expected = rho * m / (1.0 - rho);
    EngineScene maker;
    Xo::SdObject* room = maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), 3), Spectrum(rho, rho, rho));
    maker.addFaceLights(room, m);
    EngineRig rig = makeRig(maker.finish());
    Xo::Engine& engine = rig.imp();
    solveAndRefine(engine, 40000, 1500, 2);
    const Stats before = indirectStats(engine, expected);

    engine.setAdaptiveGathering(false);
    engine.setNbRaysPerPatchPerGather(3000);
    ASSERT_TRUE(engine.gather());
    EXPECT_EQ(engine.getState(), Xo::TovEngine::GATHERING);
    const Stats after = indirectStats(engine, expected);

    const std::uint32_t n = engine.getNbPatchRecords();
    double area = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) area += engine.getPatch(i).element->_area;
    EXPECT_NEAR(after.sum / area, expected, 0.02 * expected);
    EXPECT_LT(after.rms, 0.5 * before.rms) << "before " << before.rms << " after " << after.rms;
    EXPECT_LT(after.rms, 0.03 * expected);
}

// A panel inside the furnace that neither receives nor reflects light: when
// it does not block rays, gather rays cross it and the walls keep the
// analytic irradiance; when it blocks them, it shades the walls.
TEST(GatherPhysics, RaysCrossFacesThatDoNotBlockThem) {
    const float rho = 0.5f, m = 2.0f;
    const double expected = rho * m / (1.0 - rho);
    struct Case {
        const char* name;
        std::uint16_t panelFlags;
        bool keepsTheMean;
    } cases[] = {{"crossed", 0, true}, {"blocking", Xo::SdFace::BlocksRays, false}};
    for (const Case& c : cases) {
        EngineScene maker;
        Xo::SdObject* room = maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), 3), Spectrum(rho, rho, rho));
        maker.addFaceLights(room, m);
        std::vector<Quad> panel;
        addPanel(panel, P3(0.1f, 0.1f, 0.5f), P3(0.9f, 0.1f, 0.5f), P3(0.9f, 0.9f, 0.5f), P3(0.1f, 0.9f, 0.5f), 1);
        maker.addObject(panel, Spectrum(), Spectrum(), false, c.panelFlags);
        EngineRig rig = makeRig(maker.finish());
        Xo::Engine& engine = rig.imp();
        solveAndRefine(engine, 40000, 1500, 2);
        engine.setAdaptiveGathering(false);
        engine.setNbRaysPerPatchPerGather(2000);
        ASSERT_TRUE(engine.gather()) << c.name;

        // Area-weighted mean irradiance of the walls (the room's patches).
        const std::uint32_t walls = engine.getFirstPatchTable().at(1);
        double flux = 0.0, area = 0.0;
        for (std::uint32_t i = 0; i < walls; ++i) {
            flux += engine.getPatch(i).flux2.g;
            area += engine.getPatch(i).element->_area;
        }
        if (c.keepsTheMean) {
            EXPECT_NEAR(flux / area, expected, 0.02 * expected) << c.name;
        } else {
            EXPECT_LT(flux / area, 0.9 * expected) << c.name;
        }
    }
}

// A point source in a closed box: the light reflected onto the walls is
// Phi rho / (1 - rho) in all; gathering re-estimates where it lands but
// neither makes nor loses energy.
TEST(GatherPhysics, ClosedBoxKeepsItsIndirectEnergy) {
    const float rho = 0.5f, phi = 100.0f;
    EngineScene maker;
    maker.addObject(roomQuads(P3(0, 0, 0), P3(2, 2, 2), 3), Spectrum(rho, rho, rho));
    maker.addPointLight(P3(0.7f, 1.1f, 0.9f), Spectrum(phi, phi, phi));
    EngineRig rig = makeRig(maker.finish());
    Xo::Engine& engine = rig.imp();
    solveAndRefine(engine, 40000, 20000, 2);
    const double expected = phi * rho / (1.0 - rho);
    const Stats before = indirectStats(engine, 0.0);
    EXPECT_NEAR(before.sum, expected, 0.03 * expected);

    engine.setNbRaysPerPatchPerGather(400);
    ASSERT_TRUE(engine.gather());
    const Stats after = indirectStats(engine, 0.0);
    EXPECT_NEAR(after.sum, expected, 0.03 * expected);
    // Gathering changes only the component-1 accumulator.
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) EXPECT_GT(engine.getPatch(i).flux1.g, 0.0f);
}

// The rays a gather spends: exactly R per receiving patch and twin without
// adaptation; with it, the planned total published for progress is what is
// shot, close to the budget, and patches with most samples get fewest rays.
TEST(GatherPhysics, RayBudgets) {
    EngineScene maker;
    std::vector<Quad> floor, panel;
    addPanel(floor, P3(-2, -2, 0), P3(2, -2, 0), P3(2, 2, 0), P3(-2, 2, 0), 4);
    addPanel(panel, P3(-1, -1, 1), P3(1, -1, 1), P3(1, 1, 1.2f), P3(-1, 1, 1.2f), 2);
    maker.addObject(floor, Spectrum(0.5f, 0.5f, 0.5f));
    maker.addObject(panel, Spectrum(0.4f, 0.4f, 0.4f), Spectrum(0.2f, 0.2f, 0.2f), true);
    maker.addPointLight(P3(0.3f, 0.2f, 2.0f), Spectrum(50, 50, 50));
    EngineRig rig = makeRig(maker.finish());
    Xo::Engine& engine = rig.imp();
    solveAndRefine(engine, 20000, 2000, 1);
    const std::uint32_t total = engine.getNbPatchRecords();
    ASSERT_EQ(total, 16u + 4u + 4u);  // the panel's twins come last

    std::vector<float> samples(total);
    for (std::uint32_t i = 0; i < total; ++i) samples[i] = engine.getPatch(i).gatherSamples;
    engine.setAdaptiveGathering(false);
    engine.setNbRaysPerPatchPerGather(7);
    ASSERT_TRUE(engine.gather());
    EXPECT_EQ(engine.getNbRaysShot(1), long(7 * total));
    EXPECT_EQ(engine.getRayCalc().getTotalNbRays(), 7u * total);
    for (std::uint32_t i = 0; i < total; ++i) samples[i] = engine.getPatch(i).gatherSamples;

    // A second run blends into the first: every patch gained 7 samples.
    ASSERT_TRUE(engine.gather());
    for (std::uint32_t i = 0; i < total; ++i) EXPECT_FLOAT_EQ(engine.getPatch(i).gatherSamples, samples[i] + 7.0f);

    engine.setAdaptiveGathering(true);
    engine.setNbRaysPerPatchPerGather(20);
    for (std::uint32_t i = 0; i < total; ++i) samples[i] = engine.getPatch(i).gatherSamples;
    ASSERT_TRUE(engine.gather());
    const float ceiling = engine.getMergeCoeffCeiling();
    EXPECT_EQ(engine.getNbRaysShot(1), long(engine.getRayCalc().getTotalNbRays()));
    EXPECT_LT(double(engine.getNbRaysShot(1)), 20.0 * total * 1.025);
    for (std::uint32_t i = 0; i < total; ++i)
        EXPECT_FLOAT_EQ(engine.getPatch(i).gatherSamples,
                        samples[i] + float(Xo::tovGatherRayCount(ceiling, samples[i])));
}

// Gathering one object leaves every other object's patches alone.
TEST(GatherPhysics, ObjectGatherStaysInsideTheObject) {
    EngineScene maker;
    std::vector<Quad> floor, wall;
    addPanel(floor, P3(0, 0, 0), P3(2, 0, 0), P3(2, 2, 0), P3(0, 2, 0), 2);
    addPanel(wall, P3(0, 0, 0), P3(0, 2, 0), P3(0, 2, 2), P3(0, 0, 2), 2);
    Xo::SdObject* first = maker.addObject(floor, Spectrum(0.5f, 0.5f, 0.5f));
    Xo::SdObject* second = maker.addObject(wall, Spectrum(0.5f, 0.5f, 0.5f));
    maker.addPointLight(P3(1.0f, 1.0f, 1.0f), Spectrum(50, 50, 50));
    EngineRig rig = makeRig(maker.finish());
    Xo::Engine& engine = rig.imp();
    solveAndRefine(engine, 20000, 2000, 1);
    engine.setAdaptiveGathering(false);
    // The first gather starts the sample counts of every patch.
    ASSERT_TRUE(engine.gather(first));
    std::vector<Xo::TovPatch> before;
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) before.push_back(engine.getPatch(i));
    ASSERT_TRUE(engine.gather(second));
    const std::uint32_t begin = engine.getFirstPatchTable().at(second->_id);
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
        const bool inside = i >= begin && i < begin + second->_nbLeaves;
        const float gained = engine.getPatch(i).gatherSamples - before[i].gatherSamples;
        EXPECT_FLOAT_EQ(gained, inside ? 9.0f : 0.0f) << "patch " << i;
        if (!inside) {
            EXPECT_EQ(engine.getPatch(i).flux2, before[i].flux2) << "patch " << i;
        }
    }
}
