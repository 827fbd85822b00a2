/*
 * Holds one process-wide atomic integer, written and read without ordering guarantees.
 */
#include "platform/host/AppId.h"

#include <atomic>

namespace {
std::atomic<int> gAppId{0};
}

int GetAppID() { return gAppId.load(std::memory_order_relaxed); }
void SetAppIDForTesting(int id) { gAppId.store(id, std::memory_order_relaxed); }
