// The adaptive ray budget of final gathering: the ceiling of gathered
// samples and the rays each patch gets under it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dll/tov/core/radiosity/tov/TovEngineTesting.h"

namespace {

std::uint64_t totalRays(const std::vector<float>& samples, float ceiling) {
    std::uint64_t total = 0;
    for (float s : samples) total += Xo::tovGatherRayCount(ceiling, s);
    return total;
}

} // namespace

TEST(GatherCeiling, RayCountRoundsTheDistanceToTheCeiling) {
    struct Case {
        float ceiling, samples;
        std::uint32_t rays;
    } cases[] = {
        {19.0f, 10.0f, 9}, {19.0f, 18.5f, 1}, {19.0f, 18.51f, 0}, {19.0f, 19.0f, 0},
        {19.0f, 40.0f, 0}, {9.0f, 0.0f, 9},   {9.4f, 0.0f, 9},    {9.5f, 0.0f, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Xo::tovGatherRayCount(c.ceiling, c.samples), c.rays) << c.ceiling << " " << c.samples;
}

TEST(GatherCeiling, TableOfSampleSets) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::uint32_t rays;
    } cases[] = {
        {"equal samples", {5.0f, 5.0f, 5.0f, 5.0f}, 9},
        {"spread samples", {0.0f, 3.0f, 10.0f, 30.0f, 30.0f, 100.0f}, 9},
        {"one patch far above the rest", {0.0f, 0.0f, 0.0f, 1000.0f}, 16},
        {"fractional samples", {0.25f, 1.75f, 2.5f, 7.1f, 12.9f}, 4},
        {"single patch", {42.0f}, 9},
    };
    for (const Case& c : cases) {
        const float ceiling = Xo::tovGatherCeiling(c.samples.data(), c.samples.size(), c.rays);
        ASSERT_TRUE(std::isfinite(ceiling)) << c.name;
        const double target = double(c.rays) * double(c.samples.size());
        const std::uint64_t total = totalRays(c.samples, ceiling);
        // The search stops once the total is below 102.5 % of the budget.
        EXPECT_LT(double(total), target * 1.025) << c.name;
        EXPECT_GT(double(total), target * 0.75) << c.name;
        // Patches at or above the ceiling get nothing; the rays go where
        // samples are fewest.
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            const std::uint32_t k = Xo::tovGatherRayCount(ceiling, c.samples[i]);
            if (c.samples[i] >= ceiling) {
                EXPECT_EQ(k, 0u) << c.name;
            }
            for (std::size_t j = 0; j < c.samples.size(); ++j) {
                if (c.samples[i] < c.samples[j]) {
                    EXPECT_GE(k, Xo::tovGatherRayCount(ceiling, c.samples[j])) << c.name;
                }
            }
        }
    }
}

TEST(GatherCeiling, EqualSamplesAcceptTheFirstCeiling) {
    const std::vector<float> samples(7, 12.0f);
    const float ceiling = Xo::tovGatherCeiling(samples.data(), samples.size(), 9);
    EXPECT_FLOAT_EQ(ceiling, 21.0f);
    EXPECT_EQ(totalRays(samples, ceiling), 63u);
}

TEST(GatherCeiling, EmptyRangeHasAFiniteCeiling) {
    EXPECT_FLOAT_EQ(Xo::tovGatherCeiling(nullptr, 0, 9), 9.0f);
    EXPECT_FLOAT_EQ(Xo::tovGatherCeiling(nullptr, 0, 0), 0.0f);
    const std::vector<float> samples(3, 4.0f);
    EXPECT_EQ(totalRays(samples, Xo::tovGatherCeiling(samples.data(), samples.size(), 0)), 0u);
}

// Credits so large that a patch's share of rays is lost in their rounding
// (a loaded solution claiming 1e30 rays) must not give a pass billions of
// rays: whatever the credits, the pass stays within its target.
TEST(GatherCeiling, HugeCreditsNeverExceedTheTarget) {
    const std::vector<std::vector<float>> sets = {
        {1e20f, 0.0f, 3.0f, 1e19f},
        {3e38f, 1.0f},
        {1e30f, 1e30f, 2e30f, 5e29f, 1e10f},
    };
    for (const std::vector<float>& samples : sets) {
        const float ceiling = Xo::tovGatherCeiling(samples.data(), samples.size(), 9);
        EXPECT_LT(double(totalRays(samples, ceiling)), 9.0 * double(samples.size()) * 1.025) << samples[0];
    }
}
