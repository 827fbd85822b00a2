// Saving and loading a solution: the time per vertex should not grow with
// the scene. One flat grid object of V host vertices with its engine; Save
// writes scene and engine, Load reads them and the host's end of the load
// completes the scene. Target: a million vertices each way under 2 s on one
// core (compare the rows of one run; items are vertices).
#include <benchmark/benchmark.h>

#include "dll/tov/persistence/PersistenceFixtures.h"

namespace {

using namespace PersistenceTest;

struct GridSolution {
    std::unique_ptr<INode> root = INode::CreateRootNode();
    INode* grid = nullptr;
    TestEffect effect;
    std::uint32_t nbVertices = 0;

    explicit GridSolution(int cells) {
        if (!Xo::InSingleton<Xo::TsWorkGroup>::isAlive()) Xo::InSingleton<Xo::TsWorkGroup>::create(1);
        SetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY, true);
        Mesh mesh;
        addPanel(mesh, Point3(0, 0, 0), Point3(10, 0, 0), Point3(10, 10, 0), Point3(0, 10, 0), cells);
        mesh.buildNormals();
        nbVertices = std::uint32_t(mesh.getNumVerts());
        grid = root->CreateChild("grid");
        grid->SetObjectRef(std::make_shared<TriObject>(mesh));
        Xo::RCShdPtr<Xo::SdScene> scene = buildRoomScene({{0, grid}}, false);
        Xo::RadiositySolution& s = effect.solution;
        LkRecLockGuardHolder hold(s);
        s.InstallScene(scene);
        s.AddBuiltObjectRecord(&effect, grid, scene->getObject(0), 0);
    }
    struct LkRecLockGuardHolder {
        explicit LkRecLockGuardHolder(Xo::RadiositySolution& s) : guard(s.GetLock()) {}
        Xo::LkRecLockGuard guard;
    };
    ChunkSaver saver() {
        ChunkSaver s;
        s.setAutoRegister(false);
        s.registerRefObject(grid);
        return s;
    }
};

void BM_SolutionSave(benchmark::State& state) {
    GridSolution g(int(state.range(0)));
    for (auto _ : state) {
        ChunkSaver s = g.saver();
        if (g.effect.solution.Save(&s) != IO_OK) state.SkipWithError("save failed");
        benchmark::DoNotOptimize(s.bytes().data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * g.nbVertices);
    state.counters["vertices"] = g.nbVertices;
}

void BM_SolutionLoad(benchmark::State& state) {
    GridSolution g(int(state.range(0)));
    ChunkSaver s = g.saver();
    g.effect.solution.Save(&s);
    const Bytes bytes = s.bytes();
    TestEffect loaded;
    for (auto _ : state) {
        ChunkLoader l(bytes);
        l.setRefTable({g.grid});
        if (loaded.solution.Load(&loaded, &l) != IO_OK) state.SkipWithError("load failed");
        l.finish();
        benchmark::DoNotOptimize(loaded.solution.GetPendingPostLoad());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * g.nbVertices);
    state.counters["vertices"] = g.nbVertices;
}

// 4 host vertices per cell: 62 500, 250 000 and 1 000 000 vertices.
BENCHMARK(BM_SolutionSave)->Arg(125)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolutionLoad)->Arg(125)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
