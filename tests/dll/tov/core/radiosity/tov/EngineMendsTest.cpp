// Scaling the scene under a live engine, and a stop in the light pass of a
// first step of a scene with a sky: both checked against energy balances
// and analytic irradiances rather than against earlier outputs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "EngineFixtures.h"
#include "dll/tov/core/radiosity/scene/SdEnvironment.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "dll/tov/core/radiosity/scene/sky/SkyFixtures.h"

using namespace EngineTest;
using Xo::Engine;

namespace {

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

constexpr double kPi = 3.14159265358979;

// Something to run, once, from inside a light pass: armed by the test, it
// fires at the first emission sample a worker draws after that.
struct PassHook {
    std::atomic<bool> armed{false};
    std::function<void()> action;
    void fire() {
        if (armed.exchange(false)) action();
    }
};

// An isotropic distribution whose sampling calls the hook; light sources
// draw their directions through it only while they shoot.
class HookedIsotropicDdf : public Xo::DiIsotropicDdf {
public:
    explicit HookedIsotropicDdf(PassHook& hook) : _hook(&hook) {}
    Xo::GeVector3<float> sampleLocal(float u1, float u2, float& value, float& density) const override {
        _hook->fire();
        return Xo::DiIsotropicDdf::sampleLocal(u1, u2, value, density);
    }

private:
    PassHook* _hook;
};

void hookLights(Xo::SdScene& scene, PassHook& hook) {
    for (std::uint32_t i = 0; i < scene.getNbLights(); ++i)
        scene.getLight(i)->_distribution = std::make_unique<HookedIsotropicDdf>(hook);
}

// ---- the box [0, 1]^3 seen from inside, n x n patches a wall, one light

constexpr float kRho = 0.5f, kPhi = 100.0f;

Xo::RCShdPtr<Xo::SdScene> unitBox(PassHook* hook = nullptr) {
    EngineScene maker;
    maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), 3), Spectrum(kRho, kRho, kRho));
    maker.addPointLight(P3(0.4f, 0.5f, 0.6f), Spectrum(kPhi, kPhi, kPhi));
    Xo::RCShdPtr<Xo::SdScene> scene = maker.finish();
    if (hook) hookLights(*scene, *hook);
    return scene;
}

double totalReceived(Engine& engine) {
    double total = 0.0;
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) total += received(engine, i).g;
    return total;
}

// Resets and solves the box to convergence; every wall absorbs what it
// does not reflect, so (1 - rho) x received = Phi whatever the box's size.
void solveBoxAndCheckBalance(Engine& engine, const char* what) {
    engine.reset();
    engine.setNbRaysPerFirstIncrementalStep(20000);
    std::uint32_t steps = 0;
    ASSERT_TRUE(engine.solve(200, steps)) << what;
    ASSERT_TRUE(engine.isConverged()) << what;
    EXPECT_NEAR((1.0 - kRho) * totalReceived(engine), kPhi, 0.01 * kPhi) << what;
}

// The irradiance the engine reports per patch (what the reconstruction
// reads), averaged over the equal patches of a box of side s: the mean
// irradiance Phi / (A (1 - rho)) with A = 6 s^2.
void checkBoxIrradiance(Engine& engine, float side) {
    double sum = 0.0;
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
        Spectrum e;
        engine.getPatchRadiance(i, &e, nullptr, nullptr, false);
        sum += e.g;
    }
    const double mean = sum / engine.getNbPatchRecords();
    const double expected = kPhi / (6.0 * side * side * (1.0 - kRho));
    EXPECT_NEAR(mean, expected, 0.01 * expected) << "side " << side;
}

// Every worker casts with the rebuilt structure's own distance bound.
void checkWorkerDistances(Engine& engine, const Xo::SdScene& scene) {
    EXPECT_EQ(engine.getIntersector()->_minDistance, scene.getRayEpsilon());
    for (std::uint32_t w = 0; w < engine.getNbWorkers(); ++w)
        EXPECT_EQ(engine.getWorker(w)->intersector->_minDistance, scene.getRayEpsilon()) << "worker " << w;
}

} // namespace

// The workers' clones are made (and used) before the scale; scaled by 2 the
// light stands at (0.8, 1, 1.2), outside the old box, so a worker still
// casting against the old geometry would let light escape.
TEST(EngineScaleScene, ScaledClosedBoxStillBalancesWithWorkersClonedBefore) {
    for (std::uint32_t workers : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        EngineRig rig = makeRig(unitBox());
        Engine& engine = rig.imp();
        engine.setNbWorkers(workers);
        solveBoxAndCheckBalance(engine, "before the scale");
        const float epsilon = rig.scene->getRayEpsilon();

        ASSERT_TRUE(engine.scaleScene(2.0f));
        EXPECT_NEAR(rig.scene->getRayEpsilon(), 2.0f * epsilon, 1e-3f * epsilon);
        checkWorkerDistances(engine, *rig.scene);
        solveBoxAndCheckBalance(engine, "after the scale");
    }
}

// A' = 4 A: the engine's per-patch irradiance is a quarter of the unit box's,
// so the flat elements' areas must follow the geometry.
TEST(EngineScaleScene, ScaledClosedBoxReportsIrradianceOverTheNewArea) {
    EngineRig rig = makeRig(unitBox());
    Engine& engine = rig.imp();
    engine.setNbWorkers(3);
    ASSERT_TRUE(engine.scaleScene(2.0f));
    solveBoxAndCheckBalance(engine, "after the scale");
    EXPECT_NEAR(engine.getTotalPatchArea(), 24.0f, 1e-3f);
    checkBoxIrradiance(engine, 2.0f);
}

// An isotropic source of intensity I at (0.15, -0.1, 0.5) over the black
// floor [-1, 1]^2, scaled by 2: each patch of the floor [-2, 2]^2 receives
// the mean of I h / d^3 over its area with h = 1 and the scaled distances.
TEST(EngineScaleScene, ScaledPointLitFloorFollowsInverseSquareCosine) {
    const float phi = float(4.0 * kPi * 10.0);
    const double intensity = phi / (4.0 * kPi), h = 1.0, lx = 0.3, ly = -0.2;
    EngineScene maker;
    std::vector<Quad> floor;
    addPanel(floor, P3(-1, -1, 0), P3(1, -1, 0), P3(1, 1, 0), P3(-1, 1, 0), 4);
    maker.addObject(floor, Spectrum(0, 0, 0));
    maker.addPointLight(P3(0.15f, -0.1f, 0.5f), Spectrum(phi, phi, phi));
    EngineRig rig = makeRig(maker.finish());
    Engine& engine = rig.imp();
    engine.setNbWorkers(4);
    ASSERT_TRUE(engine.scaleScene(2.0f));
    engine.reset();
    engine.setNbRaysPerFirstIncrementalStep(400000);
    std::uint32_t steps = 0;
    ASSERT_TRUE(engine.solve(1, steps));
    ASSERT_EQ(steps, 1u);
    ASSERT_EQ(engine.getNbPatchRecords(), 16u);
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
        const Xo::SdFace* face = engine.getPatch(i).element->_face;
        double sum = 0.0;
        const int k = 40;
        for (int a = 0; a < k; ++a)
            for (int b = 0; b < k; ++b) {
                const P3 q = Xo::SdFace::evalPosition(face, (a + 0.5f) / k, (b + 0.5f) / k);
                const double dx = q.x - lx, dy = q.y - ly;
                const double d = std::sqrt(dx * dx + dy * dy + h * h);
                sum += intensity * h / (d * d * d);
            }
        const double expected = sum / (k * k);
        // Each scaled patch is 1 x 1: its received flux is its irradiance.
        EXPECT_NEAR(received(engine, i).g, expected, 0.02 * expected + 1e-3) << "patch " << i;
    }
}

// An engine made for loading has no intersector, so no scene to scale.
TEST(EngineScaleScene, WithoutAnIntersectorThrows) {
    Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
    EXPECT_THROW(engine->scaleScene(2.0f), Xo::RCExUtil::ExNullPtr);
}

// A unit change always scales by a positive finite ratio; anything else
// would collapse, mirror or blow up the scene.
TEST(EngineScaleScene, RefusesAFactorThatIsNotPositiveAndFinite) {
    for (float factor : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        EngineRig rig = makeRig(unitBox());
        Engine& engine = rig.imp();
        const float epsilon = rig.scene->getRayEpsilon();
        EXPECT_FALSE(engine.scaleScene(factor));
        EXPECT_EQ(rig.scene->getRayEpsilon(), epsilon);
        solveBoxAndCheckBalance(engine, "after a refused scale");
    }
}

// A scale asked for while a pass runs on another thread waits for the
// whole solve: the pass never sees the geometry move, the solve balances
// the box it started on, and a solve after the scale balances the new box.
TEST(EngineScaleScene, ScaleDuringASolveWaitsForIt) {
    PassHook hook;
    EngineRig rig = makeRig(unitBox(&hook));
    Engine& engine = rig.imp();
    engine.setNbWorkers(2);
    engine.setNbRaysPerFirstIncrementalStep(20000);
    const Xo::SdLight& light = *rig.scene->getLight(0);
    const float x0 = light._position.x;

    std::atomic<bool> inPass{false}, scalerCalling{false}, sawMove{false};
    hook.action = [&] {
        inPass.store(true);
        while (!scalerCalling.load()) std::this_thread::yield();
        // Give the scale every chance to slip in while the pass runs.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < until)
            if (light._position.x != x0) {
                sawMove.store(true);
                break;
            }
    };
    hook.armed.store(true);

    std::uint32_t steps = 0, stepsSeenByScaler = 0;
    bool solved = false, scaled = false;
    std::thread solver([&] { solved = engine.solve(200, steps); });
    std::thread scaler([&] {
        while (!inPass.load()) std::this_thread::yield();
        scalerCalling.store(true);
        scaled = engine.scaleScene(2.0f);
        stepsSeenByScaler = engine.getNbIncrementalSteps();
    });
    solver.join();
    scaler.join();

    ASSERT_TRUE(solved);
    ASSERT_TRUE(scaled);
    EXPECT_FALSE(sawMove.load());
    EXPECT_GT(steps, 0u);
    EXPECT_EQ(stepsSeenByScaler, steps);  // the scale came after the last step
    EXPECT_TRUE(engine.isConverged());
    EXPECT_NEAR((1.0 - kRho) * totalReceived(engine), kPhi, 0.01 * kPhi);
    EXPECT_FLOAT_EQ(light._position.x, 2.0f * x0);
    checkWorkerDistances(engine, *rig.scene);
    solveBoxAndCheckBalance(engine, "after the scale");
}

namespace {

// ---- an open floor under a uniform sky and a point light

// The scene's environment; the radiance comes through the sky access.
class PlainSky : public Xo::SdEnvironment {
public:
    bool hasNoFlaggedRecord() const override { return false; }
};

// A sky of uniform radiance l0 (kind 0, shot with the lights) and l1
// (kind 1, shot by the receiving patches), over a scene of the given area.
class UniformSkyAccess : public Xo::TovSkyAccess {
public:
    UniformSkyAccess(const Spectrum& l0, const Spectrum& l1, float area) : _l0(l0), _l1(l1), _area(area) {}
    Spectrum evalRadiance(const Xo::SdEnvironment&, const P3&, const Xo::GeVector3<float>&, int kind) const override {
        return kind == 0 ? _l0 : _l1;
    }
    Spectrum sampleDirections(const Xo::SdEnvironment&, const Xo::SdScene&) const override {
        return (_l0 + _l1) * float(kPi * _area);
    }

private:
    Spectrum _l0, _l1;
    float _area;
};

const Spectrum kSky0(0.3f, 0.2f, 0.1f), kSky1(0.05f, 0.1f, 0.15f);
constexpr float kLampPhi = 12.0f;

// The floor [0, 1]^2 (3 x 3 patches, reflectance 0.5, nothing above it but
// the sky) and an isotropic light of component 0 at height 0.5 over its
// centre. Reflected light leaves the scene, so the floor keeps
//   component 0: Phi x (solid angle of the floor) / 4 pi + pi L0 A,
//   component 1: pi L1 A,
// where the solid angle of the square is 4 asin(1/2) = 2 pi / 3.
EngineRig skyFloor(PassHook& hook, std::uint32_t workers) {
    EngineScene maker;
    std::vector<Quad> floor;
    addPanel(floor, P3(0, 0, 0), P3(1, 0, 0), P3(1, 1, 0), P3(0, 1, 0), 3);
    maker.addObject(floor, Spectrum(0.5f, 0.5f, 0.5f));
    maker.addPointLight(P3(0.5f, 0.5f, 0.5f), Spectrum(kLampPhi, kLampPhi, kLampPhi), 1);
    Xo::RCShdPtr<Xo::SdScene> scene = maker.finish();
    scene->_environment = std::make_unique<PlainSky>();
    hookLights(*scene, hook);
    EngineRig rig = makeRig(scene);
    Engine& engine = rig.imp();
    engine.setSkyAccess(std::make_shared<UniformSkyAccess>(kSky0, kSky1, 1.0f));
    engine.setNbWorkers(workers);
    engine.reset();  // the sky's flux is taken with the set-up of the patches
    engine.setNbRaysPerFirstIncrementalStep(40000);
    return rig;
}

struct Accumulated {
    Spectrum flux1, flux2, flux3;
};

Accumulated accumulated(Engine& engine) {
    Accumulated a;
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
        const Xo::TovPatch& p = engine.getPatch(i);
        a.flux1 += p.flux1;
        a.flux2 += p.flux2;
        a.flux3 += p.flux3;
    }
    return a;
}

void expectSpectrumNear(const Spectrum& actual, const Spectrum& expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.r, expected.r, tolerance * std::fabs(expected.r) + 1e-4) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance * std::fabs(expected.g) + 1e-4) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance * std::fabs(expected.b) + 1e-4) << what;
}

} // namespace

// The sky pass of the first step collects the sky light of kind 0 for the
// light pass that follows; a stop in that light pass must not drop it when
// the step is taken up again.
TEST(EngineSkyStop, StopInTheFirstLightPassKeepsTheSkyLightOfTheStep) {
    const float lampOnFloor = kLampPhi / 6.0f;
    const Spectrum expected1 = kSky0 * float(kPi) + Spectrum(lampOnFloor, lampOnFloor, lampOnFloor);
    const Spectrum expected2 = kSky1 * float(kPi);
    for (std::uint32_t workers : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        PassHook never;
        EngineRig reference = skyFloor(never, workers);
        std::uint32_t steps = 0;
        ASSERT_TRUE(reference.imp().solve(100, steps));
        ASSERT_TRUE(reference.imp().isConverged());
        const Accumulated ref = accumulated(reference.imp());
        expectSpectrumNear(ref.flux1, expected1, 0.01, "reference, component 0");
        expectSpectrumNear(ref.flux2, expected2, 0.01, "reference, component 1");
        EXPECT_TRUE(ref.flux3.isZero());

        PassHook stopHook;
        EngineRig rig = skyFloor(stopHook, workers);
        Engine& engine = rig.imp();
        stopHook.action = [&engine] { engine.requestStop(); };
        stopHook.armed.store(true);
        steps = 0;
        ASSERT_TRUE(engine.solve(100, steps));
        // Stopped in the light pass, after the sky pass was merged.
        ASSERT_TRUE(engine.wasStopped());
        EXPECT_EQ(steps, 0u);
        EXPECT_EQ(engine.getNbIncrementalSteps(), 0u);
        EXPECT_EQ(engine.getIllumComp(), 0);
        const Accumulated halfway = accumulated(engine);
        EXPECT_TRUE(halfway.flux1.isZero());
        expectSpectrumNear(halfway.flux2, expected2, 0.01, "after the stop, component 1");
        engine.stop();  // clears the request the hook raised

        ASSERT_TRUE(engine.solve(100, steps));
        EXPECT_FALSE(engine.wasStopped());
        ASSERT_TRUE(engine.isConverged());
        const Accumulated resumed = accumulated(engine);
        expectSpectrumNear(resumed.flux1, expected1, 0.01, "resumed, component 0");
        expectSpectrumNear(resumed.flux2, expected2, 0.01, "resumed, component 1");
        EXPECT_TRUE(resumed.flux3.isZero());
        expectSpectrumNear(resumed.flux1, ref.flux1, 0.01, "resumed against reference, component 0");
        for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i)
            EXPECT_NEAR(engine.getPatch(i).flux1.g, reference.imp().getPatch(i).flux1.g,
                        0.03 * reference.imp().getPatch(i).flux1.g)
                << "patch " << i;
    }
}

namespace {

// A room [0, 1]^2 x [0, 2] without its ceiling under a uniform sky light of
// the second kind (radiance 1, which the environment makes 1 / pi), shot by
// the engine. The sky sends E = 1 through the unit opening, all of it onto
// the walls: Phi = 1 arrives first. Each bounce reflects rho of what arrived
// and part of that leaves through the opening again, so the walls receive
// between Phi and Phi / (1 - rho) in all.
double skyLitRoomReceives(float rho) {
    SkyFixtures::SkyNode skyNode(SkyModel::Uniform, 16);
    const int n = 3;
    std::vector<Quad> walls = roomQuads(P3(0, 0, 0), P3(1, 1, 2), n);
    walls.erase(walls.begin() + n * n, walls.begin() + 2 * n * n);  // the ceiling
    EngineScene maker;
    maker.addObject(walls, Spectrum(rho, rho, rho));
    Xo::RCShdPtr<Xo::SdScene> scene = maker.finish();
    auto sky = std::make_unique<Xo::SkyEnvironment>(0u, 1.0f, nullptr, std::uint8_t(0));
    sky->addSkyLight(skyNode.node.get(), 1);
    scene->_environment = std::move(sky);
    EngineRig rig = makeRig(scene);
    Xo::TovEngine& engine = *rig.engine;
    engine.setNbWorkers(3);
    engine.setNbRaysPerFirstIncrementalStep(60000);
    std::uint32_t steps = 0;
    EXPECT_TRUE(engine.solve(200, steps));
    EXPECT_TRUE(engine.isConverged());
    double total = 0.0;
    for (std::uint32_t i = 0; i < rig.imp().getNbPatchRecords(); ++i) total += received(rig.imp(), i).g;
    return total;
}

} // namespace

// The sky light the receivers gather in the first step's sky pass is
// reflected on: the step's light pass adds its direct light to that unshot
// flux instead of replacing it. Replacing it would leave the walls exactly
// Phi, as if they were black.
TEST(EngineSkyStep, SkyLightGatheredInTheFirstStepIsReflectedOn) {
    EXPECT_NEAR(skyLitRoomReceives(0.0f), 1.0, 0.03);
    const double reflecting = skyLitRoomReceives(0.5f);
    EXPECT_GT(reflecting, 1.2);
    EXPECT_LT(reflecting, 2.0);
}
