// TEMPORARY: see RadiosityEngineSetup.h. The only place outside the engine
// package that reaches the engine's implementation class.
#include "dll/tov/RadiosityEngineSetup.h"

#include <memory>

#include "dll/tov/core/radiosity/tov/TovEngineImp.h"
#include "dll/tov/core/radiosity/tov/TovPreshootPhases.h"

namespace Xo {

void ConfigureFactoryEngine(const RCShdPtr<TovEngine>& engine) {
    if (engine.isNull()) return;
    Engine& imp = static_cast<Engine&>(*engine);
    imp.setPhases(std::make_shared<TovPreshootPhases>());
    imp.setSkyAccess(std::make_shared<TovEnvironmentSkyAccess>());
}

} // namespace Xo
