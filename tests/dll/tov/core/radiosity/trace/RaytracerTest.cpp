// The separate-terms ray tracer: at a hit it sums its illuminators' terms
// (the regather illuminator gives E x reflectance / pi there); a miss gives
// the background; weak paths go through Russian roulette.
#include <gtest/gtest.h>

#include <cfloat>

#include "dll/tov/core/radiosity/trace/TaRaytracer.h"
#include "dll/tov/core/radiosity/trace/TraceFixtures.h"

namespace {

using namespace TraceTest;
using Xo::TaSeparateTermsRaytracer;
const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

TEST_F(SolvedRoom, EyeRaysTakeTheIlluminatorsTerms) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    UniformValueSet0 furnace(*solution().GetScene(), 8.0f);
    Xo::RCShdPtr<Xo::TaEngine> engine(new Xo::TaEngine(solution().GetScene()));
    TaSeparateTermsRaytracer tracer(solution().GetIntersector()->clone(), engine, Spectrum(0.25f, 0.5f, 0.75f),
                                    0.05f, 10);
    Xo::RCShdPtr<Xo::TaRegatherIlluminator> regather(new Xo::TaRegatherIlluminator(100, 1));
    tracer.addIlluminator(regather);
    tracer.addIlluminator(regather);  // two terms: twice the light
    Spectrum c;
    const Xo::SdObject* object = nullptr;
    float distance = 0.0f, u, v;
    // Down from the room's middle onto the floor, 1.25 m below.
    EXPECT_EQ(tracer.trace(GePoint3<float>(2.0f, 1.5f, 1.25f), GeVector3<float>(0, 0, -1), c, object, distance, u, v),
              1u);
    ASSERT_NE(object, nullptr);
    EXPECT_NEAR(distance, 1.25f, 1e-5f);
    const float B = kRho * 8.0f;
    EXPECT_NEAR(c.g, 2.0f * B * kRho / kPi, 1e-4f);
    // From outside the room, away from it: the background.
    EXPECT_EQ(tracer.trace(GePoint3<float>(10, 10, 10), GeVector3<float>(1, 0, 0), c, object, distance, u, v), 1u);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(distance, FLT_MAX);
    EXPECT_EQ(c.b, 0.75f);
    EXPECT_EQ(tracer.getNbEyeRays(), 2u);
    EXPECT_EQ(tracer.getNbRays(), 2u);
    EXPECT_EQ(tracer.getNbUnconditionalRays(), 2u);
    EXPECT_EQ(tracer.getAverageDepth(), 1.0);
}

// Below the roulette threshold a path ends black half the time and doubles
// its result otherwise, so the mean is kept.
TEST(Raytracer, RouletteKeepsTheMean) {
    FloorScene floor(false, false);
    ASSERT_TRUE(floor.ok);
    Xo::RCShdPtr<Xo::TaEngine> engine(new Xo::TaEngine(floor.effect.solution.GetScene()));
    TaSeparateTermsRaytracer tracer(floor.effect.solution.GetIntersector()->clone(), engine, Spectrum(1, 1, 1), 2.0f,
                                    10);
    EXPECT_EQ(tracer.getAverageDepth(), 0.0);  // no eye ray yet
    Spectrum c;
    const Xo::SdObject* object;
    float distance, u, v;
    double sum = 0.0;
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
        tracer.trace(GePoint3<float>(1, 1, 1), GeVector3<float>(0, 0, 1), c, object, distance, u, v);
        sum += c.g;
    }
    EXPECT_EQ(tracer.getNbSurvivors() + tracer.getNbTerminations(), std::uint64_t(n));
    EXPECT_EQ(tracer.getNbUnconditionalRays(), 0u);
    EXPECT_NEAR(sum / n, 1.0, 0.05);
}

} // namespace
