/*
 * Checks that orient2d and incircle return the right sign, and exactly zero for collinear or
 * cocircular points, where rounding would hide the answer. Each test builds points whose true sign
 * is known from geometry or integer arithmetic, then often moves one coordinate by a single ulp to
 * force the sign. Random cases use fixed seeds and print the iteration on failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dll/tov/meshing/Predicates.h"

namespace {

using Xo::incircle;
using Xo::orient2d;

// Only the sign of a determinant is compared, since its magnitude may differ between evaluation
// stages.
int sign(double v) { return (v > 0.0) - (v < 0.0); }

TEST(Predicates, ConstantsOnIeeeDoubles)
{
    Xo::exactinit();
    const Xo::PredicateConstants& c = Xo::predicateConstants();
    EXPECT_EQ(c.epsilon, std::ldexp(1.0, -53));
    // 2^27 + 1, which cuts a 53-bit significand into two halves whose products are exact.
    EXPECT_EQ(c.splitter, 134217729.0);
    EXPECT_DOUBLE_EQ(c.ccwerrboundA, 3.3306690738754716e-16);
    EXPECT_DOUBLE_EQ(c.iccerrboundA, 1.1102230246251577e-15);
    EXPECT_DOUBLE_EQ(c.iccerrboundC, 5.423418723394464e-31);
}

TEST(Predicates, CollinearFarFromOriginIsExactlyZeroAndOneUlpDecides)
{
    // Doubles near 1e15 are 0.125 apart, so these coordinates are stored exactly and the points
    // are truly collinear.
    const double a[2] = {1e15 + 0.5, 1e15 + 0.5};
    const double b[2] = {1e15 + 12, 1e15 + 12};
    double c[2] = {1e15 + 24, 1e15 + 24};
    EXPECT_EQ(orient2d(a, b, c), 0.0);
    c[1] = std::nextafter(c[1], 2e15);  // above the line: left of a -> b
    EXPECT_GT(orient2d(a, b, c), 0.0);
    // Starts from the on-line value again; stepping down from the current c[1] would only return
    // to the line.
    c[1] = std::nextafter(1e15 + 24, 0.0);
    EXPECT_LT(orient2d(a, b, c), 0.0);
}

// Points on y = x with unrelated exponents: the differences are inexact, so
// the exact stages decide, and the result must be exactly 0; a one-ulp move
// off the line gives its sign.
TEST(Predicates, OrientExactOnRandomCollinearTriples)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mant(1.0, 2.0);
    std::uniform_int_distribution<int> ex(-30, 30);
    for (int k = 0; k < 2000; ++k) {
        double t[3];
        for (double& v : t)
            v = std::ldexp(mant(rng), ex(rng)) * ((rng() & 1) ? 1 : -1);
        const double a[2] = {t[0], t[0]}, b[2] = {t[1], t[1]};
        double c[2] = {t[2], t[2]};
        ASSERT_EQ(orient2d(a, b, c), 0.0) << k;
        // Coincident a and b give no direction, so moving c could not produce a sign.
        if (t[0] == t[1])
            continue;
        c[1] = std::nextafter(t[2], INFINITY);
        // c now lies just above y = x, which is left of a -> b only when b is up and to the right:
        // t = {1, 2, 0} gives 1, t = {2, 1, 0} gives -1.
        ASSERT_EQ(sign(orient2d(a, b, c)), t[1] > t[0] ? 1 : -1) << k;
        ASSERT_EQ(sign(orient2d(b, a, c)), t[1] > t[0] ? -1 : 1) << k;
    }
}

// The corners of any axis-aligned rectangle are cocircular in exact
// arithmetic; a one-ulp move of the fourth corner along its side goes inside.
TEST(Predicates, IncircleExactOnRandomRectangles)
{
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> mant(1.0, 2.0);
    std::uniform_int_distribution<int> ex(-20, 20);
    for (int k = 0; k < 2000; ++k) {
        double x0 = std::ldexp(mant(rng), ex(rng)), x1 = std::ldexp(mant(rng), ex(rng));
        double y0 = std::ldexp(mant(rng), ex(rng)) - 1.0, y1 = std::ldexp(mant(rng), ex(rng));
        if (x0 == x1 || y0 == y1)
            continue;
        // Sorted sides make a, b, c, d counterclockwise, the order in which a positive incircle
        // means inside.
        if (x0 > x1)
            std::swap(x0, x1);
        if (y0 > y1)
            std::swap(y0, y1);
        const double a[2] = {x0, y0}, b[2] = {x1, y0}, c[2] = {x1, y1};
        double d[2] = {x0, y1};
        ASSERT_EQ(incircle(a, b, c, d), 0.0) << k;
        d[0] = std::nextafter(x0, x1);
        ASSERT_GT(incircle(a, b, c, d), 0.0) << k;
        ASSERT_LT(incircle(b, a, c, d), 0.0) << k;  // clockwise order reverses the sign
        // Steps outward from x0 itself, extending the top side beyond the circle.
        d[0] = std::nextafter(x0, -INFINITY);
        ASSERT_LT(incircle(a, b, c, d), 0.0) << k;
    }
}

// Small integer coordinates: the exact determinant fits in 128 bits.
TEST(Predicates, AgreeWithIntegerArithmetic)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(-20, 20);
    for (int k = 0; k < 20000; ++k) {
        long long p[8];
        for (long long& v : p)
            v = u(rng);
        const double a[2] = {double(p[0]), double(p[1])}, b[2] = {double(p[2]), double(p[3])};
        const double c[2] = {double(p[4]), double(p[5])}, d[2] = {double(p[6]), double(p[7])};
        // Differences are at most 40, so nothing overflows. For a = (0,0), b = (1,0), c = (0,1)
        // this is 0 * -1 - (-1 * 1) = 1, counterclockwise.
        const __int128 o = __int128(p[0] - p[4]) * (p[3] - p[5]) - __int128(p[1] - p[5]) * (p[2] - p[4]);
        ASSERT_EQ(sign(orient2d(a, b, c)), (o > 0) - (o < 0));
        const __int128 adx = p[0] - p[6], ady = p[1] - p[7], bdx = p[2] - p[6], bdy = p[3] - p[7];
        const __int128 cdx = p[4] - p[6], cdy = p[5] - p[7];
        const __int128 det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) +
                             (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
                             (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
        // The triple may be clockwise or have repeated points; both sides then flip or vanish
        // together, so no case is skipped.
        ASSERT_EQ(sign(incircle(a, b, c, d)), (det > 0) - (det < 0));
    }
}

TEST(Predicates, UnitSquareIsCocircular)
{
    const double a[2] = {0, 0}, b[2] = {1, 0}, c[2] = {1, 1}, d[2] = {0, 1};
    EXPECT_EQ(incircle(a, b, c, d), 0.0);
    EXPECT_EQ(incircle(b, c, d, a), 0.0);
}

}  // namespace
