// The trace package's statistics log group "TraceStatistics" in the major
// group "Rendering". It exists while the "trace" package is initialised.
#pragma once

#include "base/LgGroup.h"

#include <string>

namespace Xo {

// The group, or null when the package is not initialised (or its creation
// ran out of memory).
LgMinorGroup* getTraceStatisticsGroup();

// Package initialisation and termination: make and delete the group.
void createTraceStatisticsGroup();
void destroyTraceStatisticsGroup();

// One statistics line, written only when the group exists and is enabled.
void logTraceStatistics(const std::string& text);

} // namespace Xo

// Streams one statistics line when the group allows it:
//   XO_TRACE_STATISTICS << "Eye rays                  = " << n;
#define XO_TRACE_STATISTICS XO_LOG(::Xo::getTraceStatisticsGroup())
