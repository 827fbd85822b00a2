// The engine's packages and the solver's trace level.
//
// Registered at static initialisation and by registerEnginePackages(), in
// this order: the trace level "TOV", then the packages "trace", "task",
// "ray", "toneReproduction", "rf", "tov", "scene", "distributions". A
// ZarvonInit (base/ZarvonInit.h) then initialises them:
//   "trace" builds the photon direction table and makes the log group
//           "TraceStatistics" in "Rendering";
//   "task"  creates the task work group (InSingleton<TsWorkGroup>);
//   "ray"   creates the shaft-hierarchy pool (chunk size 32, growable);
// the others have nothing to do. Termination undoes this, and re-arms the
// singletons so that a later ZarvonInit can initialise them again.
#pragma once

#include "base/InPackageInit.h"
#include "base/Trace.h"

namespace XoInit {
struct trace {};
struct task {};
struct ray {};
struct toneReproduction {};
struct rf {};
struct tov {};
struct scene {};
struct distributions {};
} // namespace XoInit

namespace Xo {

// Registers the trace level and the packages once; later calls do nothing.
// Call it before the first ZarvonInit: a static library's initialiser is not
// linked unless something refers to it.
void registerEnginePackages();

// The solver's trace level ("TOV", source tovengine).
Trace::Level* tovTraceLevel();

template <> void InInit<XoInit::trace>::initialize();
template <> void InInit<XoInit::trace>::terminate();
template <> void InInit<XoInit::task>::initialize();
template <> void InInit<XoInit::task>::terminate();
template <> void InInit<XoInit::ray>::initialize();
template <> void InInit<XoInit::ray>::terminate();

} // namespace Xo
