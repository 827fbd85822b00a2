/*
 * Keeps the process-wide list of time-change listeners and two independent atomic flags. The list
 * is touched only under its mutex, but listeners are called without it. CoreInterface::ResetScene
 * changes none of this state.
 */
#include "platform/host/CoreServices.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/host/CoreInterface.h"

namespace {

struct TimeCallbacks {
    std::mutex mutex;
    std::vector<TimeChangeCallback*> list;
};

TimeCallbacks& timeCallbacks() {
    // Built on first use, so registering from another file's static initialiser finds a ready
    // list.
    static TimeCallbacks c;
    return c;
}

std::atomic<bool> gSaveRequired{false};
std::atomic<bool> gCoreBoolean{true};

} // namespace

void RegisterTimeChangeCallback(TimeChangeCallback* callback) {
    if (!callback) return;
    TimeCallbacks& c = timeCallbacks();
    std::lock_guard<std::mutex> guard(c.mutex);
    if (std::find(c.list.begin(), c.list.end(), callback) == c.list.end()) c.list.push_back(callback);
}

void UnRegisterTimeChangeCallback(TimeChangeCallback* callback) {
    TimeCallbacks& c = timeCallbacks();
    std::lock_guard<std::mutex> guard(c.mutex);
    std::erase(c.list, callback);
}

bool IsTimeChangeCallbackRegistered(const TimeChangeCallback* callback) {
    TimeCallbacks& c = timeCallbacks();
    std::lock_guard<std::mutex> guard(c.mutex);
    return std::find(c.list.begin(), c.list.end(), callback) != c.list.end();
}

void ChangeSceneTime(TimeValue t) {
    // The core's time is set first, so a callback that reads GetTime sees the new time.
    GetCOREInterface()->SetTime(t);
    std::vector<TimeChangeCallback*> list;
    {
        TimeCallbacks& c = timeCallbacks();
        std::lock_guard<std::mutex> guard(c.mutex);
        // Calling from a copy lets a callback register or unregister without deadlocking. Changes
        // made meanwhile count from the next time change, so a callback removed during the loop
        // may still be called and must stay alive until it ends.
        list = c.list;
    }
    for (TimeChangeCallback* callback : list) callback->TimeChanged(t);
}

void SetSaveRequiredFlag(bool required) { gSaveRequired.store(required); }
bool IsSaveRequiredFlagSet() { return gSaveRequired.load(); }

bool GetCoreBooleanSetting() { return gCoreBoolean.load(); }
void SetCoreBooleanSetting(bool on) { gCoreBoolean.store(on); }
