// Render-time lighting over the solved room of the solution tests.
//
// BM_SolutionPoints: points per second read from the solution mesh by
// render method 4 through the renderer's render instance (the face-number
// path: no lock, no ray), per renderer thread; aims 1 M points/s/thread
// and 7 times the one-thread rate on 8.
//
// BM_RegatherImage: a 640 x 480 render by method 5 through the host
// renderer, with and without adaptive 16-pixel cells at contrast 5; the
// regathers per pixel are reported (aim with the cells: under 1/20).
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "dll/tov/RadiosityLightDesc.h"
#include "dll/tov/core/rendersupport/RegatherContext.h"
#include "dll/tov/core/rendersupport/RenderFixtures.h"
#include "platform/host/GenCamera.h"
#include "platform/host/SpecialFX.h"
#include "platform/host/render/HostRenderer.h"

namespace {

using namespace RenderTest;

SolvedHostRoom& room() { return sharedSolvedRoom(); }

class InstanceContext : public RenderGlobalContext {
public:
    RenderInstance* GetRenderInstance(int id) override { return id == instance.nodeID ? &instance : nullptr; }
    RenderInstance instance;
};

void BM_SolutionPoints(benchmark::State& state) {
    SolvedHostRoom& r = room();
    Xo::RadiositySolution& solution = r.effect.solution;
    static std::atomic<int> ready{0};
    if (state.thread_index() == 0) {
        solution.SetRenderMethod(4);
        solution.RenderBegin(&r.effect, 0, 0);
        Xo::RadiosityLightDesc warm(&solution, nullptr);
        ShadeContext sc;
        sc.SetNode(r.room.geometry[0]);
        Color c;
        Point3 d;
        float a, b;
        warm.ComputeIllumination(sc, Point3(0, 0, 1), c, d, a, b);  // reconstructs
        ready = 1;
    }
    while (!ready.load()) {
    }
    Xo::SdObject* object = solution.GetObjectRecords().find(r.room.geometry[0])->second.sceneObject;
    const Mesh& mesh = *object->_meshPtr;
    InstanceContext rgc;
    rgc.instance.node = r.room.geometry[0];
    rgc.instance.nodeID = int(object->_id);
    rgc.instance.mesh = object->_meshPtr.get();
    Xo::RadiosityLightDesc desc(&solution, nullptr);
    ShadeContext sc;
    sc.SetNode(r.room.geometry[0]);
    sc.SetNodeID(rgc.instance.nodeID);
    sc.globContext = &rgc;
    long points = 0;
    for (auto _ : state) {
        const int f = int(points % mesh.getNumFaces());
        const Face& face = mesh.faces[std::size_t(f)];
        const Point3 p = (mesh.verts[face.v[0]] + mesh.verts[face.v[1]] + mesh.verts[face.v[2]]) / 3.0f;
        const Point3 n = mesh.getFaceNormal(f);
        sc.SetFaceNumber(f);
        sc.SetPoint(p);
        sc.SetGeometricNormal(n);
        sc.SetShadingNormal(n);
        Color c;
        Point3 d;
        float a, b;
        desc.ComputeIllumination(sc, n, c, d, a, b);
        benchmark::DoNotOptimize(c);
        ++points;
    }
    state.SetItemsProcessed(points);
    if (state.thread_index() == 0) {
        solution.RenderEnd(&r.effect, 0);
        ready = 0;
    }
}
BENCHMARK(BM_SolutionPoints)->ThreadRange(1, 8)->UseRealTime();

void BM_RegatherImage(benchmark::State& state) {
    SolvedHostRoom& r = room();
    Xo::RadiositySolution& solution = r.effect.solution;
    const bool adaptive = state.range(0) != 0;
    solution.SetRenderMethod(5);
    solution.SetRaysPerSample(64);
    solution.SetFilterRadius(2.5f);
    solution.SetAdaptiveSampling(adaptive);
    solution.SetSampleSpacing(3);  // 16-pixel cells (level 3 + 1)
    solution.SetSubdivisionContrast(5.0f);
    INode* camera = r.room.root->CreateChild("camera");
    camera->SetObjectRef(std::make_shared<GenCamera>());
    Matrix3 tm = RotateXMatrix(1.4f) * RotateZMatrix(-0.6f);
    tm.SetTrans(Point3(0.4f, 0.3f, 1.6f));
    camera->SetNodeTM(0, tm);
    SolutionEffect effect(solution, r.effect);
    HostRenderSettings settings;
    settings.threads = 8;
    settings.physicalScale = 1500.0f;
    double perPixel = 0.0;
    for (auto _ : state) {
        HostRenderImage image = HostRenderer::Render(r.room.root.get(), camera, &effect, settings);
        benchmark::DoNotOptimize(image.rgb.data());
        perPixel = double(effect.regathers) / double(settings.width * settings.height);
    }
    state.counters["regathers/pixel"] = perPixel;
    camera->Detach();
}
BENCHMARK(BM_RegatherImage)->ArgName("adaptive")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
