// Trace level of the solver and the helpers its files write lines with.
#pragma once

#include "base/Trace.h"

namespace Xo {

// The solver's level "TOV" (registered on first use).
Trace::Level* tovTraceLevel();

} // namespace Xo

// A trace line on the solver's level with the solver's source name.
#define TOV_TRACE(line)                                                                            \
    if (!::Xo::Trace::isEnabled(::Xo::tovTraceLevel())) {                                          \
    } else                                                                                         \
        ::Xo::Trace::log(::Xo::tovTraceLevel(), "tovengine", (line))

// A trace entry on the solver's level.
#define TOV_ENTRY(name, line) ::Xo::Trace::Entry tovEntry_(::Xo::tovTraceLevel(), (name), "tovengine", (line))
