// TEMPORARY: what an engine made by TovEngine::create still needs before it
// can shoot (its preshoot phases and sky access). Goes once the factory
// builds a complete engine.
#pragma once

#include "dll/tov/core/radiosity/tov/TovEngine.h"
#include "resmgt/RCShdPtr.h"

namespace Xo {

void ConfigureFactoryEngine(const RCShdPtr<TovEngine>& engine);

} // namespace Xo
