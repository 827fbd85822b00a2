// Type B and type A files: the type C web they become must send the light of
// the distribution they describe in the same directions, with its flux.
#include "WebTestUtil.h"

#include <algorithm>

namespace XoWebTest {
namespace {

using Direction = GeVector3<double>;

std::vector<double> angles(double first, double last, double step) {
    std::vector<double> a;
    for (double x = first; x <= last + 1e-9; x += step) a.push_back(x);
    return a;
}

double cosd(double a) { return std::cos(deg(a)); }

// Web frame: +z the nadir, +x horizontal angle 0 (the length), +y horizontal
// angle 90 (the width). The photometric axis of types B and A is +z.
double dot(const Direction& a, const Direction& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct TypeCase {
    const char* name;
    int type; // 2: B, 3: A
    std::vector<double> horizontal, vertical;
    std::function<double(double, double)> file;      // candela at the file's (v, h), degrees
    std::function<double(const Direction&)> expected; // the same distribution per web direction
    // Directions closer than this (as a cosine) to a kink or a cut of the
    // distribution are left out of the pointwise comparison, where
    // interpolation smooths it.
    std::function<double(const Direction&)> distanceToEdge;
    double flux;             // 0: integrate `expected`
    double fluxTolerance;    // relative
    const char* typeCFile;   // an example web of the same distribution, or null
    friend void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }
};

double front(const Direction& d, double value) { return d.z > 0.0 ? value : 0.0; }

// A Lambertian lobe about `axis`, cut at the horizon of the measured
// hemisphere.
std::function<double(const Direction&)> lobe(Direction axis) {
    return [axis](const Direction& d) { return front(d, 1000.0 * std::max(0.0, dot(d, axis))); };
}

const TypeCase kCases[] = {
    {"typeB_uniformHemisphere", 2, angles(0, 90, 15), angles(-90, 90, 15), [](double, double) { return 500.0; },
     [](const Direction& d) { return front(d, 500.0); }, nullptr, 2 * kPi * 500, 1e-4, "hemisphere.ies"},
    {"typeA_uniformHemisphere", 3, angles(-90, 90, 15), angles(-90, 90, 15), [](double, double) { return 500.0; },
     [](const Direction& d) { return front(d, 500.0); }, nullptr, 2 * kPi * 500, 1e-4, "hemisphere.ies"},
    // Sampled every 5 degrees: the file's chords lose 0.13 % of pi x 1000.
    {"typeB_cosine", 2, angles(0, 90, 5), angles(-90, 90, 5),
     [](double v, double h) { return 1000.0 * cosd(h) * cosd(v); }, lobe(Direction(0, 0, 1)), nullptr, kPi * 1000,
     5e-3, "cosine.ies"},
    {"typeA_cosine", 3, angles(-90, 90, 5), angles(-90, 90, 5),
     [](double v, double h) { return 1000.0 * cosd(h) * cosd(v); }, lobe(Direction(0, 0, 1)), nullptr, kPi * 1000,
     5e-3, "cosine.ies"},
    // A lobe 30 degrees up (positive V): towards horizontal angle 0 in both
    // types; in type B along a line of constant H, in type A of constant V.
    {"typeB_tiltedUp", 2, angles(0, 90, 5), angles(-90, 90, 5),
     [](double v, double h) { return 1000.0 * std::max(0.0, cosd(h) * cosd(v - 30)); },
     lobe(Direction(std::sin(deg(30)), 0, std::cos(deg(30)))),
     [](const Direction& d) { return std::fabs(dot(d, Direction(std::sin(deg(30)), 0, std::cos(deg(30))))); }, 0,
     5e-3, nullptr},
    {"typeA_tiltedUp", 3, angles(0, 90, 5), angles(-90, 90, 5),
     [](double v, double h) { return 1000.0 * std::max(0.0, std::sin(deg(v)) * std::sin(deg(30)) + cosd(v) * cosd(h) * cosd(30)); },
     lobe(Direction(std::sin(deg(30)), 0, std::cos(deg(30)))),
     [](const Direction& d) { return std::fabs(dot(d, Direction(std::sin(deg(30)), 0, std::cos(deg(30))))); }, 0,
     5e-3, nullptr},
    // A lobe 40 degrees to the negative side (H = -40): towards horizontal
    // angle 270, and nothing mirrored to 90.
    {"typeA_tiltedSideways", 3, angles(-90, 90, 5), angles(-90, 90, 5),
     [](double v, double h) { return 1000.0 * std::max(0.0, cosd(v) * cosd(h + 40)); },
     lobe(Direction(0, -std::sin(deg(40)), std::cos(deg(40)))),
     [](const Direction& d) { return std::fabs(dot(d, Direction(0, -std::sin(deg(40)), std::cos(deg(40))))); }, 0,
     5e-3, nullptr},
    {"typeB_tiltedSideways", 2, angles(-90, 90, 5), angles(-90, 90, 5),
     [](double v, double h) { return 1000.0 * std::max(0.0, std::sin(deg(h)) * -std::sin(deg(40)) + cosd(h) * cosd(v) * cosd(40)); },
     lobe(Direction(0, -std::sin(deg(40)), std::cos(deg(40)))),
     [](const Direction& d) { return std::fabs(dot(d, Direction(0, -std::sin(deg(40)), std::cos(deg(40))))); }, 0,
     5e-3, nullptr},
    // Measured above the photometric axis only (V 0-90): nothing towards
    // horizontal angle 180. The cut at V = 0 is softened over one 2.5-degree
    // grid step, which adds about 1.4 % of light beside it.
    {"typeB_upperHalfOnly", 2, angles(0, 90, 15), angles(0, 90, 15), [](double, double) { return 500.0; },
     [](const Direction& d) { return d.x >= 0.0 ? front(d, 500.0) : 0.0; },
     [](const Direction& d) { return std::fabs(d.x); }, kPi * 500, 2e-2, nullptr},
};

class PhotometricType : public testing::TestWithParam<TypeCase> {};

TEST_P(PhotometricType, SendsTheDescribedDistributionAsATypeCWeb) {
    const TypeCase& c = GetParam();
    TempDir dir;
    IesSpec spec;
    spec.type = c.type;
    spec.horizontal = c.horizontal;
    spec.vertical = c.vertical;
    spec.f = c.file;
    ReadResult r = readText(dir, spec.text());
    ASSERT_TRUE(r.web);

    // Lateral symmetry of the file is the type C web's 0-180 plane symmetry;
    // the measured hemisphere is the type C lower one.
    EXPECT_EQ(r.web->getSymmetry(), c.horizontal.front() == 0 ? kLtWebSymmetryPlane : kLtWebSymmetryNone);
    EXPECT_TRUE(r.data->getHorizontalRangeFlag());
    float lo = 0, hi = 0;
    r.web->getVerticalRange(lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_NEAR(hi, kPi / 2, 1e-6);

    ReadResult typeC;
    if (c.typeCFile) typeC = readWeb(std::string(XO_EXAMPLE_WEBS_DIR) + "/" + c.typeCFile);

    // Interpolation error: the file's 5-degree cells and the 2.5-degree
    // type C grid, of a distribution peaking at 1000 cd.
    const double tolerance = 10.0;
    int compared = 0;
    for (double gamma : {0.0, 12.0, 27.0, 41.0, 58.0, 73.0, 86.0, 95.0, 120.0, 160.0, 180.0})
        for (double h : {0.0, 33.0, 90.0, 151.0, 180.0, 222.0, 270.0, 317.0}) {
            const Direction d(std::sin(deg(gamma)) * cosd(h), std::sin(deg(gamma)) * std::sin(deg(h)), cosd(gamma));
            if (c.distanceToEdge && c.distanceToEdge(d) < 0.1) continue;
            ++compared;
            const GeVector3<float> df(float(d.x), float(d.y), float(d.z));
            const double got = r.web->intensityFor(df);
            EXPECT_NEAR(got, c.expected(d), tolerance) << c.name << " gamma " << gamma << " h " << h;
            if (typeC.web) {
                EXPECT_NEAR(got, typeC.web->intensityFor(df), tolerance) << c.typeCFile << " gamma " << gamma << " h " << h;
            }
        }
    EXPECT_GT(compared, 40);

    const double expectedFlux = c.flux > 0 ? c.flux : functionFlux(c.expected, 4000, 1440);
    // 720 sectors put every 2.5-degree horizontal grid angle on a boundary.
    EXPECT_NEAR(sphereFlux(*r.web, 2000, 720), expectedFlux, c.fluxTolerance * expectedFlux) << c.name;
}

INSTANTIATE_TEST_SUITE_P(TypesBAndA, PhotometricType, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TypeCase>& i) { return std::string(i.param.name); });

// A finely measured narrow beam keeps its width: the type C grid follows the
// file's finer step.
TEST(PhotometricType, FineFilesKeepTheirStep) {
    TempDir dir;
    IesSpec spec;
    spec.type = 2;
    spec.horizontal = angles(0, 90, 1);
    spec.vertical = angles(-90, 90, 1);
    // A Gaussian beam of 4 degrees standard deviation about the axis.
    auto beam = [](double v, double h) {
        const double a = std::acos(std::clamp(cosd(h) * cosd(v), -1.0, 1.0)) / deg(1);
        return 10000.0 * std::exp(-0.5 * (a / 4) * (a / 4));
    };
    spec.f = beam;
    ReadResult r = readText(dir, spec.text());
    ASSERT_TRUE(r.web);
    const float* g = r.data->getVerticalAngles();
    EXPECT_NEAR(g[1] - g[0], deg(1), 1e-6);
    for (double gamma : {0.0, 2.0, 4.0, 6.5, 8.0, 12.0})
        for (double h : {0.0, 45.0, 100.0, 270.0}) {
            const GeVector3<float> d(float(std::sin(deg(gamma)) * cosd(h)), float(std::sin(deg(gamma)) * std::sin(deg(h))),
                                     float(cosd(gamma)));
            // Within 1.5 % of the peak; a 2.5-degree grid would be 2.4 % off
            // two degrees off the axis.
            EXPECT_NEAR(r.web->intensityFor(d), beam(gamma, 0), 0.015 * 10000) << gamma << " " << h;
        }
    // The beam's flux: 2 pi sigma^2 (1 - sigma^2 / 3) I0 for a narrow
    // Gaussian.
    const double sigma = deg(4);
    const double flux = 2 * kPi * sigma * sigma * (1 - sigma * sigma / 3) * 10000;
    EXPECT_NEAR(sphereFlux(*r.web, 8000, 360), flux, 5e-3 * flux);
}

} // namespace
} // namespace XoWebTest
