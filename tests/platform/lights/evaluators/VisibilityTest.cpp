#include "LightTestUtil.h"

#include <functional>
#include <thread>

namespace {

using namespace XoLightTest;

// A shadow test over a function that says what fraction of light gets from
// one point to another, with the coherence rule a caller's area visibility
// uses: after `threshold` equal results in a row it answers 0 or 2 from the
// record without rays. Counts the queries that cast rays and records what
// the sample source offered.
class TestVisibility final : public LtVisibility {
public:
    using Transmit = std::function<float(const P3& from, const P3& to)>;

    TestVisibility(Transmit transmit, std::uint32_t first, std::uint32_t second)
        : _transmit(std::move(transmit)), _first(first), _second(second) {}

    LtCastable* cast(const LtInterfaceId& id) override {
        if (!(id == kLtVisibilityInterfaceId)) return nullptr;
        newReference();
        return this;
    }
    void newReference() override {}
    void release() override {}
    std::uint32_t getFirstCount() const override { return _first; }
    std::uint32_t getSecondCount() const override { return _second; }

    std::uint32_t query(const P3& p, const V3& normal, bool sampling, LtSampleSource& source, LtCoherence& record,
                        Rgb& t) override {
        lastLightPosition = source.getLight().getPosition();
        if (record.repeats >= std::uint32_t(record.threshold) && record.result != kLtUndecided) {
            t = Rgb(record.result == kLtVisible ? 1.0f : 0.0f);
            return record.result;
        }
        ++rayQueries;
        const int m = source.getSampleCount(p, normal, sampling);
        lastSampleCount = m;
        std::uint32_t r;
        if (m > 0) {
            double sum = 0.0;
            int visible = 0;
            bool partial = false;
            samplePoints.clear();
            for (int k = 0; k < m; ++k) {
                const P3 q = source.nextPoint();
                samplePoints.push_back(q);
                const float f = _transmit(p, q);
                if (f > 0.0f) {
                    sum += f;
                    ++visible;
                    partial |= f < 1.0f;
                }
            }
            t = Rgb(float(sum / m));
            r = (visible == m && !partial) ? kLtVisible : visible > 0 ? kLtUndecided : kLtBlocked;
        } else {
            const float f = _transmit(p, source.singlePoint());
            t = Rgb(f);
            r = f == 0.0f ? kLtBlocked : kLtVisible;
        }
        if (r == record.result) ++record.repeats;
        else {
            record.result = r;
            record.repeats = 0;
        }
        return record.repeats < std::uint32_t(record.threshold) ? kLtUndecided : r;
    }

    int rayQueries = 0;
    int lastSampleCount = -1;
    std::vector<P3> samplePoints;
    P3 lastLightPosition;

private:
    Transmit _transmit;
    std::uint32_t _first, _second;
};

// Multiplies by the record's filter colour (floats 9 to 11) and counts calls.
class TestLighting final : public LtLightInstance::Lighting {
public:
    void filter(const LtLightInstance::Record& record, Rgb& rgb) override {
        const float* f = reinterpret_cast<const float*>(&record);
        rgb *= Rgb(f[8], f[9], f[10]);
        ++filtered;
        lastRecord = record;
    }
    int zero(const LtLightInstance::Record&, Rgb& rgb) override {
        rgb = Rgb(zeroValue);
        ++zeroed;
        return zeroAnswer;
    }
    int filtered = 0, zeroed = 0;
    int zeroAnswer = 0;
    float zeroValue = 0.0f;
    LtLightInstance::Record lastRecord{};
};

struct Evaluation {
    bool lit;
    Rgb out;
};

Evaluation evaluate(LtLightInstance& light, const P3& p, const V3& n, LtVisibility* v, TestLighting* l,
                    bool sampling = true) {
    LtCastablePtr<LtEvaluator> e(light.createEvaluator(LtPlane{n, -n.dot(p.toVector())}));
    Evaluation r{false, Rgb(-1.0f)};
    r.lit = e->evaluate(p, n, sampling, v, l, r.out);
    return r;
}

TEST(Visibility, BlockedGivesZeroThroughLighting) {
    auto emitter = makeEmitter(kLtIsotropicEmitterId, 100.0f);
    auto light = pointLight(emitter.get(), Quat(0, 0, 0, 1), P3(0, 0, 2));
    TestVisibility blocked([](const P3&, const P3&) { return 0.0f; }, 1, 1);
    TestLighting lighting;
    Evaluation r = evaluate(*light, P3(0, 0, 0), V3(0, 0, 1), &blocked, &lighting);
    EXPECT_FALSE(r.lit);
    EXPECT_EQ(r.out, Rgb(0.0f));
    EXPECT_EQ(lighting.zeroed, 1);
    EXPECT_EQ(lighting.filtered, 0);
    // The point query aims at the light's own position.
    EXPECT_EQ(blocked.lastLightPosition, P3(0, 0, 2));
    // zero decides what is left and whether it counts as lit.
    lighting.zeroAnswer = 1;
    lighting.zeroValue = 0.25f;
    r = evaluate(*light, P3(0, 0, 0), V3(0, 0, 1), &blocked, &lighting);
    EXPECT_TRUE(r.lit);
    EXPECT_EQ(r.out, Rgb(0.25f));
    // Without a lighting a blocked light leaves 0 and answers false.
    r = evaluate(*light, P3(0, 0, 0), V3(0, 0, 1), &blocked, nullptr);
    EXPECT_FALSE(r.lit);
    EXPECT_EQ(r.out, Rgb(0.0f));
    // No light at all (facing away) asks no shadow question.
    const int before = blocked.rayQueries;
    r = evaluate(*light, P3(0, 0, 0), V3(0, 0, -1), &blocked, &lighting);
    EXPECT_EQ(blocked.rayQueries, before);
}

TEST(Visibility, TransmissionScalesAndFilterApplies) {
    auto emitter = makeEmitter(kLtIsotropicEmitterId, 100.0f);
    auto light = create<LtPointLight>(kLtPointLightId, kLtPointLightInterfaceId);
    const Frame f;
    light->setup(Rgb(0.5f, 1.0f, 0.2f), Rgb(1.0f, 0.8f, 0.6f), emitter.get(), f.flip, f.matrix, nullptr, true, false,
                 true, P3(0, 0, 2));
    EXPECT_TRUE(light->getSamplingFlag());
    EXPECT_FALSE(light->getGroupFlag());
    EXPECT_TRUE(light->countsInSecondSet());
    TestVisibility glass([](const P3&, const P3&) { return 0.4f; }, 1, 1);
    TestLighting lighting;
    const double e0 = 100.0 / (4 * kPi) / 4.0;
    const Evaluation r = evaluate(*light, P3(0, 0, 0), V3(0, 0, 1), &glass, &lighting);
    EXPECT_TRUE(r.lit);
    EXPECT_NEAR(r.out.r, e0 * 0.4 * 1.0 * 0.5, 1e-6);
    EXPECT_NEAR(r.out.g, e0 * 0.4 * 0.8 * 1.0, 1e-6);
    EXPECT_NEAR(r.out.b, e0 * 0.4 * 0.6 * 0.2, 1e-6);
    EXPECT_EQ(lighting.filtered, 1);
    // The record describes the evaluation.
    EXPECT_FLOAT_EQ(lighting.lastRecord.distance, 2.0f);
    EXPECT_FLOAT_EQ(lighting.lastRecord.cosine, 1.0f);
    EXPECT_FLOAT_EQ(lighting.lastRecord.toLight[2], 1.0f);
    EXPECT_FLOAT_EQ(lighting.lastRecord.colour[1], 0.8f);
}

// Half of a Lambertian square hidden from a point under its centre: sampled
// shadow rays give half the light; with sampling off the single point decides.
TEST(Visibility, AreaSamplesGivePenumbra) {
    auto emitter = makeEmitter(kLtLambertianEmitterId, 50.0f);
    auto light = downLight(emitter.get(), 0.5f, 1.0f);
    LtCastablePtr<LtSamplingSettings> settings(
        static_cast<LtSamplingSettings*>(light->cast(kLtSamplingSettingsInterfaceId)));
    settings->setAccuracy(1.0f);
    settings->setSampleValue(1.0f / 64.0f);
    // Rays to emitter points with x < 0 are blocked.
    TestVisibility half([](const P3&, const P3& q) { return q.x < 0.0f ? 0.0f : 1.0f; }, 3, 3);
    const P3 p(0, 0, 0);
    const V3 n(0, 0, 1);
    const double full = illuminance(*light, p, n);
    Evaluation r = evaluate(*light, p, n, &half, nullptr);
    EXPECT_EQ(half.lastSampleCount, 64);
    EXPECT_TRUE(r.lit);
    EXPECT_NEAR(r.out.r, 0.5 * full, 0.05 * full);
    // Samples lie on the emitter.
    for (const P3& q : half.samplePoints) {
        EXPECT_FLOAT_EQ(q.z, 1.0f);
        EXPECT_LE(std::fabs(q.x), 0.5f);
        EXPECT_LE(std::fabs(q.y), 0.5f);
    }
    // Fewer samples with a lower accuracy: ceil(64 * 0.25).
    settings->setAccuracy(0.25f);
    evaluate(*light, p, n, &half, nullptr);
    EXPECT_EQ(half.lastSampleCount, 16);
    // Sampling off: the single point, near the centre, decides alone.
    TestVisibility edge([](const P3&, const P3& q) { return q.x < -0.3f ? 0.0f : 1.0f; }, 3, 3);
    r = evaluate(*light, p, n, &edge, nullptr, false);
    EXPECT_EQ(edge.lastSampleCount, 0);
    EXPECT_NEAR(r.out.r, full, 1e-6 * full);
}

// The evaluator keeps the coherence record across evaluations: rays are cast
// until the answer has repeated `threshold` times, then answers may come
// from the record, but never more than `second` in a row.
TEST(Visibility, CoherenceRecordIsReverified) {
    auto emitter = makeEmitter(kLtLambertianEmitterId, 50.0f);
    auto light = downLight(emitter.get(), 0.5f, 1.0f);
    LtCastablePtr<LtEvaluator> e(light->createEvaluator(LtPlane{V3(0, 0, 1), 0.0f}));
    bool blocked = false;
    TestVisibility vis([&](const P3&, const P3&) { return blocked ? 0.0f : 1.0f; }, 3, 4);
    std::vector<bool> cast;
    Rgb out;
    for (int i = 0; i < 40; ++i) {
        const int before = vis.rayQueries;
        const bool lit = e->evaluate(P3(0.01f * i, 0, 0), V3(0, 0, 1), true, &vis, nullptr, out);
        cast.push_back(vis.rayQueries > before);
        EXPECT_TRUE(lit);
        EXPECT_GT(out.r, 0.0f);
    }
    // The first four cast rays (result, then three repeats).
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(cast[i]) << i;
    int fromRecord = 0, run = 0, longest = 0;
    for (bool c : cast) {
        run = c ? 0 : run + 1;
        fromRecord += !c;
        longest = std::max(longest, run);
    }
    EXPECT_GT(fromRecord, 0);
    EXPECT_LE(longest, 4);
    // A shadow that appears is found within that many evaluations.
    blocked = true;
    int evaluations = 0;
    while (e->evaluate(P3(0, 0, 0), V3(0, 0, 1), true, &vis, nullptr, out) && evaluations < 10) ++evaluations;
    EXPECT_LE(evaluations, 4);
    EXPECT_EQ(out, Rgb(0.0f));
}

// Evaluators made from one light on many threads at once give the same
// results as one thread alone.
TEST(Concurrency, EvaluatorsFromOneInstanceOnManyThreads) {
    auto emitter = makeEmitter(kLtLambertianEmitterId, 50.0f);
    auto area = downLight(emitter.get(), 0.5f, 1.0f);
    auto spot = makeSpot(20.0f, 4.0f, 0.8f);
    auto point = pointLight(spot.get(), aimZ(V3(0, 0, -1)), P3(0, 0, 2));
    auto line = lineLight(emitter.get(), aimZ(V3(0, 0, -1)), P3(-1, 0, 1), P3(1, 0, 1));
    LtLightInstance* lights[] = {area.get(), point.get(), line.get()};
    constexpr int kPoints = 200;
    auto pointAt = [](int i) { return P3(0.01f * float(i % 20) - 0.1f, 0.013f * float(i / 20), 0); };

    std::vector<float> reference;
    for (LtLightInstance* l : lights)
        for (int i = 0; i < kPoints; ++i) reference.push_back(float(illuminance(*l, pointAt(i), V3(0, 0, 1))));

    constexpr int kThreads = 8;
    std::vector<std::vector<float>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            TestVisibility vis([](const P3&, const P3&) { return 1.0f; }, 3, 3);
            for (LtLightInstance* l : lights) {
                LtCastablePtr<LtEvaluator> e(l->createEvaluator(LtPlane{V3(0, 0, 1), 0.0f}));
                for (int i = 0; i < kPoints; ++i) {
                    // Every fourth point gets an evaluator of its own.
                    if (i % 4 == 0) e.reset(l->createEvaluator(LtPlane{V3(0, 0, 1), 0.0f}));
                    Rgb out;
                    e->evaluate(pointAt(i), V3(0, 0, 1), true, &vis, nullptr, out);
                    results[t].push_back(out.r);
                }
            }
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], reference) << t;
}

} // namespace
