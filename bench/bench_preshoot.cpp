// Direct-light preshoot inside the engine: mesh vertices lit per second by a
// point light and by an area light, on 1, 2, 4 and 8 workers.
//
// Scene: the closed room (each wall 4 x 4 tiles, every tile an object, so
// that the workers, which claim whole objects, share the work) with a box
// on its floor, whose shadow edges make the preshoot split the mesh. The
// area light is a 0.6 m square lamp under the ceiling. Every iteration
// preshoots a freshly built scene; only the preshoot pass is timed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

#include "BenchScenes.h"

namespace {

using namespace XoBench;

enum LightKind { PointLight = 0, AreaLight = 1 };

// The preshoot phases with the time of the preshoot pass.
class TimedPreshootPhases : public Xo::TovPreshootPhases {
public:
    void beginPreshoot(Xo::Engine& engine, double& workTotal, double& workDone) override {
        _start = std::chrono::steady_clock::now();
        TovPreshootPhases::beginPreshoot(engine, workTotal, workDone);
        setupSeconds = secondsSince(_start);
    }
    void endPreshoot(Xo::Engine& engine) override {
        seconds = secondsSince(_start);
        TovPreshootPhases::endPreshoot(engine);
    }
    double seconds = 0.0;       // the whole preshoot
    double setupSeconds = 0.0;  // its set-up on the calling thread

private:
    std::chrono::steady_clock::time_point _start;
};

struct Lit {
    double seconds = 0.0;
    double setupSeconds = 0.0;
    double vertices = 0.0;
    double shadowRays = 0.0;
};

Lit preshootRoom(LightKind kind, std::uint32_t workers) {
    MeshSizes sizes;
    sizes.maxSize = 0.05f;
    sizes.minSize = 0.02f;
    sizes.contrast = 0.3f;
    SceneMaker maker(true, sizes);
    for (const Panel& wall : boxWalls(kRoomLo, kRoomHi, true, 1)) maker.addObjects(tiles(wall, 4, 3));
    maker.addObjects(boxWalls(kBoxLo, kBoxHi, false, 3));
    Xo::SdObject* lamp = nullptr;
    if (kind == PointLight) {
        maker.addPointLight(kPointLight, Spectrum(600.0f, 600.0f, 600.0f));
    } else {
        lamp = maker.addObject({lampPanel()}, 0);
        maker.addAreaLight(lamp, Spectrum(1200.0f, 1200.0f, 1200.0f));
    }
    Xo::RCShdPtr<Xo::SdScene> scene = maker.finish(0.5f);
    EngineTest::EngineRig rig = makeEngine(scene, workers);
    auto phases = std::make_shared<TimedPreshootPhases>();
    rig.imp().setPhases(phases);
    if (!rig.engine->shoot() || !rig.engine->isDirectLightShot()) std::abort();

    Lit lit;
    lit.seconds = phases->seconds;
    lit.setupSeconds = phases->setupSeconds;
    lit.shadowRays = double(phases->getNbShadowRays());
    for (std::uint32_t i = 0; i < scene->getNbObjects(); ++i) {
        const Xo::SdObject* o = scene->getObject(i);
        if (o != lamp) lit.vertices += double(o->_nbVertexIds);
    }
    return lit;
}

void BM_Preshoot(benchmark::State& state) {
    ensureWorkGroup();
    const LightKind kind = LightKind(state.range(0));
    const int workers = int(state.range(1));
    Lit total;
    for (auto _ : state) {
        const Lit lit = preshootRoom(kind, std::uint32_t(workers));
        state.SetIterationTime(lit.seconds);
        total.seconds += lit.seconds;
        total.setupSeconds += lit.setupSeconds;
        total.vertices += lit.vertices;
        total.shadowRays += lit.shadowRays;
    }
    static std::map<int, double> oneWorkerRate;
    const double rate = total.seconds > 0.0 ? total.vertices / total.seconds : 0.0;
    if (workers == 1) oneWorkerRate[kind] = rate;
    const double n = double(state.iterations());
    state.counters["vertices"] = total.vertices / n;
    state.counters["shadowRaysPerVertex"] = total.vertices > 0.0 ? total.shadowRays / total.vertices : 0.0;
    state.counters["verticesPerSec"] = rate;
    state.counters["setupMs"] = 1e3 * total.setupSeconds / n;
    if (oneWorkerRate[kind] > 0.0) state.counters["speedup"] = rate / oneWorkerRate[kind];
}

void preshootArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"area", "workers"});
    for (int kind : {PointLight, AreaLight})
        for (int w : workerCounts()) b->Args({kind, w});
}

BENCHMARK(BM_Preshoot)->Apply(preshootArgs)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
