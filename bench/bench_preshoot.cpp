// Direct-light preshoot inside the engine: mesh vertices lit per second by a
// point light, by an area light and by the sky, on 1, 2, 4 and 8 workers,
// with the workers claiming the objects costliest first or in scene order.
//
// Scene: the closed room (each wall 4 x 4 tiles, every tile an object, so
// that the workers, which claim whole objects, share the work) with a box
// on its floor, whose shadow edges make the preshoot split the mesh. The
// area light is a 0.6 m square lamp under the ceiling; the sky lights the
// room through its open top (the ceiling left out). Every iteration
// preshoots a freshly built scene; only the preshoot pass is timed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

#include "BenchScenes.h"

namespace {

using namespace XoBench;

// BigFloor: the point light over a room whose floor is one object (the
// area of 16 tiles, about a fifth of the work) that comes last in the
// scene, where a claim in scene order starts it when the rest is done.
enum LightKind { PointLight = 0, AreaLight = 1, SkyLight = 2, BigFloor = 3 };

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

// A sky of one uniform radiance (the test sky counts its calls on a shared
// atomic, which would measure that counter on several workers).
class UniformSky : public Xo::SdEnvironment {
public:
    Spectrum evalRadiance(const P3&, const Xo::GeVector3<float>&, std::uint8_t kind) const override {
        return kind == 0 ? Spectrum(100.0f, 100.0f, 100.0f) : Spectrum();
    }
    std::uint16_t getSampleCount() const override { return 16; }
    bool hasNoFlaggedRecord() const override { return true; }
    std::uint8_t getMode() const override { return 1; }
};

struct Lit {
    double seconds = 0.0;
    double setupSeconds = 0.0;
    double vertices = 0.0;
    double shadowRays = 0.0;
};

Lit preshootRoom(LightKind kind, std::uint32_t workers, Xo::TovPreshootPhases::ClaimOrder order) {
    MeshSizes sizes;
    sizes.maxSize = 0.05f;
    sizes.minSize = 0.02f;
    sizes.contrast = 0.3f;
    SceneMaker maker(true, sizes);
    const std::vector<Panel> walls = boxWalls(kRoomLo, kRoomHi, true, 1);
    for (std::size_t w = 0; w < walls.size(); ++w)  // wall 0: the floor, 1: the ceiling
        if ((kind != SkyLight || w != 1) && (kind != BigFloor || w != 0)) maker.addObjects(tiles(walls[w], 4, 3));
    maker.addObjects(boxWalls(kBoxLo, kBoxHi, false, 3));
    if (kind == BigFloor) maker.addObject({Panel{walls[0].a, walls[0].b, walls[0].c, walls[0].d, 12}});
    Xo::SdObject* lamp = nullptr;
    if (kind == PointLight || kind == BigFloor) {
        maker.addPointLight(kPointLight, Spectrum(600.0f, 600.0f, 600.0f));
    } else if (kind == AreaLight) {
        lamp = maker.addObject({lampPanel()}, 0);
        maker.addAreaLight(lamp, Spectrum(1200.0f, 1200.0f, 1200.0f));
    }
    Xo::RCShdPtr<Xo::SdScene> scene = maker.finish(0.5f);
    if (kind == SkyLight)
        scene->_environment = std::make_unique<UniformSky>();
    EngineTest::EngineRig rig = makeEngine(scene, workers);
    auto phases = std::make_shared<TimedPreshootPhases>();
    phases->setClaimOrder(order);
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
    const auto order = state.range(2) ? Xo::TovPreshootPhases::ClaimOrder::CostliestFirst
                                      : Xo::TovPreshootPhases::ClaimOrder::SceneOrder;
    preshootRoom(kind, std::uint32_t(workers), order);  // warms up the workers' threads and the heap
    Lit total;
    for (auto _ : state) {
        const Lit lit = preshootRoom(kind, std::uint32_t(workers), order);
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

// One worker always claims in scene order, so it is measured once per light
// and is the reference of both orders' speed-ups.
void addArgs(benchmark::internal::Benchmark* b, std::initializer_list<int> kinds) {
    b->ArgNames({"light", "workers", "costliestFirst"});
    for (int kind : kinds)
        for (int w : workerCounts())
            for (int costliestFirst : {1, 0})
                if (w > 1 || costliestFirst) b->Args({kind, w, costliestFirst});
}

// A point-light preshoot takes some 45 ms on one worker and a few on 8:
// more iterations than the others' one second, for a steadier ratio.
BENCHMARK(BM_Preshoot)
    ->Apply([](benchmark::internal::Benchmark* b) { addArgs(b, {PointLight, BigFloor}); })
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preshoot)
    ->Apply([](benchmark::internal::Benchmark* b) { addArgs(b, {AreaLight, SkyLight}); })
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
