// Sky environment: radiance and irradiance of uniform and gradient skies,
// the flux estimate and its directions, records and their sample counts,
// evaluators made once under concurrency, and in-place updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

#include "SkyFixtures.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "platform/host/Mesh.h"

using namespace Xo;
using namespace SkyFixtures;

namespace {

constexpr float kPi = 3.14159265f;

void expectSpectrumNear(const Spectrum& a, const Spectrum& b, float relTol, const std::string& what)
{
    // The tolerance is relative to the expected value b, with a floor of 1e-6 on its size. Where b
    // is zero and relTol is 1e-4, the channel may be off by 1e-10 only, so an expected zero is
    // close to an exact check.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a[c], b[c], relTol * std::max(std::fabs(b[c]), 1e-6f)) << what << " channel " << c;
}

GeVector3<float> unit(float x, float y, float z) { return GeVector3<float>(x, y, z).getNormalized(); }

// A scene whose only geometry is an object with these vertices.
void addObject(SdScene& scene, const std::vector<Point3>& verts, std::uint16_t flags = 0)
{
    // The scene takes ownership of the object. Its bounds are not touched here, so a test that
    // relies on them has to set them itself.
    auto object = std::make_unique<SdObject>();
    object->_flags = flags;
    object->_meshPtr->setNumVerts(int(verts.size()));
    for (std::size_t i = 0; i < verts.size(); ++i) object->_meshPtr->setVert(int(i), verts[i]);
    scene._objects.push_back(std::move(object));
}

std::vector<Point3> boxCorners(const Point3& lo, const Point3& hi, const Matrix3& toWorld)
{
    // Bits 0, 1 and 2 of i choose hi over lo in x, y and z: corner 5 is (hi.x, lo.y, hi.z). Each
    // corner is carried into the world after it is chosen, so the box stays tight in its own
    // frame.
    std::vector<Point3> v;
    for (int i = 0; i < 8; ++i)
        v.push_back(toWorld.PointTransform(Point3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z)));
    return v;
}

} // namespace

// ---- radiance and irradiance

TEST(SkyRadiance, UniformSkyGivesPiLOnEveryPlane)
{
    SkyNode node(SkyModel::Uniform);
    node.sky->SetColor(Color(0.5f, 1.0f, 2.0f));
    // Scaling is off, so the factor 3 given to the environment must not appear in the result.
    node.sky->SetScaled(false);
    SkyEnvironment env(0, 3.0f, nullptr, 0);
    env.addSkyLight(node.node.get(), 0);

    const Spectrum L = env.evalRadiance(GePoint3<float>(1, 2, 3), unit(0.3f, -0.2f, 0.9f), 0);
    // Planes facing up, down and sideways must all receive the same amount, since a uniform sky is
    // as bright below the horizon as above it.
    for (const GeVector3<float>& n : {unit(0, 0, 1), unit(0, 0, -1), unit(1, 2, 0.5f)}) {
        const Spectrum E = irradiance(env, n, 0);
        expectSpectrumNear(E, L * kPi, 1e-4f, "irradiance = pi L");
    }
    // The host's sky value is the irradiance it gives a plane facing it.
    expectSpectrumNear(L * kPi, Spectrum(0.5f, 1.0f, 2.0f), 1e-5f, "pi L = sky value");
    // Nothing of the other kind.
    EXPECT_TRUE(env.evalRadiance(GePoint3<float>(), unit(0, 0, 1), 1).isZero());
}

TEST(SkyRadiance, GradientSkyIrradianceAboveAndBelow)
{
    // L(theta) = (H + (Z - H) cos theta) / pi above: E_up = (H + 2 Z) / 3;
    // uniform ground G below: E_down = G.
    SkyNode node(SkyModel::Gradient);
    // The three colours differ in each channel, so a swap of zenith, horizon and ground, or of
    // channels, changes the result.
    const Color Z(1.0f, 0.5f, 0.25f), H(0.2f, 0.4f, 0.0f), G(0.3f, 0.1f, 0.6f);
    node.sky->SetColor(Z);
    node.sky->SetHorizonColor(H);
    node.sky->SetGroundColor(G);
    node.sky->SetMultiplier(2.0f);
    SkyEnvironment env(0, 1.0f, nullptr, 0);
    env.addSkyLight(node.node.get(), 1);

    const Spectrum up = irradiance(env, unit(0, 0, 1), 1);
    const Spectrum down = irradiance(env, unit(0, 0, -1), 1);
    // The factor 2 is the multiplier set above. In red this gives (0.2 + 2 * 1) * 2 / 3 = 1.467.
    expectSpectrumNear(up, Spectrum(H.r + 2 * Z.r, H.g + 2 * Z.g, H.b + 2 * Z.b) * (2.0f / 3.0f), 1e-3f, "up");
    expectSpectrumNear(down, Spectrum(G.r, G.g, G.b) * 2.0f, 1e-3f, "down");
}

TEST(SkyRadiance, RecordsSumByKindAndTheScaleAppliesWhenAsked)
{
    SkyNode scaled(SkyModel::Uniform), unscaled(SkyModel::Uniform), flagged(SkyModel::Uniform);
    scaled.sky->SetColor(Color(1, 1, 1));
    scaled.sky->SetScaled(true);
    unscaled.sky->SetColor(Color(0, 2, 0));
    unscaled.sky->SetScaled(false);
    // Scaling is left at its default, which the expected 50 = 5 * 10 below shows to be on.
    flagged.sky->SetColor(Color(0, 0, 5));
    SkyEnvironment env(0, 10.0f, nullptr, 0);
    env.addSkyLight(scaled.node.get(), 0);
    env.addSkyLight(unscaled.node.get(), 0);
    env.addSkyLight(flagged.node.get(), 1);

    const GeVector3<float> d = unit(0, 0, 1);
    // The two records of kind 0 add up, and only the first takes the scale of 10: green is 1 * 10
    // + 2 = 12, while red and blue are 10. The record of kind 1 must not leak in.
    expectSpectrumNear(env.evalRadiance(GePoint3<float>(), d, 0) * kPi, Spectrum(10, 12, 10), 1e-5f, "kind 0");
    expectSpectrumNear(env.evalRadiance(GePoint3<float>(), d, 1) * kPi, Spectrum(0, 0, 50), 1e-5f, "kind 1");
}

TEST(SkyRadiance, NoSkyLightOrNoInterfaceGivesNothing)
{
    SkyEnvironment empty(0, 1.0f, nullptr, 0);
    EXPECT_TRUE(empty.evalRadiance(GePoint3<float>(), unit(0, 0, 1), 0).isZero());
    EXPECT_EQ(empty.getSampleCount(), 0);
    EXPECT_TRUE(empty.hasNoFlaggedRecord());
    SdScene scene(false);
    // The box has a real area, so a zero flux can come only from the lack of records.
    scene._bounds = GeAlignedBox3<float>(GePoint3<float>(0, 0, 0), GePoint3<float>(1, 1, 1));
    EXPECT_TRUE(empty.sampleDirections(scene).isZero());

    // A sky-light class without the sky-light interface, and a node without object.
    auto bare = std::make_shared<LightObject>(SKY_LIGHT_CLASS_ID);
    INode bareNode("bare"), emptyNode("empty");
    bareNode.SetObjectRef(bare);
    SkyEnvironment env(0, 1.0f, nullptr, 0);
    env.addSkyLight(&bareNode, 0);
    env.addSkyLight(&emptyNode, 0);
    EXPECT_TRUE(env.evalRadiance(GePoint3<float>(), unit(0, 0, 1), 0).isZero());
    for (std::size_t i = 0; i < env.getNbRecords(); ++i) {
        // The attempt itself is remembered: a record that found no evaluator still counts as
        // evaluated and holds null, and the query must cope with that.
        EXPECT_TRUE(env.getRecord(i).isEvaluated());
        EXPECT_EQ(env.getRecord(i)._evaluator, nullptr);
    }
}

// ---- records and sample counts

TEST(SkyRecords, SampleCountOfASkyLight)
{
    auto nonSky = std::make_shared<LightObject>(Class_ID(0x1234, 0x5678));
    // A valid ray count under a foreign class ID. It would give 160 samples if it were read, but
    // 256 is expected, so the class has to be checked before the parameter counts.
    nonSky->AddParamBlock(0)->SetValue(SKY_LIGHT_PARAM_RAYS, 0, 10);
    auto noBlock = std::make_shared<LightObject>(SKY_LIGHT_CLASS_ID);
    auto alt = std::make_shared<SkyLightObject>(SkyModel::Uniform, SKY_LIGHT_ALT_CLASS_ID);
    alt->SetRays(3);
    auto animated = std::make_shared<SkyLightObject>();
    // Two keys, at times 0 and 100, give 1 * 16 = 16 and 20 * 16 = 320 samples, which shows that
    // the ray count is read at the time passed in.
    animated->SetRays(1, 0);
    animated->SetRays(20, 100);

    // A sky light gets 16 samples per ray, held between 2 and 1024: 63 rays give 1008, 64 and 100
    // give 1024, and 0 and -5 give 2. INT_MAX and INT_MIN must end at the same limits, so the
    // product may not wrap before it is limited. A node with no readable ray count answers 256.
    struct Case {
        int rays;                        // of a new sky light, when object is null
        std::shared_ptr<Object> object;
        bool hidden;
        std::uint32_t time;
        std::uint16_t samples;
    } cases[] = {
        {0, nullptr, false, 0, 2},          {10, nullptr, false, 0, 160},       {100, nullptr, false, 0, 1024},
        {64, nullptr, false, 0, 1024},      {63, nullptr, false, 0, 1008},      {-5, nullptr, false, 0, 2},
        {INT_MAX, nullptr, false, 0, 1024}, {INT_MIN, nullptr, false, 0, 2},    {10, nullptr, true, 0, 160},
        {0, nonSky, false, 0, 256},         {0, noBlock, false, 0, 256},        {0, alt, false, 0, 48},
        {0, animated, false, 0, 16},        {0, animated, false, 100, 320},
    };
    for (const Case& c : cases) {
        INode node("n");
        if (!c.object) {
            auto sky = std::make_shared<SkyLightObject>();
            sky->SetRays(c.rays);
            node.SetObjectRef(sky);
        } else {
            node.SetObjectRef(c.object);
        }
        // Hiding the node must not change the count: 10 rays give 160 either way.
        node.Hide(c.hidden);
        EXPECT_EQ(SkyEnvironment::getSkyLightSampleCount(c.time, &node), c.samples) << c.rays << " t " << c.time;
    }
    INode empty("empty");
    EXPECT_EQ(SkyEnvironment::getSkyLightSampleCount(0, &empty), 256);
    EXPECT_EQ(SkyEnvironment::getSkyLightSampleCount(0, nullptr), 256);
}

TEST(SkyRecords, AddingKeepsTheLargestCountAndTheFlaggedKind)
{
    // Ray counts of 4, 20 and 1 become 64, 320 and 16 samples. The smallest comes last, so an
    // environment that kept the latest count instead of the largest would end at 16.
    SkyNode a(SkyModel::Uniform, 4), b(SkyModel::Uniform, 20), c(SkyModel::Uniform, 1);
    SkyEnvironment env(7, 1.0f, nullptr, 1);
    EXPECT_EQ(env.getMode(), 1);
    env.addSkyLight(a.node.get(), 0);
    EXPECT_EQ(env.getSampleCount(), 64);
    EXPECT_TRUE(env.hasNoFlaggedRecord());
    env.addSkyLight(b.node.get(), 0);
    env.addSkyLight(c.node.get(), 1);
    EXPECT_EQ(env.getSampleCount(), 320);
    EXPECT_FALSE(env.hasNoFlaggedRecord());
    ASSERT_EQ(env.getNbRecords(), 3u);
    const std::uint16_t samples[] = {64, 320, 16};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(env.getRecord(i)._nbSamples, samples[i]);
        // Adding a light only records it; the evaluator waits for the first query of its kind.
        EXPECT_FALSE(env.getRecord(i).isEvaluated());
    }
    env.setMode(0);
    EXPECT_EQ(env.getMode(), 0);
}

TEST(SkyRecords, EachEvaluatorIsMadeOnceEvenByConcurrentWorkers)
{
    // Declared before the environment and therefore destroyed after it, so the lights are still
    // alive when the environment lets go of their evaluators.
    std::vector<std::unique_ptr<SkyNode>> nodes;
    SkyEnvironment env(0, 1.0f, nullptr, 0);
    for (int i = 0; i < 6; ++i) {
        nodes.push_back(std::make_unique<SkyNode>(SkyModel::Gradient));
        nodes.back()->sky->SetHorizonColor(Color(0.1f * i, 0, 0));
        env.addSkyLight(nodes.back()->node.get(), std::uint8_t(i % 2));
    }
    std::vector<std::thread> workers;
    // Sized before the workers start, so each writes its own element without a lock and nothing is
    // reallocated under them.
    std::vector<Spectrum> results(8);
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            Spectrum s;
            // All workers ask for kind 0 first and then alternate, so they compete for the first
            // use of both kinds. The last query has k = 199, so the stored result is that of kind
            // 1.
            for (int k = 0; k < 200; ++k) s = env.evalRadiance(GePoint3<float>(), unit(1, 0, 0.5f), std::uint8_t(k % 2));
            results[w] = s;
        });
    for (std::thread& t : workers) t.join();
    // Exact equality is fair here, because the same sum over the same evaluators is computed by
    // each worker.
    for (int w = 1; w < 8; ++w) EXPECT_EQ(results[w], results[0]);
    for (const auto& n : nodes) EXPECT_EQ(n->sky->GetNbLiveEvaluators(), 1);
}

TEST(SkyRecords, DestructionReleasesTheEvaluators)
{
    // Kept outside the inner scope so that the live counts can still be read once the environment
    // is gone.
    SkyNode a, b;
    {
        SkyEnvironment env(0, 1.0f, nullptr, 0);
        env.addSkyLight(a.node.get(), 0);
        env.addSkyLight(b.node.get(), 1);
        env.evalRadiance(GePoint3<float>(), unit(0, 0, 1), 0);
        // A repeated query must reuse the evaluator, so the live count of a stays at 1.
        env.evalRadiance(GePoint3<float>(), unit(0, 0, 1), 0);
        EXPECT_EQ(a.sky->GetNbLiveEvaluators(), 1);
        EXPECT_EQ(b.sky->GetNbLiveEvaluators(), 0);  // kind 1 never asked
    }
    EXPECT_EQ(a.sky->GetNbLiveEvaluators(), 0);
}

// ---- updates

TEST(SkyUpdates, RefreshInPlaceOnlyForAnEvaluatedRecordOfUnchangedSampleCount)
{
    enum Setup { Evaluated, NotEvaluated, UnknownNode, RaysChanged, InterfaceGone };
    struct Case {
        Setup setup;
        bool answer;
        float zenithAfter;  // radiance x pi from the record after the call
        const char* what;
    } cases[] = {
        {Evaluated, true, 4.0f, "refreshed in place"},
        {NotEvaluated, false, 4.0f, "first use still reads the new value"},
        {UnknownNode, false, 1.0f, "no record of that node"},
        {RaysChanged, false, 1.0f, "sample count changed"},
        {InterfaceGone, false, 1.0f, "no fresh evaluator: the old one stays"},
    };
    for (const Case& c : cases) {
        // The default colour gives 1 in the green channel, so a result of 1 means the old
        // evaluator still answers and 4 means the new colour has arrived. With 8 rays the record
        // holds 128 samples, and the change to 9 would make it 144.
        SkyNode node(SkyModel::Uniform, 8), other;
        SkyEnvironment env(0, 1.0f, nullptr, 0);
        env.addSkyLight(node.node.get(), 0);
        if (c.setup != NotEvaluated) env.evalRadiance(GePoint3<float>(), unit(0, 0, 1), 0);
        // Changed after the evaluator was made, so an evaluated record keeps giving the old colour
        // until an update succeeds.
        node.sky->SetColor(Color(4, 4, 4));
        if (c.setup == RaysChanged) node.sky->SetRays(9);
        if (c.setup == InterfaceGone) {
            // Same class and rays, but no sky-light interface any more.
            auto bare = std::make_shared<LightObject>(SKY_LIGHT_CLASS_ID);
            // The ray count stays at 8 and so the sample count at 128. That leaves the missing
            // interface as the only reason for the update to fail.
            bare->AddParamBlock(0)->SetValue(SKY_LIGHT_PARAM_RAYS, 0, 8);
            node.node->SetObjectRef(bare);
        }
        INode* target = c.setup == UnknownNode ? other.node.get() : node.node.get();

        const SkyLightEvaluator* before = env.getRecord(0)._evaluator;
        EXPECT_EQ(env.updateSkyLight(target), c.answer) << c.what;
        // The pointer stays the same even after a successful update: the values go into the
        // existing evaluator, which is not replaced. For the record not yet evaluated it is null
        // before and after.
        EXPECT_EQ(env.getRecord(0)._evaluator, before) << c.what;
        if (c.setup == InterfaceGone) node.node->SetObjectRef(node.sky);  // keep the evaluator's light alive
        const float v = env.evalRadiance(GePoint3<float>(), unit(0, 0, 1), 0).g * kPi;
        EXPECT_NEAR(v, c.zenithAfter, 1e-5f) << c.what;
        // The update makes a second evaluator to copy from; it must be gone again whether or not
        // the update succeeded.
        EXPECT_LE(node.sky->GetNbLiveEvaluators(), 1) << c.what;
    }
}

TEST(SkyUpdates, TheLightsAnswerIsPassedOnAndTheFreshEvaluatorDropped)
{
    for (bool accept : {true, false}) {
        RecordingNode node;
        node.sky->updateAnswer = accept;
        SkyEnvironment env(0, 1.0f, nullptr, 0);
        env.addSkyLight(node.node.get(), 1);
        env.evalRadiance(GePoint3<float>(), unit(0, 0, 1), 1);
        EXPECT_EQ(env.updateSkyLight(node.node.get()), accept);
        // One evaluator comes from the query and one from the update. The update is offered to the
        // light once, also when the light refuses it, and the refusal becomes the return value.
        EXPECT_EQ(node.sky->nbCreated, 2);
        EXPECT_EQ(node.sky->nbUpdates, 1);
    }
}

// ---- flux estimate

TEST(SkyFlux, UniformSkyThroughTheHorizontalArea)
{
    // z (L(d) + L(-d)) averaged over cosine-distributed d is 2 L E[z] =
    // (4/3) L; times the box's horizontal area. 64 Halton directions land
    // within a few percent of the integral.
    SkyNode node(SkyModel::Uniform);
    node.sky->SetColor(Color(1.0f, 2.0f, 0.5f));
    node.sky->SetScaled(false);
    SkyEnvironment env(0, 1.0f, nullptr, 0);
    env.addSkyLight(node.node.get(), 0);

    SdScene scene(false);
    scene._bounds = GeAlignedBox3<float>(GePoint3<float>(-1, 0, 0), GePoint3<float>(3, 2, 1));
    const Spectrum flux = env.sampleDirections(scene);
    const Spectrum L = Spectrum(1.0f, 2.0f, 0.5f) / kPi;
    // The box measures 4 by 2 in the horizontal plane, hence the 8. In red this gives 1 / pi * 4 /
    // 3 * 8 = 3.40.
    expectSpectrumNear(flux, L * (4.0f / 3.0f * 8.0f), 0.05f, "uniform");

    // Height does not count; the horizontal area does, linearly.
    scene._bounds = GeAlignedBox3<float>(GePoint3<float>(-1, 0, -50), GePoint3<float>(3, 2, 50));
    // The tolerance is far tighter than the 5 percent above, because both estimates are expected
    // to use the same directions, and the sampling error then cancels.
    expectSpectrumNear(env.sampleDirections(scene), flux, 1e-6f, "taller box");
    scene._bounds = GeAlignedBox3<float>(GePoint3<float>(-1, 0, 0), GePoint3<float>(7, 6, 1));
    // The new box is 8 by 6, so 48 against the former 8.
    expectSpectrumNear(env.sampleDirections(scene), flux * 6.0f, 1e-5f, "six times the area");

    // A second record of the other kind adds its own share.
    SkyNode second(SkyModel::Uniform);
    second.sky->SetColor(Color(1.0f, 2.0f, 0.5f));
    second.sky->SetScaled(false);
    env.addSkyLight(second.node.get(), 1);
    // The larger box is still in place, so two equal skies give 6 * 2 = 12 times the first flux.
    expectSpectrumNear(env.sampleDirections(scene), flux * 12.0f, 1e-5f, "both kinds");
}

TEST(SkyFlux, GradientSkyCountsTheSkyAboveAndTheGroundBelow)
{
    // E[z (L(z) + G)] over z with density 2z: (2 (H + G) / 3 + (Z - H) / 2) / pi.
    SkyNode node(SkyModel::Gradient);
    node.sky->SetColor(Color(1.0f, 1.0f, 1.0f));
    node.sky->SetHorizonColor(Color(0.2f, 0.2f, 0.2f));
    node.sky->SetGroundColor(Color(0.6f, 0.0f, 0.6f));
    node.sky->SetScaled(true);
    SkyEnvironment env(0, 2.0f, nullptr, 0);
    env.addSkyLight(node.node.get(), 0);
    SdScene scene(false);
    scene._bounds = GeAlignedBox3<float>(GePoint3<float>(0, 0, 0), GePoint3<float>(2, 5, 1));

    // With Z = 1 and H = 0.2, a ground of 0.6 gives (0.533 + 0.4) / pi = 0.297 and a black ground
    // gives (0.133 + 0.4) / pi = 0.170. Green has no ground light, so a lost or doubled ground
    // share changes red and blue only.
    auto expected = [](float Z, float H, float G) { return (2.0f * (H + G) / 3.0f + (Z - H) / 2.0f) / kPi; };
    const float area = 10.0f, scale = 2.0f;
    const Spectrum want(expected(1, 0.2f, 0.6f), expected(1, 0.2f, 0), expected(1, 0.2f, 0.6f));
    expectSpectrumNear(env.sampleDirections(scene), want * (area * scale), 0.07f, "gradient");
}

TEST(SkyFlux, DirectionsFollowTheCosineDensityFromTheBoxCentre)
{
    RecordingNode node;
    SkyEnvironment env(0, 1.0f, nullptr, 0);
    env.addSkyLight(node.node.get(), 0);
    SdScene scene(false);
    scene._bounds = GeAlignedBox3<float>(GePoint3<float>(0, -2, 1), GePoint3<float>(4, 2, 3));
    env.sampleDirections(scene);

    // Kind 0 only: each direction d is asked, then -d.
    const auto calls = node.sky->calls();
    // Fatal on failure, because the loop below reads the calls in pairs and needs an even number
    // of them.
    ASSERT_EQ(calls.size(), 2u * SkyEnvironment::NbFluxDirections);
    // Under the density z / pi, 1 - z^2 and the azimuth are uniform: eight
    // equal bins of each get 8 directions each, give or take the sequence's
    // discrepancy.
    int uBins[8] = {}, phiBins[8] = {};
    for (std::size_t i = 0; i < calls.size(); i += 2) {
        const Point3& d = calls[i].d;
        EXPECT_NEAR(d.Length(), 1.0f, 1e-5f);
        EXPECT_GE(d.z, 0.0f);
        EXPECT_NEAR(Length(calls[i + 1].d + d), 0.0f, 1e-6f);
        for (const auto& call : {calls[i], calls[i + 1]}) {
            // The centre of the box from (0, -2, 1) to (4, 2, 3) is (2, 0, 2), and both directions
            // of a pair must start from it.
            EXPECT_FLOAT_EQ(call.p.x, 2.0f);
            EXPECT_FLOAT_EQ(call.p.y, 0.0f);
            EXPECT_FLOAT_EQ(call.p.z, 2.0f);
        }
        // Rounding can push d.z * d.z slightly above 1, and a horizontal d gives exactly 1.
        // Without the clamp the first would make u negative and the second would index bin 8, past
        // the end.
        const float u = std::clamp(1.0f - d.z * d.z, 0.0f, 0.999999f);
        const float phi = std::atan2(d.y, d.x) + kPi;
        ++uBins[int(u * 8)];
        // After the shift by pi the azimuth runs from 0 to 2 pi with both ends possible; the upper
        // end would fall into bin 8 and is put into bin 7.
        ++phiBins[std::min(7, int(phi / (2 * kPi) * 8))];
    }
    for (int b = 0; b < 8; ++b) {
        EXPECT_NEAR(uBins[b], 8, 2) << "polar bin " << b;
        EXPECT_NEAR(phiBins[b], 8, 2) << "azimuth bin " << b;
    }
}

TEST(SkyFlux, TiltedSkyFrameGivesTheSameFluxAsTheSceneInTheSkysOwnFrame)
{
    // The gradient sky's zenith follows the frame; a scene built in the
    // sky's frame and carried into the world by it must see the same sky.
    const Matrix3 frame = RotateXMatrix(0.7f) * RotateZMatrix(0.4f);
    const Point3 lo(0, 0, 0), hi(4, 2, 1);

    auto makeSky = [](SkyNode& n) {
        n.sky->SetColor(Color(1.0f, 0.8f, 0.6f));
        n.sky->SetHorizonColor(Color(0.1f, 0.2f, 0.3f));
        n.sky->SetGroundColor(Color(0.5f, 0.0f, 0.25f));
    };
    SkyNode reference(SkyModel::Gradient), tilted(SkyModel::Gradient);
    makeSky(reference);
    makeSky(tilted);

    SkyEnvironment flat(0, 1.0f, nullptr, 0);
    flat.addSkyLight(reference.node.get(), 0);
    SdScene flatScene(false);
    flatScene._bounds = GeAlignedBox3<float>(GePoint3<float>(lo.x, lo.y, lo.z), GePoint3<float>(hi.x, hi.y, hi.z));

    SkyEnvironment env(0, 1.0f, &frame, 0);
    env.addSkyLight(tilted.node.get(), 0);
    // The bounds are left unset here. With a tilted frame the box has to come from the objects'
    // vertices taken back into the sky's frame; a box along the world axes around the tilted
    // corners would give a different area.
    SdScene scene(false);
    addObject(scene, boxCorners(lo, hi, frame));
    // Left out: an object without faces, and an empty slot.
    addObject(scene, {Point3(100, 100, 100), Point3(-100, 50, 0)}, SdObject::NoFaces);
    scene._objects.push_back(nullptr);

    // A tight tolerance is possible because the directions are the same ones carried along by the
    // frame, so both sides have the same sampling error.
    expectSpectrumNear(env.sampleDirections(scene), flat.sampleDirections(flatScene), 1e-4f, "tilted frame");

    // Seen from the box's centre, carried into the world.
    RecordingNode recording;
    SkyEnvironment probe(0, 1.0f, &frame, 0);
    probe.addSkyLight(recording.node.get(), 0);
    probe.sampleDirections(scene);
    // In the sky's frame the centre is (2, 1, 0.5). It is carried over as a point, but the zenith
    // below as a vector, since a direction must not pick up a translation.
    const Point3 centre = frame.PointTransform((lo + hi) * 0.5f);
    const Point3 zenith = frame.VectorTransform(Point3(0, 0, 1));
    const auto calls = recording.sky->calls();
    ASSERT_FALSE(calls.empty());
    // Only the first call of each pair lies on the zenith side; the second looks the opposite way.
    // The small negative bound leaves room for rounding near the horizon.
    for (std::size_t i = 0; i < calls.size(); i += 2) {
        EXPECT_NEAR(Length(calls[i].p - centre), 0.0f, 1e-5f);
        EXPECT_GE(DotProd(calls[i].d, zenith), -1e-6f);
    }
}
