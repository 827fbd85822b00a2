/*
 * Keeps one process-wide scale per unit type in relaxed atomics: each access is whole, but orders
 * no other data.
 */
#include "platform/host/MasterScale.h"

#include <atomic>

namespace {

std::atomic<double> g_scales[NUM_UNIT_TYPES] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};

// Guards the array index: -1 and 7 are both refused.
bool known(int unitType) { return unitType >= 0 && unitType < NUM_UNIT_TYPES; }

} // namespace

double GetMasterScale(int unitType)
{
    return known(unitType) ? g_scales[unitType].load(std::memory_order_relaxed) : 1.0;
}

void SetMasterScale(int unitType, double scale)
{
    if (known(unitType))
        g_scales[unitType].store(scale, std::memory_order_relaxed);
}

void ResetMasterScale()
{
    for (auto& s : g_scales)
        s.store(1.0, std::memory_order_relaxed);
}
