// Render-time regathering in the solved room of the solution tests: points
// per second gathered inline and on 2, 4 and 8 workers, at 65 and 501 rays
// per point (each point at its own pixel, facing into the room). The worker
// rates against the inline rate are the figures to watch (aims: 1.8, 3.4
// and 6 times at 501 rays; 1.5, 2.5 and 3.5 times at 65); the caller's
// thread traces runs of rays beside its workers. On a shared machine run
// with --benchmark_repetitions and compare medians of one run. BM_GridRays casts
// the same kind of rays straight through the room's grid intersector: the
// inline gather's rays/s should be at least half of its rate.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "dll/tov/core/rendersupport/RenderFixtures.h"
#include "dll/tov/core/rendersupport/VarnRegatherer.h"

namespace {

using namespace RenderTest;

SolvedHostRoom& room() { return sharedSolvedRoom(); }

void BM_RegatherPoints(benchmark::State& state) {
    const int threads = int(state.range(0));
    const int rays = int(state.range(1));
    Xo::RadiositySolution& solution = room().effect.solution;
    Xo::LkRecLockGuard guard(solution.GetLock());
    RenderSetup render(threads);
    VarnRegatherer r;
    r.Prepare(&render.sc);
    useSolution(r, solution, rays - 1);
    long points = 0;
    std::uint32_t traced = 0;
    for (auto _ : state) {
        const GatherPoint& g = kRoomPoints[points % 5];
        Color c;
        r.Regather(render.sc, 0, int(points % 640), int(points / 640), 0, 1.0f, 1.0f, g.p, g.n.Normalize(),
                   g.n.Normalize(), c);
        benchmark::DoNotOptimize(c);
        traced += r.GetLastRayCount();
        ++points;
    }
    state.SetItemsProcessed(points);
    state.counters["rays/s"] = benchmark::Counter(double(traced), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RegatherPoints)
    ->ArgNames({"workers", "rays"})
    ->ArgsProduct({{1, 2, 4, 8}, {65, 501}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_GridRays(benchmark::State& state) {
    Xo::RadiositySolution& solution = room().effect.solution;
    Xo::RCShdPtr<Xo::SdIntersector> intersector = solution.GetIntersector()->clone();
    long rays = 0;
    std::uint32_t seed = 12345;
    for (auto _ : state) {
        const GatherPoint& g = kRoomPoints[rays % 5];
        // A cosine-distributed direction about the point's normal.
        seed = seed * 1664525u + 1013904223u;
        const float u1 = float(seed >> 8) * (1.0f / 16777216.0f);
        seed = seed * 1664525u + 1013904223u;
        const float u2 = float(seed >> 8) * (1.0f / 16777216.0f);
        const float r = std::sqrt(u1), phi = 6.2831853f * u2;
        const Point3 local(r * std::cos(phi), r * std::sin(phi), std::sqrt(std::max(0.0f, 1.0f - u1)));
        const Point3 d = VarnRegatherer::BuildFrameFromNormal(g.n.Normalize()).VectorTransform(local);
        const Point3 o = g.p + g.n.Normalize() * 0.001f;
        benchmark::DoNotOptimize(intersector->intersect(Xo::GePoint3<float>(o.x, o.y, o.z),
                                                        Xo::GeVector3<float>(d.x, d.y, d.z), FLT_MAX, nullptr));
        ++rays;
    }
    state.counters["rays/s"] = benchmark::Counter(double(rays), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GridRays)->UseRealTime();

} // namespace
