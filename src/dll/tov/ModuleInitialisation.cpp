#include "dll/tov/ModuleInitialisation.h"
#include "dll/tov/TovScriptInterfaces.h"

#include <map>
#include <memory>

#include "dll/tov/EffectParamBlocks.h"
#include "dll/tov/LightUnitsLookUp.h"
#include "dll/tov/RadiosityLightQueue.h"
#include "dll/tov/RadiosityClassDesc.h"
#include "dll/tov/TovMaterial.h"
#include "dll/tov/core/radiosity/EnginePackages.h"
#include "dll/tov/support/JorvFunc.h"
#include "dll/tov/support/ModuleInstance.h"
#include "dll/tov/support/Settings.h"

namespace Xo {

namespace {

struct Hook {
    std::function<void()> work;
    std::function<void()> cleanUp;
};

struct State {
    bool initialised = false;
    std::multimap<int, Hook> hooks;
    std::vector<std::function<void()>> cleanUps;
    std::vector<int> steps;
    std::unique_ptr<RadiosityClassDesc> classDesc;
};

// Kept for the process: the library's detach runs the clean-ups after the
// process's static destructors.
State& state() {
    static State* s = new State;
    return *s;
}

void runHooks(State& s, int step) {
    auto [first, last] = s.hooks.equal_range(step);
    for (auto it = first; it != last; ++it) {
        if (it->second.work) it->second.work();
        if (it->second.cleanUp) s.cleanUps.push_back(it->second.cleanUp);
    }
}

} // namespace

RadiosityClassDesc* GetRadiosityClassDesc() { return state().classDesc.get(); }

void AttachModule(void* instance) {
    SetModuleInstance(instance);
    runHooks(state(), 0);
}

void InitialiseModule() {
    State& s = state();
    if (s.initialised) return;
    s.initialised = true;
    s.steps.clear();
    for (int step = 1; step <= 14; ++step) {
        s.steps.push_back(step);
        switch (step) {
        case 3: LookUpAnalysisToolLightUnits(); break;
        // 1, 2 and 10, the published interfaces, are built with the block
        // descriptors (12), once the class descriptor that owns the mixin
        // descriptors exists; 4, the redraw message and hook, and 11, the
        // rollout procedures' clean-ups, come through hooks. 5 needs nothing: the meshing
        // containers use the standard allocator, which is thread-safe.
        case 6: LookUpJORVFunc(); break;
        case 7: (void)RadiosityLightQueue::Instance(); break;
        case 8: LookUpLightPaintingLightUnits(); break;
        case 9:
            // Kept over a termination: the block descriptors registered with it.
            if (!s.classDesc) s.classDesc = std::make_unique<RadiosityClassDesc>();
            break;
        case 12:
            BuildEffectParamBlockDescs(*s.classDesc);
            RegisterScriptInterfaces(s.classDesc.get());
            break;
        case 13:
            (void)GetPluginIniPath();
            LoadIgnoreLightChanges();
            break;
        case 14:
            registerEnginePackages();
            (void)GetTovMaterialClassDesc();
            break;
        default: break;
        }
        runHooks(s, step);
    }
}

void TerminateModule() {
    State& s = state();
    if (!s.initialised) return;
    // The descriptors stay for the process; the hooks' work goes.
    for (auto it = s.cleanUps.rbegin(); it != s.cleanUps.rend(); ++it) (*it)();
    s.cleanUps.clear();
    s.initialised = false;
}

bool IsModuleInitialised() { return state().initialised; }

void AddModuleInitHook(int step, std::function<void()> work, std::function<void()> cleanUp) {
    state().hooks.emplace(step, Hook{std::move(work), std::move(cleanUp)});
}

std::vector<int> GetModuleInitSteps() { return state().steps; }

} // namespace Xo
