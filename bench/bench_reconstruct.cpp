// Per-vertex reconstruction of a solved engine: time per million vertices
// on 1, 2, 4 and 8 threads, without filtering and with two filtering
// passes of the indirect and the direct light. The same reconstruction also
// runs over a copy of the solution that hands out patch radiance without the
// engine's lock, which shows what the reconstruction itself costs and how
// it scales apart from the engine's accessor.
//
// Scene: the closed room, each wall 4 x 4 tiles (every tile an object, as
// the reconstruction hands out whole objects to its tasks) of 48 x 48
// quads sharing their vertices, solved in flat mode; every object also
// carries a per-vertex direct-light set, as a preshot scene does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

#include "BenchScenes.h"
#include "dll/tov/core/radiosity/rf/RfReconstruction.h"

namespace {

using namespace XoBench;

// The radiance of every patch of a solved engine, read without a lock.
class SolutionCopy : public Xo::RfEngine {
public:
    explicit SolutionCopy(Xo::Engine& engine) : RfEngine(engine.getScene()) {
        for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
            Record r;
            engine.getPatchRadiance(i, &r.total, &r.indirect, &r.last, false);
            engine.getPatchRadiance(i, &r.backTotal, &r.backIndirect, &r.backLast, true);
            r.twin = engine.hasTwinPatch(i);
            _records.push_back(r);
        }
    }
    void computeLuminanceStatistics(Xo::LuminanceHistogram&) override {}
    void getPatchRadiance(std::uint32_t patch, Spectrum* total, Spectrum* indirect, Spectrum* last,
                          bool back) override {
        const Record* r = patch < _records.size() ? &_records[patch] : nullptr;
        if (total) *total = r ? (back ? r->backTotal : r->total) : Spectrum();
        if (indirect) *indirect = r ? (back ? r->backIndirect : r->indirect) : Spectrum();
        if (last) *last = r ? (back ? r->backLast : r->last) : Spectrum();
    }
    bool hasTwinPatch(std::uint32_t patch) const override { return patch < _records.size() && _records[patch].twin; }

private:
    struct Record {
        Spectrum total, indirect, last, backTotal, backIndirect, backLast;
        bool twin = false;
    };
    std::vector<Record> _records;
};

struct Solved {
    EngineTest::EngineRig rig;
    Xo::RCShdPtr<Xo::RfEngine> copy;
    double vertices = 0.0;
};

Solved& solvedRoom() {
    ensureWorkGroup();
    static Solved s = [] {
        SceneMaker maker(false);
        for (const Panel& wall : boxWalls(kRoomLo, kRoomHi, true, 1)) maker.addObjects(tiles(wall, 4, 48));
        maker.addPointLight(kPointLight, Spectrum(100.0f, 100.0f, 100.0f));
        Solved solved;
        solved.rig = makeEngine(maker.finish(0.5f), kMaxWorkers);
        Xo::Engine& engine = solved.rig.imp();
        engine.setNbRaysPerFirstIncrementalStep(400000);
        std::uint32_t steps = 0;
        if (!engine.shoot() || !engine.solve(2, steps)) std::abort();
        for (std::uint32_t i = 0; i < solved.rig.scene->getNbObjects(); ++i) {
            Xo::SdObject& o = *solved.rig.scene->getObject(i);
            o._directValues.assign(o._nbVertexIds, Spectrum(1.0f, 1.0f, 1.0f));
            solved.vertices += double(o._nbVertexIds);
        }
        solved.copy = Xo::RCShdPtr<Xo::RfEngine>(new SolutionCopy(engine));
        return solved;
    }();
    return s;
}

void BM_Reconstruct(benchmark::State& state) {
    Solved& solved = solvedRoom();
    const bool fromCopy = state.range(0) != 0;
    const std::uint32_t passes = std::uint32_t(state.range(1));
    const int threads = int(state.range(2));
    Xo::RfSimpleReconstructor reconstructor(
        fromCopy ? solved.copy : Xo::RCShdPtr<Xo::RfEngine>(solved.rig.engine), passes, passes, false, nullptr);
    reconstructor.setNbThreads(std::uint32_t(threads));
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        reconstructor.reconstructAll();
        seconds += secondsSince(t0);
    }
    static std::map<std::int64_t, double> oneThreadSeconds;
    const std::int64_t row = state.range(0) * 100 + state.range(1);
    const double perRun = seconds / double(state.iterations());
    if (threads == 1) oneThreadSeconds[row] = perRun;
    state.counters["vertices"] = solved.vertices;
    state.counters["msPerMVertex"] = 1e3 * perRun / (solved.vertices * 1e-6);
    if (oneThreadSeconds[row] > 0.0 && perRun > 0.0) state.counters["speedup"] = oneThreadSeconds[row] / perRun;
}

void reconstructArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"copy", "passes", "threads"});
    for (int copy : {0, 1})
        for (int passes : {0, 2})
            for (int t : workerCounts()) b->Args({copy, passes, t});
}

BENCHMARK(BM_Reconstruct)->Apply(reconstructArgs)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
