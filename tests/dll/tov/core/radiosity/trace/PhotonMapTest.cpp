// Photons: RGBE colours, the kd-tree's k nearest against a scan, and the
// density estimate of a known flux spread over a plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "dll/tov/core/radiosity/trace/PhotonDirectionTable.h"
#include "dll/tov/core/radiosity/trace/TaPhotonIlluminators.h"
#include "dll/tov/core/radiosity/trace/TaPhotonMap.h"

namespace {

using Spectrum = Xo::CoSpectrumT<float>;
using Xo::GePoint3;
using Xo::TaPhoton;
using Xo::TaPhotonMap;
using Xo::TaRgbe;

TEST(Rgbe, DecodesAndEncodes) {
    struct Case {
        TaRgbe in;
        Spectrum out;
    } cases[] = {
        {{255, 10, 3, 0}, Spectrum(0, 0, 0)},
        {{255, 0, 0, 136}, Spectrum(255.5f, 0.5f, 0.5f)},
        {{128, 64, 0, 129}, Spectrum(128.5f / 128.0f, 64.5f / 128.0f, 0.5f / 128.0f)},
    };
    for (const Case& c : cases) {
        const Spectrum s = c.in.decode();
        EXPECT_EQ(s.r, c.out.r);
        EXPECT_EQ(s.g, c.out.g);
        EXPECT_EQ(s.b, c.out.b);
    }
    // Round trips keep every channel within one step of the largest.
    for (const Spectrum& s : {Spectrum(1.0f, 0.5f, 0.25f), Spectrum(1e-6f, 3e-7f, 0.0f), Spectrum(7e4f, 7e4f, 1.0f),
                              Spectrum(0.999f, 0.0f, 0.0f)}) {
        const Spectrum d = TaRgbe::encode(s).decode();
        const float step = s.maxChannel() / 128.0f;
        EXPECT_NEAR(d.r, s.r, step);
        EXPECT_NEAR(d.g, s.g, step);
        EXPECT_NEAR(d.b, s.b, step);
    }
    EXPECT_EQ(TaRgbe::encode(Spectrum(0, 0, 0)).e, 0);
    EXPECT_EQ(TaRgbe::encode(Spectrum(-1.0f, NAN, -0.0f)).e, 0);
    EXPECT_EQ(TaRgbe::encode(Spectrum(1e-45f, 0, 0)).e, 0);  // below the smallest exponent
    EXPECT_EQ(TaRgbe::encode(Spectrum(1e38f, 0, 0)).e, 255);
}

// Sorted squared distances of the k nearest within the radius, by a scan.
std::vector<float> scanNearest(const std::vector<TaPhoton>& photons, const Xo::TaPhotonDistanceMeasure& m,
                               std::uint32_t k, float radius) {
    std::vector<float> d;
    for (const TaPhoton& p : photons) {
        const float d2 = m.distance(p);
        if (d2 < radius * radius) d.push_back(d2);
    }
    std::sort(d.begin(), d.end());
    if (d.size() > k) d.resize(k);
    return d;
}

TEST(PhotonMap, KNearestMatchesAScan) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (std::uint32_t n : {0u, 1u, 2u, 3u, 5u, 8u, 13u, 100u, 257u}) {
        std::vector<TaPhoton> photons(n);
        TaPhotonMap map;
        for (TaPhoton& p : photons) {
            p.position = GePoint3<float>(u(rng), u(rng), n == 13 ? 0.0f : u(rng));  // one flat set
            map.store(p);
        }
        map.balance();
        ASSERT_EQ(map.size(), n);
        // Every photon is in the tree once.
        std::uint32_t visited = 0;
        map.visit([&](const TaPhoton&, std::uint32_t) { return ++visited, false; });
        EXPECT_EQ(visited, n);
        // a = b is Euclidean; b < a stretches the search along the axis;
        // b > a flattens it, so the axis difference alone no longer bounds
        // the measure; with b^2 - a^2 >= 1 the measure has no lower bound.
        const std::pair<float, float> shapes[] = {{1.0f, 1.0f}, {1.0f, 0.5f}, {1.0f, 1.2f}, {0.3f, 0.95f}, {0.5f, 1.5f}};
        for (const auto& [a, b] : shapes) {
            Xo::TaEllipsoidDistanceMeasure m(a, b);
            Xo::TaPhotonSearch search;
            for (int q = 0; q < 40; ++q) {
                m.setQueryPoint(GePoint3<float>(u(rng), u(rng), u(rng)));
                if (a != b) m.setAxis(Xo::GeVector3<float>(u(rng), u(rng), u(rng) + 2.0f).getNormalized());
                for (std::uint32_t k : {1u, 4u, 20u}) {
                    const float radius = q % 2 ? 0.5f : 3.0f;
                    std::vector<float> expected = scanNearest(photons, m, k, radius);
                    ASSERT_EQ(map.kNearest(m, k, radius, search), expected.size()) << n << " " << k << " b=" << b;
                    std::vector<float> found(search.distances.begin(), search.distances.begin() + search.nbFound);
                    std::sort(found.begin(), found.end());
                    EXPECT_EQ(found, expected) << n << " " << k << " b=" << b;
                    if (!expected.empty()) {
                        EXPECT_EQ(search.maxDistance, expected.back());
                    }
                }
            }
        }
    }
}

// The tree itself is generic: a 2-D tree of doubles, used through the
// abstract tree, finds what a scan finds and is as shallow as can be.
struct PlanePoint {
    double position[2];
};
struct PlaneMeasure : Xo::RgKdDistanceMeasure<double, PlanePoint> {
    using Xo::RgKdDistanceMeasure<double, PlanePoint>::distance;
    double q[2] = {0, 0};
    double distance(const PlanePoint& p, unsigned axis, double& diff) const override {
        diff = q[axis] - p.position[axis];
        return (q[0] - p.position[0]) * (q[0] - p.position[0]) + (q[1] - p.position[1]) * (q[1] - p.position[1]);
    }
    double root(double d2) const override { return std::sqrt(d2); }
    void print(std::ostream& os) const override { os << "plane"; }
};

TEST(PhotonMap, GenericTreeOfAnotherDimension) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::uint32_t n : {1u, 6u, 7u, 8u, 300u}) {
        Xo::RgKdBalancedTree<double, PlanePoint> concrete(2);
        std::vector<PlanePoint> points(n);
        for (PlanePoint& p : points) {
            p = {{u(rng), u(rng)}};
            concrete.store(p);
        }
        Xo::RgKdTree<double, PlanePoint>& tree = concrete;
        EXPECT_EQ(tree.balanceMeasure(), 0.0);  // not balanced yet
        tree.balance();
        EXPECT_EQ(tree.balanceMeasure(), 1.0) << n;
        PlaneMeasure m;
        Xo::RgKdSearch<double, PlanePoint> search;
        for (int q = 0; q < 30; ++q) {
            m.q[0] = u(rng);
            m.q[1] = u(rng);
            std::vector<double> expected;
            for (const PlanePoint& p : points)
                if (m.distance(p) < 0.3 * 0.3) expected.push_back(m.distance(p));
            std::sort(expected.begin(), expected.end());
            if (expected.size() > 5) expected.resize(5);
            ASSERT_EQ(tree.kNearest(m, 5, 0.3, search), expected.size());
            std::vector<double> found(search.distances.begin(), search.distances.begin() + search.nbFound);
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, expected);
        }
        tree.clear();
        EXPECT_EQ(tree.size(), 0u);
        EXPECT_EQ(tree.kNearest(m, 5, 0.3, search), 0u);
    }
}

TEST(PhotonMap, PrintAndClear) {
    TaPhotonMap map;
    TaPhoton p;
    p.position = GePoint3<float>(1, 2, 3);
    map.store(p);
    map.balance();
    std::ostringstream os;
    map.print(os);
    EXPECT_EQ(os.str(), "> Node at ( 1, 2, 3 )  discriminant = 0\n");
    // Three photons spread along y: the median at the top splits on y.
    for (float y : {0.0f, 5.0f}) {
        p.position = GePoint3<float>(1, y, 3);
        map.store(p);
    }
    map.balance();
    std::ostringstream three;
    map.print(three);
    EXPECT_EQ(three.str(),
              "> Node at ( 1, 2, 3 )  discriminant = 1\n"
              "> Node at ( 1, 0, 3 )  discriminant = 0\n"
              "> Node at ( 1, 5, 3 )  discriminant = 0\n");
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    Xo::TaEllipsoidDistanceMeasure m(1.0f, 2.0f);
    std::ostringstream ms;
    m.print(ms);
    EXPECT_EQ(ms.str(), "Ellipsoid distance measure with a/b=0.5");
}

// n photons carrying a flux Phi spread evenly over a square of area A give
// the irradiance Phi / A, so a white diffuse surface returns Phi / (pi A).
TEST(PhotonMap, DensityEstimateOfAUniformFluxOnAPlane) {
    buildPhotonDirectionTable();
    const int side = 200;
    const float A = 4.0f, phi = 1000.0f;
    const float perPhoton = phi / float(side * side);
    TaPhotonMap map;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> jitter(0.0f, 1.0f);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            TaPhoton p;
            p.position = GePoint3<float>((i + jitter(rng)) * 2.0f / side, (j + jitter(rng)) * 2.0f / side, 0.0f);
            p.power = TaRgbe::encode(Spectrum(perPhoton, perPhoton, perPhoton));
            p.thetaIndex = 255;  // travelling down, onto the plane
            map.store(p);
        }
    map.balance();
    Xo::TaRegatherQuery query;
    query.normal = Xo::GeVector3<float>(0, 0, 1);
    query.reflectance = Spectrum(1, 1, 1);
    const float expected = phi / A / 3.1415927f;
    for (std::uint32_t filter : {0u, 1u, 2u}) {
        Xo::TaPhotonApproxIlluminator estimator(filter, 400, true, false, 1.0f, 1.0f, 0.5f);
        for (const GePoint3<float>& at : {GePoint3<float>(1, 1, 0), GePoint3<float>(0.6f, 1.3f, 0)}) {
            query.point = at;
            const Spectrum L = estimator.estimate(map, query);
            // RGBE rounds each photon's power down by up to 1/128.
            EXPECT_NEAR(L.g, expected, 0.06f * expected) << filter;
        }
    }
    // Photons arriving from below the surface reflect nothing.
    query.normal = Xo::GeVector3<float>(0, 0, -1);
    query.point = GePoint3<float>(1, 1, 0);
    Xo::TaPhotonApproxIlluminator estimator(0, 50, true, false, 1.0f, 1.0f, 0.5f);
    EXPECT_EQ(estimator.estimate(map, query).g, 0.0f);
}

TEST(PhotonMap, EmptyMapsAndZeroRadiiGiveBlack) {
    TaPhotonMap map;
    map.balance();
    Xo::TaRegatherQuery query;
    Xo::TaPhotonApproxIlluminator approx(0, 20, true, false, 1.0f, 1.0f, 3.0f);
    Xo::TaPhotonPrecompIlluminator precomp(1.0f, 1.0f, 3.0f);
    EXPECT_EQ(approx.estimate(map, query).g, 0.0f);
    EXPECT_EQ(precomp.estimate(map, query).g, 0.0f);
    // Every photon at the query point: no area to divide by.
    for (int i = 0; i < 5; ++i) {
        TaPhoton p;
        p.power = TaRgbe::encode(Spectrum(1, 1, 1));
        p.irradiance = TaRgbe::encode(Spectrum(2, 2, 2));
        map.store(p);
    }
    map.balance();
    const Spectrum L = approx.estimate(map, query);
    EXPECT_EQ(L.g, 0.0f);
    EXPECT_STREQ(approx.getName().getChars(), "PhotonApprox");
    EXPECT_STREQ(precomp.getName().getChars(), "PhotonPrecomp");
}

// The precomputed estimate: the nearest photon's irradiance times the
// diffuse reflection, black beyond the search radius.
TEST(PhotonMap, PrecomputedEstimateUsesTheNearestPhoton) {
    buildPhotonDirectionTable();
    TaPhotonMap map;
    for (int i = 0; i < 4; ++i) {
        TaPhoton p;
        p.position = GePoint3<float>(float(i), 0, 0);
        p.thetaIndex = 255;
        p.irradiance = TaRgbe::encode(Spectrum(float(i + 1), 0, 0));
        map.store(p);
    }
    map.balance();
    Xo::TaRegatherQuery query;
    query.reflectance = Spectrum(0.5f, 0.5f, 0.5f);
    Xo::TaPhotonPrecompIlluminator precomp(1.0f, 1.0f, 0.4f);
    query.point = GePoint3<float>(2.1f, 0.1f, 0);
    const float e = TaRgbe::encode(Spectrum(3, 0, 0)).decode().r;
    EXPECT_NEAR(precomp.estimate(map, query).r, e * 0.5f / 3.1415927f, 1e-6f);
    query.point = GePoint3<float>(2.5f, 0.5f, 0);
    EXPECT_EQ(precomp.estimate(map, query).r, 0.0f);
}

} // namespace
