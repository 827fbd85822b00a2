// Ray allocation by systematic sampling over the counted shooters.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "dll/tov/core/radiosity/tov/TovRayCalc.h"

using Xo::RayCalc;
using Xo::RayCalcBuilder;
using Spectrum = Xo::CoSpectrumT<float>;

namespace {

std::vector<std::uint32_t> allocateAll(const std::vector<Spectrum>& fluxes, std::uint32_t budget, float offset,
                                       float w) {
    RayCalcBuilder builder;
    Spectrum sum;
    for (const Spectrum& f : fluxes) sum += f;
    builder.setStep(sum, std::uint32_t(fluxes.size()), offset, budget);
    RayCalc calc(builder, w);
    std::vector<std::uint32_t> rays;
    for (const Spectrum& f : fluxes) {
        calc.allocate(f);
        rays.push_back(calc.getNbRays());
    }
    return rays;
}

} // namespace

TEST(RayCalc, AllocationTable) {
    struct Case {
        std::vector<Spectrum> fluxes;
        std::uint32_t budget;
        float offset, w;
        std::vector<std::uint32_t> rays;
    };
    const Spectrum one(1, 1, 1);
    const std::vector<Case> cases = {
        {{one, one, one}, 0, 0.7f, 1.0f, {0, 0, 0}},                 // no budget
        {{one, one}, 3, 0.5f, 1.0f, {2, 1}},                         // floor(2.0) = 2, floor(3.5) = 3
        {{one, Spectrum(), one}, 10, 0.25f, 1.0f, {5, 0, 5}},        // zero flux, flux-proportional only
        {{one, Spectrum(), one}, 12, 0.0f, 0.5f, {5, 2, 5}},         // uniform share T / (2N) = 2
        // Shares are means over three channels: an empty channel leaves a third
        // of the budget unallotted.
        {{Spectrum(3, 0, 0), Spectrum(0, 3, 0)}, 6, 0.0f, 1.0f, {2, 2}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(allocateAll(cases[i].fluxes, cases[i].budget, cases[i].offset, cases[i].w), cases[i].rays)
            << "case " << i;
}

TEST(RayCalc, AllottedRaysSumToTheBudget) {
    std::vector<Spectrum> fluxes;
    for (int i = 0; i < 257; ++i)
        fluxes.emplace_back(float((i * 37) % 11) * 0.3f, float((i * 13) % 7), float(i % 5) * 2.0f);
    for (std::uint32_t budget : {1u, 99u, 1000u, 123457u})
        for (float w : {1.0f, 0.5f, 0.0f})
            for (float offset : {0.0f, 0.37f, 0.999f}) {
                const std::vector<std::uint32_t> rays = allocateAll(fluxes, budget, offset, w);
                std::uint64_t sum = 0;
                for (std::uint32_t r : rays) sum += r;
                EXPECT_NEAR(double(sum), double(budget), 1.0) << budget << " " << w << " " << offset;
            }
}

TEST(RayCalc, NoCountedShooterHasNoUniformShare) {
    RayCalcBuilder builder;
    builder.setTotalNbRays(100);
    builder.newStep();
    RayCalc calc(builder, 0.0f);
    calc.allocate(Spectrum());
    EXPECT_EQ(calc.getNbRays(), 0u);
    EXPECT_EQ(calc.getProb(), 0.0f);
}

// Shooters whose fluxes are not the counted ones (a value far above the
// counted sum, a negative value cancelling another in the sum, a NaN)
// never draw more than the pass's budget and its rounding ray.
TEST(RayCalc, AllocationStaysWithinTheBudgetWhateverTheFluxes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<Spectrum>> counted = {
        {Spectrum(1, 1, 1), Spectrum(1, 1, 1)},
        {Spectrum(1e30f, 1, 1), Spectrum(-1e30f, 1, 1)},
        {Spectrum(nan, 1, 1), Spectrum(1, 1, 1)},
    };
    for (const std::vector<Spectrum>& sum : counted) {
        RayCalcBuilder builder;
        Spectrum total;
        for (const Spectrum& f : sum) total += f;
        builder.setStep(total, 2, 0.5f, 1000);
        RayCalc calc(builder, 0.5f);
        std::uint64_t allotted = 0;
        for (const Spectrum& f : {Spectrum(3e38f, 1, 1), sum[0], sum[1], Spectrum(1e20f, 1e20f, 1e20f)}) {
            calc.allocate(f);
            allotted += calc.getNbRays();
        }
        EXPECT_LE(allotted, 1001u);
    }
}

// At the largest budget the pass's rounding ray takes the running count to
// 2^32: it must not wrap and hand out the budget a second time.
TEST(RayCalc, LargestBudgetIsAllottedOnce) {
    const Spectrum one(1, 1, 1);
    RayCalcBuilder builder;
    builder.setStep(Spectrum(4, 4, 4), 4, 0.999f, 4294967295u);
    RayCalc calc(builder, 1.0f);
    std::uint64_t allotted = 0;
    for (int i = 0; i < 4; ++i) {
        calc.allocate(one);
        allotted += calc.getNbRays();
    }
    // Shooters beyond the counted ones find the budget spent.
    for (int i = 0; i < 4; ++i) {
        calc.allocate(one);
        allotted += calc.getNbRays();
    }
    EXPECT_LE(allotted, 4294967296ull);
    EXPECT_GE(allotted, 4294967295ull - 256u);
    EXPECT_EQ(calc.getNbAllotted(), allotted);
}
