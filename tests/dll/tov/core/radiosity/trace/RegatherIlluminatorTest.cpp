// The regather illuminator over installed scenes: furnaces (the closed room
// showing one exitance B everywhere gathers B; an open floor under a sky of
// radiance L gathers pi L), the cache's use, the radius limits, records in
// front of the point, the clamp and the irradiance gradient beside a wall.
#include <gtest/gtest.h>

#include <cmath>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/trace/TraceFixtures.h"

namespace {

using namespace TraceTest;
using Xo::TaRegatherIlluminator;
const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

TEST(RegatherIlluminator, StrataFromTheRequestedRayCount) {
    struct Case {
        std::uint32_t rays, thetaN, phiN;
    } cases[] = {{500, 13, 41}, {1, 1, 3}, {0, 1, 3}, {100, 6, 19}, {4000, 36, 113}};
    for (const Case& c : cases) {
        TaRegatherIlluminator r(c.rays, 1);
        EXPECT_EQ(r.getThetaN(), c.thetaN) << c.rays;
        EXPECT_EQ(r.getPhiN(), c.phiN) << c.rays;
        EXPECT_EQ(r.getNbRays(), c.thetaN * c.phiN);
        EXPECT_EQ(r.getStrata().size(), c.thetaN * c.phiN);
    }
    TaRegatherIlluminator r(500, 1);
    r.setNbRays(0);
    EXPECT_EQ(r.getNbRays(), 3u);
}

TEST(RegatherIlluminator, SettingsAndTheirChecks) {
    EXPECT_THROW(TaRegatherIlluminator(500, 0), Xo::Assertions::ExAssertionFailed);
    TaRegatherIlluminator r(500, 2);
    EXPECT_THROW(r.setNbRequiredForLerp(0), Xo::Assertions::ExAssertionFailed);
    EXPECT_EQ(r.getNbRequiredForLerp(), 2u);
    EXPECT_EQ(r.getMinimumRadius(), 0.2f);
    EXPECT_EQ(r.getMaximumRadius(), 10.0f);
    // The minimum radius stays above 0.
    for (float bad : {0.0f, -1.0f, NAN}) {
        r.setMinimumRadius(bad);
        EXPECT_EQ(r.getMinimumRadius(), 0.2f);
    }
    r.setMinimumRadius(0.05f);
    EXPECT_EQ(r.getMinimumRadius(), 0.05f);
    const std::uint32_t version = r.getSettingsVersion();
    r.setClampValue(3.0f);
    r.setClampEnabled(true);
    r.setUseLerp(false);
    r.setNbAdaptiveRays(7);
    EXPECT_GT(r.getSettingsVersion(), version);
    Xo::RCShdPtr<TaRegatherIlluminator> c = r.cloneRegather();
    EXPECT_EQ(c->getNbRays(), 533u);
    EXPECT_EQ(c->getNbRequiredForLerp(), 2u);
    EXPECT_EQ(c->getMinimumRadius(), 0.05f);
    EXPECT_EQ(c->getClampValue(), 3.0f);
    EXPECT_TRUE(c->getClampEnabled());
    EXPECT_FALSE(c->getUseLerp());
    EXPECT_EQ(c->getNbAdaptiveRays(), 7u);
    EXPECT_STREQ(c->getName().getChars(), "Regather");
}

// The closed room showing exitance B = rho x 8 on every surface: every
// point gathers B, with or without adaptive rays; the first point of a
// neighbourhood gathers and caches, its neighbour interpolates it.
TEST_F(SolvedRoom, FurnaceGathersTheUniformExitance) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    UniformValueSet0 furnace(*solution().GetScene(), 8.0f);
    const float B = kRho * 8.0f;
    for (std::uint32_t adaptive : {0u, 100u}) {
        TraceSetup t(solution());
        TaRegatherIlluminator r(300, 1);
        r.setNbAdaptiveRays(adaptive);
        r.setUseLerp(false);
        for (const GatherPoint& g : kRoomPoints) {
            const auto e = t.irradiance(r, ge(g.p), geVector(g.n));
            EXPECT_NEAR(e.g, B, 1e-4f * B) << g.p.x << " " << g.p.y << " " << g.p.z;
            EXPECT_NEAR(e.r, B, 1e-4f * B);
        }
        EXPECT_EQ(t.engine->getIrradianceCache().getNbRecords(), 0u);
        EXPECT_EQ(r.getNbPrimaryEstimates(), 5u);
        r.setUseLerp(true);
        const auto first = t.irradiance(r, GePoint3<float>(1.0f, 1.0f, 0.0f), GeVector3<float>(0, 0, 1));
        const auto next = t.irradiance(r, GePoint3<float>(1.01f, 1.0f, 0.0f), GeVector3<float>(0, 0, 1));
        EXPECT_NEAR(first.g, B, 1e-4f * B);
        EXPECT_NEAR(next.g, B, 1e-4f * B);  // flat light: no gradient to apply
        EXPECT_EQ(r.getNbPrimaryEstimates(), 6u);
        EXPECT_EQ(r.getNbInterpolatedEstimates(), 1u);
        EXPECT_EQ(r.getNbSecondaryEstimates(), 2u);
        EXPECT_EQ(t.engine->getIrradianceCache().getNbRecords(), 1u);
        // A point on the wall faces elsewhere: it gathers anew.
        t.irradiance(r, GePoint3<float>(0.0f, 1.0f, 0.01f), GeVector3<float>(1, 0, 0));
        EXPECT_EQ(r.getNbPrimaryEstimates(), 7u);
    }
}

// With the clamp at 0 every ray brings nothing.
TEST_F(SolvedRoom, ClampAtZeroGivesBlack) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    TraceSetup t(solution());
    TaRegatherIlluminator r(200, 1);
    r.setClampEnabled(true);
    r.setClampValue(0.0f);
    for (const GatherPoint& g : kRoomPoints) {
        const auto e = t.irradiance(r, ge(g.p), geVector(g.n));
        EXPECT_EQ(e.r, 0.0f);
        EXPECT_EQ(e.g, 0.0f);
        EXPECT_EQ(e.b, 0.0f);
    }
    // The black records stay cached until the cache is emptied.
    r.setClampValue(1e30f);
    EXPECT_EQ(t.irradiance(r, ge(kRoomPoints[0].p), geVector(kRoomPoints[0].n)).g, 0.0f);
    t.engine->setIrradianceCacheTolerance(0.1f);
    EXPECT_GT(t.irradiance(r, ge(kRoomPoints[0].p), geVector(kRoomPoints[0].n)).g, 0.0f);
}

// Under a uniform sky of radiance L an open floor gathers pi L; without the
// sky every ray escapes: black, and the record takes the largest radius.
TEST(FloorUnderSky, GathersPiL) {
    FloorScene floor(true, false);
    ASSERT_TRUE(floor.ok);
    Xo::RadiositySolution& solution = floor.effect.solution;
    const Xo::SdEnvironment* sky = solution.GetScene()->getEnvironment();
    const Spectrum L = sky->evalRadiance(GePoint3<float>(1, 1, 0), GeVector3<float>(0, 0, 1), 0) +
                       sky->evalRadiance(GePoint3<float>(1, 1, 0), GeVector3<float>(0, 0, 1), 1);
    ASSERT_GT(L.g, 0.0f);
    TraceSetup t(solution);
    TaRegatherIlluminator r(500, 1);
    for (const GePoint3<float>& p : {GePoint3<float>(1, 1, 0), GePoint3<float>(3.9f, -2.9f, 0)}) {
        const auto e = t.irradiance(r, p, GeVector3<float>(0, 0, 1));
        EXPECT_NEAR(e.g, kPi * L.g, 1e-4f * kPi * L.g);
        EXPECT_NEAR(e.b, kPi * L.b, 1e-4f * kPi * L.b);
    }
}

TEST(FloorUnderSky, AllRaysEscapingGiveBlackAndTheLargestRadius) {
    FloorScene floor(false, false);
    ASSERT_TRUE(floor.ok);
    TraceSetup t(floor.effect.solution);
    TaRegatherIlluminator r(200, 1);
    r.setMaximumRadius(7.5f);
    Xo::TaRegatherQuery q = t.query(GePoint3<float>(1, 1, 0), GeVector3<float>(0, 0, 1));
    Xo::TaIrradianceRecord record;
    r.gather(record, q, GePoint3<float>(1, 1, 1e-4f));
    EXPECT_EQ(record.irradiance[1], 0.0f);
    EXPECT_EQ(record.radius, 7.5f);
    EXPECT_EQ(record.translationalGradient.length(), 0.0f);
    EXPECT_EQ(record.rotationalGradient.length(), 0.0f);
}

// A cached record lying in front of the point (along its normal, by more
// than the ray epsilon) sees surroundings the point does not: never used.
// One behind the point is.
TEST(FloorUnderSky, RecordsInFrontOfThePointAreNotUsed) {
    FloorScene floor(true, false);
    ASSERT_TRUE(floor.ok);
    TraceSetup t(floor.effect.solution);
    TaRegatherIlluminator r(100, 1);
    const float eps = t.scene->getRayEpsilon();
    ASSERT_LT(eps, 0.001f);
    for (float offset : {0.01f, -0.01f, 0.5f * eps}) {
        t.engine->setIrradianceCacheTolerance(0.1f);
        Xo::TaIrradianceRecord record;
        record.position = GePoint3<float>(1, 1, offset);
        record.normal = GeVector3<float>(0, 0, 1);
        record.radius = 1.0f;
        record.irradiance[0] = record.irradiance[1] = record.irradiance[2] = 5.0f;
        t.engine->getIrradianceCache().insertLocked(record);
        Xo::TaRegatherQuery q = t.query(GePoint3<float>(1, 1, 0), GeVector3<float>(0, 0, 1));
        Xo::TaIlluminator::Spectrum e;
        EXPECT_EQ(r.interpolate(e, q), offset <= eps) << offset;
        if (offset <= eps) {
            EXPECT_FLOAT_EQ(e.g, 5.0f);
        }
    }
}

// A 1 m wall along the floor's edge hides part of the sky: irradiance grows
// away from the wall, and the cached gradient predicts the change of a
// step away within a fraction of it.
TEST(FloorUnderSky, TranslationalGradientPredictsTheChangeBesideAWall) {
    FloorScene floor(true, true);
    ASSERT_TRUE(floor.ok);
    TraceSetup t(floor.effect.solution);
    TaRegatherIlluminator r(6000, 1);
    r.setPatternRotation(0.0f);
    const GeVector3<float> up(0, 0, 1);
    auto gatherAt = [&](float x, Xo::TaIrradianceRecord& record) {
        Xo::TaRegatherQuery q = t.query(GePoint3<float>(x, 1.5f, 0), up);
        r.gather(record, q, GePoint3<float>(x, 1.5f, 1e-4f));
    };
    Xo::TaIrradianceRecord at1, at12;
    gatherAt(1.0f, at1);
    gatherAt(1.2f, at12);
    const float actual = at12.irradiance[1] / at1.irradiance[1] - 1.0f;
    ASSERT_GT(actual, 0.02f);  // a noticeable change
    const float predicted = at1.translationalGradient.x * 0.2f;
    EXPECT_NEAR(predicted, actual, 0.3f * actual);
    EXPECT_NEAR(at1.translationalGradient.y, 0.0f, 0.1f * at1.translationalGradient.x);
    // The wall is about 1 m away: the record's radius is of that order.
    EXPECT_GT(at1.radius, 0.5f);
    EXPECT_LT(at1.radius, 10.0f);
}

// The radius a record starts from is the harmonic mean of the distances the
// cosine-weighted rays travel. Beside the 1 m wall (9 m long, the floor
// point 4.5 m from its ends) that is a sum over the rays that reach the
// wall, worked out here by quadrature in (sin^2 theta, phi), in which the
// cosine-weighted directions are uniform; rays that miss count 1 / 1000000.
// Near a wall the mean tends to 3 pi x / 2: it is what sets how small the
// records beside walls and edges are.
TEST(FloorUnderSky, HarmonicMeanDistanceBesideAWallMatchesQuadrature) {
    FloorScene floor(true, true);
    ASSERT_TRUE(floor.ok);
    TraceSetup t(floor.effect.solution);
    TaRegatherIlluminator r(6000, 1);
    const GeVector3<float> up(0, 0, 1);
    for (float x : {0.05f, 0.2f, 1.0f}) {
        const int n = 1000;
        double meanInverse = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double s2 = (i + 0.5) / n, phi = 2.0 * 3.141592653589793 * (j + 0.5) / n;
                const double sinT = std::sqrt(s2), cosT = std::sqrt(1.0 - s2);
                double inverse = 1e-6;
                if (std::cos(phi) < 0.0) {
                    const double d = x / (sinT * -std::cos(phi));
                    const double z = d * cosT, y = 1.5 + d * sinT * std::sin(phi);
                    if (z <= 1.0 && y >= -3.0 && y <= 6.0) inverse = 1.0 / d;
                }
                meanInverse += inverse;
            }
        const double expected = double(n) * n / meanInverse;
        Xo::TaRegatherQuery q = t.query(GePoint3<float>(x, 1.5f, 0), up);
        Xo::TaIrradianceRecord record;
        r.gather(record, q, GePoint3<float>(x, 1.5f, 1e-4f));
        float inverseSum = 0.0f;
        for (const Xo::TaGatherStratum& s : r.getStrata()) inverseSum += s.inverseDistanceSum;
        const double harmonicMean = double(r.getNbRays()) / inverseSum;
        EXPECT_NEAR(harmonicMean, expected, 0.03 * expected) << x;
        if (x < 0.1f) {
            EXPECT_NEAR(expected, 1.5 * 3.141592653589793 * x, 0.1 * expected);
        }
        // The record's radius is that mean, or smaller where the gradient
        // says the irradiance changes faster, never below minRadius.
        EXPECT_LE(record.radius, std::max(float(harmonicMean) * 1.0001f, r.getMinimumRadius()));
        EXPECT_GE(record.radius, r.getMinimumRadius());
    }
}

} // namespace
