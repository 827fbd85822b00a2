// Render-time irradiance for renderer threads: each thread borrows its own
// worker, so eight threads shading at once agree with one, and the
// workers follow the settings pushed into the prototype. The trace
// package's irradiance matches the regatherer's on the solved room.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "dll/tov/core/radiosity/trace/TaRegatherService.h"
#include "dll/tov/core/radiosity/trace/TraceFixtures.h"

namespace {

using namespace TraceTest;
using Xo::TaRegatherIlluminator;
using Xo::TaRegatherService;
const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

// Eight threads shade floor points of the furnace at once, sharing the
// cache: every answer is the uniform exitance.
TEST_F(SolvedRoom, EightThreadsShadeAtOnce) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    UniformValueSet0 furnace(*solution().GetScene(), 8.0f);
    const float B = kRho * 8.0f;
    Xo::RCShdPtr<TaRegatherIlluminator> prototype(new TaRegatherIlluminator(64, 1));
    Xo::RCShdPtr<Xo::TaEngine> engine(new Xo::TaEngine(solution().GetScene()));
    TaRegatherService service(prototype, engine, solution().GetScene(), solution().GetIntersector());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            std::mt19937 rng{std::uint32_t(i)};
            std::uniform_real_distribution<float> x(0.1f, 3.9f), y(0.1f, 2.9f);
            for (int k = 0; k < 150; ++k) {
                // Off the boxes' footprints (inside a box the floor sees its unlit inner side).
                float px, py;
                do {
                    px = x(rng);
                    py = y(rng);
                } while ((px > 2.1f && px < 3.3f && py > 0.7f && py < 1.9f) ||
                         (px > 0.4f && px < 1.3f && py > 1.7f && py < 2.6f));
                const auto e = service.computeIrradiance(GePoint3<float>(px, py, 0.0f),
                                                         GeVector3<float>(0, 0, 1), GeVector3<float>(0, 0, 1));
                if (std::fabs(e.g - B) > 1e-4f * B) ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(service.getNbWorkers(), 1u);
    EXPECT_LE(service.getNbWorkers(), 8u);
    EXPECT_GT(engine->getIrradianceCache().getNbRecords(), 0u);
    EXPECT_GT(service.getNbInterpolatedEstimates(), 0u);
    EXPECT_EQ(service.getNbPrimaryEstimates() + service.getNbInterpolatedEstimates(), 8u * 150u);
}

// Workers take the prototype's settings as they change between renders.
TEST_F(SolvedRoom, WorkersFollowThePrototypesSettings) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    UniformValueSet0 furnace(*solution().GetScene(), 8.0f);
    Xo::RCShdPtr<TaRegatherIlluminator> prototype(new TaRegatherIlluminator(64, 1));
    Xo::RCShdPtr<Xo::TaEngine> engine(new Xo::TaEngine(solution().GetScene()));
    TaRegatherService service(prototype, engine, solution().GetScene(), solution().GetIntersector());
    const GePoint3<float> p(1, 1, 0);
    const GeVector3<float> up(0, 0, 1);
    EXPECT_NEAR(service.computeIrradiance(p, up, up).g, kRho * 8.0f, 1e-3f);
    prototype->setClampEnabled(true);
    prototype->setClampValue(1.0f);
    engine->setIrradianceCacheTolerance(0.1f);
    // Each ray's exitance is limited to 1.
    EXPECT_NEAR(service.computeIrradiance(p, up, up).g, 1.0f, 1e-5f);
    // A geometric normal on the other side is turned to the shading side;
    // a zero shading normal gives black.
    engine->setIrradianceCacheTolerance(0.1f);
    EXPECT_NEAR(service.computeIrradiance(p, up, -up).g, 1.0f, 1e-5f);
    EXPECT_EQ(service.computeIrradiance(p, GeVector3<float>(), up).g, 0.0f);
    EXPECT_EQ(service.getNbWorkers(), 1u);
}

TEST(RegatherService, EmptyPartsThrow) {
    Xo::RCShdPtr<TaRegatherIlluminator> prototype(new TaRegatherIlluminator(64, 1));
    EXPECT_ANY_THROW(TaRegatherService(prototype, nullptr, nullptr, nullptr));
}

// On the solved room (real light, not a furnace), the trace package's
// gather and the render-time regatherer estimate the same irradiance:
// both read value set 0 where their rays land, so they agree within their
// noise.
TEST_F(SolvedRoom, MatchesTheRegatherer) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    Xo::RCShdPtr<TaRegatherIlluminator> prototype(new TaRegatherIlluminator(4000, 1));
    prototype->setUseLerp(false);
    Xo::RCShdPtr<Xo::TaEngine> engine(new Xo::TaEngine(solution().GetScene()));
    TaRegatherService service(prototype, engine, solution().GetScene(), solution().GetIntersector());
    RenderSetup render(1);
    Xo::VarnRegatherer regatherer;
    regatherer.Prepare(&render.sc);
    useSolution(regatherer, solution(), 4000);
    regatherer.SetOriginOffset(solution().GetScene()->getRayEpsilon());
    for (const GatherPoint& g : kRoomPoints) {
        const Point3 n = g.n.Normalize();
        Color c;
        regatherer.Regather(render.sc, 0, 3, 4, 0, 1.0f, 1.0f, g.p, n, n, c);
        const auto e = service.computeIrradiance(ge(g.p), geVector(n), geVector(n));
        ASSERT_GT(c.g, 0.0f);
        EXPECT_NEAR(e.g, c.g, 0.03f * c.g) << g.p.x << " " << g.p.y << " " << g.p.z;
        EXPECT_NEAR(e.r, c.r, 0.03f * c.r);
    }
}

} // namespace
