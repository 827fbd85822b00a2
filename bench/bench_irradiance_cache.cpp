// The irradiance cache and render method 1.
//
// BM_CacheLookups: lookups per second over 10^5 records with one insert per
// hundred lookups, on 1, 2, 4 and 8 threads sharing the cache (aim: 8
// threads at 6 times one thread's rate or more). Google Benchmark reports
// items_per_second per thread here: the cache's total rate is that times
// the thread count.
// BM_MethodOneRender: a 640 x 480 render of the solved room seen from
// above, every pixel asking the trace package for its irradiance at the
// defaults (500 rays, tolerance 0.1, radii 0.2 to 10); "gathers/kpx" is the
// number of full gathers per 1000 pixels (aim: 10 or fewer), the rest are
// interpolated from the cache.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cfloat>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/trace/TaEngine.h"
#include "dll/tov/core/radiosity/trace/TaIrradianceCache.h"
#include "dll/tov/core/radiosity/trace/TaRegatherService.h"
#include "dll/tov/core/rendersupport/RenderFixtures.h"

namespace {

using namespace RenderTest;
using Xo::GeAlignedBox3;
using Xo::GePoint3;
using Xo::GeVector3;

// ---- cache lookups

struct FilledCache {
    FilledCache() : cache(GeAlignedBox3<float>(GePoint3<float>(0, 0, 0), GePoint3<float>(20, 20, 5)), 0.1f) {
        std::mt19937 rng(1);
        for (int i = 0; i < 100000; ++i) cache.insertLocked(record(rng));
    }
    static Xo::TaIrradianceRecord record(std::mt19937& rng) {
        std::uniform_real_distribution<float> x(0.0f, 20.0f), z(0.0f, 5.0f), r(0.2f, 2.0f);
        Xo::TaIrradianceRecord rec;
        rec.position = GePoint3<float>(x(rng), x(rng), z(rng));
        rec.normal = GeVector3<float>(0, 0, 1);
        rec.radius = r(rng);
        return rec;
    }
    Xo::TaIrradianceCache cache;
};

FilledCache& filledCache() {
    static FilledCache c;
    return c;
}

void BM_CacheLookups(benchmark::State& state) {
    Xo::TaIrradianceCache& cache = filledCache().cache;
    std::mt19937 rng(std::uint32_t(state.thread_index() + 7));
    std::uniform_real_distribution<float> x(0.0f, 20.0f), z(0.0f, 5.0f);
    Xo::TaCacheCandidates candidates;
    long lookups = 0, found = 0;
    for (auto _ : state) {
        for (int i = 0; i < 99; ++i) {
            found += cache.lookup(GePoint3<float>(x(rng), x(rng), z(rng)), candidates, 1.1f);
            ++lookups;
        }
        cache.insertLocked(FilledCache::record(rng));
    }
    state.SetItemsProcessed(lookups);
    state.counters["found/lookup"] = double(found) / double(std::max(1L, lookups));
}
BENCHMARK(BM_CacheLookups)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---- render method 1

SolvedHostRoom& solvedRoom() { return sharedSolvedRoom(); }

void BM_MethodOneRender(benchmark::State& state) {
    const int threads = int(state.range(0));
    constexpr int W = 640, H = 480;
    Xo::RadiositySolution& solution = solvedRoom().effect.solution;
    Xo::LkRecLockGuard guard(solution.GetLock());
    double gathers = 0.0, pixels = 0.0;
    for (auto _ : state) {
        Xo::RCShdPtr<Xo::TaRegatherIlluminator> prototype(new Xo::TaRegatherIlluminator(500, 1));
        Xo::RCShdPtr<Xo::TaEngine> engine(new Xo::TaEngine(solution.GetScene()));
        Xo::TaRegatherService service(prototype, engine, solution.GetScene(), solution.GetIntersector());
        std::atomic<int> nextRow{0};
        auto renderRows = [&] {
            Xo::RCShdPtr<Xo::SdIntersector> eye = solution.GetIntersector()->clone();
            const GePoint3<float> camera(2.0f, 1.5f, 2.4f);
            for (int y; (y = nextRow++) < H;)
                for (int x = 0; x < W; ++x) {
                    GeVector3<float> d((x + 0.5f) / W * 2.0f - 1.0f, ((y + 0.5f) / H * 2.0f - 1.0f) * 0.75f, -1.0f);
                    d.normalize();
                    if (!eye->intersect(camera, d, FLT_MAX, nullptr)) continue;
                    float u, v;
                    eye->getHitFaceParams(u, v);
                    GeVector3<float> n = Xo::SdFace::evalNormal(eye->_hitFace, u, v);
                    if (eye->_hitBackFacing) n = -n;
                    benchmark::DoNotOptimize(service.computeIrradiance(eye->_hitPoint, n, n));
                }
        };
        std::vector<std::thread> workers;
        for (int i = 1; i < threads; ++i) workers.emplace_back(renderRows);
        renderRows();
        for (std::thread& t : workers) t.join();
        gathers += double(service.getNbPrimaryEstimates());
        pixels += double(W * H);
    }
    state.SetItemsProcessed(std::int64_t(pixels));
    state.counters["gathers/kpx"] = 1000.0 * gathers / pixels;
}
BENCHMARK(BM_MethodOneRender)->ArgName("threads")->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
