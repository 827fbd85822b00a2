/*
 * Sizes the task group from the environment or an explicit count, starts its threads on
 * construction and stops them on destruction.
 */
#include "resmgt/TsWorkGroup.h"

#include "base/EnvIntVar.h"
#include "base/ProcessorCount.h"

#include <cstdint>

namespace Xo {

int TsWorkGroup::nbThreadsFromEnvironment() {
    const int value = EnvIntVar("XO_TS_NBWORKERTHREADS", getProcessorCount()).getValue();
    if (value <= 1) return 1;
    return value > kMaxThreads ? kMaxThreads : value;
}

TsWorkGroup::TsWorkGroup() : TsWorkGroup(nbThreadsFromEnvironment()) {}

TsWorkGroup::TsWorkGroup(int nbThreads)
    : MtGroup<std::queue<TsTask>>("TsWorkGroup", nbThreads,
                                  nbThreads > 0 ? 2 * static_cast<std::uint64_t>(nbThreads) : 0, true, kStackBytes),
      _priority(*this, SetPriority::_normal) {
    start();  // already running: stays running
}

// Stopping here ends the threads while _priority and the base class parts still exist.
TsWorkGroup::~TsWorkGroup() { stop(); }

} // namespace Xo
