// Scene preparation over host scenes of many box nodes, unmeshed: the first
// build (conversion walk, scene, intersector and engine) should grow
// linearly with the node count, and an unchanged second Start, whose
// preparation only walks the scene for hidden nodes and whose job finds
// nothing left to do, should be far cheaper.
#include <benchmark/benchmark.h>

#include <memory>

#include "base/InSingleton.h"
#include "dll/tov/solution/SolutionFixtures.h"
#include "dll/tov/HostSceneConversion.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/GenLight.h"
#include "resmgt/TsWorkGroup.h"

namespace {

struct BoxScene {
    std::unique_ptr<INode> root = INode::CreateRootNode();

    explicit BoxScene(int n) {
        const Mesh box = SolutionTest::boxMesh(Point3(0, 0, 0), Point3(0.5f, 0.5f, 0.5f), false, 1);
        for (int i = 0; i < n; ++i) {
            INode* node = root->CreateChild("box");
            node->SetObjectRef(std::make_shared<TriObject>(box));
            node->SetNodeTM(0, TransMatrix(Point3(float(i % 100), float((i / 100) % 100), float(i / 10000))));
        }
        INode* lamp = root->CreateChild("lamp");
        lamp->SetObjectRef(std::make_shared<GenLight>(OMNI_LGT));
        lamp->SetNodeTM(0, TransMatrix(Point3(50, 50, 20)));
    }
};

struct Preparation {
    SolutionTest::TestEffect effect;
    Preparation() {
        auto conversion = std::make_unique<Xo::HostSceneConversion>();
        Xo::MeshingParameters meshing;  // meshing off
        conversion->SetMeshingParameters(meshing);
        effect.solution.SetSceneConversion(std::move(conversion));
    }
    bool prepare() { return effect.solution.UpdateScene(&effect, 0, nullptr); }
};

void ensureWorkers() {
    if (!Xo::InSingleton<Xo::TsWorkGroup>::isAlive()) Xo::InSingleton<Xo::TsWorkGroup>::create(4);
}

void BM_FirstBuild(benchmark::State& state) {
    ensureWorkers();
    BoxScene scene(int(state.range(0)));
    GetCOREInterface()->SetRootNode(scene.root.get());
    for (auto _ : state) {
        Preparation preparation;
        if (!preparation.prepare()) state.SkipWithError("preparation failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    GetCOREInterface()->SetRootNode(nullptr);
}

// A second Start on a scene nothing changed in: the validity test, the
// preparation that keeps the scene, and a solve job that finds its step
// limits reached (the first Start did the one solve step allowed).
void BM_UnchangedSecondStart(benchmark::State& state) {
    ensureWorkers();
    BoxScene scene(int(state.range(0)));
    GetCOREInterface()->SetRootNode(scene.root.get());
    Preparation preparation;
    Xo::RadiositySolution& solution = preparation.effect.solution;
    solution.SetInitialQualitySteps(1);
    solution.SetRefineStepLimit(0);
    solution.SetRaysPerStepBase(1);
    solution.Start(&preparation.effect, 0, true, nullptr);
    solution.WaitForIdle();
    if (!solution.DoesSolutionExist()) state.SkipWithError("the first start solved nothing");
    const Xo::SdScene* built = solution.GetScene().getPtr();
    for (auto _ : state) {
        solution.Start(&preparation.effect, 0, true, nullptr);
        solution.WaitForIdle();
    }
    if (solution.GetScene().getPtr() != built) state.SkipWithError("a second start rebuilt the scene");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    GetCOREInterface()->SetRootNode(nullptr);
}

} // namespace

BENCHMARK(BM_FirstBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedSecondStart)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
