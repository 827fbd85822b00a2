/*
 * Checks the emission distributions as probability densities over directions: they integrate to
 * one, and the drawn directions, values and densities agree with direct evaluation. Continuous
 * kinds come from one table of factories and are measured by a numerical integral over the sphere,
 * both in the local frame, where z is the axis, and in world space about a given axis. Tests for
 * single kinds then pin closed-form values, cone edges and extreme angles. The directional kind is
 * tested apart, because a delta cannot be integrated on a grid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/distributions/DiSpotDdf.h"
#include "dll/tov/core/radiosity/distributions/DirectionalDdf.h"

namespace {

using Xo::DiDdf;
using Vec = Xo::GeVector3<float>;

constexpr double kPi = 3.141592653589793;

Vec unit(float x, float y, float z) { return Vec(x, y, z).getNormalized(); }

// Integral over the sphere of f, midpoint rule in (z, phi): d omega = dz dphi.
double integrateSphere(const std::function<double(const Vec&)>& f, int nz = 4000, int nphi = 500) {
    double sum = 0.0;
    for (int i = 0; i < nz; ++i) {
        const double z = -1.0 + (i + 0.5) * 2.0 / nz;
        const double r = std::sqrt(1.0 - z * z);
        for (int j = 0; j < nphi; ++j) {
            const double phi = (j + 0.5) * 2.0 * kPi / nphi;
            sum += f(Vec(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z)));
        }
    }
    // Solid angle of one cell. The weights add up to 4 pi, so the isotropic density 0.0795775
    // integrates to 1.
    return sum * (2.0 / nz) * (2.0 * kPi / nphi);
}

struct Kind {
    std::string name;
    std::function<std::unique_ptr<DiDdf>()> make;
};

std::vector<Kind> continuousKinds() {
    std::vector<Kind> kinds = {
        {"lambertian", [] { return std::make_unique<Xo::DiLambertianDdf>(); }},
        {"isotropic", [] { return std::make_unique<Xo::DiIsotropicDdf>(); }},
    };
    // (exponent, maximumAngle): narrow and wide cones, a flat lobe, and cones
    // of 90 degrees and more, whose power terms see cos a clamped at 0.
    const float spots[][2] = {{1.0f, 1.5707964f}, {1.0f, 0.7853982f}, {10.0f, 0.5f}, {0.5f, 1.0f},
                              {50.0f, 0.3f},      {2.0f, 2.5f},       {1.0f, 3.1415927f}, {0.0f, 2.0f},
                              {0.0f, 0.6f}};
    for (const auto& s : spots) {
        // Copied into locals that the lambda captures by value, since it runs after this function
        // has returned and spots no longer exists.
        const float e = s[0], a = s[1];
        kinds.push_back({"spot e=" + std::to_string(e) + " a=" + std::to_string(a),
                         [e, a] { return std::make_unique<Xo::DiSpotDdf>(e, a); }});
    }
    return kinds;
}

TEST(EmissionDistributions, EveryContinuousKindIntegratesToOneAboutAnyAxis) {
    const Vec axes[] = {Vec(0, 0, 1), unit(0.3f, -0.5f, 0.8f), unit(-1, 0.2f, -0.1f)};
    for (const Kind& kind : continuousKinds()) {
        auto ddf = kind.make();
        SCOPED_TRACE(kind.name);
        EXPECT_TRUE(ddf->isNormalized());
        EXPECT_TRUE(ddf->isContinuous());
        EXPECT_EQ(ddf->getScale(), 1.0f);
        EXPECT_EQ(ddf->getOrientation(), Xo::GeQuaternion3<float>(0, 0, 0, 1));
        const double local = integrateSphere([&](const Vec& d) { return ddf->evaluateLocal(d); });
        EXPECT_NEAR(local, 1.0, 3e-3);
        for (const Vec& axis : axes) {
            // Turning the axis just moves the density around the sphere, so the integral must stay
            // 1.
            const double world = integrateSphere([&](const Vec& d) { return ddf->evaluate(axis, d); });
            EXPECT_NEAR(world, 1.0, 3e-3) << "axis " << axis;
        }
    }
}

// The drawn directions follow the density: moments of the cosine with the
// axis and of a perpendicular component over a stratified grid of (u1, u2)
// match the same moments integrated against evaluate. The returned value and
// density are evaluate's for the drawn direction.
TEST(EmissionDistributions, SamplesFollowTheirDensityAndAgreeWithEvaluate) {
    const Vec axis = unit(0.2f, 0.9f, -0.4f);
    // Before normalisation the dot product is 0.2 x 0.9 - 0.9 x 0.2 = 0.
    const Vec perp = unit(0.9f, -0.2f, 0.0f);  // perpendicular to axis
    ASSERT_NEAR(axis.dot(perp), 0.0f, 1e-6f);
    const int n = 256;
    for (const Kind& kind : continuousKinds()) {
        auto ddf = kind.make();
        SCOPED_TRACE(kind.name);
        // m1 and m2 sum the cosine with the axis and its square; p1 and p2 do the same for the
        // perpendicular component.
        double m1 = 0, m2 = 0, p1 = 0, p2 = 0;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const float u1 = (i + 0.5f) / n, u2 = (j + 0.5f) / n;
                float value = -1, density = -1;
                const Vec d = ddf->sample(u1, u2, axis, value, density);
                ASSERT_NEAR(d.length(), 1.0f, 1e-5f);
                // The distribution is normalised, so its value is its own density and the two must
                // be exactly equal.
                ASSERT_EQ(value, density);
                // Away from the cone edge, evaluate agrees with the draw.
                if (u1 < 0.99f && u2 < 0.99f) {
                    const float ev = ddf->evaluate(axis, d);
                    // The tolerance is absolute up to a value of 1 and relative beyond: a density
                    // of 5 may differ by 1e-3. Nearer the cone edge, rounding could put the
                    // direction outside, where evaluate gives 0.
                    ASSERT_NEAR(ev, value, 2e-4f * std::max(1.0f, value)) << u1 << " " << u2;
                }
                float lv = -1, ld = -1;
                const Vec l = ddf->sampleLocal(u1, u2, lv, ld);
                ASSERT_EQ(lv, ld);
                if (u1 < 0.99f && u2 < 0.99f) {
                    ASSERT_NEAR(ddf->evaluateLocal(l), lv, 2e-4f * std::max(1.0f, lv));
                }
                const double c = d.dot(axis), q = d.dot(perp);
                m1 += c; m2 += c * c; p1 += q; p2 += q * q;
            }
        }
        const double nn = double(n) * n;
        auto moment = [&](const std::function<double(const Vec&)>& g) {
            // Weighting g with the density gives its expected value over the draws. One moment
            // takes 4000 x 500, or two million, evaluations.
            return integrateSphere([&](const Vec& d) { return g(d) * ddf->evaluate(axis, d); });
        };
        EXPECT_NEAR(m1 / nn, moment([&](const Vec& d) { return d.dot(axis); }), 3e-3);
        EXPECT_NEAR(m2 / nn, moment([&](const Vec& d) { double c = d.dot(axis); return c * c; }), 3e-3);
        // The densities are symmetric about the axis, so the mean perpendicular component vanishes
        // and needs no integral.
        EXPECT_NEAR(p1 / nn, 0.0, 3e-3);
        EXPECT_NEAR(p2 / nn, moment([&](const Vec& d) { double q = d.dot(perp); return q * q; }), 3e-3);
    }
}

TEST(SpotDdf, HemisphereCosineLobeHasTheClosedFormNormalisation) {
    Xo::DiSpotDdf spot(1.0f, 1.5707964f);
    // With exponent 1 and a full hemisphere, N = (1 + 1) / (2 pi) = 1 / pi.
    EXPECT_EQ(spot.getNormalization(), 0.31830987f);
    for (float c : {0.01f, 0.3f, 0.5f, 0.999f, 1.0f}) {
        const Vec d(std::sqrt(1 - c * c), 0.0f, c);
        EXPECT_FLOAT_EQ(spot.evaluateLocal(d), 0.31830987f * c) << c;
    }
    EXPECT_EQ(spot.evaluateLocal(Vec(0, 0, -1)), 0.0f);
}

TEST(SpotDdf, ConeEdgeIsExcluded) {
    Xo::DiSpotDdf spot(3.0f, 0.6f);
    const float c = spot.getCosMaximumAngle();
    EXPECT_EQ(c, std::cos(0.6f));
    const float s = std::sqrt(1 - c * c);
    EXPECT_EQ(spot.evaluateLocal(Vec(s, 0, c)), 0.0f);
    // One float step above the edge cosine already lies inside, which shows that the comparison
    // with the edge is strict.
    const float inside = std::nextafter(c, 2.0f);
    EXPECT_GT(spot.evaluateLocal(Vec(s, 0, inside)), 0.0f);
    EXPECT_EQ(spot.evaluate(Vec(0, 0, 1), Vec(s, 0, c)), 0.0f);
    // The draw at u2 = 1 lands on the edge and carries no value.
    float value = -1, density = -1;
    spot.sampleLocal(0.3f, 1.0f, value, density);
    EXPECT_EQ(value, 0.0f);
}

TEST(SpotDdf, ConesOfNinetyDegreesOrMoreStayFinite) {
    // cos a < 0 would make (cos a)^(e+1) undefined for fractional e; with
    // the clamp these cones are the plain hemisphere lobe, N = (e+1)/(2 pi).
    for (float e : {0.5f, 1.0f, 2.5f}) {
        for (float a : {1.5707964f, 2.0f, 3.1415927f}) {
            Xo::DiSpotDdf spot(e, a);
            EXPECT_FLOAT_EQ(spot.getNormalization(), float((e + 1.0) / (2 * kPi))) << e << " " << a;
            // 0 and 1 are the ends of the sampling range, where rounding can most easily push a
            // square root or power out of its domain.
            for (float u : {0.0f, 0.5f, 1.0f}) {
                float value = -1, density = -1;
                const Vec d = spot.sample(u, u, unit(1, 1, 1), value, density);
                EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
                EXPECT_TRUE(std::isfinite(value));
                EXPECT_GE(d.dot(unit(1, 1, 1)), -1e-6f);
            }
        }
    }
}

TEST(SpotDdf, NonPositiveMaximumAngleFailsTheAssertion) {
    // NaN is rejected too, because NaN > 0 is false; a check written as maximumAngle <= 0 would
    // let it through.
    for (float a : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        // Caught by hand so that the exception can be inspected. The condition text ties this test
        // to the name of the constructor's parameter.
        try {
            Xo::DiSpotDdf spot(2.0f, a);
            ADD_FAILURE() << "no assertion for " << a;
        } catch (const Xo::Assertions::ExAssertionFailed& ex) {
            EXPECT_EQ(ex.getCondition(), "maximumAngle > 0");
        }
    }
}

TEST(LambertianDdf, WorldSampleIsTheLocalSampleTurnedOntoTheAxis) {
    Xo::DiLambertianDdf ddf;
    const Vec axes[] = {Vec(0, 0, 1), Vec(0, 0, -1), unit(1, 2, 3), unit(-0.7f, 0.1f, -0.2f)};
    for (const Vec& axis : axes) {
        for (float u1 : {0.0f, 0.25f, 0.81f, 1.0f}) {
            for (float u2 : {0.0f, 0.4f, 0.9f}) {
                float lv, ld, wv, wd;
                const Vec l = ddf.sampleLocal(u1, u2, lv, ld);
                const Vec w = ddf.sample(u1, u2, axis, wv, wd);
                // Exact equality is expected because turning the direction onto the axis must
                // leave value and density as they were drawn locally.
                EXPECT_EQ(lv, wv);
                EXPECT_EQ(ld, wd);
                // The drawn cosine is sqrt(u1): 0.81 gives 0.9, hence a density of 0.9 / pi =
                // 0.28648.
                EXPECT_FLOAT_EQ(lv, std::sqrt(u1) * 0.31830987f);
                EXPECT_NEAR(w.dot(axis), l.z, 1e-6f);
                EXPECT_NEAR(w.length(), 1.0f, 1e-6f);
            }
        }
    }
}

TEST(IsotropicDdf, SampleCoversTheSphereFromThePole) {
    Xo::DiIsotropicDdf ddf;
    float value, density;
    Vec d = ddf.sampleLocal(0.0f, 0.3f, value, density);
    EXPECT_EQ(d.z, -1.0f);
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_EQ(value, 0.07957747f);
    EXPECT_EQ(density, 0.07957747f);
    d = ddf.sample(0.5f, 0.3f, unit(1, 1, 0), value, density);
    // This is the world z, not the cosine with the axis passed in: u1 = 0.5 lands on the equator
    // of the world frame.
    EXPECT_EQ(d.z, 0.0f);
    EXPECT_NEAR(d.length(), 1.0f, 1e-6f);
    EXPECT_EQ(ddf.evaluate(unit(1, 1, 0), unit(-3, 1, 2)), 0.07957747f);
}

TEST(DirectionalDdf, IsADeltaAlongTheAxis) {
    Xo::DirectionalDdf ddf;
    EXPECT_FALSE(ddf.isContinuous());
    EXPECT_TRUE(ddf.isNormalized());
    EXPECT_EQ(ddf.createEmitter(), nullptr);
    const float off = float(0.5 * kPi / 180.0);
    // The cosine of half a degree is about 0.999962, below the 0.99999 threshold, so the checks
    // that follow use a direction that counts as off the axis.
    EXPECT_LT(std::cos(off), 0.99999f);
    EXPECT_EQ(ddf.evaluateLocal(Vec(std::sin(off), 0, std::cos(off))), 0.0f);
    EXPECT_EQ(ddf.evaluateLocal(Vec(0, 0, 1)), 1.0f);
    const Vec axis = unit(1, -2, 2);
    EXPECT_EQ(ddf.evaluate(axis, axis), 1.0f);
    Xo::GeQuaternion3<float> tilt;
    // The dot product 2 x 1 - 1 x 2 + 0 x 2 is 0, so the rotation moves the axis by the full half
    // degree; a slanted rotation axis would move it less.
    tilt.setAxisAngle(unit(2, 1, 0), off);  // perpendicular to axis
    EXPECT_EQ(ddf.evaluate(axis, tilt.rotate(axis)), 0.0f);
    // Exactly at the threshold is outside.
    EXPECT_EQ(ddf.evaluateLocal(Vec(0, 0, 0.99999f)), 0.0f);
    for (float u : {0.0f, 0.5f, 1.0f}) {
        float value = -1, density = -1;
        // The random numbers have no influence: the axis itself comes back unchanged, which allows
        // an exact comparison.
        EXPECT_EQ(ddf.sample(u, 1 - u, axis, value, density), axis);
        EXPECT_EQ(value, 1.0f);
        EXPECT_EQ(density, 1.0f);
        EXPECT_EQ(ddf.sampleLocal(u, u, value, density), Vec(0, 0, 1));
        EXPECT_EQ(value, 1.0f);
        EXPECT_EQ(density, 1.0f);
    }
}

} // namespace
