/*
 * Tests two uniform generators in two ways: exact comparison of draws, for the recurrence, the
 * restoring of state and the re-seeding, and statistics over a long run. The statistical helpers
 * take the common RnRng interface, so both generators go through the same bounds. Seeds are fixed,
 * so a given generator passes or fails the same way each time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/RnLecuyerUniformRng.h"
#include "base/RnNumRecUniformRng.h"

using namespace Xo;

namespace {

struct Moments {
    // Minimum and maximum start at the opposite ends of the range, so draws inside it replace
    // them.
    double mean = 0, variance = 0, lag1 = 0, min = 1, max = 0;
};

// Sample mean, variance and lag-1 correlation of n draws.
Moments moments(RnRng<float>& g, int n) {
    std::vector<double> v(n);
    Moments m;
    for (int i = 0; i < n; ++i) {
        v[i] = g.sample();
        m.mean += v[i];
        m.min = std::min(m.min, v[i]);
        m.max = std::max(m.max, v[i]);
    }
    m.mean /= n;
    double cov = 0;
    for (int i = 0; i < n; ++i) {
        m.variance += (v[i] - m.mean) * (v[i] - m.mean);
        if (i > 0) cov += (v[i] - m.mean) * (v[i - 1] - m.mean);
    }
    m.variance /= n;
    // There are only n - 1 neighbouring pairs. Dividing by the variance turns the covariance into
    // a correlation, near 0 for independent draws.
    m.lag1 = cov / (n - 1) / m.variance;
    return m;
}

// Uniform on (0, 1): mean 1/2, variance 1/12, no serial correlation; the
// bounds are sampling tolerances of about five standard errors for n = 200000.
void expectUniform(RnRng<float>& g) {
    const Moments m = moments(g, 200000);
    EXPECT_NEAR(m.mean, 0.5, 0.0035);
    EXPECT_NEAR(m.variance, 1.0 / 12.0, 0.001);
    EXPECT_NEAR(m.lag1, 0.0, 0.012);
    EXPECT_GT(m.min, 0.0);
    EXPECT_LT(m.max, 1.0);
    // About 20 of the 200000 draws should fall within 1e-4 of each end, so a run with none there
    // points to a range that is not filled.
    EXPECT_LT(m.min, 1e-4);
    EXPECT_GT(m.max, 1 - 1e-4);
}

} // namespace

TEST(RnLecuyerUniformRng, FirstDrawFollowsTheRecurrence) {
    RnLecuyerUniformRng<float> g(17);
    EXPECT_EQ(g.getSeed1(), 17u);
    EXPECT_EQ(g.getSeed2(), 17u);
    // s1 = 40014 * 17, s2 = 40692 * 17, z = s1 - s2 + (2147483563 - 1).
    const double z = 40014.0 * 17 - 40692.0 * 17 + 2147483562.0;
    // Both products are below their moduli, so neither is reduced. The difference is 680238 -
    // 691764 = -11526, and adding 2147483562 brings it back into the positive range: z =
    // 2147472036.
    EXPECT_EQ(g.sample(), static_cast<float>(z / 2147483563.0));
    EXPECT_EQ(g.getSeed1(), 40014u * 17u);
    EXPECT_EQ(g.getSeed2(), 40692u * 17u);
}

TEST(RnLecuyerUniformRng, RestoredSeedsContinueTheStream) {
    RnLecuyerUniformRng<float> g(17);
    for (int i = 0; i < 1000; ++i) g.sample();
    // The two seeds are the generator's whole state: handing them to a generator built with
    // another seed must give the same next 50 draws.
    const std::uint32_t s1 = g.getSeed1(), s2 = g.getSeed2();
    std::vector<float> expected(50);
    for (float& v : expected) v = g.sample();

    RnLecuyerUniformRng<float> other(99);
    other.restart(s1, s2);
    for (float v : expected) EXPECT_EQ(other.sample(), v);

    // Re-seeding restarts from the construction seed, not from the restored state.
    RnLecuyerUniformRng<float> fresh(17);
    g.seed();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(g.sample(), fresh.sample());
    other.seed();
    EXPECT_EQ(other.getSeed1(), 99u);
}

TEST(RnLecuyerUniformRng, OutOfRangeSeedsDoNotStall) {
    // A state of 0 would stay 0 forever; such seeds are brought into range.
    for (auto [a, b] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {-5, -1}, {2147483563, 2147483399},
                        {4294967295LL, 0}}) {
        // The pairs cover zero, negative values, the two moduli themselves, which would reduce to
        // 0, and a value beyond the modulus. Each state must end up between 1 and its modulus less
        // 1.
        RnLecuyerUniformRng<float> g;
        g.restart(a, b);
        EXPECT_GE(g.getSeed1(), 1u);
        EXPECT_LE(g.getSeed1(), 2147483562u);
        EXPECT_GE(g.getSeed2(), 1u);
        EXPECT_LE(g.getSeed2(), 2147483398u);
        const float x = g.sample(), y = g.sample();
        EXPECT_NE(x, y);
    }
    RnLecuyerUniformRng<float> zero(0);
    EXPECT_GE(zero.getSeed1(), 1u);
}

TEST(RnLecuyerUniformRng, IsUniformOnTheOpenUnitInterval) {
    RnLecuyerUniformRng<float> g(17);
    expectUniform(g);
}

TEST(RnNumRecUniformRng, IsUniformAndReproducible) {
    RnNumRecUniformRng<float> a, b;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.sample(), b.sample());
    const float next = a.sample();
    // After 101 draws, seed() takes the generator back to its start, so its next draw equals the
    // first one of a new generator.
    a.seed();
    RnNumRecUniformRng<float> c;
    EXPECT_EQ(a.sample(), c.sample());
    RnNumRecUniformRng<float> other(12345);
    EXPECT_NE(other.sample(), next);
    expectUniform(a);
    RnNumRecUniformRng<float> zero(0);  // a zero seed still yields a working stream
    expectUniform(zero);
}
