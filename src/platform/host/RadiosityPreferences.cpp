/*
 * Keeps 32 process-wide atomic flags; an index outside 0 to 31 reads false and is ignored when
 * set.
 */
#include "platform/host/RadiosityPreferences.h"

#include <atomic>

namespace {
std::atomic<bool> g_preferences[32];
}

bool GetRadiosityPreference(int index) {
    return index >= 0 && index < 32 && g_preferences[index].load();
}

void SetRadiosityPreference(int index, bool on) {
    if (index >= 0 && index < 32) g_preferences[index].store(on);
}
