/*
 * Checks the radical inverse function and the one-, two- and multi-dimensional generators built on
 * it. Expected values come from mirroring the digits of the index behind the point, so most
 * comparisons are exact. The generators hold a current index that each draw advances by one; the
 * tests set it, read it back and run it past its wrap.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "base/ExBase.h"
#include "base/RnHalton.h"

using namespace Xo;

namespace {

// The quotient is rounded to float only once, at the end, which is what makes exact comparison
// with the samples possible.
float frac(double p, double q) { return static_cast<float>(p / q); }

} // namespace

TEST(RnHalton, FirstValuesAreRadicalInverses) {
    struct Case { std::uint32_t index; std::uint32_t base; double p; double q; };
    const Case cases[] = {
        {0, 2, 0, 1},   {1, 2, 1, 2},   {2, 2, 1, 4},   {3, 2, 3, 4},   {4, 2, 1, 8},  {5, 2, 5, 8},
        {6, 2, 3, 8},   {7, 2, 7, 8},   {1, 3, 1, 3},   {2, 3, 2, 3},   {3, 3, 1, 9},  {4, 3, 4, 9},
        {5, 3, 7, 9},   {8, 3, 8, 9},   {9, 3, 1, 27},  {7, 5, 11, 25}, {8, 5, 16, 25},
        {13, 13, 1, 169}, {0xFFFFFFFFu, 2, 4294967295.0, 4294967296.0},
    };
    for (const Case& c : cases) {
        // Example: 7 is 12 in base 5; mirrored it is 0.21, that is 2/5 + 1/25 = 11/25.
        EXPECT_EQ(rnRadicalInverse(c.index, c.base), c.p / c.q) << c.index << " base " << c.base;
    }
    // The bi-dimensional generator starts at index 1 with bases 2 and 3.
    RnHaltonBiRng<float> h;
    float x, y;
    h.getSample(x, y);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, frac(1, 3));
    h.getSample(x, y);
    EXPECT_EQ(x, 0.25f);
    EXPECT_EQ(y, frac(2, 3));
    h.getSample(x, y);
    EXPECT_EQ(x, 0.75f);
    EXPECT_EQ(y, frac(1, 9));
    EXPECT_EQ(h.getIndex(), 4u);
}

TEST(RnHalton, EachPrefixOfPowerLengthFillsEveryStratum) {
    // Indices 0 .. b^k - 1 give exactly the values j / b^k, each once.
    for (auto [base, digits] : {std::pair<std::uint32_t, int>{2, 12}, {3, 7}, {7, 4}}) {
        std::uint32_t n = 1;
        for (int i = 0; i < digits; ++i) n *= base;
        std::set<std::uint32_t> strata;
        for (std::uint32_t i = 0; i < n; ++i) {
            const double v = rnRadicalInverse(i, base) * n;
            const double j = std::floor(v + 0.5);
            EXPECT_NEAR(v, j, 1e-9);
            // The set drops duplicates. Having n distinct values with n - 1 as the largest leaves
            // no gap, so 0 to n - 1 are all present. The lengths tried are 4096, 2187 and 2401.
            strata.insert(static_cast<std::uint32_t>(j));
        }
        EXPECT_EQ(strata.size(), n);
        EXPECT_EQ(*strata.rbegin(), n - 1);
    }
}

TEST(RnHalton, RestartReproducesTheSequence) {
    RnHaltonBiRng<float> h(5, 7);
    h.restart(57);
    std::vector<float> first(20);
    // Ten samples fill 20 floats, x and y alternating, and move the index from 57 to 67.
    h.getSamples(10, first.data());
    EXPECT_EQ(h.getIndex(), 67u);
    h.restart(57);
    std::vector<float> again(20);
    h.getSamples(10, again.data());
    EXPECT_EQ(first, again);
    EXPECT_EQ(first[0], rnRadicalInverseT<float>(57, 5));
    EXPECT_EQ(first[1], rnRadicalInverseT<float>(57, 7));
    // seed() goes back to the construction index.
    h.seed();
    float x, y;
    h.getSample(x, y);
    EXPECT_EQ(x, 0.2f);
    EXPECT_EQ(y, frac(1, 7));

    RnHaltonMultiRng<float, 3> m;
    EXPECT_EQ(m.getBase(2), 5u);
    m.restart(2);
    // Index 2 gives 1/4 in base 2, 2/3 in base 3 and 2/5 in base 5.
    const auto p = m.nextPoint();
    EXPECT_EQ(p[0], 0.25f);
    EXPECT_EQ(p[1], frac(2, 3));
    EXPECT_EQ(p[2], 0.4f);
}

TEST(RnHalton, ValuesStayBelowOne) {
    // phi_2(2^32 - 1) = 1 - 2^-32 rounds to 1 in float; it must not reach it.
    const float v = rnRadicalInverseT<float>(0xFFFFFFFFu, 2);
    EXPECT_LT(v, 1.f);
    EXPECT_GT(v, 0.99999f);
    // The start is 16 below 2^32, so the first 16 draws use the highest indices and the other 16
    // follow the wrap to 0.
    RnVanDerCorputRng<float> g(3, 0xFFFFFFF0u);
    for (int i = 0; i < 32; ++i) {  // runs across the wrap of the index
        const float x = g.sample();
        EXPECT_GE(x, 0.f);
        EXPECT_LT(x, 1.f);
    }
}

TEST(RnVanDerCorput, DrawsAtTheSetIndex) {
    RnVanDerCorputRng<float> g(5);
    EXPECT_EQ(g.sample(), 0.2f);  // starts at index 1
    g.setIndex(7);
    EXPECT_EQ(g.sample(), frac(11, 25));
    EXPECT_EQ(g.sample(), frac(16, 25));
    EXPECT_EQ(g.getIndex(), 9u);
    RnVanDerCorputRng<float> r(3, 4);  // positioned at construction
    // Index 4 is 11 in base 3, mirrored 1/3 + 1/9 = 4/9. After seed() the same value returns, so
    // the start given at construction is kept.
    EXPECT_EQ(r.sample(), frac(4, 9));
    r.seed();
    EXPECT_EQ(r.sample(), frac(4, 9));
}

TEST(RnHalton, BaseBelowTwoIsRejected) {
    for (std::uint32_t base : {0u, 1u}) {
        try {
            RnVanDerCorputRng<float> g(base);
            FAIL() << "base " << base << " accepted";
        } catch (const Assertions::ExAssertionFailed& e) {
            EXPECT_EQ(e.getCondition(), "base >= 2");
        }
        // The first base is valid here, so the exception shows that the second one is checked as
        // well.
        EXPECT_THROW(RnHaltonBiRng<float>(2, base), Assertions::ExAssertionFailed);
        EXPECT_THROW(rnRadicalInverse(5, base), Assertions::ExAssertionFailed);
    }
}
