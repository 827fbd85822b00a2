// Intensity lookup of web objects: energy of the example webs, symmetry
// folding, own rotation and the multiplier.
#include "WebTestUtil.h"

#include <fstream>
#include <thread>

namespace XoWebTest {
namespace {

std::string examplePath(const std::string& name) { return std::string(XO_EXAMPLE_WEBS_DIR) + "/" + name; }

// The flux written in the file's [_FLUX] line.
double fluxNoted(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("[_FLUX]", 0) == 0) return std::stod(line.substr(7));
    ADD_FAILURE() << "no [_FLUX] line in " << path;
    return 0.0;
}

struct ExampleCase {
    const char* file;
    double analytic; // 0: none
    double analyticTolerance;
    int nH;          // horizontal quadrature steps
    // Type B and A files note the flux of their own interpolation; the
    // type C web they become keeps it well within 0.5 %.
    double notedTolerance = 2e-5;
    friend void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.file; }
};

class ExampleWebFlux : public testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleWebFlux, QuadratureOfIntensityMatchesTheExpectedFlux) {
    const ExampleCase& c = GetParam();
    const std::string path = examplePath(c.file);
    ReadResult r = readWeb(path);
    ASSERT_TRUE(r.web);
    // 2000 bands put the hemisphere's edge on a band boundary; 720 sectors
    // put every horizontal angle of the asymmetric web on a sector boundary.
    const double flux = sphereFlux(*r.web, 2000, c.nH);
    EXPECT_NEAR(flux, fluxNoted(path), c.notedTolerance * flux) << c.file;
    if (c.analytic > 0) {
        EXPECT_NEAR(flux, c.analytic, c.analyticTolerance * c.analytic) << c.file;
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleWebFlux,
                         testing::Values(ExampleCase{"isotropic.ies", 4 * kPi * 100, 1e-6, 8},
                                         ExampleCase{"hemisphere.ies", 2 * kPi * 500, 1e-6, 8},
                                         // Sampled every degree: linear chords lose 2.5e-5.
                                         ExampleCase{"cosine.ies", kPi * 1000, 5e-5, 8},
                                         ExampleCase{"asymmetric.ies", 0, 0, 720},
                                         ExampleCase{"typeb-cosine.ies", kPi * 1000, 5e-3, 720, 1e-3},
                                         // The exact lobe, cut at the horizon of its hemisphere.
                                         ExampleCase{"typea-tilted.ies", 2931.1458, 5e-3, 720, 1e-3}));

TEST(WebObject, AsymmetricExampleAnswersItsFunctionAtTheGridAngles) {
    ReadResult r = readWeb(examplePath("asymmetric.ies"));
    ASSERT_TRUE(r.web);
    EXPECT_EQ(r.web->getSymmetry(), kLtWebSymmetryNone);
    EXPECT_TRUE(r.data->getHorizontalRangeFlag());
    auto f = [](double v, double h) {
        return 100.0 + 40.0 * (1 + std::cos(deg(v))) * (1 + 0.6 * std::cos(deg(h)) + 0.3 * std::sin(2 * deg(h)));
    };
    for (double v : {0.0, 45.0, 120.0, 180.0})
        for (double h : {0.0, 22.5, 45.0, 200.0, 315.0})
            EXPECT_NEAR(r.web->intensityAt(float(deg(v)), float(deg(h))), f(v, h), 1e-3) << v << " " << h;
    // Direction of (v, h) = (60, 45): the web frame's +z is vertical angle 0.
    const float s = float(std::sin(deg(60))), cz = float(std::cos(deg(60)));
    const GeVector3<float> d(s * float(std::cos(deg(45))), s * float(std::sin(deg(45))), cz);
    EXPECT_NEAR(r.web->intensityFor(d), f(60, 45), 1e-3);
    // Halfway between grid angles the value is the mean of its neighbours.
    EXPECT_NEAR(r.web->intensityAt(float(deg(7.5)), 0.0f), (f(0, 0) + f(15, 0)) / 2, 1e-3);
    EXPECT_NEAR(r.web->intensityAt(0.0f, float(deg(100))), f(0, 90) + (f(0, 120) - f(0, 90)) / 3, 1e-3);
}

// A reduced file and the 0-360 file that spells out its mirror images must
// give the same web.
struct SymmetryCase {
    const char* name;
    std::vector<double> reduced;
    int symmetry;
    std::function<double(double, double)> f; // symmetric as the file claims
    friend void PrintTo(const SymmetryCase& c, std::ostream* os) { *os << c.name; }
};

class SymmetryFolding : public testing::TestWithParam<SymmetryCase> {};

TEST_P(SymmetryFolding, ReducedFileEqualsItsMirroredFullFile) {
    const SymmetryCase& c = GetParam();
    TempDir dir;
    IesSpec reduced;
    reduced.vertical = {0, 30, 60, 90, 120, 150, 180};
    reduced.horizontal = c.reduced;
    reduced.f = c.f;
    IesSpec full = reduced;
    full.horizontal.clear();
    for (int h = 0; h <= 360; h += 15) full.horizontal.push_back(h);
    ReadResult a = readText(dir, reduced.text(), "reduced.ies");
    ReadResult b = readText(dir, full.text(), "full.ies");
    ASSERT_TRUE(a.web && b.web);
    EXPECT_EQ(a.web->getSymmetry(), c.symmetry);
    EXPECT_TRUE(a.data->getHorizontalRangeFlag());
    for (double v = 0; v <= 180; v += 11)
        for (double h = -360; h <= 720; h += 7)
            ASSERT_NEAR(a.web->intensityAt(float(deg(v)), float(deg(h))), b.web->intensityAt(float(deg(v)), float(deg(h))),
                        1e-3)
                << c.name << " v " << v << " h " << h;
    EXPECT_NEAR(sphereFlux(*a.web, 400, 96), sphereFlux(*b.web, 400, 96), 1e-6 * sphereFlux(*b.web, 400, 96));
}

INSTANTIATE_TEST_SUITE_P(
    Symmetries, SymmetryFolding,
    testing::Values(
        SymmetryCase{"full", {0}, kLtWebSymmetryFull, [](double v, double) { return 50 + 30 * std::cos(deg(v)); }},
        SymmetryCase{"quadrant", {0, 15, 30, 45, 60, 75, 90}, kLtWebSymmetryQuadrant,
                     [](double v, double h) { return 50 + 20 * std::cos(2 * deg(h)) * std::sin(deg(v)); }},
        SymmetryCase{"plane", {0, 15, 30, 45, 60, 75, 90, 105, 120, 135, 150, 165, 180}, kLtWebSymmetryPlane,
                     [](double v, double h) { return 50 + 20 * std::cos(deg(h)) * std::sin(deg(v)) + 5 * std::cos(2 * deg(h)); }},
        // Symmetric about the 90-270 plane; kept as a full web.
        SymmetryCase{"90-270", {90, 105, 120, 135, 150, 165, 180, 195, 210, 225, 240, 255, 270}, kLtWebSymmetryNone,
                     [](double v, double h) { return 50 + 20 * std::sin(deg(h)) * std::sin(deg(v)) + 5 * std::cos(2 * deg(h)); }}),
    [](const testing::TestParamInfo<SymmetryCase>& i) {
        std::string n = i.param.name;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

TEST(WebObject, QuadrantWebAnswersTheSameAtMirroredAngles) {
    TempDir dir;
    IesSpec spec;
    spec.horizontal = {0, 30, 60, 90};
    spec.f = [](double v, double h) { return 10 + v + h; }; // not symmetric within the quadrant
    ReadResult r = readText(dir, spec.text());
    ASSERT_TRUE(r.web);
    const float v = float(deg(50));
    for (double h : {10.0, 40.0, 75.0}) {
        const float base = r.web->intensityAt(v, float(deg(h)));
        EXPECT_NEAR(base, 10 + 50 + h, 1e-3);
        for (double m : {360 - h, 180 - h, 180 + h, -h, h + 360})
            EXPECT_NEAR(r.web->intensityAt(v, float(deg(m))), base, 1e-3) << h << " -> " << m;
    }
    float lo, hi;
    r.web->getHorizontalRange(lo, hi);
    EXPECT_FLOAT_EQ(lo, 0.0f);
    EXPECT_NEAR(hi, kPi / 2, 1e-6);
}

TEST(WebObject, NothingOutsideTheVerticalRange) {
    TempDir dir;
    IesSpec spec;
    spec.vertical = {90, 120, 180}; // an uplight
    ReadResult r = readText(dir, spec.text());
    ASSERT_TRUE(r.web);
    EXPECT_EQ(r.web->intensityAt(float(deg(89)), 0.0f), 0.0f);
    EXPECT_EQ(r.web->intensityFor(GeVector3<float>(0, 0, 1)), 0.0f);
    EXPECT_FLOAT_EQ(r.web->intensityFor(GeVector3<float>(0, 0, -1)), 100.0f);
    EXPECT_EQ(r.web->intensityAt(std::nanf(""), 0.0f), 0.0f);
    EXPECT_EQ(r.web->intensityFor(GeVector3<float>(0, 0, 0)), 0.0f);
    float lo, hi;
    r.web->getVerticalRange(lo, hi);
    EXPECT_NEAR(lo, kPi / 2, 1e-6);
    EXPECT_NEAR(hi, kPi, 1e-6);
    EXPECT_NEAR(sphereFlux(*r.web, 2000, 8), 2 * kPi * 100, 1e-6 * 2 * kPi * 100);
}

TEST(WebObject, OwnRotationTurnsDirectionsIntoThePhotometricFrame) {
    ReadResult r = readWeb(examplePath("asymmetric.ies"));
    ASSERT_TRUE(r.web);
    EXPECT_TRUE(r.web->isUnrotated());
    // A rotation by 90 degrees about x: (x, y, z) -> (x, -z, y).
    const GeLinearMatrix3<float> R(1, 0, 0, 0, 0, -1, 0, 1, 0);
    const float before = r.web->intensityFor(GeVector3<float>(0.3f, -0.8f, 0.5f));
    const double flux = sphereFlux(*r.web, 600, 240);
    r.web->setRotation(R);
    EXPECT_FALSE(r.web->isUnrotated());
    EXPECT_EQ(r.web->getRotation(), R);
    // d with R d = (0.3, -0.8, 0.5) is (0.3, 0.5, 0.8).
    EXPECT_FLOAT_EQ(r.web->intensityFor(GeVector3<float>(0.3f, 0.5f, 0.8f)), before);
    // A rotation does not change the energy.
    EXPECT_NEAR(sphereFlux(*r.web, 600, 240), flux, 2e-4 * flux);
    r.web->setRotation(GeLinearMatrix3<float>());
    EXPECT_TRUE(r.web->isUnrotated());
}

TEST(WebObject, MultiplierScalesEveryLookup) {
    ReadResult r = readWeb(examplePath("cosine.ies"));
    ASSERT_TRUE(r.web);
    EXPECT_FLOAT_EQ(r.web->getMultiplier(), 1.0f);
    const float at = r.web->intensityAt(float(deg(30)), 1.0f);
    EXPECT_NEAR(at, 1000 * std::cos(deg(30)), 0.01);
    r.web->setMultiplier(2.5f);
    EXPECT_FLOAT_EQ(r.web->intensityAt(float(deg(30)), 1.0f), 2.5f * at);
    EXPECT_FLOAT_EQ(r.web->intensityFor(GeVector3<float>(0, 0, 2)), 2500.0f);
    // The emitter intensity is the same scale.
    r.web->setIntensity(0.5f);
    EXPECT_FLOAT_EQ(r.web->getMultiplier(), 0.5f);
    EXPECT_FLOAT_EQ(r.web->getIntensity(), 0.5f);
}

// Solver threads look up intensities while the multiplier of the shared
// web may be set.
TEST(WebObject, ConcurrentLookupsWhileTheMultiplierChanges) {
    ReadResult r = readWeb(examplePath("asymmetric.ies"));
    ASSERT_TRUE(r.web);
    const float base = r.web->intensityAt(1.0f, 2.0f);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const float v = r.web->intensityAt(1.0f, 2.0f);
                if (!(v == base || v == 2.0f * base)) ++wrong;
                LtCastablePtr<> data(r.web->getPhotometricData());
                r.web->intensityFor(GeVector3<float>(float(i % 7) - 3.0f, 1.0f, 0.5f));
            }
        });
    for (int i = 0; i < 200; ++i) r.web->setMultiplier(i % 2 ? 2.0f : 1.0f);
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(WebObject, WithoutDataIsAUnitIsotropicWeb) {
    LtCastablePtr<> object(ComponentManager::create(kLtWebObjectId));
    ASSERT_TRUE(object);
    LtCastablePtr<LtWeb> web(LtCastTo<LtWeb>(object.get(), kLtWebInterfaceId));
    LtCastablePtr<LtEmitter> emitter(LtCastTo<LtEmitter>(object.get(), kLtEmitterInterfaceId));
    EXPECT_EQ(static_cast<LtCastable*>(emitter.get()), static_cast<LtCastable*>(web.get()));
    EXPECT_EQ(web->getPhotometricData(), nullptr);
    EXPECT_EQ(web->getSymmetry(), kLtWebSymmetryFull);
    EXPECT_FLOAT_EQ(web->intensityFor(GeVector3<float>(1, 2, 3)), 1.0f);
    float lo, hi;
    web->getVerticalRange(lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_FLOAT_EQ(hi, float(kPi));
    web->getHorizontalRange(lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_FLOAT_EQ(hi, float(2 * kPi));

    // Data must answer the data interface; the web keeps its own reference.
    EXPECT_THROW(web->setPhotometricData(object.get()), LtBadCastEx);
    LtCastablePtr<> data(ComponentManager::create(kLtPhotometricDataId));
    ASSERT_TRUE(data);
    web->setPhotometricData(data.get());
    data.reset();
    LtCastablePtr<> back(web->getPhotometricData());
    ASSERT_TRUE(back);
    EXPECT_NE(back->cast(kLtPhotometricDataInterfaceId), nullptr);
    back->release(); // the cast's reference
    // Empty data behaves like none.
    EXPECT_FLOAT_EQ(web->intensityAt(0.3f, 0.2f), 1.0f);
    web->setPhotometricData(nullptr);
    EXPECT_EQ(web->getPhotometricData(), nullptr);
}

} // namespace
} // namespace XoWebTest
