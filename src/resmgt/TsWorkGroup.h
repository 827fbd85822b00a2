// The process-wide task work group, held by InSingleton<TsWorkGroup>:
//   InSingleton<TsWorkGroup>::create();     // threads from XO_TS_NBWORKERTHREADS
//   TsWorkGroup& g = InSingleton<TsWorkGroup>::instance();
//   InSingleton<TsWorkGroup>::destroy();
// A parallel phase: tag = g.beginProducer(); g.submit(TsTask(tag, body_i, i))
// for each worker i; g.endProducer(tag).
#pragma once

#include "base/InSingleton.h"
#include "base/SetPriority.h"
#include "resmgt/MtGroup.h"
#include "resmgt/TsTask.h"

#include <cstddef>
#include <queue>

namespace Xo {

class TsWorkGroup : public MtGroup<std::queue<TsTask>> {
public:
    static constexpr int kMaxThreads = 256;
    static constexpr std::size_t kStackBytes = 0x100000;

    // Thread count from XO_TS_NBWORKERTHREADS (default: the processor count).
    TsWorkGroup();
    // nbThreads threads and room for 2 x nbThreads queued tasks; 0 fails the
    // group's "numThreads > 0" check.
    explicit TsWorkGroup(int nbThreads);
    ~TsWorkGroup() override;

    // The environment's thread count: values up to 1 give 1, at most
    // kMaxThreads.
    static int nbThreadsFromEnvironment();

private:
    SetPriority _priority;
};

} // namespace Xo
