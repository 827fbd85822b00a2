// What the module builds when the library is loaded, in this order (one
// item per step; steps whose work belongs to parts not built yet run the
// hooks registered for them):
//   1 the radiosityMeshOps core interface      8 the light-painting rollout
//   2 the tov_exports core interface           9 the effect class descriptor
//   3 the lighting-analysis tool              10 the tovOps and mesh mixin descriptors
//   4 the redraw message and hook             11 the rollout procedures' clean-ups
//   5 the pooled node allocator's lock        12 the five parameter-block descriptors
//   6 the sister-edition look-up              13 the settings path, then IgnoreLightChanges
//   7 the hidden light-queue window           14 the engine packages and trace level,
//                                                the override material's descriptors
// Clean-ups registered by the steps run at unload in reverse order.
#pragma once

#include <functional>
#include <vector>

namespace Xo {

// The library's attach to the process: keeps the instance handle and runs
// the attach hooks (step 0: work that must precede every static object).
void AttachModule(void* instance);
// Runs the steps once (later calls do nothing); the library's load calls it.
void InitialiseModule();
// Runs the clean-ups, last first, and allows a new initialisation.
void TerminateModule();
bool IsModuleInitialised();

// Work for step 0 (attach) or 1..14, added before the module initialises.
void AddModuleInitHook(int step, std::function<void()> work, std::function<void()> cleanUp = {});
// The steps run by the last initialisation, in order (for tests).
std::vector<int> GetModuleInitSteps();

} // namespace Xo
