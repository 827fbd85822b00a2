// The irradiance cache and render method 1.
//
// BM_CacheLookups: lookups per second over 10^5 records with one insert per
// hundred lookups, on 1, 2, 4 and 8 threads sharing the cache (aim: 8
// threads at 6 times one thread's rate or more). items_per_second is the
// total over the threads (Google Benchmark sums the items of all threads
// and divides by the wall time); the runs without inserts show what the
// machine gives lookups alone at the time.
// BM_MethodOneRender: a 640 x 480 render of the solved room seen from
// above, every pixel asking the trace package for its irradiance at the
// defaults (500 rays, tolerance 0.1, radii 0.2 to 10); "gathers/kpx" is the
// number of full gathers per 1000 pixels (aim: 10 or fewer), the rest are
// interpolated from the cache. BM_MethodOneCoverage predicts that number
// from the records' radii alone (see there).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cfloat>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "base/RnNumRecUniformRng.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/trace/TaEngine.h"
#include "dll/tov/core/radiosity/trace/TaIrradianceCache.h"
#include "dll/tov/core/radiosity/trace/TaRegatherIlluminator.h"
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

// range(0): inserts per 100 operations (1 for the aim; 0 shows what the
// lookups alone scale to on this machine at this moment).
void BM_CacheLookups(benchmark::State& state) {
    Xo::TaIrradianceCache& cache = filledCache().cache;
    const bool inserts = state.range(0) > 0;
    std::mt19937 rng(std::uint32_t(state.thread_index() + 7));
    std::uniform_real_distribution<float> x(0.0f, 20.0f), z(0.0f, 5.0f);
    Xo::TaCacheCandidates candidates;
    long lookups = 0, found = 0, nodes = 0;
    for (auto _ : state) {
        for (int i = 0; i < 99; ++i) {
            found += cache.lookup(GePoint3<float>(x(rng), x(rng), z(rng)), candidates, 1.1f);
            nodes += candidates.getNodesVisited();
            ++lookups;
        }
        if (inserts) {
            cache.insertLocked(FilledCache::record(rng));
        } else {
            found += cache.lookup(GePoint3<float>(x(rng), x(rng), z(rng)), candidates, 1.1f);
            ++lookups;
        }
    }
    // Both are totals over the threads: items_per_second is the cache's
    // whole rate.
    state.SetItemsProcessed(lookups);
    state.counters["found/lookup"] = benchmark::Counter(double(found) / double(std::max(1L, lookups)),
                                                        benchmark::Counter::kAvgThreads);
    state.counters["nodes/lookup"] = benchmark::Counter(double(nodes) / double(std::max(1L, lookups)),
                                                        benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_CacheLookups)
    ->ArgName("insertsPer100")
    ->Arg(1)
    ->Arg(0)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// ---- render method 1

SolvedHostRoom& solvedRoom() { return sharedSolvedRoom(); }

constexpr int kWidth = 640, kHeight = 480;

// What the camera sees through one pixel: the point, its normal turned
// towards the camera, and the surface area the pixel covers there.
struct EyeHit {
    GePoint3<float> point;
    GeVector3<float> normal;
    float area = 0.0f;
};

// The camera hangs under the ceiling's middle looking down (90 degrees
// across the image).
bool eyeHit(Xo::SdIntersector& eye, int x, int y, EyeHit& hit) {
    const GePoint3<float> camera(2.0f, 1.5f, 2.4f);
    GeVector3<float> d((x + 0.5f) / kWidth * 2.0f - 1.0f, ((y + 0.5f) / kHeight * 2.0f - 1.0f) * 0.75f, -1.0f);
    const float length = d.length();
    d.normalize();
    if (!eye.intersect(camera, d, FLT_MAX, nullptr)) return false;
    float u, v;
    eye.getHitFaceParams(u, v);
    GeVector3<float> n = Xo::SdFace::evalNormal(eye._hitFace, u, v);
    if (eye._hitBackFacing) n = -n;
    hit.point = eye._hitPoint;
    hit.normal = n;
    // Pixel solid angle (image plane at distance 1) times t^2 / cos.
    const float t = (eye._hitPoint - camera).length();
    const float pixelOnPlane = (2.0f / kWidth) * (1.5f / kHeight);
    hit.area = pixelOnPlane / (length * length * length) * t * t / std::max(1e-3f, std::fabs(n.dot(d)));
    return true;
}

// Renders every pixel through the service on `threads` threads, handing
// out 32 x 32 buckets as a renderer does: threads shading neighbouring
// rows at once would each gather where none of them has inserted a record
// yet.
void renderRoom(Xo::TaRegatherService& service, Xo::RadiositySolution& solution, int threads) {
    constexpr int bucket = 32;
    constexpr int across = (kWidth + bucket - 1) / bucket, down = (kHeight + bucket - 1) / bucket;
    std::atomic<int> nextBucket{0};
    auto renderBuckets = [&] {
        Xo::RCShdPtr<Xo::SdIntersector> eye = solution.GetIntersector()->clone();
        EyeHit hit;
        for (int b; (b = nextBucket++) < across * down;) {
            const int x0 = (b % across) * bucket, y0 = (b / across) * bucket;
            for (int y = y0; y < std::min(kHeight, y0 + bucket); ++y)
                for (int x = x0; x < std::min(kWidth, x0 + bucket); ++x)
                    if (eyeHit(*eye, x, y, hit))
                        benchmark::DoNotOptimize(service.computeIrradiance(hit.point, hit.normal, hit.normal));
        }
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i) workers.emplace_back(renderBuckets);
    renderBuckets();
    for (std::thread& t : workers) t.join();
}

// Radii: range(1) and range(2) in hundredths of a metre, 0 for the
// illuminator's defaults (0.2 and 10); range(3) the cache tolerance in
// hundredths, 0 for the engine's 0.1.
Xo::RCShdPtr<Xo::TaRegatherIlluminator> methodOneIlluminator(const benchmark::State& state) {
    Xo::RCShdPtr<Xo::TaRegatherIlluminator> illuminator(new Xo::TaRegatherIlluminator(500, 1));
    if (state.range(1) > 0) illuminator->setMinimumRadius(float(state.range(1)) / 100.0f);
    if (state.range(2) > 0) illuminator->setMaximumRadius(float(state.range(2)) / 100.0f);
    return illuminator;
}

Xo::RCShdPtr<Xo::TaEngine> methodOneEngine(const benchmark::State& state, Xo::RadiositySolution& solution) {
    Xo::RCShdPtr<Xo::TaEngine> engine(new Xo::TaEngine(solution.GetScene()));
    if (state.range(3) > 0) engine->setIrradianceCacheTolerance(float(state.range(3)) / 100.0f);
    return engine;
}

// Counters: "gathers/kpx" (full gathers per 1000 pixels) and, over the
// same cache, "again/kpx": a second render of the same view, which should
// find nearly everything it needs in the cache.
void BM_MethodOneRender(benchmark::State& state) {
    const int threads = int(state.range(0));
    Xo::RadiositySolution& solution = solvedRoom().effect.solution;
    Xo::LkRecLockGuard guard(solution.GetLock());
    double gathers = 0.0, again = 0.0, pixels = 0.0;
    for (auto _ : state) {
        Xo::RCShdPtr<Xo::TaRegatherIlluminator> prototype = methodOneIlluminator(state);
        Xo::RCShdPtr<Xo::TaEngine> engine = methodOneEngine(state, solution);
        Xo::TaRegatherService service(prototype, engine, solution.GetScene(), solution.GetIntersector());
        renderRoom(service, solution, threads);
        const double first = double(service.getNbPrimaryEstimates());
        state.PauseTiming();
        renderRoom(service, solution, threads);
        state.ResumeTiming();
        gathers += first;
        again += double(service.getNbPrimaryEstimates()) - first;
        pixels += double(kWidth * kHeight);
    }
    state.SetItemsProcessed(std::int64_t(pixels));
    state.counters["gathers/kpx"] = 1000.0 * gathers / pixels;
    state.counters["again/kpx"] = 1000.0 * again / pixels;
}
BENCHMARK(BM_MethodOneRender)
    ->ArgNames({"threads", "minR_cm", "maxR_cm", "tol_pct"})
    ->Args({1, 0, 0, 0})
    ->Args({8, 0, 0, 0})
    ->Args({1, 50, 50, 0})
    ->Args({1, 100, 100, 0})
    ->Args({1, 50, 0, 0})
    ->Args({1, 0, 0, 15})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What the cache's accuracy test asks for, from the radii alone: a record
// of radius R serves the points within about a R of it (a the tolerance),
// so covering a surface takes about kappa / (a R)^2 records per unit area,
// kappa the packing constant of the greedy covering. The view is sampled on
// every 4th pixel each way, each sample gathering once without the cache;
// "coverage/kpx" is the sum of area / (a R)^2 over the pixels per 1000
// pixels (kappa = 1), "atMinR" the share of it from pixels whose radius is
// minRadius, "hmBelowMinR" the share of samples whose harmonic-mean distance
// is below minRadius. Run with min = max radius (kappa alone) and at the
// defaults; gathers/kpx of BM_MethodOneRender over coverage/kpx is kappa.
void BM_MethodOneCoverage(benchmark::State& state) {
    Xo::RadiositySolution& solution = solvedRoom().effect.solution;
    Xo::LkRecLockGuard guard(solution.GetLock());
    constexpr int step = 4;
    double coverage = 0.0, atMin = 0.0, belowMin = 0.0, samples = 0.0;
    for (auto _ : state) {
        Xo::RCShdPtr<Xo::TaRegatherIlluminator> illuminator = methodOneIlluminator(state);
        Xo::RCShdPtr<Xo::TaEngine> engine = methodOneEngine(state, solution);
        const float a = engine->getIrradianceCacheTolerance();
        Xo::RCShdPtr<Xo::SdIntersector> eye = solution.GetIntersector()->clone();
        Xo::RCShdPtr<Xo::SdIntersector> gatherer = solution.GetIntersector()->clone();
        Xo::RnNumRecUniformRng<float> generator;
        Xo::TaCacheCandidates candidates;
        Xo::TaRegatherQuery query;
        query.engine = engine.getPtr();
        query.candidates = &candidates;
        query.intersector = gatherer.getPtr();
        query.scene = solution.GetScene().getPtr();
        query.generator = &generator;
        coverage = atMin = belowMin = samples = 0.0;
        EyeHit hit;
        for (int y = step / 2; y < kHeight; y += step)
            for (int x = step / 2; x < kWidth; x += step) {
                if (!eyeHit(*eye, x, y, hit)) continue;
                query.point = hit.point;
                query.normal = query.offsetDirection = hit.normal;
                Xo::TaIrradianceRecord record;
                illuminator->gather(record, query,
                                    hit.point + hit.normal * query.scene->getRayEpsilon());
                const float rho = a * record.radius;
                const double c = double(step * step) * hit.area / (double(rho) * rho);
                coverage += c;
                if (record.radius <= illuminator->getMinimumRadius()) atMin += c;
                float inverseSum = 0.0f;
                for (const Xo::TaGatherStratum& s : illuminator->getStrata()) inverseSum += s.inverseDistanceSum;
                if (float(illuminator->getNbRays()) / inverseSum < illuminator->getMinimumRadius()) ++belowMin;
                ++samples;
            }
    }
    state.counters["coverage/kpx"] = 1000.0 * coverage / double(kWidth * kHeight);
    state.counters["atMinR"] = atMin / coverage;
    state.counters["hmBelowMinR"] = belowMin / samples;
}
BENCHMARK(BM_MethodOneCoverage)
    ->ArgNames({"threads", "minR_cm", "maxR_cm", "tol_pct"})
    ->Args({1, 0, 0, 0})
    ->Args({1, 50, 50, 0})
    ->Args({1, 100, 100, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
