// Render-time fixtures: a renderer offering the two-pass interface with a
// thread count, a shade context of its render, and the room of the solution
// tests, solved once per suite.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dll/tov/RadiosityLightDesc.h"
#include "dll/tov/core/rendersupport/RegatherContext.h"
#include "dll/tov/core/rendersupport/VarnRegatherer.h"
#include "dll/tov/solution/SolutionFixtures.h"
#include "platform/host/RenderGlobalContext.h"
#include "platform/host/ShadeContext.h"
#include "platform/host/SpecialFX.h"
#include "platform/host/TwoPassRenderer.h"
#include "platform/win/WindowMessages.h"
#include "resmgt/LkGuard.h"

namespace RenderTest {

using namespace SolutionTest;
using Xo::VarnRegatherer;

inline constexpr float kPi = 3.1415927f;

// A renderer that answers the two-pass interface with a thread count.
class TwoPassRenderer : public Renderer, public ITwoPassRenderer {
public:
    explicit TwoPassRenderer(int threads, int singleOrigin = 1) {
        data.multithreaded = threads > 1;
        data.threadCount = threads;
        data.singleOrigin = singleOrigin;
    }
    BaseInterface* GetInterface(Interface_ID id) override {
        return id == TWO_PASS_RENDERER_INTERFACE_ID ? static_cast<ITwoPassRenderer*>(this) : nullptr;
    }
    const TwoPassRenderData& GetData() const override { return data; }
    int GetCurrentRow() const override { return 0; }
    TwoPassRenderData data;
};

// A shade context of the render, pointing at its render global context.
struct RenderSetup {
    explicit RenderSetup(int threads, int singleOrigin = 1) : renderer(threads, singleOrigin) {
        global.renderer = &renderer;
        sc.globContext = &global;
    }
    TwoPassRenderer renderer;
    RenderGlobalContext global;
    ShadeContext sc;
};

inline void useSolution(VarnRegatherer& r, Xo::RadiositySolution& solution, int raysPerSample) {
    r.SetScene(solution.GetScene());
    r.SetIntersectors(solution.GetIntersector());
    r.SetRaysPerSample(raysPerSample);
}

// Sets value set 0 of every vertex side of every object to e, and puts the
// solution's values back when it goes.
class UniformValueSet0 {
public:
    UniformValueSet0(Xo::SdScene& scene, float e) : _scene(scene) {
        for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i) {
            Xo::SdObject& o = *scene.getObject(i);
            _saved.push_back(o._values);
            for (std::size_t k = 0; k < o._values.size(); k += o._nbValueSets) o._values[k] = Spectrum(e, e, e);
        }
    }
    ~UniformValueSet0() {
        for (std::uint32_t i = 0; i < _scene.getNbObjects(); ++i) _scene.getObject(i)->_values = _saved[i];
    }

private:
    Xo::SdScene& _scene;
    std::vector<std::vector<Spectrum>> _saved;
};

// Solves the room of the solution tests for effect (a short solve: 40
// rays per step base, two refine steps).
inline void solveRoom(TestEffect& effect, HostRoom& room) {
    effect.solution.SetSceneConversion(std::make_unique<RoomConversion>(room));
    effect.solution.SetRaysPerStepBase(40);
    effect.solution.SetRefineStepLimit(2);
    effect.solution.Start(&effect, 0, true, nullptr);
    effect.solution.WaitForIdle();
    Xo::Win::dispatchPendingMessages();
}

// The solved room, made once for a process (the benchmarks share it), on a
// task work group of four workers when none exists yet.
struct SolvedHostRoom {
    SolvedHostRoom() {
        if (!Xo::InSingleton<Xo::TsWorkGroup>::isAlive()) Xo::InSingleton<Xo::TsWorkGroup>::create(4);
        solveRoom(effect, room);
    }
    HostRoom room;
    TestEffect effect;
};

inline SolvedHostRoom& sharedSolvedRoom() {
    static SolvedHostRoom r;
    return r;
}

// The room of the solution tests, solved; the camera is the world.
class SolvedRoom : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        effect = new TestEffect;
        room = new HostRoom;
        solveRoom(*effect, *room);
    }
    static void TearDownTestSuite() {
        delete effect;
        delete room;
    }
    Xo::RadiositySolution& solution() { return effect->solution; }

    static TestEffect* effect;
    static HostRoom* room;
};
inline TestEffect* SolvedRoom::effect = nullptr;
inline HostRoom* SolvedRoom::room = nullptr;

struct GatherPoint {
    Point3 p, n;
};
// Points on the floor, a wall, the ceiling and the top of box A, facing
// into the room.
inline const GatherPoint kRoomPoints[] = {
    {Point3(1.0f, 1.0f, 0.0f), Point3(0, 0, 1)},     {Point3(4.0f, 2.0f, 1.2f), Point3(-1, 0, 0)},
    {Point3(2.0f, 1.5f, 2.5f), Point3(0, 0, -1)},    {Point3(2.7f, 1.3f, 1.0f), Point3(0, 0, 1)},
    {Point3(0.2f, 0.2f, 0.2f), Point3(0.6f, 0.6f, 0.52915f)},
};

// The solution as the scene's radiosity effect for the host renderer;
// counts the regathers of the last render.
class SolutionEffect : public RadiosityEffect {
public:
    SolutionEffect(Xo::RadiositySolution& s, TestEffect& e) : _s(s), _e(e) {}
    Class_ID ClassID() const override { return Class_ID(0x51, 0x52); }
    bool RendererUsesLight(INode*, bool) override { return false; }
    void* CreateRadiosityLightDesc(void** out) override {
        LightDesc* desc = new Xo::RadiosityLightDesc(&_s, nullptr);
        if (out) *out = desc;
        return desc;
    }
    bool StartProcessing(TimeValue, void*, bool) override { return false; }
    void StopProcessing(bool) override {}
    void AbortProcessing() override {}
    int WaitForProcessing(RadiosityProcessingProgress*, unsigned) override { return 0; }
    int RenderBegin(TimeValue t, std::uint32_t flags) override { return _s.RenderBegin(&_e, t, flags); }
    int RenderEnd(TimeValue t) override {
        regathers = _s.GetRegatherContext() ? _s.GetRegatherContext()->GetNbRegathers() : 0;
        return _s.RenderEnd(&_e, t);
    }
    std::uint32_t regathers = 0;

private:
    Xo::RadiositySolution& _s;
    TestEffect& _e;
};

} // namespace RenderTest
