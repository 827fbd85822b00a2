// Shooting engine: rays per second inside shooting passes against the bare
// intersector casting rays drawn the same way through the same scene, in
// the order the workers cast them ("vsBare", at equal thread counts), the
// speed-up of a pass with 1, 2, 4, 8 and all workers, the time of one
// incremental step against the patch count, and of a whole solve against
// the patch count and the workers.
//
// BM_PatchPass is a pass from the patches alone; BM_RegularStep is a whole
// refinement step, whose passes from the light ("lightRays" of its rays)
// all workers share in blocks of the light's draws. Their "raysPerSec" (and
// with it "vsBare" and "speedup") is the best iteration's, as the bare rate
// is the best of the rounds run between the iterations; "meanRaysPerSec" is
// over all iterations; "vsBareMedian" is the median of each iteration's
// rate against the bare round that follows it, "vsShuffledBareMedian" the
// same against the same rays cast in no order, "cpuVsBareMedian" the
// median ratio of rays per second of processor time against the same bare
// round. BM_BlocksOverOneByOne compares passes tracing their rays in
// blocks with passes tracing them one by one. BM_PatchRaySampling times
// the patches' ray sampling alone, in runs as the passes draw against one
// ray at a time.
//
// Scene: a closed room of reflectance 0.5 with a box on its floor, lit by
// one point light; "patches" is the element count of room and box.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "BenchScenes.h"
#include "base/RnHalton.h"

namespace {

using namespace XoBench;

struct Room {
    EngineTest::EngineRig rig;
    std::uint32_t patches = 0;
};

// The room with n x n elements per wall and a box with m x m per wall.
Room makeRoom(int n, int m, std::uint32_t workers) {
    SceneMaker maker(false);
    maker.addObject(boxWalls(kRoomLo, kRoomHi, true, n));
    maker.addObject(boxWalls(kBoxLo, kBoxHi, false, m));
    maker.addPointLight(kPointLight, Spectrum(100.0f, 100.0f, 100.0f));
    Room room;
    room.rig = makeEngine(maker.finish(0.5f), workers);
    room.patches = room.rig.imp().getNbPatchRecords();
    return room;
}

// ---------------------------------------------------------------- passes

constexpr std::uint32_t kRaysPerRefinementStep = 400000;
constexpr std::size_t kBareRays = std::size_t(1) << 18;

struct BareRay {
    Xo::GePoint3<float> origin;
    Xo::GeVector3<float> direction;
};

// The bare rays are drawn from the flux that the timed passes shoot: the
// unshot flux before the second incremental step, and the outgoing flux of
// the regular steps (with the regular step's uniform share of the rays and
// the light's rays). The workers of a pass cast them shooter by shooter, a
// shooter's rays one after another, and so do the bare threads ("ordered");
// the same rays shuffled are cast too, for the ratio against rays in no
// order ("vsShuffledBareMedian"): rays of one patch after another find the
// grid's records in the cache, and cast some 10 % faster.
struct BareRays {
    std::vector<BareRay> ordered, shuffled;
};

struct PassFixture {
    Room room;
    BareRays incrementalRays, regularRays;
};

// Rays as a pass shoots them: a patch drawn for each ray in proportion to
// the flux it sends, plus `uniform` spread evenly over the shooting patches;
// its points and cosine directions drawn by the engine's own sampler, each
// patch's rays together in patch order; and `lightShare` of the rays from
// the lights, drawn as the lights draw theirs. The patches' and lights'
// sample indices are left as they were.
BareRays passRays(Xo::Engine& engine, double uniform, double lightShare) {
    const std::uint32_t n = engine.getNbPatchRecords();
    std::vector<double> flux(n, 0.0);
    double total = 0.0;
    std::uint32_t shooters = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Xo::TovPatch& p = engine.getPatch(i);
        if (!(p.flags & (Xo::TovPatch::Reflecting | Xo::TovPatch::Receiving))) continue;
        ++shooters;
        if (p.flags & Xo::TovPatch::Reflecting) flux[i] = PreshootTest::luminance(p.radiosity);
        total += flux[i];
    }
    std::vector<double> weights(n, 0.0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Xo::TovPatch& p = engine.getPatch(i);
        if (!(p.flags & (Xo::TovPatch::Reflecting | Xo::TovPatch::Receiving))) continue;
        weights[i] = (1.0 - uniform) * (total > 0.0 ? flux[i] / total : 0.0) + uniform / double(shooters);
    }
    std::discrete_distribution<std::uint32_t> pick(weights.begin(), weights.end());
    std::mt19937 rng(4321);
    const std::size_t nbLight = engine.getNbSources() > 0 ? std::size_t(lightShare * double(kBareRays)) : 0;
    std::vector<std::uint32_t> perPatch(n, 0);
    for (std::size_t k = nbLight; k < kBareRays; ++k) ++perPatch[pick(rng)];
    BareRays rays;
    rays.ordered.reserve(kBareRays);
    for (std::uint32_t i = 0; i < n; ++i) {
        Xo::TovPatch& p = engine.getPatch(i);
        const std::uint32_t index = p.sampleIndex;
        std::uint32_t left = perPatch[i];
        for (std::uint32_t attempts = 0; left > 0 && attempts < 64 + 8 * perPatch[i]; ++attempts) {
            BareRay r;
            if (engine.sampleShootingRay(p, r.origin, r.direction)) {
                rays.ordered.push_back(r);
                --left;
            }
        }
        p.sampleIndex = index;
    }
    // The lights' rays, shared evenly over the lights.
    const std::uint32_t nbSources = engine.getNbSources();
    for (std::uint32_t j = 0; j < nbSources && nbLight > 0; ++j) {
        const Xo::TovSource& source = engine.getSource(j);
        if (!source.light) continue;
        const auto& primes = engine.getPrimes();
        Xo::RnHaltonBiRng<float> a(primes[0], primes[2], source.sampleIndex);
        Xo::RnHaltonBiRng<float> b(primes[1], primes[3], source.sampleIndex);
        for (std::size_t k = 0, wanted = nbLight / nbSources; k < 8 * wanted + 64 && wanted > 0; ++k) {
            float s1, s2, t1, t2, w = 0.0f;
            a.getSample(s1, s2);
            b.getSample(t1, t2);
            BareRay r;
            r.origin = source.light->getPosition(s1, s2);
            r.direction = source.light->sampleEmission(t1, t2, w);
            if (!(w > 0.0f)) continue;
            rays.ordered.push_back(r);
            if (--wanted == 0) break;
        }
    }
    rays.shuffled = rays.ordered;
    std::shuffle(rays.shuffled.begin(), rays.shuffled.end(), rng);
    return rays;
}

// Rays per second of `threads` threads casting the same rays through their
// own clones of the engine's intersector, as the engine's workers do, each
// thread from its own place in the list; the best of `rounds` rounds.
// `cpuRate`, if given, gets the rays per second of processor time of the
// last round.
double bareRate(const Xo::Engine& engine, const std::vector<BareRay>& rays, int threads, int rounds,
                double* cpuRate = nullptr) {
    std::vector<Xo::RCShdPtr<Xo::SdIntersector>> clones;
    for (int t = 0; t < threads; ++t) clones.push_back(engine.getIntersector()->clone());
    double best = 0.0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::thread> team;
        std::vector<std::int64_t> hits(std::size_t(threads), 0);
        const double cpu0 = processSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        for (int t = 0; t < threads; ++t)
            team.emplace_back([&, t] {
                Xo::SdIntersector& ix = *clones[std::size_t(t)];
                std::int64_t h = 0;
                for (std::size_t k = 0; k < rays.size(); ++k) {
                    const BareRay& r = rays[(k + std::size_t(t) * 9973) % rays.size()];
                    ix._rejectFace0 = nullptr;
                    ix._rejectFace1 = nullptr;
                    h += ix.intersect(r.origin, r.direction, 3.4028235e38f, nullptr);
                }
                hits[std::size_t(t)] = h;
            });
        for (std::thread& t : team) t.join();
        const double cast = double(rays.size()) * double(threads);
        const double rate = cast / secondsSince(t0);
        const double cpu = processSeconds() - cpu0;
        if (cpuRate) *cpuRate = cpu > 0.0 ? cast / cpu : 0.0;
        benchmark::DoNotOptimize(hits);
        best = std::max(best, rate);
    }
    return best;
}

// Back to a freshly shot engine with the first step's budget.
void restart(Xo::Engine& engine, std::uint32_t firstStepRays) {
    engine.reset();
    engine.setNbRaysPerFirstIncrementalStep(firstStepRays);
    if (!engine.shoot()) std::abort();
}

// Solved to convergence and one regular step done.
void enterRegularSteps(Xo::Engine& engine) {
    if (engine.getState() == Xo::TovEngine::REGULAR) return;
    restart(engine, 200000);
    engine.setNbRaysPerRefinementStep(kRaysPerRefinementStep);
    std::uint32_t steps = 0;
    float convergence = 0.0f;
    if (!engine.solve(100, steps) || !engine.refine(1, steps, convergence, 0.0f)) std::abort();
}

PassFixture& passFixture() {
    ensureWorkGroup();
    static PassFixture f = [] {
        PassFixture p;
        p.room = makeRoom(40, 8, kMaxWorkers);
        Xo::Engine& engine = p.room.rig.imp();
        enterRegularSteps(engine);
        const double lights = double(engine.getNbRaysShot(0) + engine.getNbRaysShot(2));
        const double all = lights + double(engine.getNbRaysShot(1));
        // The regular steps spread half their rays evenly (the default
        // shooting weight).
        p.regularRays = passRays(engine, 0.5, all > 0.0 ? lights / all : 0.0);
        restart(engine, 400000);
        std::uint32_t steps = 0;
        engine.solve(1, steps);
        p.incrementalRays = passRays(engine, 0.0, 0.0);
        return p;
    }();
    return f;
}

// Rays of the components, the lights' (0 and 2) and the patches' (1), and
// the time they took, over all iterations; and the best rate of one
// iteration, taken like the bare rate (the best of its rounds) so that a
// noisy machine does not tilt the comparison. A bare round is run after
// every iteration, out of the timing, so that both rates see the same load.
//
// Each iteration's rate against the bare round right after it is a ratio of
// two rates measured a moment apart: their median ("vsBareMedian") follows
// the load less than the ratio of the two bests does. The same ratio of
// rays per second of the process's processor time ("cpuVsBareMedian")
// leaves out the time the threads wait for a processor: on a loaded
// machine it shows what the pass's own work costs, where the rate ratio
// also shows how the scheduler treats a short pass and a long bare round.
struct RayTally {
    double lights = 0.0, patches = 0.0, seconds = 0.0, bestRate = 0.0, bestBare = 0.0, bestShuffled = 0.0;
    double lastRate = 0.0, lastCpuRate = 0.0;
    std::vector<double> pairedRatios, shuffledRatios, cpuRatios;
    void addBare(PassFixture& f, const BareRays& rays, int threads) {
        double cpuRate = 0.0;
        const double bare = bareRate(f.room.rig.imp(), rays.ordered, threads, 1, &cpuRate);
        bestBare = std::max(bestBare, bare);
        if (bare > 0.0 && lastRate > 0.0) pairedRatios.push_back(lastRate / bare);
        if (cpuRate > 0.0 && lastCpuRate > 0.0) cpuRatios.push_back(lastCpuRate / cpuRate);
        const double shuffled = bareRate(f.room.rig.imp(), rays.shuffled, threads, 1);
        bestShuffled = std::max(bestShuffled, shuffled);
        if (shuffled > 0.0 && lastRate > 0.0) shuffledRatios.push_back(lastRate / shuffled);
    }
    // An iteration's rays, which took s seconds and cpu seconds of the
    // process's processor time.
    void add(const Xo::Engine& engine, double s, double cpu) {
        const double l = double(engine.getNbRaysShot(0) + engine.getNbRaysShot(2));
        const double p = double(engine.getNbRaysShot(1));
        lights += l;
        patches += p;
        seconds += s;
        lastRate = s > 0.0 ? (l + p) / s : 0.0;
        lastCpuRate = cpu > 0.0 ? (l + p) / cpu : 0.0;
        bestRate = std::max(bestRate, lastRate);
    }
    static double median(std::vector<double> r) {
        if (r.empty()) return 0.0;
        std::sort(r.begin(), r.end());
        const std::size_t n = r.size();
        return n % 2 ? r[n / 2] : 0.5 * (r[n / 2 - 1] + r[n / 2]);
    }
    double medianRatio() const { return median(pairedRatios); }
    double medianShuffledRatio() const { return median(shuffledRatios); }
    double medianCpuRatio() const { return median(cpuRatios); }
};

void passCounters(benchmark::State& state, const PassFixture& f, int workers, const RayTally& rays,
                  double& oneWorkerRate) {
    const double rate = rays.bestRate;
    if (workers == 1) oneWorkerRate = rate;
    const double bare = rays.bestBare;
    state.counters["patches"] = double(f.room.patches);
    state.counters["raysPerSec"] = rate;
    if (rays.seconds > 0.0) state.counters["meanRaysPerSec"] = (rays.lights + rays.patches) / rays.seconds;
    state.counters["bareRaysPerSec"] = bare;
    state.counters["vsBare"] = rate / bare;
    state.counters["vsBareMedian"] = rays.medianRatio();
    state.counters["shuffledBareRaysPerSec"] = rays.bestShuffled;
    state.counters["vsShuffledBareMedian"] = rays.medianShuffledRatio();
    state.counters["cpuVsBareMedian"] = rays.medianCpuRatio();
    if (rays.lights + rays.patches > 0.0) state.counters["lightRays"] = rays.lights / (rays.lights + rays.patches);
    if (oneWorkerRate > 0.0) state.counters["speedup"] = rate / oneWorkerRate;
}

// A pass from the patches alone: the second incremental step, which shoots
// about rho times the first step's 400k rays.
void BM_PatchPass(benchmark::State& state) {
    PassFixture& f = passFixture();
    Xo::Engine& engine = f.room.rig.imp();
    const int workers = int(state.range(0));
    engine.setNbWorkers(std::uint32_t(workers));
    RayTally rays;
    for (auto _ : state) {
        state.PauseTiming();
        restart(engine, 400000);
        std::uint32_t steps = 0;
        engine.solve(1, steps);
        state.ResumeTiming();
        const double cpu0 = processSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        engine.solve(1, steps);
        rays.add(engine, secondsSince(t0), processSeconds() - cpu0);
        state.PauseTiming();
        rays.addBare(f, f.incrementalRays, workers);
        state.ResumeTiming();
    }
    static double oneWorkerRate = 0.0;
    passCounters(state, f, workers, rays, oneWorkerRate);
}

// One regular step per iteration: passes from the light and from the
// patches with the refinement budget.
void BM_RegularStep(benchmark::State& state) {
    PassFixture& f = passFixture();
    Xo::Engine& engine = f.room.rig.imp();
    const int workers = int(state.range(0));
    engine.setNbWorkers(std::uint32_t(workers));
    enterRegularSteps(engine);
    std::uint32_t steps = 0;
    float convergence = 0.0f;
    // A first step with this worker count, untimed: the workers' clones and
    // arrays are then as the timed steps find them.
    engine.refine(1, steps, convergence, 0.0f);
    RayTally rays;
    for (auto _ : state) {
        const double cpu0 = processSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        engine.refine(1, steps, convergence, 0.0f);
        rays.add(engine, secondsSince(t0), processSeconds() - cpu0);
        state.PauseTiming();
        rays.addBare(f, f.regularRays, workers);
        state.ResumeTiming();
    }
    static double oneWorkerRate = 0.0;
    passCounters(state, f, workers, rays, oneWorkerRate);
}

// The patch pass of BM_PatchPass (step 0) or the regular step of
// BM_RegularStep (step 1) with its rays traced in blocks (drawn, then cast,
// then deposited) against the same tracing them one by one, alternately
// and each first in turn, so that both see the same load:
// "blocksOverOneByOne" is the median of each pair's rate ratio, and
// "cpuBlocksOverOneByOne" the same for the rays per second of the process's
// processor time, which a loaded machine disturbs less.
void BM_BlocksOverOneByOne(benchmark::State& state) {
    PassFixture& f = passFixture();
    Xo::Engine& engine = f.room.rig.imp();
    const bool regular = state.range(0) == 1;
    engine.setNbWorkers(std::uint32_t(state.range(1)));
    std::vector<double> ratios, cpuRatios;
    struct Rates {
        double wall, cpu;
    };
    std::uint32_t steps = 0;
    float convergence = 0.0f;
    if (regular) {
        enterRegularSteps(engine);
        engine.refine(1, steps, convergence, 0.0f);
    }
    const auto step = [&](bool blocks) {
        engine.useShotBlocks(blocks);
        if (!regular) {
            restart(engine, 400000);
            engine.solve(1, steps);
        }
        const double cpu0 = processSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        if (regular)
            engine.refine(1, steps, convergence, 0.0f);
        else
            engine.solve(1, steps);
        const double wall = secondsSince(t0), cpu = processSeconds() - cpu0;
        const double rays = double(engine.getNbRaysShot(0) + engine.getNbRaysShot(1) + engine.getNbRaysShot(2));
        return Rates{rays / wall, cpu > 0.0 ? rays / cpu : 0.0};
    };
    bool blocksFirst = false;
    for (auto _ : state) {
        Rates oneByOne, blocks;
        if (blocksFirst) {
            blocks = step(true);
            oneByOne = step(false);
        } else {
            oneByOne = step(false);
            blocks = step(true);
        }
        blocksFirst = !blocksFirst;
        ratios.push_back(blocks.wall / oneByOne.wall);
        if (oneByOne.cpu > 0.0) cpuRatios.push_back(blocks.cpu / oneByOne.cpu);
    }
    engine.useShotBlocks(true);
    state.counters["blocksOverOneByOne"] = RayTally::median(ratios);
    state.counters["cpuBlocksOverOneByOne"] = RayTally::median(cpuRatios);
}
BENCHMARK(BM_BlocksOverOneByOne)
    ->ArgNames({"step", "workers"})
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({1, 1})
    ->Args({1, 8})
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void workerArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("workers");
    for (int w : workerCounts()) b->Arg(w);
}

BENCHMARK(BM_PatchPass)->Apply(workerArgs)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegularStep)->Apply(workerArgs)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The patches' ray sampling alone, about as many rays a patch as a pass
// draws: drawn in runs as the pass does ("nsPerRay") against the same
// sampler drawing one ray at a time ("nsPerRayOneAtATime"), alternated
// within each iteration so that both see the same load.
void BM_PatchRaySampling(benchmark::State& state) {
    static Room room = makeRoom(40, 8, 1);
    Xo::Engine& engine = room.rig.imp();
    const std::uint32_t perPatch = std::uint32_t(state.range(0));
    double sink = 0.0;
    const auto each = [&](bool drawn, const Xo::GePoint3<float>& o, const Xo::GeVector3<float>& d) {
        if (drawn) sink += double(o.x) + double(d.z);
    };
    const auto sweep = [&](bool inRuns) {
        const auto t0 = std::chrono::steady_clock::now();
        for (std::uint32_t p = 0; p < engine.getNbPatchRecords(); ++p) {
            Xo::TovPatch& patch = engine.getPatch(p);
            if (patch.element) engine.sampleShootingRun(patch, perPatch, each, inRuns);
        }
        return secondsSince(t0);
    };
    double runs = 0.0, single = 0.0, rays = 0.0;
    for (auto _ : state) {
        single += sweep(false);
        runs += sweep(true);
        rays += double(perPatch) * double(engine.getNbPatchRecords());
    }
    benchmark::DoNotOptimize(sink);
    state.counters["nsPerRay"] = runs / rays * 1e9;
    state.counters["nsPerRayOneAtATime"] = single / rays * 1e9;
    state.counters["runsOverOneAtATime"] = single > 0.0 ? runs / single : 0.0;
}
BENCHMARK(BM_PatchRaySampling)->Arg(20)->Iterations(30)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- steps

// Rooms of about 1k, 10k and 100k patches, by index.
const int kRoomSizes[3][2] = {{13, 2}, {40, 8}, {129, 16}};

Room& sizedRoom(int index) {
    ensureWorkGroup();
    static std::map<int, Room> rooms;
    auto it = rooms.find(index);
    if (it == rooms.end())
        it = rooms.emplace(index, makeRoom(kRoomSizes[index][0], kRoomSizes[index][1], kMaxWorkers)).first;
    return it->second;
}

// The second incremental step, the first one that shoots from the patches
// (about rho times the first step's budget).
void BM_IncrementalStep(benchmark::State& state) {
    Room& room = sizedRoom(int(state.range(0)));
    Xo::Engine& engine = room.rig.imp();
    const std::uint32_t budget = std::uint32_t(state.range(1));
    engine.setNbWorkers(std::uint32_t(state.range(2)));
    double rays = 0.0, seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        restart(engine, budget);
        std::uint32_t steps = 0;
        engine.solve(1, steps);
        const double before = engine.getTotalNbRaysShot();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        engine.solve(1, steps);
        seconds += secondsSince(t0);
        rays += engine.getTotalNbRaysShot() - before;
    }
    state.counters["patches"] = double(room.patches);
    state.counters["raysPerStep"] = rays / double(state.iterations());
    state.counters["nsPerRay"] = rays > 0.0 ? 1e9 * seconds / rays : 0.0;
}

// From a fresh shoot to convergence (unshot flux below the engine's
// fraction of the first step's). The first step shoots the light alone;
// its time is also given apart. "speedup" is against one worker on the
// same room and budget (run before).
void BM_SolveToConvergence(benchmark::State& state) {
    Room& room = sizedRoom(int(state.range(0)));
    Xo::Engine& engine = room.rig.imp();
    const std::uint32_t budget = std::uint32_t(state.range(1));
    const int workers = int(state.range(2));
    engine.setNbWorkers(std::uint32_t(workers));
    double rays = 0.0, seconds = 0.0, firstStep = 0.0, steps = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        restart(engine, budget);
        state.ResumeTiming();
        std::uint32_t done = 0;
        const auto t0 = std::chrono::steady_clock::now();
        engine.solve(1, done);
        firstStep += secondsSince(t0);
        engine.solve(1000, done);
        seconds += secondsSince(t0);
        steps += done;
        rays += engine.getTotalNbRaysShot();
    }
    const double n = double(state.iterations());
    state.counters["patches"] = double(room.patches);
    state.counters["steps"] = steps / n;
    state.counters["rays"] = rays / n;
    state.counters["msPerStep"] = steps > 0.0 ? 1e3 * seconds / steps : 0.0;
    state.counters["firstStepMs"] = 1e3 * firstStep / n;
    state.counters["nsPerRay"] = rays > 0.0 ? 1e9 * seconds / rays : 0.0;
    static std::map<std::pair<int, std::int64_t>, double> oneWorkerSeconds;
    const std::pair<int, std::int64_t> key(int(state.range(0)), state.range(1));
    if (workers == 1) oneWorkerSeconds[key] = seconds / n;
    if (oneWorkerSeconds.count(key) && seconds > 0.0) state.counters["speedup"] = oneWorkerSeconds[key] / (seconds / n);
}

void sizeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"room", "firstStepRays", "workers"});
    for (auto size : {std::pair<int, int>{0, 100000}, {1, 100000}, {2, 100000}, {1, 1000000}, {2, 1000000}})
        b->Args({size.first, size.second, 8});
}

// Solves against the worker count, on the rooms of 10k and 100k patches.
void solveArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"room", "firstStepRays", "workers"});
    for (auto size : {std::pair<int, int>{1, 1000000}, {2, 1000000}})
        for (int w : workerCounts()) b->Args({size.first, size.second, w});
}

BENCHMARK(BM_IncrementalStep)->Apply(sizeArgs)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveToConvergence)->Apply(solveArgs)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
