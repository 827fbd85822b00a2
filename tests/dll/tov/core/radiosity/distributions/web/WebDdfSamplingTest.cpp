#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "WebTestUtil.h"
#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/WebDdf.h"
#include "primitives/GeLinearMatrix3.h"

namespace {

using namespace XoWebTest;
using Xo::WebDdf;
using Vec = Xo::GeVector3<float>;
using Quat = Xo::GeQuaternion3<float>;
using DataPtr = Xo::RCShdPtr<WebDdf::WebData>;

Quat axisAngle(float x, float y, float z, double degrees) {
    Quat q;
    q.setAxisAngle(Vec(x, y, z), float(degrees * kPi / 180.0));
    return q;
}

// Photometric data with a free horizontal-range flag, for the edge layouts
// the library's own data never produces. Intensity 1 everywhere.
class FlaggedData final : public Xo::LtPhotometricData {
public:
    FlaggedData(int symmetry, bool flag, std::vector<double> verticalDeg, std::vector<double> horizontalDeg)
        : _symmetry(symmetry), _flag(flag), _vertical(radians(verticalDeg)), _horizontal(radians(horizontalDeg)),
          _candelas(_vertical.size() * _horizontal.size(), 1.0f) {}

    Xo::LtCastable* cast(const Xo::LtInterfaceId& id) override {
        if (!(id == Xo::kLtPhotometricDataInterfaceId)) return nullptr;
        newReference();
        return this;
    }
    void newReference() override { ++_count; }
    void release() override {
        if (--_count == 0) delete this;
    }
    const char* getFileName() const override { return "flagged.ies"; }
    const char* getFilePath() const override { return "flagged.ies"; }
    bool getHorizontalRangeFlag() const override { return _flag; }
    int getSymmetry() const override { return _symmetry; }
    int getNbVerticalAngles() const override { return int(_vertical.size()); }
    const float* getVerticalAngles() const override { return _vertical.data(); }
    int getNbHorizontalAngles() const override { return int(_horizontal.size()); }
    const float* getHorizontalAngles() const override { return _horizontal.data(); }
    float getCandela(int h, int v) const override { return _candelas[std::size_t(h) * _vertical.size() + v]; }
    const float* getCandelas() const override { return _candelas.data(); }

private:
    ~FlaggedData() override = default;
    int _count = 1;
    int _symmetry;
    bool _flag;
    std::vector<float> _vertical, _horizontal, _candelas;
};

std::vector<float> degreesOf(const std::vector<float>& radiansList) {
    std::vector<float> out;
    for (float r : radiansList) out.push_back(float(r * 180.0 / kPi));
    return out;
}

void expectDegrees(const std::vector<float>& edges, const std::vector<double>& expectedDeg) {
    const std::vector<float> got = degreesOf(edges);
    ASSERT_EQ(got.size(), expectedDeg.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expectedDeg[i], 1e-3) << "edge " << i;
}

// ---------------------------------------------------------------------------
// Sampler layout.

TEST(WebSamplerLayout, WebWithoutDataIsUniformOverTheSphere) {
    const DataPtr data = WebDdf::WebData::create(makeWeb(nullptr));
    ASSERT_TRUE(data->getSampler());
    EXPECT_EQ(data->getSampler()->getNbBands(), 15u);    // ceil(7.5 x 2)
    EXPECT_EQ(data->getSampler()->getNbSectors(), 31u);  // 30 x 2 pi in floats is just above 30
    EXPECT_TRUE(data->getHorizontalRangeFlag());
    EXPECT_FALSE(data->isCached());
    // Intensity 1 everywhere integrates to 4 pi, up to the rounding of the
    // single-precision fill.
    EXPECT_NEAR(data->getIntegratedIntensity(), 4.0 * kPi, 4.0 * kPi * fillRoundingBound(*data->getSampler()));
}

TEST(WebSamplerLayout, FullSymmetryHasOneSectorAndSplitCosines) {
    WebSettings settings("SplitHorz=4\nSplitVert=3");
    const DataPtr data = makeWebData(makeData(3, {0, 90, 180}, {0}, {5, 5, 5}, "full3.ies"));
    const auto* sampler = data->getSampler();
    ASSERT_TRUE(sampler);
    const std::vector<float>& c = sampler->getCosEdges();
    ASSERT_EQ(c.size(), 9u);
    for (std::size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(c[i], -1.0 + 0.25 * double(i), 1e-6) << i;
    expectDegrees(sampler->getAngleEdges(), {0, 360});
}

TEST(WebSamplerLayout, HorizontalEdgesOfEachSymmetry) {
    struct Case {
        const char* name;
        int symmetry;
        bool flag;
        int splitVert;
        std::vector<double> horizontal;
        std::vector<double> edges;
    };
    const Case cases[] = {
        {"quadrant, mirrored over the circle", 2, false, 1, {0, 45, 90}, {0, 45, 90, 135, 180, 225, 270, 315, 360}},
        {"plane, split in two", 1, false, 2, {0, 60, 180}, {0, 30, 60, 120, 180, 240, 300, 330, 360}},
        {"none, stored angles over the circle", 0, false, 1, {10, 100, 200}, {0, 10, 100, 200, 360}},
        {"plane, stored range only", 1, true, 2, {0, 90, 180}, {0, 45, 90, 135, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebSettings settings("SplitHorz=1\nSplitVert=" + std::to_string(c.splitVert));
        Xo::LtCastablePtr<> fake(new FlaggedData(c.symmetry, c.flag, {0, 90}, c.horizontal));
        const DataPtr web = WebDdf::WebData::create(makeWeb(fake.get()));
        ASSERT_TRUE(web->getSampler());
        expectDegrees(web->getSampler()->getAngleEdges(), c.edges);
        const std::vector<float>& cosEdges = web->getSampler()->getCosEdges();
        ASSERT_EQ(cosEdges.size(), 2u);
        EXPECT_NEAR(cosEdges[0], 0.0f, 1e-6f);
        EXPECT_EQ(cosEdges[1], 1.0f);
    }
}

TEST(WebSamplerLayout, DegenerateWebsAreRefused) {
    // One vertical angle: no band.
    EXPECT_THROW(makeWebData(makeData(3, {0}, {0}, {10}, "onevertical.ies")), Xo::ExHistogramNotSamplable);
    // No light anywhere.
    EXPECT_THROW(makeWebData(makeData(3, {0, 90, 180}, {0}, {0, 0, 0}, "dark.ies")), Xo::ExHistogramNotSamplable);
    // A stored range of one horizontal angle cannot be split into sectors.
    Xo::LtCastablePtr<> fake(new FlaggedData(0, true, {0, 90}, {0}));
    EXPECT_THROW(WebDdf::WebData::create(makeWeb(fake.get())), Xo::ExHistogramNotSamplable);
    // None of them stays in the cache.
    EXPECT_EQ(WebDdf::WebCache::size(), 0u);
}

// ---------------------------------------------------------------------------
// Integrated intensity of the example webs: the flux in each file's [_FLUX]
// line is the exact integral of the web the light library evaluates.

TEST(WebIntegratedIntensity, MatchesTheExactFluxOfTheExampleWebs) {
    // Every sample of a constant web has the same value, so its integral is
    // exact but for the rounding of the single-precision fill. The others
    // are Monte Carlo estimates from about 100 random samples per cell.
    struct Case {
        const char* file;
        double flux;
        bool constant;
    } cases[] = {
        {"isotropic.ies", 1256.6371, true},
        {"hemisphere.ies", 3141.5927, true},
        {"cosine.ies", 3141.5129, false},
        {"asymmetric.ies", 1761.5897, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const DataPtr data = WebDdf::loadWebData(exampleWeb(c.file).c_str(), nullptr);
        ASSERT_TRUE(data);
        const WebDdf ddf(data, Quat(), Quat());
        const double tolerance = c.constant ? fillRoundingBound(*data->getSampler()) : 2e-3;
        EXPECT_NEAR(ddf.getScale(), c.flux, c.flux * tolerance);
    }
}

TEST(WebIntegratedIntensity, DoesNotIncludeTheMultiplier) {
    const DataPtr data = makeWebData(makeData(3, {0, 90, 180}, {0}, {7, 7, 7}, "mult.ies"));
    EXPECT_EQ(data->getWeb()->getMultiplier(), 1.0f);
    const float scale = data->getIntegratedIntensity();
    EXPECT_NEAR(scale, 4.0 * kPi * 7.0, 1e-3);
    data->getWeb()->setMultiplier(3.0f);
    data->buildSampler();
    EXPECT_NEAR(data->getIntegratedIntensity(), scale, 1e-3);
}

// ---------------------------------------------------------------------------
// Sampling.

// Mean of f over the n points of a Hammersley set: u1 = (i + 0.5) / n, u2 the
// base-2 radical inverse of i. Every u1 is distinct, so a cell of the sampler
// that holds a share p of the weight receives n p draws, give or take one.
double meanOverHammersley(int n, const std::function<double(float, float)>& f) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        double u2 = 0.0, bit = 0.5;
        for (unsigned k = unsigned(i); k; k >>= 1, bit *= 0.5)
            if (k & 1u) u2 += bit;
        sum += f(float((i + 0.5) / n), float(u2));
    }
    return sum / n;
}

struct Orientation {
    const char* name;
    Quat local, world;
    bool ownRotation;
};

std::vector<Orientation> orientations() {
    return {
        {"identity", Quat(), Quat(), false},
        {"turned light", axisAngle(1, 0, 0, 90), axisAngle(0, 0, 1, 30), false},
        {"turned web inside the light", axisAngle(0.3f, 1, 0.2f, 70), axisAngle(1, 1, 0, -40), true},
    };
}

TEST(WebDdfSampling, SampledValueIsTheValueOfTheSampledDirection) {
    const DataPtr data = WebDdf::loadWebData(exampleWeb("asymmetric.ies").c_str(), nullptr);
    ASSERT_TRUE(data);
    for (const Orientation& o : orientations()) {
        SCOPED_TRACE(o.name);
        data->getWeb()->setRotation(o.ownRotation ? axisAngle(0, 1, 0, 25).getMatrix() : Xo::GeLinearMatrix3<float>());
        const WebDdf ddf(data, o.local, o.world);
        const Vec axis(0, 0, 1);
        for (int i = 0; i < 40; ++i) {
            const float u1 = (i + 0.5f) / 40.0f, u2 = std::fmod(u1 * 7.3f, 1.0f);
            float value = 0, density = 0;
            const Vec d = ddf.sample(u1, u2, axis, value, density);
            EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
            EXPECT_GT(density, 0.0f);
            EXPECT_NEAR(value, ddf.evaluate(axis, d), 2e-3f * value);
            float localValue = 0, localDensity = 0;
            const Vec l = ddf.sampleLocal(u1, u2, localValue, localDensity);
            EXPECT_EQ(localValue, value);
            EXPECT_EQ(localDensity, density);
            EXPECT_NEAR(ddf.evaluateLocal(l), value, 2e-3f * value);
        }
    }
    data->getWeb()->setRotation(Xo::GeLinearMatrix3<float>());
}

// The density is per unit solid angle over the sphere: E[1 / density] is the
// solid angle the web lights and E[value / density] the integral of the
// value, getScale^2 at multiplier 1. Drawn this way, the integral of the
// intensity is also the exact flux of an example file (0: not known).
TEST(WebDdfSampling, DensityIsNormalisedOverTheSphere) {
    struct Case {
        const char* name;
        DataPtr data;
        double litSolidAngle;
        double flux;
    };
    const std::vector<double> v = steps(0, 180, 15);
    auto f = [](double vr, double hr) { return 100 + 40 * (1 + std::cos(vr)) * (1 + 0.6 * std::cos(hr)); };
    Case cases[] = {
        {"asymmetric file", WebDdf::loadWebData(exampleWeb("asymmetric.ies").c_str(), nullptr), 4 * kPi, 1761.5897},
        {"hemisphere file", WebDdf::loadWebData(exampleWeb("hemisphere.ies").c_str(), nullptr), 2 * kPi, 3141.5927},
        {"cosine file", WebDdf::loadWebData(exampleWeb("cosine.ies").c_str(), nullptr), 2 * kPi, 3141.5129},
        {"plane symmetry, folded in two", makeWebData(makeData(1, v, steps(0, 180, 30), gridValues(v, steps(0, 180, 30), f), "plane.ies")), 4 * kPi, 0},
        {"quadrant symmetry, folded in four", makeWebData(makeData(2, v, steps(0, 90, 30), gridValues(v, steps(0, 90, 30), f), "quadrant.ies")), 4 * kPi, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.data);
        const WebDdf ddf(c.data, axisAngle(1, 2, 3, 50), Quat());
        const double scale = ddf.getScale();
        const double inverseDensity = meanOverHammersley(1 << 18, [&](float u1, float u2) {
            float value, density;
            ddf.sampleLocal(u1, u2, value, density);
            return 1.0 / density;
        });
        EXPECT_NEAR(inverseDensity, c.litSolidAngle, 1e-3 * c.litSolidAngle);
        const double integral = meanOverHammersley(1 << 18, [&](float u1, float u2) {
            float value, density;
            ddf.sampleLocal(u1, u2, value, density);
            return double(value) / density;
        });
        EXPECT_NEAR(integral, scale * scale, 3e-3 * scale * scale);
        if (c.flux > 0) {
            EXPECT_NEAR(integral / scale, c.flux, 2e-5 * c.flux);
        }
    }
}

// A web measured every half degree on both axes would give its sampler
// 1440 x 2880 cells at the default splits; the sampler works at its own,
// bounded resolution and its density stays normalised over the sphere.
TEST(WebDdfSampling, FineWebsAreSampledAtABoundedResolution) {
    const std::vector<double> v = steps(0, 180, 0.5);
    const std::vector<double> h = steps(0, 360, 0.5);
    auto f = [](double vr, double hr) { return 100 + 40 * (1 + std::cos(vr)) * (1 + 0.6 * std::cos(hr)); };
    const DataPtr data = makeWebData(makeData(0, v, h, gridValues(v, h, f), "fine.ies"));
    ASSERT_TRUE(data);
    const Xo::HistogramSphericalSectorDst<float>& sampler = *data->getSampler();
    EXPECT_LE(sampler.getNbBands(), 160u);
    EXPECT_LE(sampler.getNbSectors(), 160u);
    EXPECT_EQ(sampler.getCosEdges().front(), -1.0f);
    EXPECT_EQ(sampler.getCosEdges().back(), 1.0f);
    EXPECT_EQ(sampler.getAngleEdges().back(), 6.2831855f);
    const WebDdf ddf(data, Quat(), Quat());
    const double scale = ddf.getScale();
    const double inverseDensity = meanOverHammersley(1 << 16, [&](float u1, float u2) {
        float value, density;
        ddf.sampleLocal(u1, u2, value, density);
        return 1.0 / density;
    });
    EXPECT_NEAR(inverseDensity, 4 * kPi, 1e-3 * 4 * kPi);
    const double integral = meanOverHammersley(1 << 16, [&](float u1, float u2) {
        float value, density;
        ddf.sampleLocal(u1, u2, value, density);
        return double(value) / density;
    });
    EXPECT_NEAR(integral, scale * scale, 3e-3 * scale * scale);
    // The flux of the analytic intensity: 4 pi 100 + 40 x 4 pi = 560 pi.
    EXPECT_NEAR(integral / scale, 560 * kPi, 2e-3 * 560 * kPi);
}

TEST(WebDdfSampling, SymmetricWebsFoldTheStoredRange) {
    const std::vector<double> v = steps(0, 180, 30);
    auto f = [](double vr, double hr) { return 50 + 10 * std::sin(vr) * (2 + std::cos(hr)); };
    const DataPtr plane = makeWebData(makeData(1, v, steps(0, 180, 45), gridValues(v, steps(0, 180, 45), f), "fold1.ies"));
    const DataPtr quadrant = makeWebData(makeData(2, v, steps(0, 90, 45), gridValues(v, steps(0, 90, 45), f), "fold2.ies"));
    ASSERT_TRUE(plane->getHorizontalRangeFlag());
    ASSERT_TRUE(quadrant->getHorizontalRangeFlag());
    struct Case {
        const char* name;
        const DataPtr* data;
        float base, folded;  // u1 of the stored draw and of its image
        float sx, sy;        // sign of x and y of the image
    };
    // The numbers are binary fractions, so that scaling u1 by the number of
    // images and taking off the image index is exact and both draws hand the
    // same number to the sampler.
    const Case cases[] = {
        {"plane: 0.75 is the mirror of 0.25 (h -> 2 pi - h)", &plane, 0.25f, 0.75f, 1, -1},
        {"quadrant: 0.375 gives 2 pi - h", &quadrant, 0.125f, 0.375f, 1, -1},
        {"quadrant: 0.625 gives pi - h", &quadrant, 0.125f, 0.625f, -1, 1},
        {"quadrant: 0.875 gives pi + h", &quadrant, 0.125f, 0.875f, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WebDdf ddf(*c.data, Quat(), Quat());
        for (float u2 : {0.1f, 0.5f, 0.8f}) {
            float v0, d0, v1, d1;
            const Vec a = ddf.sampleLocal(c.base, u2, v0, d0);
            const Vec b = ddf.sampleLocal(c.folded, u2, v1, d1);
            EXPECT_NEAR(b.x, c.sx * a.x, 1e-5f);
            EXPECT_NEAR(b.y, c.sy * a.y, 1e-5f);
            EXPECT_FLOAT_EQ(b.z, a.z);  // the same cosine; only the final normalisation rounds
            EXPECT_NEAR(v1, v0, 1e-3f * v0);  // the images of a symmetric web are equally bright
            EXPECT_EQ(d1, d0);
            // The stored draw stays in the stored range (y >= 0, and x >= 0 for a quadrant).
            EXPECT_GE(a.y, -1e-6f);
            if (c.data == &quadrant) {
                EXPECT_GE(a.x, -1e-6f);
            }
        }
    }
}

TEST(WebDdfSampling, LocalOrientationTurnsTheBeam) {
    // The cosine web lights only the lower hemisphere of its frame (+z).
    const DataPtr data = WebDdf::loadWebData(exampleWeb("cosine.ies").c_str(), nullptr);
    ASSERT_TRUE(data);
    const WebDdf plain(data, Quat(), Quat());
    const float scale = plain.getScale();
    EXPECT_NEAR(plain.evaluateLocal(Vec(0, 0, 1)), 1000.0f * scale, 1e-3f * 1000.0f * scale);
    EXPECT_EQ(plain.evaluateLocal(Vec(0, 0, -1)), 0.0f);

    // A quarter turn about x takes local +y onto the web's +z.
    const WebDdf turned(data, axisAngle(1, 0, 0, 90), axisAngle(0, 0, 1, 90));
    EXPECT_NEAR(turned.evaluateLocal(Vec(0, 1, 0)), 1000.0f * scale, 1e-3f * 1000.0f * scale);
    EXPECT_NEAR(turned.evaluateLocal(Vec(0, 0, 1)), 0.0f, 1e-3f * scale);
    // The world orientation then takes local +y onto world -x.
    EXPECT_NEAR(turned.evaluate(Vec(0, 0, 1), Vec(-1, 0, 0)), 1000.0f * scale, 1e-3f * 1000.0f * scale);
    EXPECT_EQ(turned.getOrientation(), axisAngle(1, 0, 0, 90));
    for (int i = 0; i < 100; ++i) {
        float value, density;
        const Vec l = turned.sampleLocal((i + 0.5f) / 100, 0.37f, value, density);
        EXPECT_GE(l.y, -1e-5f);
        const Vec w = turned.sample((i + 0.5f) / 100, 0.37f, Vec(0, 0, 1), value, density);
        EXPECT_LE(w.x, 1e-5f);
    }
}

TEST(WebDdfSampling, EmptyWebDataIsANullPointer) {
    EXPECT_THROW(WebDdf(DataPtr(), Quat(), Quat()), Xo::RCExUtil::ExNullPtr);
    EXPECT_THROW(WebDdf::WebData::getComponent(DataPtr()), Xo::RCExUtil::ExNullPtr);
}

TEST(WebDdfSampling, ZeroDirectionFailsTheLengthAssertion) {
    const DataPtr data = makeWebData(makeData(3, {0, 180}, {0}, {1, 1}, "zero.ies"));
    const WebDdf ddf(data, Quat(), Quat());
    try {
        ddf.evaluateLocal(Vec(0, 0, 0));
        FAIL() << "no assertion";
    } catch (const Xo::Assertions::ExAssertionFailed& e) {
        EXPECT_EQ(e.getCondition(), "len > 0");
    }
}

TEST(WebDdfSampling, CreateEmitterSharesThePhotometricData) {
    const DataPtr data = makeWebData(makeData(3, {0, 180}, {0}, {1, 1}, "emitter.ies"));
    const WebDdf ddf(data, Quat(), Quat());
    Xo::LtCastablePtr<Xo::LtEmitter> emitter(ddf.createEmitter());
    ASSERT_TRUE(emitter);
    Xo::LtCastablePtr<Xo::LtWeb> web(Xo::LtCastTo<Xo::LtWeb>(emitter.get(), Xo::kLtWebInterfaceId));
    EXPECT_NE(web.get(), data->getWeb());
    Xo::LtCastablePtr<> mine(web->getPhotometricData());
    Xo::LtCastablePtr<> shared(data->getWeb()->getPhotometricData());
    EXPECT_EQ(mine.get(), shared.get());
}

} // namespace
