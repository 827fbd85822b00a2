// The one way the engine's own tests and benchmarks reach its
// implementation: the records, the building blocks of the passes and the
// replacement hooks (phases, sky, shooting weight). It compiles only in
// targets that link xo_tov_engine_testing.
#pragma once

#include "dll/tov/core/radiosity/tov/TovEngineImp.h"

namespace Xo {

inline Engine& tovEngineImp(TovEngine& engine) { return static_cast<Engine&>(engine); }
inline const Engine& tovEngineImp(const TovEngine& engine) { return static_cast<const Engine&>(engine); }

} // namespace Xo
