#include "LightTestUtil.h"

#include "platform/lights/LtBadCast.h"

namespace {

using namespace XoLightTest;

// E = I cos(theta) / d^2 for an isotropic point light of flux F (I = F / 4 pi).
TEST(PointLight, InverseSquareAndCosineLaw) {
    const float flux = 1000.0f;
    auto emitter = makeEmitter(kLtIsotropicEmitterId, flux);
    const P3 light(1, 2, 3);
    auto point = pointLight(emitter.get(), aimZ(V3(0.3f, -0.2f, 1)), light, Rgb(1.0f, 0.5f, 0.25f));
    const double intensity = flux / (4 * kPi);
    struct Case {
        V3 offset;  // receiver relative to the light
        V3 normal;  // receiver normal
    };
    const Case cases[] = {
        {{0, 0, -1}, {0, 0, 1}},           // facing the light, d = 1
        {{0, 0, -4}, {0, 0, 1}},           // d = 4
        {{3, 0, -4}, {0, 0, 1}},           // d = 5, cos = 4 / 5
        {{0, 10, 0}, {0, -0.6f, 0.8f}},    // d = 10, cos = 0.6
        {{-2, -2, 1}, {1, 1, -0.5f}},      // arbitrary
        {{0, 0, -2}, {1, 0, 0}},           // grazing: nothing
    };
    for (const Case& c : cases) {
        const V3 n = c.normal.getNormalized();
        const P3 p = light + c.offset;
        const double d = c.offset.length();
        const double cosine = std::max(0.0, double(n.dot(-c.offset)) / d);
        LtCastablePtr<LtEvaluator> e(point->createEvaluator(LtPlane{n, -n.dot(p.toVector())}));
        Rgb out;
        const bool lit = e->evaluate(p, n, true, nullptr, nullptr, out);
        EXPECT_EQ(lit, cosine > 0.0);
        EXPECT_NEAR(out.r, intensity * cosine / (d * d), 1e-5 * intensity);
        EXPECT_NEAR(out.g, 0.5 * out.r, 1e-6 * intensity);
        EXPECT_NEAR(out.b, 0.25 * out.r, 1e-6 * intensity);
    }
    // A receiver facing away gets nothing.
    EXPECT_EQ(illuminance(*point, P3(1, 2, 2), V3(0, 0, -1)), 0.0);
}

// Every emitter shape spreads exactly its flux: the flux through a sphere
// around the light is the emitter's intensity, whatever the orientation.
TEST(PointLight, FluxThroughEnclosingSphereIsEmitterFlux) {
    const float flux = 250.0f;
    const V3 axis = V3(1, -2, 0.5f).getNormalized();
    const float kCut = float(std::acos(0.5)); // band edge of the sphere grid
    struct Case {
        const char* name;
        LtCastablePtr<LtEmitter> emitter;
    };
    Case cases[] = {
        {"isotropic", makeEmitter(kLtIsotropicEmitterId, flux)},
        {"lambertian", makeEmitter(kLtLambertianEmitterId, flux)},
        {"spot", makeSpot(flux, 6.0f, kCut)},
        {"wide spot", makeSpot(flux, 0.7f, 2.5f)}, // cut-off beyond 90 degrees: the hemisphere
        {"web", makeWeb(flux, kLtWebSymmetryPlane, {0.0f, 0.6f, 1.2f, float(kPi / 2)}, {0.0f, 1.0f, float(kPi)},
                        [](float v, float h) { return 100.0f + 80.0f * std::cos(v) + 30.0f * h; })},
    };
    for (Case& c : cases) {
        auto light = pointLight(c.emitter.get(), aimZ(axis), P3(0.5f, 0.5f, 0.5f));
        const double total = fluxThroughSphere(*light, P3(0.5f, 0.5f, 0.5f), 3.0, axis, 200, 200);
        EXPECT_NEAR(total, flux, 2e-3 * flux) << c.name;
    }
}

// The emitter's axis follows the light's orientation, including the case of
// a plain half turn about x, which the frame passes as a flip.
TEST(PointLight, LambertianAxisFollowsOrientation) {
    const float flux = 100.0f;
    auto emitter = makeEmitter(kLtLambertianEmitterId, flux);
    struct Case {
        Quat orientation;
        V3 axis;
        bool flip;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {Quat(0, 0, 0, 1), V3(0, 0, 1), false},
        {Quat(1, 0, 0, 0), V3(0, 0, -1), true},             // half turn about x
        {Quat(s, 0, 0, s), V3(0, -1, 0), false},             // quarter turn about x
        {Quat(0, s, 0, s), V3(1, 0, 0), false},              // quarter turn about y
        {aimZ(V3(-1, 2, 2)), V3(-1, 2, 2).getNormalized(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameFor(c.orientation).flip, c.flip);
        auto light = pointLight(emitter.get(), c.orientation, P3(0, 0, 0));
        const double d = 2.0;
        // On the axis: I = F / pi, facing the light.
        EXPECT_NEAR(illuminance(*light, P3(c.axis * float(d)), -c.axis), flux / kPi / (d * d), 1e-4);
        // 60 degrees off the axis: I = F cos(60) / pi.
        V3 u, v;
        basis(c.axis, u, v);
        const V3 off = c.axis * 0.5f + u * float(std::sqrt(0.75));
        EXPECT_NEAR(illuminance(*light, P3(off * float(d)), -off), 0.5 * flux / kPi / (d * d), 1e-4);
        // Behind the light: nothing.
        EXPECT_EQ(illuminance(*light, P3(-c.axis * float(d)), c.axis), 0.0);
    }
}

TEST(PointLight, SpotLobeAndCutOff) {
    const float flux = 500.0f, exponent = 3.0f, maxAngle = 0.6f;
    auto emitter = makeSpot(flux, exponent, maxAngle);
    const V3 axis = V3(0, 1, -1).getNormalized();
    auto light = pointLight(emitter.get(), aimZ(axis), P3(0, 0, 0));
    const double k = std::cos(double(maxAngle));
    const double norm = (exponent + 1) / (2 * kPi * (1 - std::pow(k, exponent + 1)));
    V3 u, v;
    basis(axis, u, v);
    for (double angle : {0.0, 0.2, 0.45, 0.59, 0.61, 1.0}) {
        const V3 d = axis * float(std::cos(angle)) + v * float(std::sin(angle));
        const double r = 1.5;
        const double expected = angle < maxAngle ? flux * norm * std::pow(std::cos(angle), exponent) / (r * r) : 0.0;
        EXPECT_NEAR(illuminance(*light, P3(d * float(r)), -d), expected, 1e-5 * flux) << angle;
    }
}

// A web's intensity keeps the shape of its candela values.
TEST(PointLight, WebFollowsCandelaValues) {
    // Symmetric about z: 200 cd at nadir falling to 50 cd at 90 degrees, none above.
    auto web = makeWeb(1.0f, kLtWebSymmetryFull, {0.0f, float(kPi / 4), float(kPi / 2)}, {0.0f},
                       [](float v, float) { return v == 0.0f ? 200.0f : (v < 1.0f ? 125.0f : 50.0f); });
    auto light = pointLight(web.get(), Quat(0, 0, 0, 1), P3(0, 0, 0));
    const double onAxis = illuminance(*light, P3(0, 0, 1), V3(0, 0, -1));
    const double at45 = illuminance(*light, P3(float(std::sqrt(0.5)), 0, float(std::sqrt(0.5))), V3(-1, 0, -1).getNormalized());
    EXPECT_GT(onAxis, 0.0);
    EXPECT_NEAR(at45 / onAxis, 125.0 / 200.0, 1e-4);
    EXPECT_EQ(illuminance(*light, P3(0, 0, -1), V3(0, 0, 1)), 0.0);
}

TEST(ParallelLight, IlluminanceIsValueTimesCosine) {
    auto light = create<LtDiffuseAreaLight>(kLtDiffuseAreaLightId, kLtDiffuseAreaLightInterfaceId);
    const V3 d = V3(0, 0, -2); // travelling down; need not be unit length
    light->setup(Rgb(1.0f), Rgb(1.0f, 0.5f, 0.0f), true, false, true, 3.0f, d);
    EXPECT_TRUE(light->countsInSecondSet());
    for (const V3& n : {V3(0, 0, 1), V3(0, 0.6f, 0.8f), V3(1, 0, 0), V3(0, 0, -1)}) {
        const double expected = 3.0 * std::max(0.0f, n.z);
        for (const P3& p : {P3(0, 0, 0), P3(100, -5, 7)}) {
            LtCastablePtr<LtEvaluator> e(light->createEvaluator(LtPlane{n, -n.dot(p.toVector())}));
            Rgb out;
            EXPECT_EQ(e->evaluate(p, n, true, nullptr, nullptr, out), expected > 0.0);
            EXPECT_NEAR(out.r, expected, 1e-6);
            EXPECT_NEAR(out.g, expected * 0.5, 1e-6);
        }
    }
    // Its position lies far up against the direction.
    EXPECT_NEAR(light->getPosition().z, kLtParallelLightDistance, 1.0f);
    // A zero direction fails the geometry assertion.
    EXPECT_ANY_THROW(light->setup(Rgb(1.0f), Rgb(1.0f), true, false, false, 1.0f, V3(0, 0, 0)));
}

// Emitter without a known shape, or none: the set-up throws the bad cast and
// the light keeps what it had.
class ShapelessEmitter final : public LtEmitter {
public:
    LtCastable* cast(const LtInterfaceId& id) override {
        if (id != kLtEmitterInterfaceId) return nullptr;
        newReference();
        return this;
    }
    void newReference() override { ++_count; }
    void release() override { --_count; }
    void setIntensity(float) override {}
    float getIntensity() const override { return 1.0f; }
    int _count = 1;
};

TEST(PointLight, SetupRejectsEmittersOfUnknownShape) {
    auto good = makeEmitter(kLtIsotropicEmitterId, 4 * float(kPi));
    auto light = pointLight(good.get(), Quat(0, 0, 0, 1), P3(0, 0, 0));
    ShapelessEmitter shapeless;
    const Frame f;
    EXPECT_THROW(light->setup(Rgb(1.0f), Rgb(1.0f), &shapeless, false, f.matrix, nullptr, true, false, false,
                              P3(5, 5, 5)),
                 LtBadCastEx);
    EXPECT_EQ(shapeless._count, 1); // every reference given back
    EXPECT_THROW(light->setup(Rgb(1.0f), Rgb(1.0f), nullptr, false, f.matrix, nullptr, true, false, false, P3(5, 5, 5)),
                 LtBadCastEx);
    EXPECT_NEAR(illuminance(*light, P3(0, 0, 1), V3(0, 0, -1)), 1.0, 1e-6);
}

// A light set up with an emitter reads the emitter then: later changes of
// the emitter do not reach it, and the light outlives the caller's emitter.
TEST(PointLight, EmitterIsReadAtSetup) {
    auto emitter = makeEmitter(kLtIsotropicEmitterId, 4 * float(kPi));
    auto light = pointLight(emitter.get(), Quat(0, 0, 0, 1), P3(0, 0, 0));
    emitter->setIntensity(0.0f);
    emitter.reset();
    EXPECT_NEAR(illuminance(*light, P3(0, 0, 2), V3(0, 0, -1)), 0.25, 1e-6);
}

TEST(LightInstance, CastsAndComponentKinds) {
    struct Case {
        LtId kind;
        LtInterfaceId own;
    };
    const Case cases[] = {{kLtPointLightId, kLtPointLightInterfaceId},
                          {kLtAreaLightId, kLtAreaLightInterfaceId},
                          {kLtLinearLightId, kLtLinearLightInterfaceId},
                          {kLtDiffuseAreaLightId, kLtDiffuseAreaLightInterfaceId}};
    for (const Case& c : cases) {
        LtCastablePtr<> component(ComponentManager::create(c.kind));
        ASSERT_TRUE(component);
        LtCastablePtr<> own(component->cast(c.own));
        LtCastablePtr<> instance(component->cast(kLtLightInstanceInterfaceId));
        LtCastablePtr<LtSamplingSettings> settings(
            static_cast<LtSamplingSettings*>(component->cast(kLtSamplingSettingsInterfaceId)));
        EXPECT_TRUE(own && instance && settings);
        // The settings view leads back to the light.
        LtCastablePtr<> back(settings->cast(c.own));
        EXPECT_EQ(back.get(), own.get());
        EXPECT_EQ(component->cast(kLtVisibilityInterfaceId), nullptr);
        for (const Case& other : cases)
            if (!(other.own == c.own)) {
                EXPECT_EQ(component->cast(other.own), nullptr);
            }
    }
}

TEST(LightInstance, SamplingSettingsClamp) {
    auto light = create<LtSamplingSettings>(kLtAreaLightId, kLtSamplingSettingsInterfaceId);
    EXPECT_FLOAT_EQ(light->getAccuracy(), 0.5f);
    EXPECT_FLOAT_EQ(light->getSampleValue(), 1.0f);
    const float cases[][2] = {{0.3f, 0.3f}, {-1.0f, 0.0f}, {7.0f, 1.0f}, {NAN, 1.0f}};
    for (const auto& c : cases) {
        light->setAccuracy(c[0]);
        EXPECT_FLOAT_EQ(light->getAccuracy(), c[1]);
    }
    light->setSampleValue(light->getSampleValue() / 32.0f);
    EXPECT_FLOAT_EQ(light->getSampleValue(), 1.0f / 32.0f);
    light->setSampleValue(0.0f);
    EXPECT_FLOAT_EQ(light->getSampleValue(), 1.0f / 4096.0f);
}

// Interfaces that a component does not answer itself are reached through
// a registered adapter.
LtCastable* gAdapted = nullptr;
LtCastable* adapter(LtCastable*) {
    gAdapted->newReference();
    return gAdapted;
}

TEST(ComponentManager, TranslatorReachesForeignInterface) {
    constexpr LtInterfaceId kForeign{0x1234, 0x5678};
    LtCastablePtr<> light(ComponentManager::create(kLtPointLightId));
    LtCastablePtr<> other(ComponentManager::create(kLtAreaLightId));
    EXPECT_EQ(LtTranslateInterface(light.get(), kForeign), nullptr);
    EXPECT_THROW(LtCastTo<LtCastable>(light.get(), kForeign), LtBadCastEx);
    gAdapted = other.get();
    EXPECT_EQ(ComponentManager::registerTranslator(kForeign, &adapter), nullptr);
    LtCastablePtr<> reached(LtCastTo<LtCastable>(light.get(), kForeign));
    EXPECT_EQ(reached.get(), other.get());
    EXPECT_EQ(ComponentManager::registerTranslator(kForeign, nullptr), &adapter);
    EXPECT_EQ(LtTranslateInterface(light.get(), kForeign), nullptr);
    EXPECT_THROW(LtCastable::throwBadCast(), LtBadCastEx);
}

} // namespace
