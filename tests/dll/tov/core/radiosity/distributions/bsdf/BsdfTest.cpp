/*
 * Checks the Lambertian, straight-through and combined scattering distributions in two independent
 * ways, by drawing directions and by evaluating the functions directly, and compares both with the
 * reflectances they report. Constant colours go in through small factory helpers, and scripted,
 * gridded or seeded generators supply the random pairs, so a test can fix which draw leads to
 * which lobe or count the draws spent. A sampled direction comes back with a value and a density
 * written through references; value times cosine over density is what the sampling tests average.
 * Construction, ownership and destruction order are covered at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ExBase.h"
#include "base/RnRng.h"
#include "dll/tov/core/radiosity/distributions/CombinedBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiSimpleSpecularBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "primitives/GeQuaternion3.h"

namespace {

using Spectrum = Xo::CoSpectrumT<float>;
using Vec = Xo::GeVector3<float>;
using Xo::DiSurfPoint;

constexpr double kPi = 3.141592653589793;

Vec unit(float x, float y, float z) { return Vec(x, y, z).getNormalized(); }

// Wraps one colour as an owned property that the distribution constructors take over. For a
// Lambertian part the colour is the function's value, so its reflectance comes out pi times
// larger: 0.5 gives 1.5707964.
std::unique_ptr<Xo::DiSpectrumSurfProp> constant(float r, float g, float b) {
    return std::make_unique<Xo::DiConstantSurfProp<Spectrum>>(Spectrum(r, g, b));
}

// Hands out the given pairs in order (the last one again when exhausted)
// and counts the draws.
class ScriptedBiRng : public Xo::RnBiRng<float> {
public:
    // The list needs at least one pair: getSample computes size() - 1, which wraps around on an
    // empty vector and leaves index 0 to read past its end.
    explicit ScriptedBiRng(std::vector<std::pair<float, float>> pairs) : _pairs(std::move(pairs)) {}
    void getSample(float& x, float& y) override {
        const auto& p = _pairs[std::min(_next, _pairs.size() - 1)];
        ++_next;
        x = p.first;
        y = p.second;
    }
    const char* getName() const override { return "scripted"; }
    std::size_t nbDraws() const { return _next; }

private:
    std::vector<std::pair<float, float>> _pairs;
    std::size_t _next = 0;
};

// Uniform pairs from a seeded engine.
class RandomBiRng : public Xo::RnBiRng<float> {
public:
    // Borrows the engine, which must outlive this object; draws advance the caller's engine state.
    explicit RandomBiRng(std::mt19937& engine) : _engine(engine) {}
    void getSample(float& x, float& y) override {
        x = _uniform(_engine);
        y = _uniform(_engine);
    }
    const char* getName() const override { return "random"; }

private:
    std::mt19937& _engine;
    std::uniform_real_distribution<float> _uniform{0.0f, 1.0f};
};

// Midpoints of an n x n grid over the unit square, row by row.
class GridBiRng : public Xo::RnBiRng<float> {
public:
    explicit GridBiRng(int n) : _n(n) {}
    void getSample(float& x, float& y) override {
        // Integer quotient and remainder give row and column. With n = 128, draw 130 is row 1,
        // column 2: x = 1.5 / 128 = 0.01171875 and y = 2.5 / 128 = 0.01953125. The half offset
        // keeps both strictly between 0 and 1 at that size.
        x = (float(_k / _n) + 0.5f) / float(_n);
        y = (float(_k % _n) + 0.5f) / float(_n);
        // Starts over after n x n draws. In estimate, a sampler that takes one pair per direction
        // visits each cell once; one that takes two, as `sample` does for a diffuse lobe, runs
        // through the grid twice and, with n even, gets its directions from the odd-numbered
        // cells.
        _k = (_k + 1) % (_n * _n);
    }
    const char* getName() const override { return "grid"; }

private:
    int _n;
    int _k = 0;
};

void expectSpectrumNear(const Spectrum& a, const Spectrum& b, float tol) {
    EXPECT_NEAR(a.r, b.r, tol);
    EXPECT_NEAR(a.g, b.g, tol);
    EXPECT_NEAR(a.b, b.b, tol);
}

const DiSurfPoint kPoint{0.25f, 0.75f};

// Sampling estimate of the albedo, mean of value x |cos| / density, with the
// mean cosine of the draws (2/3 for a cosine lobe) and the side they fall on.
struct Estimate {
    Spectrum albedo;
    double meanCos = 0;
    int nbWrongSide = 0;
};

template <class Bsdf, class Sampler>
Estimate estimate(const Bsdf& bsdf, const Vec& normal, float side, Sampler sampler, int n = 128) {
    // A fresh grid per call makes the estimate repeatable and evenly spread, which is what permits
    // tolerances as small as 1e-4.
    GridBiRng generator(n);
    Estimate e;
    double sum[3] = {0, 0, 0};
    const Vec incoming = unit(0.3f, 0.1f, 1.0f);
    for (int k = 0; k < n * n; ++k) {
        Spectrum value;
        float density = 0;
        const Vec d = sampler(bsdf, generator, normal, incoming, value, density);
        // side is 1 for reflection and -1 for transmission, so c is negative exactly when the draw
        // leaves on the wrong side of the surface.
        const double c = side * d.dot(normal);
        if (c < 0) ++e.nbWrongSide;
        e.meanCos += c;
        // For a cosine lobe of value f and density c / pi the cosine cancels and a draw
        // contributes pi x f, so 0.5 yields 1.5707964 whatever the direction. The absolute cosine
        // lets wrong-side draws count here too; nbWrongSide reports them separately.
        for (int i = 0; i < 3; ++i) sum[i] += value[i] * std::fabs(c) / density;
    }
    e.albedo = Spectrum(float(sum[0] / (n * n)), float(sum[1] / (n * n)), float(sum[2] / (n * n)));
    e.meanCos /= n * n;
    return e;
}

const auto kSampleDiffuse = [](const auto& b, Xo::RnBiRng<float>& g, const Vec& n, const Vec& in, Spectrum& v,
                               float& d) { return b.sampleDiffuse(g, kPoint, n, n, in, nullptr, v, d); };
const auto kSample = [](const auto& b, Xo::RnBiRng<float>& g, const Vec& n, const Vec& in, Spectrum& v,
                        float& d) { return b.sample(g, kPoint, n, n, in, nullptr, v, d); };

// Integral of evaluateDiffuse x cos over the hemisphere on the given side.
template <class Bsdf>
Spectrum integrateDiffuse(const Bsdf& bsdf, const Vec& normal, float side) {
    // Midpoint rule with 160000 cells. Since d omega = dz dphi, no sine factor appears; the weight
    // inside the sum is just the cosine z.
    const int nz = 400, nphi = 400;
    Xo::GeQuaternion3<float> q;
    // Turns local z onto the normal, or onto its opposite for transmission, so the local z of a
    // direction is its cosine with the side being integrated.
    q.aim(Vec(0, 0, 1), normal * side);
    double sum[3] = {0, 0, 0};
    const Vec incoming = normal * (-side);
    for (int i = 0; i < nz; ++i) {
        const double z = (i + 0.5) / nz;
        const double r = std::sqrt(1 - z * z);
        for (int j = 0; j < nphi; ++j) {
            const double phi = (j + 0.5) * 2 * kPi / nphi;
            const Vec out = q.rotate(Vec(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z)));
            const Spectrum f = bsdf.evaluateDiffuse(kPoint, normal, incoming, out, nullptr);
            for (int k = 0; k < 3; ++k) sum[k] += f[k] * z;
        }
    }
    // Cell size in solid angle, 2 pi / 160000. The midpoints of z average to 1/2, so a constant f
    // integrates to pi x f: 0.2 gives 0.62831855.
    const double w = (1.0 / nz) * (2 * kPi / nphi);
    return Spectrum(float(sum[0] * w), float(sum[1] * w), float(sum[2] * w));
}

TEST(LambertianBsdfs, AlbedoFromSamplingAndFromEvaluationEqualsReflectance) {
    // The last normal matters because turning z onto its exact opposite has no unique rotation
    // axis, a case that building a frame around the normal must handle on its own.
    const Vec normals[] = {Vec(0, 0, 1), unit(0.4f, -0.7f, 0.2f), Vec(0, 0, -1)};
    const Xo::DiLambertianBrdf brdf(constant(0.5f, 0.2f, 0.1f));
    const Xo::DiLambertianBtdf btdf(constant(0.05f, 0.3f, 0.25f));
    expectSpectrumNear(brdf.reflectance(kPoint, nullptr), Spectrum(1.5707964f, 0.62831855f, 0.31415927f), 1e-6f);
    EXPECT_TRUE(brdf.specularReflectance(kPoint, nullptr).isZero());
    EXPECT_TRUE(btdf.specularReflectance(kPoint, nullptr).isZero());
    for (const Vec& n : normals) {
        SCOPED_TRACE(::testing::Message() << "normal " << n);
        // 0 draws straight from the diffuse lobe and 1 goes through `sample`. A Lambertian
        // distribution has no specular part, so both must give the same albedo, mean cosine and
        // side.
        for (auto sampler : {0, 1}) {
            const auto eR = sampler == 0 ? estimate(brdf, n, 1.0f, kSampleDiffuse) : estimate(brdf, n, 1.0f, kSample);
            expectSpectrumNear(eR.albedo, brdf.reflectance(kPoint, nullptr), 1e-4f);
            EXPECT_NEAR(eR.meanCos, 2.0 / 3.0, 1e-3);
            EXPECT_EQ(eR.nbWrongSide, 0);
            const auto eT = sampler == 0 ? estimate(btdf, n, -1.0f, kSampleDiffuse) : estimate(btdf, n, -1.0f, kSample);
            expectSpectrumNear(eT.albedo, btdf.reflectance(kPoint, nullptr), 1e-4f);
            EXPECT_NEAR(eT.meanCos, 2.0 / 3.0, 2e-3);
            EXPECT_EQ(eT.nbWrongSide, 0);
        }
        // Relies on evaluateDiffuse alone, so matching errors in a sampler's value and density
        // cannot cancel out here.
        expectSpectrumNear(integrateDiffuse(brdf, n, 1.0f), brdf.diffuseReflectance(kPoint, nullptr), 1e-4f);
        expectSpectrumNear(integrateDiffuse(btdf, n, -1.0f), btdf.diffuseReflectance(kPoint, nullptr), 1e-4f);
    }
}

TEST(LambertianBsdfs, AbsentSpecularPartSamplesAlongTheNormal) {
    const Xo::DiLambertianBrdf brdf(constant(0.5f, 0.5f, 0.5f));
    const Xo::DiLambertianBtdf btdf(constant(0.5f, 0.5f, 0.5f));
    const Vec n = unit(1, 2, -2);
    ScriptedBiRng generator({{0.3f, 0.6f}});
    // Filled with 7 so that isZero below shows the sampler wrote the value and did not leave it
    // untouched.
    Spectrum value(7, 7, 7);
    float density = 0;
    // An absent part still returns a usable draw: the normal (its opposite for transmission), zero
    // value and density 1, so a caller dividing by the density adds nothing and stays finite.
    EXPECT_EQ(brdf.sampleSpecular(generator, kPoint, n, n, n, nullptr, value, density), n);
    EXPECT_TRUE(value.isZero());
    EXPECT_EQ(density, 1.0f);
    value = Spectrum(7, 7, 7);
    EXPECT_EQ(btdf.sampleSpecular(generator, kPoint, n, n, n, nullptr, value, density), -n);
    EXPECT_TRUE(value.isZero());
    EXPECT_EQ(density, 1.0f);
    EXPECT_TRUE(brdf.evaluateSpecular(kPoint, n, n, n, nullptr).isZero());
    EXPECT_TRUE(btdf.evaluateSpecularLocal(kPoint, n, -n, nullptr).isZero());
    EXPECT_EQ(brdf.queryProperty(1), nullptr);
    EXPECT_EQ(btdf.queryProperty(1), nullptr);
}

TEST(SimpleSpecularBtdf, StraightThroughCarriesTheTransmittance) {
    const Xo::DiSimpleSpecularBtdf btdf(constant(0.8f, 0.6f, 0.4f));
    const Spectrum p(0.8f, 0.6f, 0.4f);
    EXPECT_EQ(btdf.specularReflectance(kPoint, nullptr), p);
    EXPECT_EQ(btdf.reflectance(kPoint, nullptr), p);
    EXPECT_TRUE(btdf.diffuseReflectance(kPoint, nullptr).isZero());
    const Vec n = Vec(0, 0, 1);
    // (incoming, second normal): the cosine comes from the normal, or from
    // the second normal when the incoming direction is below the first.
    const std::pair<Vec, Vec> cases[] = {{unit(0.3f, 0.2f, 0.9f), n},
                                         {Vec(0, 0, 1), n},
                                         {unit(0.5f, 0.0f, -0.2f), unit(0.1f, 0.0f, -1.0f)}};
    for (const auto& [incoming, normal2] : cases) {
        ScriptedBiRng generator({{0.5f, 0.5f}});
        Spectrum value;
        float density = 0;
        const Vec d = btdf.sampleSpecular(generator, kPoint, n, normal2, incoming, nullptr, value, density);
        EXPECT_EQ(d, -incoming);
        EXPECT_EQ(density, 1.0f);
        // Repeats the choice of normal expected from the sampler. In the third case the first
        // cosine is -0.371, so the second normal supplies 0.462, and the red value comes out near
        // 0.8 / 0.462 = 1.73.
        float c = incoming.dot(n);
        if (c < 0) c = incoming.dot(normal2);
        // The throughput value x cos / density is the transmittance.
        expectSpectrumNear(value * c, p, 1e-6f);
        // The incoming direction alone fixes the outgoing one, so no random pair may be spent.
        EXPECT_EQ(generator.nbDraws(), 0u);
    }
}

TEST(SimpleSpecularBtdf, EvaluateSpecularOnlyForExactlyOppositeDirections) {
    const Xo::DiSimpleSpecularBtdf btdf(constant(0.8f, 0.6f, 0.4f));
    const Vec n(0, 0, 1);
    const Vec in(0, 0, 1);
    const Vec out(0, 0, -1);
    expectSpectrumNear(btdf.evaluateSpecular(kPoint, n, in, out, nullptr), Spectrum(0.8f, 0.6f, 0.4f), 0);
    expectSpectrumNear(btdf.evaluateSpecularLocal(kPoint, in, out, nullptr), Spectrum(0.8f, 0.6f, 0.4f), 0);
    // A tilted normal scales by 1 / cos.
    const Vec tilted = unit(0.6f, 0.0f, 0.8f);
    const Spectrum scaled = btdf.evaluateSpecular(kPoint, tilted, in, out, nullptr);
    EXPECT_FLOAT_EQ(scaled.r, 0.8f / tilted.z);
    // One rounding step away from opposite: nothing.
    const Vec nearly(0, 0, std::nextafter(-1.0f, 0.0f));
    // Confirms that the nudged vector really produces a dot product other than -1; otherwise the
    // two checks after it would test the exact case again.
    ASSERT_NE(nearly.dot(in), -1.0f);
    EXPECT_TRUE(btdf.evaluateSpecular(kPoint, n, in, nearly, nullptr).isZero());
    EXPECT_TRUE(btdf.evaluateSpecularLocal(kPoint, in, nearly, nullptr).isZero());
    // Opposite, but leaving on the front side: nothing either.
    EXPECT_TRUE(btdf.evaluateSpecular(kPoint, n, out, in, nullptr).isZero());
    EXPECT_TRUE(btdf.evaluateSpecularLocal(kPoint, out, in, nullptr).isZero());
    EXPECT_TRUE(btdf.evaluateDiffuse(kPoint, n, in, out, nullptr).isZero());
}

// Which sampler `sample` took: the diffuse samplers give a non-zero value
// with density cos / pi, the absent and straight-through ones density 1.
enum class Lobe { Diffuse, Specular };

// One row of the table: exactly one of btdf and brdf is set, and the loop tests btdf to decide
// which to build.
struct LobeCase {
    std::string name;
    std::function<std::unique_ptr<Xo::DiBtdf>()> btdf;  // null: use the BRDF
    std::function<std::unique_ptr<Xo::DiBrdf>()> brdf;
    float x;
    Lobe expected;
    // 2 when a diffuse direction follows the lobe choice, 1 when the choice alone uses the
    // generator.
    std::size_t draws;
};

TEST(LobeChoice, FollowsTheDiffuseShareOfTheAlbedo) {
    using Xo::CombinedBtdf;
    using Xo::DiLambertianBrdf;
    using Xo::DiLambertianBtdf;
    using Xo::DiSimpleSpecularBtdf;
    // Returns a factory and not an object, since the rows of the table are copied and a unique_ptr
    // cannot be. The inner lambda captures by value because s and d are gone by the time it is
    // called.
    auto combined = [](Spectrum s, Spectrum d) {
        return [=] {
            return std::make_unique<CombinedBtdf>(std::make_unique<DiSimpleSpecularBtdf>(constant(s.r, s.g, s.b)),
                                                  std::make_unique<DiLambertianBtdf>(constant(d.r, d.g, d.b)));
        };
    };
    auto brdf = [](float v) { return [=] { return std::make_unique<DiLambertianBrdf>(constant(v, v, v)); }; };
    auto straight = [] { return std::make_unique<DiSimpleSpecularBtdf>(constant(0.5f, 0.5f, 0.5f)); };
    auto lambertT = [] { return std::make_unique<DiLambertianBtdf>(constant(0.2f, 0.3f, 0.1f)); };
    // Combined with S = 0.3 and D = pi x 0.3: q = 0.3 / (0.3 + 0.9424778).
    const float q = 0.3f / std::fabs(0.3f + 3.1415927f * 0.3f);
    // x below q takes the specular part, x at or above q the diffuse one; here q is about 0.24145.
    // Without a specular part q is 0, so even x = 0 goes diffuse, while a zero albedo altogether
    // falls to specular. The boundary is probed one float step apart, so q has to be a float.
    const std::vector<LobeCase> cases = {
        {"lambertian brdf, x near 1", nullptr, brdf(0.5f), 0.9999f, Lobe::Diffuse, 2},
        {"lambertian brdf, x 0", nullptr, brdf(0.5f), 0.0f, Lobe::Diffuse, 2},
        {"black brdf takes specular", nullptr, brdf(0.0f), 0.0f, Lobe::Specular, 1},
        {"lambertian btdf", lambertT, nullptr, 0.9999f, Lobe::Diffuse, 2},
        {"straight-through, x 0", straight, nullptr, 0.0f, Lobe::Specular, 1},
        {"straight-through, x 0.7", straight, nullptr, 0.7f, Lobe::Specular, 1},
        {"combined, no specular part", combined({0, 0, 0}, {0.2f, 0.2f, 0.2f}), nullptr, 0.0f, Lobe::Diffuse, 2},
        {"combined, no diffuse part", combined({0.3f, 0.1f, 0.2f}, {0, 0, 0}), nullptr, 0.9999f, Lobe::Specular, 1},
        {"combined, both zero", combined({0, 0, 0}, {0, 0, 0}), nullptr, 0.0f, Lobe::Specular, 1},
        {"combined, just below q", combined({0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}), nullptr,
         std::nextafter(q, 0.0f), Lobe::Specular, 1},
        {"combined, at q", combined({0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}), nullptr, q, Lobe::Diffuse, 2},
    };
    const Vec n = unit(0.1f, 0.2f, 1.0f);
    const Vec incoming = unit(0.3f, -0.2f, 1.0f);
    for (const LobeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBiRng generator({{c.x, 0.5f}, {0.36f, 0.25f}});
        Spectrum value;
        float density = 0;
        Vec d;
        float side = 1.0f;
        if (c.btdf) {
            auto btdf = c.btdf();
            d = btdf->sample(generator, kPoint, n, n, incoming, nullptr, value, density);
            side = -1.0f;
        } else {
            auto brdf = c.brdf();
            d = brdf->sample(generator, kPoint, n, n, incoming, nullptr, value, density);
        }
        EXPECT_EQ(generator.nbDraws(), c.draws);
        if (c.expected == Lobe::Diffuse) {
            EXPECT_FALSE(value.isZero());
            EXPECT_NEAR(density, side * d.dot(n) / kPi, 1e-5);
        } else {
            EXPECT_EQ(density, 1.0f);
        }
    }
}

// Records the order in which parts are destroyed.
class RecordingBtdf : public Xo::DiSimpleSpecularBtdf {
public:
    // A fully transmitting part that CombinedBtdf accepts as a component. The log is held by
    // reference and written from the destructor, so it has to outlive the object.
    RecordingBtdf(std::vector<int>& log, int id) : DiSimpleSpecularBtdf(constant(1, 1, 1)), _log(log), _id(id) {}
    ~RecordingBtdf() override { _log.push_back(_id); }

private:
    std::vector<int>& _log;
    int _id;
};

TEST(CombinedBtdf, TakesSpecularFromTheFirstAndDiffuseFromTheSecond) {
    Xo::CombinedBtdf combined(std::make_unique<Xo::DiSimpleSpecularBtdf>(constant(0.4f, 0.5f, 0.6f)),
                              std::make_unique<Xo::DiLambertianBtdf>(constant(0.1f, 0.1f, 0.2f)));
    expectSpectrumNear(combined.specularReflectance(kPoint, nullptr), Spectrum(0.4f, 0.5f, 0.6f), 0);
    expectSpectrumNear(combined.diffuseReflectance(kPoint, nullptr),
                       Spectrum(0.31415927f, 0.31415927f, 0.62831855f), 1e-6f);
    expectSpectrumNear(combined.reflectance(kPoint, nullptr),
                       Spectrum(0.71415927f, 0.81415927f, 1.22831855f), 1e-6f);
    const Vec n(0, 0, 1), in(0, 0, 1), out(0, 0, -1);
    expectSpectrumNear(combined.evaluateSpecular(kPoint, n, in, out, nullptr), Spectrum(0.4f, 0.5f, 0.6f), 0);
    expectSpectrumNear(combined.evaluateDiffuse(kPoint, n, in, out, nullptr), Spectrum(0.1f, 0.1f, 0.2f), 0);
    expectSpectrumNear(combined.evaluateDiffuseLocal(kPoint, in, unit(1, 0, -1), nullptr), Spectrum(0.1f, 0.1f, 0.2f), 0);
    // `sample` picks the specular part with probability q = |S| / |S + D|
    // (channel sums) and hands back the chosen part's result unchanged, so
    // each branch's throughput averages to that part's own albedo.
    const double q = 1.5 / (1.5 + 3.1415927 * 0.4);
    std::mt19937 engine(7);
    RandomBiRng generator(engine);
    const Vec incoming = unit(0.2f, 0.1f, 1.0f);
    const int nb = 40000;
    int nbSpecular = 0;
    double sumS[3] = {0, 0, 0}, sumD[3] = {0, 0, 0};
    for (int k = 0; k < nb; ++k) {
        Spectrum value;
        float density = 0;
        const Vec d = combined.sample(generator, kPoint, n, n, incoming, nullptr, value, density);
        ASSERT_LT(d.dot(n), 0.0f);
        const double t = std::fabs(d.dot(n)) / density;
        // A cosine density cannot exceed 1 / pi, about 0.318, so density 1 together with the
        // straight-through direction identifies the specular part.
        const bool specular = d == -incoming && density == 1.0f;
        nbSpecular += specular;
        for (int i = 0; i < 3; ++i) (specular ? sumS : sumD)[i] += value[i] * t;
    }
    // q is about 0.5441. The standard deviation of the share over 40000 draws is about 0.0025, so
    // the tolerance spans four of them.
    EXPECT_NEAR(double(nbSpecular) / nb, q, 0.01);
    const int nbDiffuse = nb - nbSpecular;
    // Divides by the branch's own count. Dividing by nb would scale the result by q, turning the
    // red 0.4 into about 0.218.
    expectSpectrumNear(Spectrum(float(sumS[0] / nbSpecular), float(sumS[1] / nbSpecular), float(sumS[2] / nbSpecular)),
                       combined.specularReflectance(kPoint, nullptr), 1e-5f);
    expectSpectrumNear(Spectrum(float(sumD[0] / nbDiffuse), float(sumD[1] / nbDiffuse), float(sumD[2] / nbDiffuse)),
                       combined.diffuseReflectance(kPoint, nullptr), 1e-5f);

    std::vector<int> log;
    {
        // The inner scope ends the object's life before the log is read; the log is declared
        // outside it so that the destructors can still write.
        Xo::CombinedBtdf parts(std::make_unique<RecordingBtdf>(log, 1), std::make_unique<RecordingBtdf>(log, 2));
    }
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
}

TEST(BsdfConstruction, MissingPartsFailTheAssertion) {
    EXPECT_THROW(Xo::DiLambertianBrdf(nullptr), Xo::Assertions::ExAssertionFailed);
    EXPECT_THROW(Xo::DiLambertianBtdf(nullptr), Xo::Assertions::ExAssertionFailed);
    EXPECT_THROW(Xo::DiSimpleSpecularBtdf(nullptr), Xo::Assertions::ExAssertionFailed);
    EXPECT_THROW(Xo::CombinedBtdf(std::make_unique<Xo::DiLambertianBtdf>(constant(1, 1, 1)), nullptr),
                 Xo::Assertions::ExAssertionFailed);
    // The caller's pointer is taken over.
    auto property = constant(0.5f, 0.5f, 0.5f);
    Xo::DiLambertianBrdf brdf(std::move(property));
    EXPECT_EQ(property, nullptr);
}

} // namespace
