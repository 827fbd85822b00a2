// Light instances made from scene lights: sample-count accuracy, colour over
// its largest channel, the emitter frames (flip included), and the analytic
// illuminance of point, line, parallel and luminous-face lights.
#include <gtest/gtest.h>

#include <cmath>

#include "../builder/SceneFixtures.h"
#include "LightFixtures.h"
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/distributions/DirectionalDdf.h"
#include "platform/lights/LtBadCast.h"

using namespace Xo;
using namespace LightFixtures;

namespace {

std::unique_ptr<DiDdf> isotropic() { return std::make_unique<DiIsotropicDdf>(); }
std::unique_ptr<DiDdf> lambertian() { return std::make_unique<DiLambertianDdf>(); }
std::unique_ptr<DiDdf> directional() { return std::make_unique<DirectionalDdf>(); }

std::unique_ptr<SdSourceGeometry> square(const GePoint3<float>& c, const GeVector3<float>& e1,
                                         const GeVector3<float>& e2)
{
    return std::make_unique<SdQuadrilateralSourceGeometry>(c - e1 - e2, c + e1 - e2, c + e1 + e2, c - e1 + e2);
}

// Records what an evaluation hands to the lighting filter.
class RecordingLighting : public LtLightInstanceLighting {
public:
    void filter(const LtLightingRecord& r, Rgb&) override { record = r; }
    int zero(const LtLightingRecord& r, Rgb& rgb) override
    {
        record = r;
        rgb = Rgb();
        return 0;
    }
    LtLightingRecord record{};
};

void expectRgbNear(const Rgb& got, const Rgb& want, double relative, const std::string& what)
{
    const double tol = relative * std::max({std::fabs(want.r), std::fabs(want.g), std::fabs(want.b), 1e-9f});
    EXPECT_NEAR(got.r, want.r, tol) << what;
    EXPECT_NEAR(got.g, want.g, tol) << what;
    EXPECT_NEAR(got.b, want.b, tol) << what;
}

} // namespace

TEST(LightInstanceSampling, AccuracyAndSampleValueFollowTheSampleCount)
{
    struct Case {
        std::uint16_t samples;
        float accuracy;
    } cases[] = {{2, 0.2f}, {32, 0.46667f}, {256, 0.66667f}, {1024, 0.8f}};
    for (const Case& c : cases) {
        HostLight h;
        h.nbSamples = c.samples;
        auto light = makeLight(h, isotropic());
        Instance instance = instanceOf(*light);
        ASSERT_TRUE(instance) << c.samples;
        LtCastablePtr<LtSamplingSettings> settings(
            static_cast<LtSamplingSettings*>(instance->cast(kLtSamplingSettingsInterfaceId)));
        ASSERT_TRUE(settings);
        EXPECT_NEAR(settings->getAccuracy(), c.accuracy, 1e-4f) << c.samples;
        EXPECT_FLOAT_EQ(settings->getSampleValue(), 1.0f / float(c.samples)) << c.samples;
        EXPECT_NEAR(SdLight::accuracyForSamples(c.samples), c.accuracy, 1e-4f);
    }
}

TEST(LightInstanceSampling, ZeroSampleCountStaysFinite)
{
    HostLight h;
    h.nbSamples = 0;  // as a damaged file may give
    auto light = makeLight(h, isotropic());
    Instance instance = instanceOf(*light);
    ASSERT_TRUE(instance);
    LtCastablePtr<LtSamplingSettings> settings(
        static_cast<LtSamplingSettings*>(instance->cast(kLtSamplingSettingsInterfaceId)));
    ASSERT_TRUE(settings);
    EXPECT_TRUE(std::isfinite(settings->getAccuracy()));
    EXPECT_TRUE(std::isfinite(settings->getSampleValue()));
    EXPECT_TRUE(std::isfinite(SdLight::accuracyForSamples(0)));
}

TEST(LightInstanceColour, ColourIsDividedByItsLargestChannel)
{
    // An isotropic point light of flux (2, 4, 4): the emitter carries 4, the
    // light's colour becomes (0.5, 1, 1), and the illuminance at distance 2
    // is flux / (4 pi d^2) per channel.
    HostLight h;
    h.intensity = Rgb(2, 4, 4);
    auto light = makeLight(h, isotropic());
    Instance instance = instanceOf(*light);
    ASSERT_TRUE(instance);

    LtCastablePtr<LtEvaluator> evaluator(instance->createEvaluator(LtPlane{GeVector3<float>(0, 0, 1), 2.0f}));
    RecordingLighting lighting;
    Rgb e;
    ASSERT_TRUE(evaluator->evaluate(GePoint3<float>(0, 0, -2), GeVector3<float>(0, 0, 1), false, nullptr,
                                    &lighting, e));
    EXPECT_FLOAT_EQ(lighting.record.colour[0], 0.5f);
    EXPECT_FLOAT_EQ(lighting.record.colour[1], 1.0f);
    EXPECT_FLOAT_EQ(lighting.record.colour[2], 1.0f);
    for (float f : lighting.record.filterColour) EXPECT_FLOAT_EQ(f, 1.0f);
    const double k = 1.0 / (4 * kPi * 4);
    expectRgbNear(e, Rgb(float(2 * k), float(4 * k), float(4 * k)), 1e-4, "flux (2, 4, 4)");
}

TEST(LightInstanceColour, NoInstanceWithoutPositiveChannel)
{
    for (const Rgb& c : {Rgb(0, 0, 0), Rgb(-1, -2, 0), Rgb(-1, -2, -3)}) {
        HostLight h;
        h.intensity = c;
        auto light = makeLight(h, isotropic());
        EXPECT_EQ(light->createLightInstance(), nullptr) << c.r << " " << c.g << " " << c.b;
    }
}

TEST(LightInstanceIlluminance, PointLightFallsWithInverseSquareAndCosine)
{
    // Flux 4 pi x 10 isotropic: intensity 10 per steradian.
    const GePoint3<float> at(1, 2, 3);
    HostLight h;
    h.position = at;
    h.intensity = Rgb(float(4 * kPi * 10));
    auto light = makeLight(h, isotropic());
    Instance instance = instanceOf(*light);
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->getPosition(), at);

    struct Case {
        GeVector3<float> offset;  // receiver - light
        GeVector3<float> normal;
    } cases[] = {
        {{0, 0, -1}, {0, 0, 1}},   {{0, 0, -3}, {0, 0, 1}},  {{0, 0, -2}, {0, 0.6f, 0.8f}},
        {{2, 0, 0}, {-1, 0, 0}},   {{1, 1, -1}, {0, 0, 1}},  {{0, 0, -2}, {0, 0, -1}},
        {{0, 0, -2}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const double d2 = c.offset.lengthSquared();
        const GeVector3<float> toLight = c.offset * (-1.0f / std::sqrt(float(d2)));
        const double cosine = std::max(0.0f, c.normal.dot(toLight));
        const double want = 10.0 * cosine / d2;
        const Rgb e = instance->unshadowed(at + c.offset, c.normal);
        EXPECT_NEAR(e.r, want, 1e-4 * std::max(want, 1.0))
            << c.offset.x << " " << c.offset.y << " " << c.offset.z;
        EXPECT_FLOAT_EQ(e.r, e.g);
        EXPECT_FLOAT_EQ(e.r, e.b);
    }
}

TEST(LightInstanceFrames, LambertianLobeFollowsTheOrientation)
{
    // A Lambertian point light of flux pi: on its axis at distance d a facing
    // receiver gets cos(theta) / d^2, and nothing behind it. The half turn
    // about x is the flip case.
    struct Case {
        const char* what;
        GeQuaternion3<float> orientation;
        GeVector3<float> axis;
    } cases[] = {
        {"identity", GeQuaternion3<float>(), {0, 0, 1}},
        {"half turn about x (flip)", GeQuaternion3<float>(1, 0, 0, 0), {0, 0, -1}},
        {"aimed at +x", aimedAt({1, 0, 0}), {1, 0, 0}},
        {"aimed at -y", aimedAt({0, -1, 0}), {0, -1, 0}},
        {"aimed at (1, 2, -2)", aimedAt({1, 2, -2}), GeVector3<float>(1, 2, -2).getNormalized()},
    };
    for (const Case& c : cases) {
        HostLight h;
        h.orientation = c.orientation;
        h.intensity = Rgb(float(kPi));
        auto light = makeLight(h, lambertian());
        Instance instance = instanceOf(*light);
        ASSERT_TRUE(instance) << c.what;

        const GePoint3<float> onAxis = GePoint3<float>(0, 0, 0) + c.axis * 2.0f;
        EXPECT_NEAR(instance->unshadowed(onAxis, c.axis * -1.0f).r, 0.25, 1e-4) << c.what;
        const GePoint3<float> behind = GePoint3<float>(0, 0, 0) + c.axis * -2.0f;
        EXPECT_NEAR(instance->unshadowed(behind, c.axis).r, 0.0, 1e-6) << c.what;

        // 60 degrees off the axis, the receiver facing the light.
        GeVector3<float> side = c.axis.cross(GeVector3<float>(0.3f, 0.5f, 0.7f)).getNormalized();
        const GeVector3<float> dir = c.axis * 0.5f + side * std::sqrt(0.75f);
        EXPECT_NEAR(instance->unshadowed(GePoint3<float>(0, 0, 0) + dir * 2.0f, dir * -1.0f).r, 0.125, 1e-4)
            << c.what;

        // The solver's own sampling uses the same frame.
        float weight = 0.0f;
        const GeVector3<float> sampled = light->sampleEmission(0.3f, 0.7f, weight);
        EXPECT_GT(sampled.dot(c.axis), 0.0f) << c.what;
        EXPECT_NEAR(weight, 1.0f, 1e-4f) << c.what;
    }
}

TEST(LightInstanceIlluminance, ParallelBeamOfAShapeWithoutEmitter)
{
    // A directional light over a 2 x 2 square: the beam's illuminance is the
    // largest channel over the area, times the colour over that channel.
    const GeVector3<float> directions[] = {{0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}, {1, 1, 1}, {-1, 2, 0.5f}};
    for (GeVector3<float> d : directions) {
        d.normalize();
        GeVector3<float> e1 = d.cross(std::fabs(d.x) < 0.9f ? GeVector3<float>(1, 0, 0) : GeVector3<float>(0, 1, 0));
        e1.normalize();
        const GeVector3<float> e2 = d.cross(e1);
        HostLight h;
        h.orientation = aimedAt(d);
        h.intensity = Rgb(8, 4, 2);
        auto light = makeLight(h, directional(), square(GePoint3<float>(0, 0, 0), e1, e2));
        EXPECT_EQ(light->getType(), SdLight::TypeDirectional);
        Instance instance = instanceOf(*light);
        ASSERT_TRUE(instance) << d.x << " " << d.y << " " << d.z;
        const GePoint3<float> p = GePoint3<float>(0, 0, 0) + d * 5.0f;
        const std::string what = std::to_string(d.x) + " " + std::to_string(d.y) + " " + std::to_string(d.z);
        expectRgbNear(instance->unshadowed(p, d * -1.0f), Rgb(2, 1, 0.5f), 1e-4, what);
        const GeVector3<float> tilted = (d * -1.0f + e1).getNormalized();  // 45 degrees
        expectRgbNear(instance->unshadowed(p, tilted), Rgb(2, 1, 0.5f) * float(std::sqrt(0.5)), 1e-4, what);
        EXPECT_NEAR(instance->unshadowed(p, d).r, 0.0f, 1e-6f) << what;
    }
}

TEST(LightInstanceIlluminance, LineSourceIntegratesAlongItsLength)
{
    // Isotropic segment of length 2 at height 3 with flux 4 pi: intensity
    // 1 / (4 pi) per unit length and steradian towards any direction, so a
    // point at (x, 0, 0) facing up gets [l / (h sqrt(h^2 + l^2))] over the
    // segment's offsets l, divided by... nothing: flux / (4 pi L) = 1 / 2.
    HostLight h;
    h.intensity = Rgb(float(4 * kPi));
    auto light = makeLight(h, isotropic(),
                           std::make_unique<LineSourceGeometry>(GePoint3<float>(-1, 0, 3), GePoint3<float>(1, 0, 3)));
    EXPECT_EQ(light->getType(), SdLight::TypeLine);
    Instance instance = instanceOf(*light);
    ASSERT_TRUE(instance);
    const double hgt = 3.0;
    auto primitive = [&](double l) { return l / (hgt * std::sqrt(hgt * hgt + l * l)); };
    for (double x : {0.0, 0.5, 2.0}) {
        const double want = 0.5 * (primitive(1 - x) - primitive(-1 - x));
        const Rgb e = instance->unshadowed(GePoint3<float>(float(x), 0, 0), GeVector3<float>(0, 0, 1));
        EXPECT_NEAR(e.r, want, 0.01 * want) << x;
    }
}

TEST(LightInstanceCases, AbsentInstancesAndBadShapes)
{
    HostLight h;
    // No emitter and no shape: nothing to evaluate.
    EXPECT_EQ(makeLight(h, directional())->createLightInstance(), nullptr);
    // No emitter and a shape without area: no instance rather than a failure.
    auto flat = std::make_unique<SdQuadrilateralSourceGeometry>(GePoint3<float>(0, 0, 0), GePoint3<float>(1, 0, 0),
                                                                GePoint3<float>(2, 0, 0), GePoint3<float>(3, 0, 0));
    EXPECT_EQ(makeLight(h, directional(), std::move(flat))->createLightInstance(), nullptr);
    // Shapes the light library has no light for.
    auto sphere = std::make_unique<SdSphericalSourceGeometry>(GePoint3<float>(0, 0, 0), 1.0f);
    EXPECT_THROW(makeLight(h, isotropic(), std::move(sphere))->createLightInstance(), LtBadCastEx);
    auto line = std::make_unique<LineSourceGeometry>(GePoint3<float>(0, 0, 0), GePoint3<float>(1, 0, 0));
    EXPECT_THROW(makeLight(h, directional(), std::move(line))->createLightInstance(), LtBadCastEx);

    // A point-source light ignores its shape and shines from its position.
    h.pointSource = 1;
    h.position = GePoint3<float>(0, 0, 5);
    auto sphereAgain = std::make_unique<SdSphericalSourceGeometry>(GePoint3<float>(9, 9, 9), 1.0f);
    Instance point = instanceOf(*makeLight(h, isotropic(), std::move(sphereAgain)));
    ASSERT_TRUE(point);
    EXPECT_EQ(point->getPosition(), GePoint3<float>(0, 0, 5));
}

TEST(LightInstanceIlluminance, SmallLuminousSquareFaceActsAsALambertianRectangle)
{
    using namespace SceneFixtures;
    auto root = INode::CreateRootNode();
    // 1 x 1 at height 3, facing down.
    INode* lamp = addNode(*root, "lamp", makeQuadMesh({{1, 1, 3}, {1, 2, 3}, {2, 2, 3}, {2, 1, 3}}, {{0, 1, 2, 3}}, 1),
                          makeLuminousMaterial("lamp", Color(1.0f, 0.8f, 0.6f)));
    SdSceneBuilder builder(true);
    auto object = buildPairedObject(builder, lamp);
    ASSERT_TRUE(object);
    ASSERT_EQ(object->_nbFaces, 1u);
    SdFace* face = &object->_faces[0];
    ASSERT_TRUE(face->isEmitting());

    SdLight light(face, 1, 0.0f, 1, 1, 0, 0, 16);
    EXPECT_EQ(light.getFace(), face);
    EXPECT_EQ(light._position, GePoint3<float>(1.5f, 1.5f, 3));
    ASSERT_NE(light.getGeometry(), nullptr);
    EXPECT_EQ(light.getType(), SdLight::TypeArea);
    EXPECT_NEAR(light.getGeometry()->getArea(), 1.0f, 1e-6f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(light.getGeometry()->getPoint(k == 1 || k == 2, k >= 2),
                                          SdFace::getCornerPosition(face, k));
    const GeVector3<float> axis = light._rotation * GeVector3<float>(0, 0, 1);
    EXPECT_NEAR(axis.z, -1.0f, 1e-6f);
    const Rgb flux = object->getFaceEmission(face) * face->_area;
    EXPECT_EQ(light._intensity, flux);
    ASSERT_GT(flux.r, 0.0f);
    EXPECT_TRUE(light.isInPreshoot());

    Instance instance = instanceOf(light);
    ASSERT_TRUE(instance);
    // Radiance flux / (pi A) per channel; under a corner and under the centre.
    const Rgb radiance = flux * float(1.0 / kPi);
    auto expected = [&](double perUnitRadiance) { return radiance * float(perUnitRadiance); };
    const double corner = cornerRectangleIlluminance(1.0, 1.0, 1.0, 3.0);
    const double centre = 4 * cornerRectangleIlluminance(1.0, 0.5, 0.5, 3.0);
    expectRgbNear(instance->unshadowed(GePoint3<float>(1, 1, 0), GeVector3<float>(0, 0, 1)), expected(corner), 0.02,
                  "under a corner");
    expectRgbNear(instance->unshadowed(GePoint3<float>(1.5f, 1.5f, 0), GeVector3<float>(0, 0, 1)),
                  expected(centre), 0.02, "under the centre");
    // Above the lamp, behind its emitting side.
    EXPECT_NEAR(instance->unshadowed(GePoint3<float>(1.5f, 1.5f, 5), GeVector3<float>(0, 0, -1)).r, 0.0f, 1e-7f);
}
