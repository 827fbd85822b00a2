// Passes on the task work group: stop requests from another thread,
// failures inside workers, determinism, and Russian roulette.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "EngineFixtures.h"

using namespace EngineTest;
using Xo::Engine;
using Xo::TovEngine;

namespace {

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

EngineRig room(int n = 2) {
    EngineScene maker;
    maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), n), Spectrum(0.7f, 0.6f, 0.5f));
    maker.addPointLight(P3(0.4f, 0.5f, 0.6f), Spectrum(10, 20, 30));
    return makeRig(maker.finish());
}

// A preshoot whose workers fail, or wait until a stop is requested.
class FaultyPreshoot : public Xo::TovEnginePhases {
public:
    enum Mode { OutOfMemory, Assertion, WaitForStop };
    explicit FaultyPreshoot(Mode mode) : _mode(mode) {}
    void shootAdaptiveSources(Engine& engine, Xo::SdIntersector&, std::uint32_t worker) override {
        ++_started;
        if (_mode == WaitForStop) {
            while (!engine.pollStop()) std::this_thread::yield();
            return;
        }
        if (worker != 0) return;
        if (_mode == OutOfMemory) throw std::bad_alloc();
        XO_ASSERT_AT("test", 1, worker != 0);
    }
    std::atomic<int> _started{0};

private:
    Mode _mode;
};

} // namespace

TEST(EngineConcurrency, FailureInOneWorkerReachesTheCaller) {
    for (FaultyPreshoot::Mode mode : {FaultyPreshoot::OutOfMemory, FaultyPreshoot::Assertion}) {
        EngineRig rig = room();
        Engine& engine = rig.imp();
        engine.setNbWorkers(3);
        auto phases = std::make_shared<FaultyPreshoot>(mode);
        engine.setPhases(phases);
        rig.scene->_nbShootingMeshObjects = 1;
        if (mode == FaultyPreshoot::OutOfMemory)
            EXPECT_THROW(engine.shoot(), std::bad_alloc);
        else
            EXPECT_THROW(engine.shoot(), Xo::Assertions::ExAssertionFailed);
        EXPECT_EQ(phases->_started.load(), 3);  // every task ran: the wait ended
        EXPECT_EQ(engine.getState(), TovEngine::ADAPTIVE);
        EXPECT_FALSE(engine.isStopRequested());
        rig.scene->_nbShootingMeshObjects = 0;
        engine.reset();
        EXPECT_TRUE(engine.isReset());
    }
}

TEST(EngineConcurrency, StopDuringThePreshootReturnsAndShootResumes) {
    EngineRig rig = room();
    Engine& engine = rig.imp();
    auto phases = std::make_shared<FaultyPreshoot>(FaultyPreshoot::WaitForStop);
    engine.setPhases(phases);
    rig.scene->_nbShootingMeshObjects = 1;
    bool result = true;
    std::thread solver([&] { result = engine.shoot(); });
    while (phases->_started.load() == 0) std::this_thread::yield();
    engine.stop();  // returns only once shoot has returned
    solver.join();  // the thread stores the result after shoot returned
    EXPECT_FALSE(result);
    EXPECT_TRUE(engine.isReset());
    EXPECT_FALSE(engine.isStopRequested());
    rig.scene->_nbShootingMeshObjects = 0;
    EXPECT_TRUE(engine.shoot());
}

TEST(EngineConcurrency, StopDuringASolveKeepsTheStateAndALaterSolveConverges) {
    // Many sources, so that the workers poll the request often.
    EngineScene maker;
    maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), 3), Spectrum(0.7f, 0.6f, 0.5f));
    for (int j = 0; j < 200; ++j)
        maker.addPointLight(P3(0.1f + 0.004f * j, 0.5f, 0.5f), Spectrum(0.05f, 0.1f, 0.15f));
    EngineRig rig = makeRig(maker.finish());
    Engine& engine = rig.imp();
    engine.setNbWorkers(2);
    engine.setNbRaysPerFirstIncrementalStep(4000000);
    std::uint32_t steps = 0;
    bool result = false;
    std::thread solver([&] { result = engine.solve(1000, steps); });
    while (engine.getProgress() == 0.0f) std::this_thread::yield();
    engine.stop();  // returns once solve has returned
    EXPECT_TRUE(engine.wasStopped());
    solver.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(steps, 0u);
    EXPECT_EQ(engine.getNbIncrementalSteps(), 0u);
    EXPECT_EQ(engine.getIllumComp(), 0);
    EXPECT_FALSE(engine.isStopRequested());
    // Nothing of the stopped pass was merged.
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) EXPECT_TRUE(received(engine, i).isZero());

    engine.setNbRaysPerFirstIncrementalStep(20000);
    ASSERT_TRUE(engine.solve(1000, steps));
    EXPECT_TRUE(engine.isConverged());
    EXPECT_GT(steps, 0u);
    double total = 0.0;
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) total += received(engine, i).g;
    EXPECT_NEAR(total * (1.0 - 0.6), 20.0, 0.2);  // closed box: absorbed = emitted
}

// The workers' deposit arrays live from pass to pass: with the worker count
// changing between steps, no pass may find a deposit of an earlier one or
// lose one of its own, so the closed box still absorbs what it emits.
TEST(EngineConcurrency, ChangingWorkerCountsKeepTheClosedBoxBalanced) {
    EngineRig rig = room(3);
    Engine& engine = rig.imp();
    engine.setNbRaysPerFirstIncrementalStep(20000);
    engine.setNbRaysPerRefinementStep(20000);
    const std::uint32_t counts[] = {8, 3, 1, 8, 2, 5};
    std::uint32_t steps = 0, k = 0;
    while (!engine.isConverged() && k < 100) {
        engine.setNbWorkers(counts[k++ % 6]);
        ASSERT_TRUE(engine.solve(1, steps));
    }
    ASSERT_TRUE(engine.isConverged());
    double total = 0.0;
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) total += received(engine, i).g;
    EXPECT_NEAR(total * (1.0 - 0.6), 20.0, 0.2);
    float convergence = 0.0f;
    for (std::uint32_t w : {8u, 3u, 8u}) {
        engine.setNbWorkers(w);
        ASSERT_TRUE(engine.refine(1, steps, convergence, 0.0f));
    }
    total = 0.0;
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) total += received(engine, i).g;
    EXPECT_NEAR(total * (1.0 - 0.6), 20.0, 0.4);
}

TEST(EngineConcurrency, OneWorkerIsDeterministic) {
    auto run = [] {
        EngineRig rig = room(2);
        Engine& engine = rig.imp();
        engine.setNbWorkers(1);
        engine.setNbRaysPerFirstIncrementalStep(5000);
        engine.setShootingWeightSource([] { return 0.5f; });
        std::uint32_t steps = 0;
        float convergence = 0.0f;
        EXPECT_TRUE(engine.solve(4, steps));
        EXPECT_TRUE(engine.refine(2, steps, convergence, 0.0f));
        std::vector<Spectrum> values;
        for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) values.push_back(received(engine, i));
        return values;
    };
    const std::vector<Spectrum> a = run(), b = run();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Spectrum)), 0);
}

TEST(EngineConcurrency, RegularStepsKeepTheClosedBoxBalanced) {
    EngineRig rig = room(3);
    Engine& engine = rig.imp();
    engine.setNbRaysPerFirstIncrementalStep(20000);
    engine.setNbRaysPerRefinementStep(20000);
    for (float w : {1.0f, 0.5f, 0.0f}) {
        engine.reset();
        engine.setNbRaysPerFirstIncrementalStep(20000);
        engine.setNbRaysPerRefinementStep(20000);
        engine.setShootingWeightSource([w] { return w; });
        std::uint32_t steps = 0;
        float convergence = 0.0f;
        ASSERT_TRUE(engine.solve(100, steps));
        ASSERT_TRUE(engine.refine(4, steps, convergence, 0.0f));
        EXPECT_EQ(engine.getNbRefinementSteps(), 4u);
        double total = 0.0;
        for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) total += received(engine, i).g;
        EXPECT_NEAR(total * (1.0 - 0.6), 20.0, 0.4) << "weight " << w;
    }
}

TEST(EngineConcurrency, RussianRouletteKeepsTheMeanWeight) {
    EngineRig rig = room(1);
    Engine& engine = rig.imp();
    struct Case {
        float q, w;
    };
    for (const Case c : {Case{0.9f, 0.0005f}, Case{0.5f, -0.0002f}, Case{0.99f, 0.0001f}, Case{0.0f, 0.0003f}}) {
        engine.setRouletteKillProbability(c.q);
        std::uint32_t counter = 1;
        double sum = 0.0;
        const int n = 20000;
        for (int i = 0; i < n; ++i) {
            Spectrum weight(c.w, c.w, c.w);
            if (engine.applyRussianRoulette(counter, weight)) sum += weight.g;
        }
        EXPECT_NEAR(sum / n, c.w, 0.01 * std::fabs(c.w)) << c.q;
        EXPECT_EQ(counter, 1u + n);
    }
    // Above the threshold the weight is untouched; a zero weight is dropped.
    std::uint32_t counter = 1;
    Spectrum strong(0.5f, 0.5f, 0.5f), zero;
    EXPECT_TRUE(engine.applyRussianRoulette(counter, strong));
    EXPECT_EQ(strong, Spectrum(0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(engine.applyRussianRoulette(counter, zero));
    EXPECT_EQ(counter, 1u);
}

namespace {

// Isotropic over the upper half-space only: the draws of the lower half
// give no ray. Normalised or not, as the case asks.
class HalfSpaceDdf : public Xo::DiIsotropicDdf {
public:
    explicit HalfSpaceDdf(bool normalized) : _normalized(normalized) {}
    Xo::GeVector3<float> sampleLocal(float u1, float u2, float& value, float& density) const override {
        const Xo::GeVector3<float> d = DiIsotropicDdf::sampleLocal(u1, u2, value, density);
        value = d.z > 0.0f ? 2.0f * value : 0.0f;
        return d;
    }
    bool isNormalized() const override { return _normalized; }

private:
    bool _normalized;
};

} // namespace

TEST(EngineConcurrency, ALightsRaysGiveTheSameFluxOnOneAndOnEightWorkers) {
    enum Kind { Isotropic, HalfNormalized, HalfWeighted };
    struct Case {
        Kind kind;
        int wallElements;  // per side; 53 gives more patches than one block of the merges
    };
    for (const Case test : {Case{Isotropic, 6}, Case{HalfNormalized, 6}, Case{HalfWeighted, 6}, Case{Isotropic, 53}}) {
        const Kind kind = test.kind;
        struct Result {
            std::vector<Spectrum> flux, radiosity;
            std::uint32_t sampleIndex[2];
            long rays[3];
        };
        auto run = [kind, test](std::uint32_t workers) {
            EngineScene maker;
            maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), test.wallElements), Spectrum(0.7f, 0.6f, 0.5f));
            maker.addObject(boxQuads(P3(0.3f, 0.0f, 0.3f), P3(0.6f, 0.4f, 0.6f), 2, false), Spectrum(0.5f, 0.5f, 0.5f));
            // Both groups: the pass of component 0 and that of component 2.
            for (std::uint8_t group : {std::uint8_t(1), std::uint8_t(0)}) {
                std::unique_ptr<Xo::DiDdf> ddf;
                if (kind == Isotropic)
                    ddf = std::make_unique<Xo::DiIsotropicDdf>();
                else
                    ddf = std::make_unique<HalfSpaceDdf>(kind == HalfNormalized);
                maker.addPointLight(P3(0.45f, 0.7f, 0.5f - 0.1f * group), Spectrum(10, 20, 30), std::move(ddf), group);
            }
            EngineRig rig = makeRig(maker.finish());
            Engine& engine = rig.imp();
            engine.setNbWorkers(workers);
            engine.setNbRaysPerFirstIncrementalStep(60000);
            std::uint32_t steps = 0;
            EXPECT_TRUE(engine.solve(1, steps));
            Result r;
            for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
                r.flux.push_back(received(engine, i));
                r.radiosity.push_back(engine.getPatch(i).radiosity);
            }
            for (std::uint32_t j = 0; j < 2; ++j) r.sampleIndex[j] = engine.getSource(j).sampleIndex;
            for (int c = 0; c < 3; ++c) r.rays[c] = engine.getNbRaysShot(c);
            return r;
        };
        const Result one = run(1), eight = run(8);
        ASSERT_EQ(one.flux.size(), eight.flux.size());
        // Equal up to the order of the sums: relative differences of a few
        // float roundings, nowhere a ray more or less (one ray would change
        // a patch's flux by about a thousandth).
        auto close = [](const Spectrum& a, const Spectrum& b) {
            for (int c = 0; c < 3; ++c)
                if (std::fabs(a[c] - b[c]) > 2e-5f * std::max(std::fabs(a[c]), 1e-3f)) return false;
            return true;
        };
        double total = 0.0;
        for (std::size_t i = 0; i < one.flux.size(); ++i) {
            EXPECT_TRUE(close(one.flux[i], eight.flux[i])) << "kind " << kind << " patch " << i;
            EXPECT_TRUE(close(one.radiosity[i], eight.radiosity[i])) << "kind " << kind << " patch " << i;
            total += one.flux[i].g;
        }
        EXPECT_GT(total, 1.0) << kind;
        for (int j = 0; j < 2; ++j) EXPECT_EQ(one.sampleIndex[j], eight.sampleIndex[j]) << kind;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(one.rays[c], eight.rays[c]) << kind;
    }
}

// On a scene with more patches than a few blocks of the step's patch loops,
// eight workers gather the patches' flux for the step's in-order sums: every
// later step still gives each patch the rays that its own unshot flux gets
// from the step's allocation, and the step's unshot flux is the sum of the
// patches' own, taken in patch order. The same holds for the outgoing flux
// of the regular steps that follow, which also shoot the whole budget.
TEST(EngineConcurrency, LargeSceneStepsShareOutThePatchesOwnFlux) {
    EngineScene maker;
    maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), 53), Spectrum(0.7f, 0.6f, 0.5f));
    maker.addObject(boxQuads(P3(0.3f, 0.0f, 0.3f), P3(0.6f, 0.4f, 0.6f), 2, false), Spectrum(0.5f, 0.5f, 0.5f));
    maker.addPointLight(P3(0.45f, 0.7f, 0.5f), Spectrum(10, 20, 30));
    EngineRig rig = makeRig(maker.finish());
    Engine& engine = rig.imp();
    engine.setNbWorkers(8);
    engine.setNbRaysPerFirstIncrementalStep(60000);
    std::uint32_t steps = 0;
    ASSERT_TRUE(engine.solve(1, steps));
    const std::uint32_t n = engine.getNbPatchRecords();
    ASSERT_GE(n, 16384u);
    for (int step = 0; step < 3; ++step) {
        const std::vector<Xo::TovPatch> before = patchesNow(engine);
        ASSERT_TRUE(engine.solve(1, steps));
        const DrawCheck check = checkPatchDraws(engine, before, 1.0f);
        EXPECT_EQ(check.wrong, 0u) << "step " << step;
        EXPECT_GT(check.drawn, 10000u) << "step " << step;
        EXPECT_EQ(engine.getTotalFluxOut(), reflectedFluxOut(engine)) << "step " << step;
    }
    engine.setShootingWeightSource([] { return 0.5f; });
    engine.setNbRaysPerRefinementStep(100000);
    float convergence = 0.0f;
    ASSERT_TRUE(engine.refine(1, steps, convergence, 0.0f));
    for (int step = 0; step < 2; ++step) {
        const Spectrum fluxOutBefore = engine.getTotalFluxOut();
        const std::vector<Xo::TovPatch> before = patchesNow(engine);
        ASSERT_TRUE(engine.refine(1, steps, convergence, 0.0f));
        EXPECT_EQ(checkPatchDraws(engine, before, 0.5f).wrong, 0u) << "regular step " << step;
        const double shot = double(engine.getNbRaysShot(0)) + double(engine.getNbRaysShot(1)) +
                            double(engine.getNbRaysShot(2));
        EXPECT_NEAR(shot, 100000.0, 100.0) << "regular step " << step;
        EXPECT_EQ(engine.getTotalFluxOut(), reflectedFluxOut(engine, fluxOutBefore)) << "regular step " << step;
    }
}
