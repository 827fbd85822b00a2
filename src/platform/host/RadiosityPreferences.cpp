#include "platform/host/RadiosityPreferences.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Preferences {
    std::mutex mutex;
    std::map<int, bool> values;
    std::vector<std::pair<int, RadiosityPreferences::BoolListener*>> listeners;
};

Preferences& preferences()
{
    static Preferences p;
    return p;
}

} // namespace

bool RadiosityPreferences::GetPref(int id)
{
    Preferences& p = preferences();
    std::lock_guard<std::mutex> guard(p.mutex);
    const auto it = p.values.find(id);
    return it != p.values.end() && it->second;
}

void RadiosityPreferences::SetPref(int id, bool value)
{
    std::vector<BoolListener*> told;
    {
        Preferences& p = preferences();
        std::lock_guard<std::mutex> guard(p.mutex);
        bool& slot = p.values[id];
        if (slot == value) return;
        slot = value;
        for (const auto& [listenerId, listener] : p.listeners)
            if (listenerId == id) told.push_back(listener);
    }
    // Told outside the lock, so that a listener may read the preferences.
    for (BoolListener* listener : told) listener->PreferenceChanged(id, value);
}

void RadiosityPreferences::AddListener(int id, BoolListener* listener)
{
    if (!listener) return;
    Preferences& p = preferences();
    std::lock_guard<std::mutex> guard(p.mutex);
    const auto entry = std::make_pair(id, listener);
    if (std::find(p.listeners.begin(), p.listeners.end(), entry) == p.listeners.end()) p.listeners.push_back(entry);
}

void RadiosityPreferences::RemoveListener(int id, BoolListener* listener)
{
    Preferences& p = preferences();
    std::lock_guard<std::mutex> guard(p.mutex);
    const auto entry = std::make_pair(id, listener);
    p.listeners.erase(std::remove(p.listeners.begin(), p.listeners.end(), entry), p.listeners.end());
}

void RadiosityPreferences::Reset()
{
    Preferences& p = preferences();
    std::lock_guard<std::mutex> guard(p.mutex);
    p.values.clear();
    p.listeners.clear();
}
