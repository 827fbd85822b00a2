/*
 * Keeps the statistics group behind one atomic pointer, which creation and termination swap and
 * logging reads.
 */
#include "dll/tov/core/radiosity/trace/TraceStatistics.h"

#include <atomic>
#include <new>

namespace Xo {

namespace {
std::atomic<LgMinorGroup*> gTraceStatistics{nullptr};
} // namespace

LgMinorGroup* getTraceStatisticsGroup() { return gTraceStatistics.load(std::memory_order_acquire); }

void createTraceStatisticsGroup() {
    LgMinorGroup* group = nullptr;
    try {
        group = new LgMinorGroup(LgMajorGroup::getInstanceForName("Rendering"), "TraceStatistics");
    } catch (const std::bad_alloc&) {
        // Statistics are then simply not written.
    }
    // The swap comes before the delete, so a second call replaces the old group. When the
    // allocation failed, the old group still goes and null remains.
    delete gTraceStatistics.exchange(group, std::memory_order_acq_rel);
}

void destroyTraceStatisticsGroup() { delete gTraceStatistics.exchange(nullptr, std::memory_order_acq_rel); }

void logTraceStatistics(const std::string& text) { LgQueue::write(getTraceStatisticsGroup(), text); }

} // namespace Xo
