/*
 * Tests the two direction samplers by comparing statistics of many directions with the exact
 * values of their distributions. Each sampler draws its number pairs from a Halton generator
 * passed to it, so the results repeat from run to run and the tolerances can be tight.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/RnHalton.h"
#include "base/RnSphericalRng.h"

using namespace Xo;

namespace {

struct Stats {
    double mx = 0, my = 0, mz = 0, mz2 = 0;
    // The minimum starts at 2, above any z of a unit vector, so the first sample replaces it.
    double maxUnitError = 0, minZ = 2;
    double fraction = 0;  // share of directions with z above the threshold
};

template <typename Sampler>
Stats collect(Sampler& s, int n, double zThreshold) {
    Stats st;
    for (int i = 0; i < n; ++i) {
        float x, y, z;
        s.getSampleXYZ(x, y, z);
        st.mx += x;
        st.my += y;
        st.mz += z;
        st.mz2 += double(z) * z;
        st.minZ = std::min(st.minZ, double(z));
        // The length is computed in double, so the error measured is that of the float coordinates
        // and not of this sum.
        st.maxUnitError = std::max(st.maxUnitError, std::fabs(std::sqrt(double(x) * x + double(y) * y + double(z) * z) - 1));
        if (z > zThreshold) st.fraction += 1;
    }
    st.mx /= n;
    st.my /= n;
    st.mz /= n;
    st.mz2 /= n;
    st.fraction /= n;
    return st;
}

constexpr int kN = 8192;

} // namespace

TEST(RnUniformSphericalRng, CoversTheSphereEvenly) {
    // Uniform on the sphere: mean direction 0, E[z^2] = 1/3, P(z > t) = (1 - t) / 2.
    for (auto [b0, b1] : {std::pair<unsigned, unsigned>{2, 3}, {3, 7}}) {
        RnHaltonBiRng<float> h(b0, b1);
        RnUniformSphericalRng<float> s(h);
        const Stats st = collect(s, kN, 0.6);
        EXPECT_NEAR(st.mx, 0, 0.005);
        EXPECT_NEAR(st.my, 0, 0.005);
        EXPECT_NEAR(st.mz, 0, 0.005);
        EXPECT_NEAR(st.mz2, 1.0 / 3.0, 0.005);
        // For the threshold 0.6 the share is (1 - 0.6) / 2 = 0.2.
        EXPECT_NEAR(st.fraction, 0.2, 0.005);
        EXPECT_LT(st.maxUnitError, 1e-6);
        // The index starts at 1, so 8192 pairs leave it at 8193.
        EXPECT_EQ(h.getIndex(), unsigned(kN + 1));  // one pair per direction
    }
}

TEST(RnCosineHemisphericalRng, FollowsTheCosineLaw) {
    // Density cos(theta) / pi on z >= 0: E[z] = 2/3, E[z^2] = 1/2, and the
    // share of directions within theta0 of +z is sin^2(theta0).
    RnHaltonBiRng<float> h(7, 5);
    RnCosineHemisphericalRng<float> s(h);
    const double cos30 = std::sqrt(3.0) / 2;
    // The threshold is the cosine of 30 degrees, so the expected share is sin^2 = 0.25.
    const Stats st = collect(s, kN, cos30);
    EXPECT_GE(st.minZ, 0.0);
    EXPECT_NEAR(st.mx, 0, 0.005);
    EXPECT_NEAR(st.my, 0, 0.005);
    EXPECT_NEAR(st.mz, 2.0 / 3.0, 0.005);
    EXPECT_NEAR(st.mz2, 0.5, 0.005);
    EXPECT_NEAR(st.fraction, 0.25, 0.005);
    EXPECT_LT(st.maxUnitError, 1e-6);
    EXPECT_NEAR(s.pdf(1.f), 1 / M_PI, 1e-7);
    // Directions below the horizon have density 0, not a negative cosine.
    EXPECT_EQ(s.pdf(-0.5f), 0.f);
}
