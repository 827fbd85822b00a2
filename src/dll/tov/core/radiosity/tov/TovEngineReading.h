// What the two readers of a saved engine share: the host-chunk loader and
// the legacy document reader start from the same reader state.
#pragma once

namespace Xo {

class Engine;

// Starts a read of saved engine state: merging takes effect only into an
// engine in REGULAR (otherwise the read replaces), and the parse counters,
// the parsed ray totals and the merge weights start at zero. Returns the
// merge decision, which the engine keeps until the next read. The patches'
// gathering credits are not part of the saved form: the read marks them for
// derivation when the records are next bound to a scene.
bool tovBeginEngineRead(Engine& engine, bool merge);

} // namespace Xo
