// Nested-grid intersector: build time and memory, and incoherent rays per
// second (origins on random faces, cosine-distributed directions, as the
// solver shoots them) on one clone and on 1, 2, 4 and 8 clones in parallel.
//
// Scenes and rays: RayBenchScenes.h. bench/reference/ measures the same
// rays through a SIMD BVH when one is installed.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>

#include "RayBenchScenes.h"
#include "base/InSingleton.h"
#include "dll/tov/core/radiosity/GridIntersectorFactory.h"
#include "resmgt/TsWorkGroup.h"

namespace {

using namespace XoRayBench;
using Xo::GridNS::SdGridIntersector;
using Xo::GridNS::SdMultiGridFaces;

// The grid over a scene, cast through by clones of one prototype.
struct Fixture {
    const SceneRays* scene;
    Xo::RCShdPtr<Xo::SdIntersector> prototype;
};

Fixture& fixture(SceneId id) {
    static std::mutex lock;
    static std::map<int, Fixture> fixtures;
    const SceneRays& s = sceneRays(id);
    std::lock_guard<std::mutex> guard(lock);
    auto it = fixtures.find(id);
    if (it != fixtures.end()) return it->second;
    Fixture& f = fixtures[id];
    f.scene = &s;
    f.prototype = Xo::SdGridIntersectorFactory().createIntersector(s.scene);
    f.prototype->_minDistance = s.scene->getRayEpsilon();
    return f;
}

// Records with their stamps and mailbox bits, and every level's walk
// header, occupancy bits, offsets and items.
std::size_t structureBytes(const SdMultiGridFaces& g) {
    std::size_t bytes = std::size_t(g.getNbRecords()) * (sizeof(Xo::GridNS::FaceRecord) + sizeof(std::uint64_t)) +
                        (std::size_t(g.getNbRecords()) + 63) / 64 * 8;
    for (const auto& level : g._grids)
        if (level)
            bytes += sizeof(*level) + sizeof(Xo::GridNS::LevelWalk) + (std::size_t(level->_nbVoxels) + 63) / 64 * 8 +
                     (std::size_t(level->_nbVoxels) + 1) * 4 + std::size_t(level->_nbItems) * 4 +
                     (level->_walk->nested ? std::size_t(level->_nbVoxels) * 4 : 0);
    return bytes;
}

// The trimmed lists that most rays walk instead: headers, occupancy bits,
// offsets and items.
std::size_t trimmedBytes(const SdMultiGridFaces& g) {
    std::size_t bytes = 0;
    for (const auto& level : g._grids)
        if (level && level->_trimmedWalk != level->_walk)
            bytes += sizeof(Xo::GridNS::LevelWalk) + (std::size_t(level->_nbVoxels) + 63) / 64 * 8 +
                     (std::size_t(level->_nbVoxels) + 1) * 4 + std::size_t(level->_nbTrimmedItems) * 4 +
                     (level->_trimmedWalk->nested ? std::size_t(level->_nbVoxels) * 4 : 0);
    return bytes;
}

// The task work group that builds the nested levels, as the engine's
// packages make it (XO_TS_NBWORKERTHREADS threads, all cores by default).
void ensureWorkGroup() {
    if (!Xo::InSingleton<Xo::TsWorkGroup>::isAlive()) Xo::InSingleton<Xo::TsWorkGroup>::create();
}

void BM_Build(benchmark::State& state) {
    ensureWorkGroup();
    Fixture& f = fixture(SceneId(state.range(0)));
    Xo::SdGridIntersectorFactory factory;
    Xo::RCShdPtr<Xo::SdIntersector> r;
    for (auto _ : state) {
        r = factory.createIntersector(f.scene->scene);
        benchmark::DoNotOptimize(r);
    }
    const auto& g = static_cast<const SdGridIntersector&>(*r).getFaceGrids();
    state.counters["faces"] = double(f.scene->nbFaces);
    state.counters["levels"] = double(g->_grids.size() - 1);
    state.counters["topVoxels"] = double(g->getTopGrid()._nbVoxels);
    state.counters["MiB"] = double(structureBytes(*g)) / (1024.0 * 1024.0);
    state.counters["bytesPerFace"] = double(structureBytes(*g)) / double(f.scene->nbFaces);
    state.counters["trimmedMiB"] = double(trimmedBytes(*g)) / (1024.0 * 1024.0);
    std::size_t items = 0, trimmed = 0;
    for (const auto& level : g->_grids)
        if (level) {
            items += level->_nbItems;
            trimmed += level->_nbTrimmedItems;
        }
    state.counters["itemsPerFace"] = double(items) / double(f.scene->nbFaces);
    state.counters["trimmedPerFace"] = double(trimmed) / double(f.scene->nbFaces);
}

// The build with and without the trimmed lists in one run, alternately
// (the order swapped every round) so that a change of the machine's load
// falls on both: trimmedOverFull is the build time with them over the
// build time without them, on the task work group (threads:0) or on the
// calling thread alone (threads:1).
void BM_BuildTrimmedOverFull(benchmark::State& state) {
    ensureWorkGroup();
    Fixture& f = fixture(SceneId(state.range(0)));
    const auto threads = std::uint32_t(state.range(1));
    double tFull = 0, tTrimmed = 0;
    int iteration = 0;
    for (auto _ : state) {
        ++iteration;
        for (int run = 0; run < 2; ++run) {
            Xo::GridNS::GridParams params;
            params.exactOverlap = ((run + iteration) & 1) != 0;
            params.buildThreads = threads;
            const auto t0 = std::chrono::steady_clock::now();
            auto faces = SdMultiGridFaces::create(*f.scene->scene, params);
            benchmark::DoNotOptimize(faces);
            (params.exactOverlap ? tTrimmed : tFull) +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
    }
    state.counters["fullMs"] = 1e3 * tFull / double(iteration);
    state.counters["trimmedMs"] = 1e3 * tTrimmed / double(iteration);
    state.counters["trimmedOverFull"] = tTrimmed / tFull;
}
BENCHMARK(BM_BuildTrimmedOverFull)
    ->ArgNames({"scene", "threads"})
    ->ArgsProduct({{Room1k, Room60k, Cluster600k}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// Every thread casts through its own clone; rays are taken from the shared
// table at a per-thread offset.
void BM_Cast(benchmark::State& state) {
    Fixture& f = fixture(SceneId(state.range(0)));
    Xo::RCShdPtr<Xo::SdIntersector> clone;
    {
        static std::mutex cloneLock;
        std::lock_guard<std::mutex> guard(cloneLock);
        clone = f.prototype->clone();
    }
    Xo::SdIntersector& r = *clone;
    const std::vector<Ray>& rays = f.scene->rays;
    const std::size_t mask = rays.size() - 1;
    std::size_t i = std::size_t(state.thread_index()) * 9973;
    std::int64_t hits = 0;
    for (auto _ : state) {
        const Ray& ray = rays[i++ & mask];
        r._rejectFace0 = ray.from;
        hits += r.intersect(ray.origin, ray.direction, FLT_MAX, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hitRate"] = benchmark::Counter(double(hits) / double(state.iterations()),
                                                   benchmark::Counter::kAvgThreads);
    // Rays cast a second time over the full voxel lists (two hits too close
    // to tell apart over the trimmed ones).
    state.counters["recastRate"] =
        benchmark::Counter(double(static_cast<const SdGridIntersector&>(r).getRecastRays()) /
                               double(state.iterations()),
                           benchmark::Counter::kAvgThreads);
}

// The same on one thread with the one-record face tests, to show what the
// four-record vector tests gain where they are available.
void BM_CastScalarTests(benchmark::State& state) {
    const bool was = SdGridIntersector::useVectorRecordTests(false);
    BM_Cast(state);
    SdGridIntersector::useVectorRecordTests(was);
}

// BM_Cast with the walk running ahead of the searches or not, whatever the
// structure's size would choose (registered below): what overlapping the
// cache misses of the next voxels gains, or costs, per scene and thread
// count. The choice is set once per run, before its threads start.
template <SdGridIntersector::WalkAhead Mode>
void walkAheadSetup(const benchmark::State&) { SdGridIntersector::useWalkAhead(Mode); }
void walkAheadTeardown(const benchmark::State&) { SdGridIntersector::useWalkAhead(SdGridIntersector::WalkAhead::Auto); }

// Two variants of the walk measured against each other in one run on one
// thread: blocks of 2048 rays alternately cast with variant B (choose(true))
// and variant A (choose(false)), the order swapped every round, so that a
// change of the machine's load falls on both. With sameRays each block is
// cast both ways, else every block takes new rays. Returns B's time over A's.
double alternatingBlocks(benchmark::State& state, const std::function<void(bool)>& choose, bool sameRays) {
    Fixture& f = fixture(SceneId(state.range(0)));
    Xo::RCShdPtr<Xo::SdIntersector> clone = f.prototype->clone();
    Xo::SdIntersector& r = *clone;
    const std::vector<Ray>& rays = f.scene->rays;
    const std::size_t mask = rays.size() - 1;
    double tA = 0, tB = 0;
    std::size_t i = 0;
    int iteration = 0;
    for (auto _ : state) {
        ++iteration;
        for (int run = 0; run < 2; ++run) {
            const bool b = ((run + iteration) & 1) != 0;
            choose(b);
            const auto t0 = std::chrono::steady_clock::now();
            std::size_t k = i;
            for (int n = 0; n < 2048; ++n) {
                const Ray& ray = rays[k++ & mask];
                r._rejectFace0 = ray.from;
                benchmark::DoNotOptimize(r.intersect(ray.origin, ray.direction, FLT_MAX, nullptr));
            }
            (b ? tB : tA) += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (!sameRays) i += 2048;
        }
        if (sameRays) i += 2048;
    }
    return tB / tA;
}

// aheadOverPlain is the walk ahead's time over the plain walk's (each block
// new rays); the structure's size chooses between them by default.
void BM_WalkAheadOverPlain(benchmark::State& state) {
    state.counters["aheadOverPlain"] = alternatingBlocks(
        state,
        [](bool ahead) {
            SdGridIntersector::useWalkAhead(ahead ? SdGridIntersector::WalkAhead::Always
                                                  : SdGridIntersector::WalkAhead::Never);
        },
        false);
    SdGridIntersector::useWalkAhead(SdGridIntersector::WalkAhead::Auto);
}
BENCHMARK(BM_WalkAheadOverPlain)->Apply(sceneArgs)->MinTime(3.0);

// trimmedOverFull is the trimmed voxel lists' time over the full lists'
// (each block cast both ways).
void BM_TrimmedOverFull(benchmark::State& state) {
    state.counters["trimmedOverFull"] =
        alternatingBlocks(state, [](bool trimmed) { SdGridIntersector::useTrimmedLists(trimmed); }, true);
    SdGridIntersector::useTrimmedLists(true);
}
BENCHMARK(BM_TrimmedOverFull)->Apply(sceneArgs)->MinTime(3.0);

BENCHMARK(BM_Build)->Apply(sceneArgs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cast)->Apply(sceneArgs)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_CastScalarTests)->Apply(sceneArgs)->UseRealTime();
BENCHMARK(BM_Cast)->Name("BM_CastWalkingAhead")->Apply(sceneArgs)->Threads(1)->Threads(8)->UseRealTime()
    ->Setup(walkAheadSetup<SdGridIntersector::WalkAhead::Always>)->Teardown(walkAheadTeardown);
BENCHMARK(BM_Cast)->Name("BM_CastNotWalkingAhead")->Apply(sceneArgs)->Threads(1)->Threads(8)->UseRealTime()
    ->Setup(walkAheadSetup<SdGridIntersector::WalkAhead::Never>)->Teardown(walkAheadTeardown);

} // namespace
