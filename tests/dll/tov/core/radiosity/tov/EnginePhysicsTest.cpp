// Physical checks of the shooting steps: energy balance in a closed box,
// the white furnace, and the irradiance of a point source on a floor.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineFixtures.h"

using namespace EngineTest;

namespace {

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

constexpr float kPi = 3.14159265f;

struct BoxTotals {
    double received = 0.0;  // all patches, all components, green channel
    double area = 0.0;
};

BoxTotals totals(Xo::Engine& engine) {
    BoxTotals t;
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
        t.received += received(engine, i).g;
        t.area += engine.getPatch(i).element->_area;
    }
    return t;
}

} // namespace

// In a closed box every ray lands on a wall: the walls absorb the source's
// flux, and the received flux is Phi (1 + rho + rho^2 + ...) = Phi / (1 - rho).
TEST(EnginePhysics, ClosedBoxBalancesEnergy) {
    const float rho = 0.5f, phi = 100.0f;
    EngineScene maker;
    maker.addObject(roomQuads(P3(0, 0, 0), P3(2, 2, 2), 3), Spectrum(rho, rho, rho));
    maker.addPointLight(P3(0.7f, 1.1f, 0.9f), Spectrum(phi, phi, phi));
    EngineRig rig = makeRig(maker.finish());
    Xo::Engine& engine = rig.imp();
    engine.setNbRaysPerFirstIncrementalStep(40000);
    ASSERT_TRUE(engine.shoot());
    std::uint32_t steps = 0;
    ASSERT_TRUE(engine.solve(100, steps));
    EXPECT_TRUE(engine.isConverged());
    EXPECT_GT(steps, 3u);

    const BoxTotals t = totals(engine);
    EXPECT_NEAR((1.0 - rho) * t.received, phi, 0.01 * phi);  // absorbed = emitted
    const double meanIrradiance = t.received / t.area;
    EXPECT_NEAR(meanIrradiance, phi / (24.0 * (1.0 - rho)), 0.01 * phi / (24.0 * (1.0 - rho)));
    // The unshot flux left over is what the convergence test allows.
    EXPECT_LT(engine.getTotalFluxOut().g, 0.01f * phi);
}

// Walls that all emit exitance M and reflect rho: every patch sees the same
// irradiance M / (1 - rho).
TEST(EnginePhysics, WhiteFurnaceIsUniform) {
    const float rho = 0.6f, m = 2.0f;
    EngineScene maker;
    Xo::SdObject* room = maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), 2), Spectrum(rho, rho, rho));
    maker.addFaceLights(room, m);
    EngineRig rig = makeRig(maker.finish());
    Xo::Engine& engine = rig.imp();
    ASSERT_EQ(engine.getNbSources(), 24u);
    engine.setNbRaysPerFirstIncrementalStep(60000);
    ASSERT_TRUE(engine.shoot());
    std::uint32_t steps = 0;
    ASSERT_TRUE(engine.solve(200, steps));
    const float expected = m / (1.0f - rho);
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
        Spectrum total;
        engine.getPatchRadiance(i, &total, nullptr, nullptr, false);
        EXPECT_NEAR(total.g, expected, 0.03f * expected) << "patch " << i;
    }
}

// An isotropic source of intensity I = Phi / (4 pi) at height h over a black
// floor: each patch receives the mean of I h / d^3 over its area.
// The floor is one object or four (each hit face's patch is then looked up
// among several objects' faces).
TEST(EnginePhysics, PointSourceOverFloorMatchesInverseSquareCosine) {
    for (const bool quarters : {false, true}) {
        SCOPED_TRACE(quarters ? "four objects" : "one object");
        const float phi = 4.0f * kPi * 10.0f, h = 1.0f;
        const float intensity = phi / (4.0f * kPi);
        EngineScene maker;
        if (quarters) {
            for (const float x : {-2.0f, 0.0f})
                for (const float y : {-2.0f, 0.0f}) {
                    std::vector<Quad> quarter;
                    addPanel(quarter, P3(x, y, 0), P3(x + 2, y, 0), P3(x + 2, y + 2, 0), P3(x, y + 2, 0), 2);
                    maker.addObject(quarter, Spectrum(0, 0, 0));
                }
        } else {
            std::vector<Quad> floor;
            addPanel(floor, P3(-2, -2, 0), P3(2, -2, 0), P3(2, 2, 0), P3(-2, 2, 0), 4);
            maker.addObject(floor, Spectrum(0, 0, 0));
        }
        maker.addPointLight(P3(0.3f, -0.2f, h), Spectrum(phi, phi, phi));
        EngineRig rig = makeRig(maker.finish());
        Xo::Engine& engine = rig.imp();
        engine.setNbRaysPerFirstIncrementalStep(400000);
        ASSERT_TRUE(engine.shoot());
        std::uint32_t steps = 0;
        ASSERT_TRUE(engine.solve(1, steps));
        ASSERT_EQ(steps, 1u);
        for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
            const Xo::TovPatch& p = engine.getPatch(i);
            const Xo::SdFace* face = p.element->_face;
            // Midpoint rule on a fine grid over the quad.
            double sum = 0.0;
            const int k = 40;
            for (int a = 0; a < k; ++a)
                for (int b = 0; b < k; ++b) {
                    const P3 q = Xo::SdFace::evalPosition(face, (a + 0.5f) / k, (b + 0.5f) / k);
                    const double dx = q.x - 0.3, dy = q.y + 0.2, dz = h;
                    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                    sum += intensity * h / (d * d * d);
                }
            const double expected = sum / (k * k);
            Spectrum e;
            engine.getPatchRadiance(i, &e, nullptr, nullptr, false);
            EXPECT_NEAR(e.g, expected, 0.02 * expected + 1e-3) << "patch " << i;
        }
        EXPECT_EQ(engine.getNbPatchRecords(), 16u);
    }
}
