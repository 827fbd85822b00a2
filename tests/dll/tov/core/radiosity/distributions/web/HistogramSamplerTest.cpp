/*
 * Checks a histogram over cosine bands and angle sectors, and the sampler built from it. The
 * histogram tests cover edge placement and cell look-up. The sampler tests build a table of
 * cumulative weights, feed chosen numbers into sample() and compare the cell, the position inside
 * it and the density per solid angle with hand-worked values. Cells are numbered row by row, band
 * times sector count plus sector, and the weight loops, the cumulative table and the hit counts
 * all rely on that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dll/tov/core/radiosity/distributions/HistogramSphericalSectorDst.h"

namespace {

using Hist = Xo::HistogramSphericalSector<float>;
using Dst = Xo::HistogramSphericalSectorDst<float>;

constexpr float kTwoPi = 6.2831855f;

// Cell k goes to band k / 2 and sector k % 2, so w2 is band 1, sector 0. The running total is
// raised by hand next to each weight.
Hist uniform2x2(float w0 = 1, float w1 = 1, float w2 = 1, float w3 = 1) {
    Hist h(2, 2, -1.0f, 1.0f, 0.0f, kTwoPi);
    const float w[4] = {w0, w1, w2, w3};
    for (int k = 0; k < 4; ++k) {
        h.weight(k / 2, k % 2) = w[k];
        h.total() += w[k];
    }
    return h;
}

TEST(HistogramSphericalSector, UniformEdgesAndRanges) {
    const Hist h(4, 3, -1.0f, 1.0f, 0.0f, kTwoPi);
    const std::vector<float> cosExpected = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
    EXPECT_EQ(h.getCosEdges(), cosExpected);
    ASSERT_EQ(h.getAngleEdges().size(), 4u);
    // Three sectors need four edges, and the first inner one is a third of the range. It is
    // compared with a rounding allowance, while the last edge below must equal the given bound
    // exactly.
    EXPECT_FLOAT_EQ(h.getAngleEdges()[1], kTwoPi / 3);
    EXPECT_EQ(h.getAngleEdges().back(), kTwoPi);
    EXPECT_EQ(h.getCosLow(), -1.0f);
    EXPECT_EQ(h.getAngleHigh(), kTwoPi);
    EXPECT_EQ(h.total(), 0.0f);
    EXPECT_EQ(h.weight(3, 2), 0.0f);
}

TEST(HistogramSphericalSector, LookupClampsToTheOuterCells) {
    const float cosEdges[] = {-1.0f, 0.0f, 0.5f, 1.0f};
    const float angleEdges[] = {0.0f, 1.0f, 2.0f};
    const Hist h(3, 2, cosEdges, angleEdges);
    struct Case {
        float cosine, angle;
        std::uint32_t band, sector;
    } cases[] = {
        {-2.0f, -1.0f, 0, 0},  // below the first edges
        {-1.0f, 0.0f, 0, 0},   // on the first edges
        {0.0f, 1.0f, 1, 1},    // on an inner edge: the cell above it
        {0.25f, 1.5f, 1, 1},
        {0.75f, 0.5f, 2, 0},
        {1.0f, 2.0f, 2, 1},    // on the last edges: the last cells
        {3.0f, 9.0f, 2, 1},    // past them
    };
    for (const Case& c : cases) {
        // 99 is no valid index here, so an output that the look-up leaves unwritten fails the
        // comparison.
        std::uint32_t band = 99, sector = 99;
        h.findSectorCos(c.cosine, c.angle, band, sector);
        EXPECT_EQ(band, c.band) << c.cosine;
        EXPECT_EQ(sector, c.sector) << c.angle;
    }
    std::uint32_t band = 99, sector = 99;
    h.findSector(0.0f, 0.5f, band, sector);  // vertical 0: cosine 1
    EXPECT_EQ(band, 2u);
    EXPECT_EQ(sector, 0u);
}

TEST(HistogramSphericalSectorDst, EqualWeightsGiveQuarterSteps) {
    const Dst dst(uniform2x2());
    const std::vector<float> expected = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    // Four cells give five entries, starting at 0 and ending at 1. Exact comparison works because
    // quarters have no rounding error in binary.
    EXPECT_EQ(dst.getCumulative(), expected);
    EXPECT_EQ(dst.getNbBands(), 2u);
    EXPECT_EQ(dst.getCosEdges(), (std::vector<float>{-1.0f, 0.0f, 1.0f}));
}

TEST(HistogramSphericalSectorDst, SampleCases) {
    const Dst dst(uniform2x2());
    // Every cell has solid angle 2 pi / 2 * 1 = pi and a quarter of the
    // weight: density 1 / (4 pi) everywhere, as for a uniform sphere.
    const float uniformDensity = float(1.0 / (4.0 * 3.141592653589793));
    // Expected values come from the cumulative steps: u1 = 0.3 lies between 0.25 and 0.5, which is
    // cell 1 (band 0, sector 1), and the fraction is (0.3 - 0.25) / 0.25 = 0.2. u1 = 1 has no cell
    // above it and must end at fraction 1 of cell 3.
    struct Case {
        float u1;
        std::uint32_t band, sector;
        float fraction;
    } cases[] = {
        {0.0f, 0, 0, 0.0f}, {0.3f, 0, 1, 0.2f}, {0.5f, 1, 0, 0.0f}, {0.99f, 1, 1, 0.96f}, {1.0f, 1, 1, 1.0f},
    };
    for (const Case& c : cases) {
        float density = -1;
        const Dst::Sample s = dst.sample(c.u1, 0.7f, density);
        EXPECT_EQ(s.band, c.band) << c.u1;
        EXPECT_EQ(s.sector, c.sector) << c.u1;
        EXPECT_NEAR(s.fraction, c.fraction, 1e-5f) << c.u1;
        EXPECT_EQ(s.second, 0.7f);
        EXPECT_NEAR(density, uniformDensity, 1e-7f);
    }
}

TEST(HistogramSphericalSectorDst, ZeroWeightCellsAreNeverPicked) {
    // Cells 0 and 3 (the first and the last) are empty.
    const Dst dst(uniform2x2(0, 1, 3, 0));
    // The running sums 0, 0, 1, 4, 4 are divided by the total of 4. An empty cell shows up as two
    // equal neighbours, which a search has to step over.
    EXPECT_EQ(dst.getCumulative(), (std::vector<float>{0.0f, 0.0f, 0.25f, 1.0f, 1.0f}));
    // Both ends are included because the empty cells sit there: u1 = 0 must skip cell 0, and u1 =
    // 1 must not land in cell 3.
    for (int i = 0; i <= 1000; ++i) {
        const float u1 = float(i) / 1000.0f;
        float density = 0;
        const Dst::Sample s = dst.sample(u1, 0.5f, density);
        const std::uint32_t k = s.band * 2 + s.sector;
        EXPECT_TRUE(k == 1 || k == 2) << u1;
        EXPECT_GT(density, 0.0f) << u1;
        EXPECT_GE(s.fraction, 0.0f);
        EXPECT_LE(s.fraction, 1.0f);
    }
    // u1 = 1 ends at the far side of the last cell that has weight.
    float density = 0;
    const Dst::Sample end = dst.sample(1.0f, 0.5f, density);
    EXPECT_EQ(end.band * 2 + end.sector, 2u);
    EXPECT_EQ(end.fraction, 1.0f);
    // Cell 2 holds 3 of 4 parts of the weight on a solid angle of pi.
    EXPECT_FLOAT_EQ(density, 0.75f / 3.1415927f);
}

// The density is per unit solid angle: it integrates to 1 over the cells and
// the share of draws landing in a cell matches density x area.
TEST(HistogramSphericalSectorDst, DensityMatchesDrawFrequencies) {
    const float cosEdges[] = {-1.0f, -0.2f, 0.3f, 1.0f};
    const float angleEdges[] = {0.0f, 0.5f, 2.0f, 4.0f, kTwoPi};
    Hist h(3, 4, cosEdges, angleEdges);
    // The weights add up to 27.5, the divisor in the checks below. Uneven edges make cells of
    // different area, so a density that left out the area would fail.
    const float weights[12] = {1, 2, 0, 4, 0.5f, 7, 1, 1, 3, 0, 2, 6};
    for (int k = 0; k < 12; ++k) {
        h.weight(k / 4, k % 4) = weights[k];
        h.total() += weights[k];
    }
    const Dst dst(h);
    double integral = 0.0;
    std::vector<int> hits(12, 0);
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        float density = 0;
        // Evenly spaced midpoints replace random numbers, which makes the result repeatable. The
        // tolerance of 1e-4 on the frequency allows about 20 of the 200000 draws to fall in a
        // neighbouring cell.
        const Dst::Sample s = dst.sample((i + 0.5f) / n, 0.5f, density);
        ++hits[s.band * 4 + s.sector];
    }
    for (int k = 0; k < 12; ++k) {
        const std::uint32_t b = k / 4, s = k % 4;
        const double area = (angleEdges[s + 1] - angleEdges[s]) * (cosEdges[b + 1] - cosEdges[b]);
        const double p = dst.getDensity(b, s) * area;
        integral += p;
        EXPECT_NEAR(double(hits[k]) / n, weights[k] / 27.5, 1e-4) << k;
        EXPECT_NEAR(p, weights[k] / 27.5, 1e-6) << k;
    }
    EXPECT_NEAR(integral, 1.0, 1e-6);
}

TEST(HistogramSphericalSectorDst, RefusesHistogramsWithoutADistribution) {
    EXPECT_THROW(Dst{Hist(2, 2, -1.0f, 1.0f, 0.0f, kTwoPi)}, Xo::ExHistogramNotSamplable);  // zero total
    EXPECT_THROW(Dst{Hist(0, 2, -1.0f, 1.0f, 0.0f, kTwoPi)}, Xo::ExHistogramNotSamplable);  // no bands
    EXPECT_THROW(Dst{Hist(2, 0, -1.0f, 1.0f, 0.0f, kTwoPi)}, Xo::ExHistogramNotSamplable);  // no sectors
    // The total is still 2 here, so a check of the total alone would not notice the negative cell.
    EXPECT_THROW(Dst(uniform2x2(1, -1, 1, 1)), Xo::ExHistogramNotSamplable);
    EXPECT_THROW(Dst(uniform2x2(1, std::numeric_limits<float>::quiet_NaN(), 1, 1)), Xo::ExHistogramNotSamplable);
    EXPECT_THROW(Dst(uniform2x2(1, std::numeric_limits<float>::infinity(), 1, 1)), Xo::ExHistogramNotSamplable);
    // Weight on a cell without solid angle.
    const float cosEdges[] = {-1.0f, 0.0f, 0.0f};
    const float angleEdges[] = {0.0f, kTwoPi};
    // Band 1 runs from cosine 0 to cosine 0, so its area is zero and weight on it has no finite
    // density. With the weight moved to band 0 the same empty band does no harm. total() is not
    // written in either case, so acceptance follows from the cell weights.
    Hist flat(2, 1, cosEdges, angleEdges);
    flat.weight(1, 0) = 1.0f;
    // The braces are needed: with parentheses this statement would declare a new variable named
    // flat.
    EXPECT_THROW(Dst{flat}, Xo::ExHistogramNotSamplable);
    flat.weight(1, 0) = 0.0f;
    flat.weight(0, 0) = 1.0f;
    EXPECT_NO_THROW(Dst{flat});
}

TEST(HistogramSphericalSectorDst, OutOfRangeNumbersStayInsideTheTable) {
    const Dst dst(uniform2x2(1, 2, 3, 4));
    // Comparisons with NaN are false, so a search may end at either side of the table. The test
    // therefore asks for a valid cell with positive density and leaves open which one.
    for (float u1 : {-0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN()}) {
        float density = 0;
        const Dst::Sample s = dst.sample(u1, 0.5f, density);
        EXPECT_LT(s.band, 2u);
        EXPECT_LT(s.sector, 2u);
        EXPECT_GT(density, 0.0f);
    }
}

} // namespace
