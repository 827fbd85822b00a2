// The engine's state machine, its parameters and setters, patch records,
// prime bases and workers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixtures.h"
#include "base/RnHalton.h"
#include "base/RnSphericalRng.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/tov/TovEngineTrace.h"

using namespace EngineTest;
using Xo::Engine;
using Xo::TovEngine;
using Xo::TovPatch;
using V3 = Xo::GeVector3<float>;

namespace {

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

// A small lit room: 6 walls of 2 x 2 patches and one point light.
EngineRig litRoom(float rho = 0.5f) {
    EngineScene maker;
    maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), 2), Spectrum(rho, rho, rho));
    maker.addPointLight(P3(0.5f, 0.5f, 0.5f), Spectrum(10, 10, 10));
    return makeRig(maker.finish());
}

// The scene claims objects still wait for the preshoot.
void setPendingPreshoot(EngineRig& rig, long n) { rig.scene->_nbShootingMeshObjects = n; }

} // namespace

TEST(EngineState, WrongStateCallsAreRefusedWithTheirTraceLine) {
    struct Case {
        const char* name;
        std::uint32_t state;   // state to bring the engine to (RESET, INCREMENTAL, REGULAR)
        bool pendingPreshoot;  // objects wait for the preshoot
        int operation;         // 0 shoot, 1 solve, 2 refine, 3 gather
        bool result;
        const char* line;      // trace line written, or null
    };
    const Case cases[] = {
        {"shoot in INCREMENTAL", TovEngine::INCREMENTAL, true, 0, false, "You must reset before shooting"},
        {"solve before shooting", TovEngine::RESET, true, 1, false, "You must shoot before solving"},
        {"solve in REGULAR", TovEngine::REGULAR, false, 1, false, "You must reset before solving"},
        {"refine before shooting", TovEngine::RESET, true, 2, false, "You must shoot before refining"},
        {"refine in RESET without sky", TovEngine::RESET, false, 2, false, nullptr},
        {"gather in INCREMENTAL", TovEngine::INCREMENTAL, false, 3, false, nullptr},
        {"shoot with nothing to shoot in REGULAR", TovEngine::REGULAR, false, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        EngineRig rig = litRoom();
        Engine& engine = rig.imp();
        engine.setNbRaysPerFirstIncrementalStep(2000);
        std::uint32_t steps = 0;
        float convergence = 0.0f;
        if (c.state != TovEngine::RESET) {
            ASSERT_TRUE(engine.solve(1, steps)) << c.name;
        }
        if (c.state == TovEngine::REGULAR) {
            ASSERT_TRUE(engine.refine(0, steps, convergence, 0.0f)) << c.name;
        }
        ASSERT_EQ(engine.getState(), c.state) << c.name;
        setPendingPreshoot(rig, c.pendingPreshoot ? 1 : 0);

        Xo::TraceCapture capture({Xo::tovTraceLevel()});
        bool result = false;
        switch (c.operation) {
        case 0: result = engine.shoot(); break;
        case 1: result = engine.solve(5, steps); break;
        case 2: result = engine.refine(5, steps, convergence, 0.0f); break;
        default: result = engine.gather(); break;
        }
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(engine.getState(), c.state) << c.name;
        for (const char* text : {"You must reset before shooting", "You must shoot before solving",
                                 "You must reset before solving", "You must shoot before refining"})
            EXPECT_EQ(capture.hasLine(text), c.line && std::string(c.line) == text) << c.name << ": " << text;
        setPendingPreshoot(rig, 0);
    }
}

TEST(EngineState, OperationsMoveThroughTheStates) {
    EngineRig rig = litRoom();
    Engine& engine = rig.imp();
    engine.setNbRaysPerFirstIncrementalStep(3000);
    EXPECT_TRUE(engine.isReset());
    EXPECT_TRUE(engine.shoot());  // nothing to preshoot: no state change
    EXPECT_EQ(engine.getState(), TovEngine::RESET);

    std::uint32_t steps = 0;
    EXPECT_TRUE(engine.solve(2, steps));
    EXPECT_EQ(steps, 2u);
    EXPECT_EQ(engine.getNbIncrementalSteps(), 2u);
    EXPECT_EQ(engine.getState(), TovEngine::INCREMENTAL);
    EXPECT_FALSE(engine.setFractionalUnshotFluxThreshold(0.01f));
    EXPECT_EQ(engine.getFractionalUnshotFluxThreshold(), 1e-6f);

    // refine(0) enters REGULAR and sets the radiosities without a step.
    float convergence = -1.0f;
    steps = 0;
    EXPECT_TRUE(engine.refine(0, steps, convergence, 0.0f));
    EXPECT_EQ(engine.getState(), TovEngine::REGULAR);
    EXPECT_EQ(steps, 0u);
    EXPECT_EQ(convergence, -1.0f);
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
        const TovPatch& p = engine.getPatch(i);
        const Spectrum expected = p.element->_reflectance * (p.flux1 + p.flux2 + p.flux3);
        EXPECT_FLOAT_EQ(p.radiosity.g, expected.g);
    }
    EXPECT_TRUE(engine.refine(2, steps, convergence, 0.0f));
    EXPECT_EQ(steps, 2u);
    EXPECT_EQ(engine.getNbRefinementSteps(), 2u);
    EXPECT_EQ(convergence, engine.getConvergence());
    EXPECT_LT(convergence, 1.0f);
    // A target above the convergence needs no step.
    EXPECT_TRUE(engine.refine(5, steps, convergence, 2.0f));
    EXPECT_EQ(steps, 2u);

    EXPECT_FALSE(engine.setPrimesPermutation(1));
    EXPECT_TRUE(engine.gather());
    EXPECT_EQ(engine.getState(), TovEngine::GATHERING);
    EXPECT_TRUE(engine.isConverged());

    engine.reset();
    EXPECT_TRUE(engine.isReset());
    EXPECT_EQ(engine.getNbIncrementalSteps(), 0u);
    EXPECT_EQ(engine.getTotalNbRaysShot(), 0.0);
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) EXPECT_TRUE(received(engine, i).isZero());
}

TEST(EngineState, ConvergedEngineWithoutLightsNeedsNoStep) {
    EngineScene maker;
    maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), 1), Spectrum(0.5f, 0.5f, 0.5f));
    EngineRig rig = makeRig(maker.finish());
    Engine& engine = rig.imp();
    EXPECT_EQ(engine.getNbRaysForNextStep(), 0u);
    EXPECT_TRUE(engine.isConverged());
    std::uint32_t steps = 0;
    EXPECT_TRUE(engine.solve(10, steps));
    EXPECT_EQ(steps, 0u);
    EXPECT_EQ(engine.getState(), TovEngine::RESET);
}

TEST(EngineState, SettersClamp) {
    EngineRig rig = litRoom();
    TovEngine& engine = *rig.engine;
    struct Case {
        float in, killStored, thresholdStored;
    };
    const float nan = std::nanf("");
    const Case cases[] = {{1.5f, 0.99f, 1.5f}, {-0.2f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {nan, 0.0f, 0.0f}, {0.99f, 0.99f, 0.99f}};
    for (const Case& c : cases) {
        engine.setRouletteKillProbability(c.in);
        engine.setRoulettePowerThreshold(c.in);
        EXPECT_EQ(engine.getRouletteKillProbability(), c.killStored) << c.in;
        EXPECT_EQ(engine.getRoulettePowerThreshold(), c.thresholdStored) << c.in;
    }
    EXPECT_TRUE(engine.setFractionalUnshotFluxThreshold(-5.0f));
    EXPECT_EQ(engine.getFractionalUnshotFluxThreshold(), 0.0f);

    struct Workers {
        std::uint32_t asked, made;
    };
    for (const Workers w : {Workers{0, 1}, Workers{1, 1}, Workers{4, 4}, Workers{2, 2}}) {
        engine.setNbWorkers(w.asked);
        EXPECT_EQ(engine.getNbWorkers(), w.made);
        EXPECT_EQ(rig.imp().getLockPoolSize(), 32u * w.made);
    }
    engine.setNbWorkers(4);
    const Xo::TovWorker* first = rig.imp().getWorker(0).getPtr();
    engine.setNbWorkers(4);
    EXPECT_EQ(rig.imp().getWorker(0).getPtr(), first);  // same count keeps the workers
}

TEST(EngineState, PrimePermutationsAndSampleSeeds) {
    EngineRig rig = litRoom();
    Engine& engine = rig.imp();
    using Primes = std::array<std::uint32_t, 6>;
    struct Case {
        std::uint32_t k;
        Primes primes;
    };
    const Case cases[] = {{0, {2, 3, 5, 7, 11, 13}}, {1, {2, 3, 5, 7, 13, 11}}, {2, {2, 3, 5, 11, 7, 13}},
                          {719, {13, 11, 7, 5, 3, 2}}, {720, {2, 3, 5, 7, 11, 13}}, {721, {2, 3, 5, 7, 13, 11}}};
    for (const Case& c : cases) {
        ASSERT_TRUE(engine.setPrimesPermutation(c.k));
        EXPECT_EQ(engine.getPrimes(), c.primes) << c.k;
        EXPECT_EQ(engine.getPrimesPermutation(), c.k);
    }
    engine.resetPatches();
    for (std::uint32_t i : {0u, 3u, 20u}) EXPECT_EQ(engine.getPatch(i).sampleIndex, 1u + 11u * i);

    // Three sources: their records are seeded 1, 20, 39.
    EngineScene maker;
    maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), 1), Spectrum(0.5f, 0.5f, 0.5f));
    for (int j = 0; j < 3; ++j) maker.addPointLight(P3(0.2f + 0.2f * j, 0.5f, 0.5f), Spectrum(1, 1, 1));
    EngineRig three = makeRig(maker.finish());
    ASSERT_EQ(three.imp().getNbSources(), 3u);
    for (std::uint32_t j = 0; j < 3; ++j) EXPECT_EQ(three.imp().getSource(j).sampleIndex, 1u + 19u * j);
}

TEST(EngineState, PatchRecordsFollowTheFaceFlags) {
    EngineScene maker;
    std::vector<Quad> panel;
    addPanel(panel, P3(0, 0, 0), P3(1, 0, 0), P3(1, 1, 0), P3(0, 1, 0), 1);
    maker.addObject(panel, Spectrum(0.5f, 0.5f, 0.5f));                                          // one-sided
    maker.addObject(panel, Spectrum(0.4f, 0.4f, 0.4f), Spectrum(), true);                          // two-sided
    maker.addObject(panel, Spectrum(0.4f, 0.4f, 0.4f), Spectrum(0.3f, 0.3f, 0.3f), true);          // transmits
    maker.addObject(panel, Spectrum(0.5f, 0.5f, 0.5f), Spectrum(), false, Xo::SdFace::BlocksRays);  // neither
    maker.addObject(panel, Spectrum(0.5f, 0.5f, 0.5f), Spectrum(), false,
                    Xo::SdFace::BlocksRays | Xo::SdFace::ReceivesLight);                           // receives only
    EngineRig rig = makeRig(maker.finish());
    Engine& engine = rig.imp();
    ASSERT_EQ(engine.getNbPatches(), 5u);
    ASSERT_EQ(engine.getNbPatchRecords(), 7u);  // twins of objects 1 and 2 follow the front records
    const std::uint8_t front[5] = {0x13, 0x17, 0x1F, 0x10, 0x12};
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(engine.getPatch(i).flags, front[i]) << i;
    EXPECT_EQ(engine.getPatch(5).flags, 0x07);
    EXPECT_EQ(engine.getPatch(6).flags, 0x0F);
    EXPECT_EQ(engine.getPatch(1).twinIndex, 5u);
    EXPECT_EQ(engine.getPatch(5).twinIndex, 1u);
    EXPECT_EQ(engine.getPatch(2).twinIndex, 6u);
    EXPECT_EQ(engine.getPatch(6).twinIndex, 2u);
    EXPECT_FLOAT_EQ(engine.getTotalPatchArea(), 7.0f);  // two-sided elements count twice
    EXPECT_TRUE(engine.hasTwinPatch(1));
    EXPECT_FALSE(engine.hasTwinPatch(0));
    EXPECT_EQ(engine.getNbRaysPerFirstIncrementalStep(), 63u);
    EXPECT_EQ(engine.getRayCalc().getTotalNbRays(), 0u);

    // The back side of a patch without twin reads the front values.
    engine.getPatch(0).flux3 = Spectrum(2, 2, 2);
    Spectrum total, indirect, last;
    engine.getPatchRadiance(0, &total, &indirect, &last, true);
    EXPECT_EQ(total, Spectrum(2, 2, 2));
    EXPECT_EQ(last, Spectrum(2, 2, 2));
}

TEST(EngineState, MeanReflectanceAndExpectedSteps) {
    EngineRig rig = litRoom(0.5f);
    Engine& engine = rig.imp();
    EXPECT_FLOAT_EQ(engine.getMeanReflectance().g, 0.5f);
    // Y = 0.5; 9 x 24 = 216 rays: ceil(ln(1/216) / ln 0.5) + 1 = 9, against
    // ceil(ln 1e-6 / ln 0.5) + 1 = 21.
    EXPECT_EQ(engine.getNbExpectedIncrementalSteps(), 9u);
    EngineRig black = litRoom(0.0f);
    EXPECT_EQ(black.imp().getNbExpectedIncrementalSteps(), 1u);
    // Right after the reset the next step plans the whole first budget.
    EXPECT_EQ(engine.getNbRaysForNextStep(), engine.getNbRaysPerFirstIncrementalStep());
    EXPECT_EQ(engine.getMaxNbRaysPerIncrementalStep(), engine.getNbRaysPerFirstIncrementalStep());
}

TEST(EngineState, ConversionsToRayCountsSaturate) {
    EXPECT_EQ(Xo::tovToU32(std::nan("")), 0u);
    EXPECT_EQ(Xo::tovToU32(-3.0), 0u);
    EXPECT_EQ(Xo::tovToU32(1e30), 0xFFFFFFFFu);
    EXPECT_EQ(Xo::tovToU32(41.9), 41u);
}

TEST(EngineState, HistogramSkipsTinyValuesFromTheBins) {
    Xo::LuminanceHistogram h(1e-3f, 1.0f, 16);
    h.add(5e-7f, 2.0f);
    EXPECT_FLOAT_EQ(h._min, 5e-7f);
    EXPECT_FLOAT_EQ(h._weight, 2.0f);
    float binned = 0.0f;
    for (float b : h._bins) binned += b;
    EXPECT_EQ(binned, 0.0f);
    h.add(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(h._max, 1.0f);
    EXPECT_FLOAT_EQ(h._bins[6], 1.0f);  // ln 1 - ln 1e-3 = 6.9
}

// The engine's radical inverses reverse their digits a chunk at a time
// through tables, over a fixed digit count: each must give the generator's
// value bit for bit, at every small index, around every power of its base,
// at the top of the index range, and at indices spread over the whole range
// (every chunk's every value at every place).
TEST(EngineState, RadicalInversesAreTheGeneratorsAtEveryDigitCount) {
    for (std::uint32_t base : {2u, 3u, 5u, 7u, 11u, 13u, 17u}) {
        SCOPED_TRACE(testing::Message() << "base " << base);
        std::vector<std::uint32_t> indices;
        for (std::uint32_t i = 0; i < 60000; ++i) indices.push_back(i);
        for (std::uint64_t p = base; p <= 0xFFFFFFFFull; p *= base)
            for (std::uint64_t i = p - std::min<std::uint64_t>(p, 300); i < std::min<std::uint64_t>(p + 300, 1ull << 32); ++i)
                indices.push_back(std::uint32_t(i));
        for (std::uint32_t i = 0; i < 3000; ++i) indices.push_back(0xFFFFFFFFu - i);
        std::uint64_t state = 88172645463325252ull;
        for (int i = 0; i < 400000; ++i) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            indices.push_back(std::uint32_t(state >> 32));
        }
        for (std::uint32_t index : indices) {
            const float expected = Xo::rnRadicalInverseT<float>(index, base);
            const float got = Xo::tovRadicalInverse(index, base);
            if (got != expected) FAIL() << "index " << index << ": " << got << " instead of " << expected;
        }
    }
}

namespace {

// The same ray, bit for bit: origin and direction component by component.
template <class P, class V, class Index, class Permutation>
void expectSameRay(const P& origin, const V& direction, const P& o, const V& d, Index index, Permutation k) {
    ASSERT_EQ(origin.x, o.x) << "index " << index << " permutation " << k;
    ASSERT_EQ(origin.y, o.y) << "index " << index;
    ASSERT_EQ(origin.z, o.z) << "index " << index;
    ASSERT_EQ(direction.x, d.x) << "index " << index;
    ASSERT_EQ(direction.y, d.y) << "index " << index;
    ASSERT_EQ(direction.z, d.z) << "index " << index;
}

} // namespace

// A pass draws a patch's rays in runs of consecutive indices, with the
// divisions and square roots of a run taken together: each draw must be exactly the one a fresh sampler makes
// at that index (checked below against the Halton generator), on
// triangles and quadrilaterals, elements of any part of their face, both
// sides, across every base's carries, and when a Russian roulette draw
// moves the index on in the middle of a run.
TEST(EngineState, PatchRayRunsDrawWhatSingleDrawsDo) {
    EngineScene maker;
    maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), 2), Spectrum(0.5f, 0.5f, 0.5f));
    // Bent quadrilaterals, once as such and once as triangles; two-sided.
    const std::vector<Quad> bent = {
        Quad{{P3(0.2f, 0.3f, 0.4f), P3(0.7f, 0.2f, 0.5f), P3(0.8f, 0.7f, 0.3f), P3(0.3f, 0.8f, 0.7f)}},
        Quad{{P3(0.1f, 0.1f, 0.9f), P3(0.9f, 0.2f, 0.8f), P3(0.6f, 0.6f, 0.2f), P3(0.2f, 0.9f, 0.6f)}}};
    const std::uint16_t flags = Xo::SdFace::BlocksRays | Xo::SdFace::ReceivesLight | Xo::SdFace::ReflectsLight;
    maker.addObject(bent, Spectrum(0.5f, 0.5f, 0.5f), Spectrum(), true, flags);
    maker.addObject(bent, Spectrum(0.5f, 0.5f, 0.5f), Spectrum(), true, flags, true);
    maker.addPointLight(P3(0.5f, 0.5f, 0.5f), Spectrum(10, 10, 10));
    EngineRig rig = makeRig(maker.finish());
    Engine& engine = rig.imp();
    engine.resetPatches();
    // Elements as a patch can be: the whole face, a part of it, an inverted
    // triangle (negative size).
    struct Part {
        float uo, vo, size;
    };
    const Part parts[] = {{0.0f, 0.0f, 1.0f}, {0.25f, 0.5f, 0.5f}, {0.75f, 0.5f, -0.25f}};
    // Runs crossing powers of 2, 3, 5, 7, 11 and 13, long runs of carries,
    // and the wrap of the index.
    const std::vector<std::uint32_t> starts = {0, 1020, 59040, 161045, 823537, 4782960, (1u << 31) - 5u,
                                               0xFFFFFFFFu - 100u};
    int triangles = 0, quadrilaterals = 0, jumps = 0;
    for (std::uint32_t k : {0u, 3u, 719u}) {
        ASSERT_TRUE(engine.setPrimesPermutation(k));
        for (std::uint32_t p = 0; p < engine.getNbPatchRecords(); ++p) {
            const TovPatch original = engine.getPatch(p);
            if (!original.element) continue;
            (original.element->_face->isTriangle() ? triangles : quadrilaterals) += 1;
            for (const Part& part : parts)
                for (bool front : {true, false}) {
                    TovPatch patch = original;
                    patch.uo = part.uo, patch.vo = part.vo, patch.size = part.size;
                    patch.flags = std::uint8_t(front ? (patch.flags | TovPatch::FrontSide)
                                                     : (patch.flags & ~TovPatch::FrontSide));
                    for (std::uint32_t start : starts) {
                        patch.sampleIndex = start;
                        std::uint32_t n = 0;
                        engine.sampleShootingRun(patch, 120, [&](bool drawn, const P3& origin, const V3& direction) {
                            const std::uint32_t index = patch.sampleIndex - 1u;
                            TovPatch single = patch;
                            single.sampleIndex = index;
                            P3 o;
                            V3 d;
                            ASSERT_EQ(drawn, engine.sampleShootingRay(single, o, d)) << "index " << index;
                            if (drawn) {
                                ASSERT_NO_FATAL_FAILURE(expectSameRay(origin, direction, o, d, index, k));
                            }
                            // Now and then a roulette draw takes the next
                            // index or three, inside the run or past it.
                            if (++n % 5 == 2) {
                                patch.sampleIndex += 1u + n % 3u;
                                ++jumps;
                            }
                        });
                    }
                }
        }
    }
    EXPECT_GT(triangles, 0);
    EXPECT_GT(quadrilaterals, 0);
    EXPECT_GT(jumps, 0);
}

// The patch-ray sampler reverses its Halton digits a chunk at a time over a
// fixed digit count instead of the generator's digit loop: it must draw
// exactly what a restarted generator gives, across digit carries and chunk
// borders, up to the largest indices, after jumps and under permuted
// primes, or the solution stops being the same one run after run.
TEST(EngineState, PatchRaysAreTheHaltonDrawsOfTheirSampleIndex) {
    EngineRig rig = litRoom();
    Engine& engine = rig.imp();
    engine.resetPatches();
    ASSERT_GT(engine.getNbPatchRecords(), 5u);
    // Consecutive runs, runs crossing powers of the bases (chunk borders of
    // every base among them), and jumps up to the last index.
    std::vector<std::uint32_t> starts = {1,        1000,     2047,       59048,      78124,      823542,
                                         1u << 20, 4782968,  9765600,    5764790,    1771550,    4826800,
                                         815730600, 1220703000, 1977326600, 2357947600, 3486784300, 0xFFFFFFFFu - 299};
    for (std::uint32_t k : {0u, 1u, 719u}) {
        ASSERT_TRUE(engine.setPrimesPermutation(k));
        const auto& primes = engine.getPrimes();
        for (std::uint32_t p : {0u, 5u}) {
            Xo::TovPatch& patch = engine.getPatch(p);
            for (std::uint32_t start : starts) {
                patch.sampleIndex = start;
                for (std::uint32_t n = 0; n < 300; ++n) {
                    const std::uint32_t index = patch.sampleIndex;
                    P3 origin;
                    V3 direction;
                    const bool drawn = engine.sampleShootingRay(patch, origin, direction);
                    ASSERT_EQ(patch.sampleIndex, index + 1);

                    // The draw restarted from scratch.
                    Xo::RnHaltonBiRng<float> a(primes[0], primes[2]);
                    Xo::RnHaltonBiRng<float> b(primes[1], primes[3]);
                    a.restart(index);
                    b.restart(index);
                    Xo::RnUniformSphericalRng<float> sphere(b);
                    float u = 0.0f, v = 0.0f, fu = 0.0f, fv = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f;
                    a.getSample(u, v);
                    Xo::tovElementToFaceParams(patch, u, v, fu, fv);
                    const Xo::SdFace* face = patch.element->_face;
                    const P3 o = Xo::SdFace::evalPosition(face, fu, fv);
                    sphere.getSampleXYZ(x, y, z);
                    const V3 normal = Xo::SdFace::evalNormal(face, fu, fv);
                    const V3 s(x, y, z);
                    const V3 d = (patch.flags & Xo::TovPatch::FrontSide) ? s + normal : s - normal;
                    const float len = d.length();
                    ASSERT_EQ(drawn, len > 0.0f) << "index " << index;
                    if (!drawn) continue;
                    const V3 expected = d / len;
                    ASSERT_NO_FATAL_FAILURE(expectSameRay(origin, direction, o, expected, index, k));
                }
            }
        }
    }
}
