/*
 * Holds the scene's current radiosity effect, exposure control and preferences, and tells
 * interested parties about changes. The effect is a counted link in the reference system, whereas
 * the exposure control and the listeners are bare pointers. The free functions at the end reach
 * the preferences through the core, with a local set as fallback.
 */
#include "platform/host/RadiosityCore.h"

#include <algorithm>

#include "platform/host/CoreInterface.h"
#include "platform/host/SpecialFX.h"

// Must happen here: once the base destructor runs, the virtual GetReference and SetReference no
// longer reach this class.
RadiosityCore::~RadiosityCore() { DeleteAllRefsFromMe(); }

// ReplaceReference does the link bookkeeping and comes back through SetReference to store the
// pointer.
void RadiosityCore::SetRadiosity(RadiosityEffect* effect) { ReplaceReference(0, effect); }

ReferenceTarget* RadiosityCore::GetReference(int i) { return i == 0 ? _current : nullptr; }

void RadiosityCore::SetReference(int i, ReferenceTarget* target) {
    // A target of another type is stored as null.
    if (i == 0) _current = dynamic_cast<RadiosityEffect*>(target);
}

void ExposureControlManager::SetExposureControl(ExposureControl* control) {
    _control = control;
    // Iterates over a copy, so a callback may register or unregister without invalidating the
    // loop. One removed during the loop is still called this time.
    const auto callbacks = _callbacks;
    for (const auto& [callback, param] : callbacks) callback(param, control);
}

void ExposureControlManager::RegisterChangeCallback(Callback callback, void* param) {
    // The function and its param together identify an entry, so one function may be registered for
    // several params.
    const auto entry = std::make_pair(callback, param);
    if (std::find(_callbacks.begin(), _callbacks.end(), entry) == _callbacks.end()) _callbacks.push_back(entry);
}

void ExposureControlManager::UnRegisterChangeCallback(Callback callback, void* param) {
    std::erase(_callbacks, std::make_pair(callback, param));
}

RadiosityPreferences::RadiosityPreferences() {
    std::fill(std::begin(_prefs), std::end(_prefs), false);
    _prefs[RADIOSITY_PREF_PROCESS_OBJECT_REFINE] = true;
    _prefs[RADIOSITY_PREF_DISPLAY_IN_VIEWPORT] = true;
    _prefs[RADIOSITY_PREF_SAVE_GEOMETRY] = true;
}

bool RadiosityPreferences::GetPref(int pref) const { return pref >= 0 && pref < kCount && _prefs[pref]; }

void RadiosityPreferences::SetPref(int pref, bool on) {
    // Returning on an equal value also stops a listener that sets the same value again from
    // recursing.
    if (pref < 0 || pref >= kCount || _prefs[pref] == on) return;
    _prefs[pref] = on;
    const auto listeners = _listeners;
    for (Listener* l : listeners) l->PreferenceChanged(pref);
}

void RadiosityPreferences::AddListener(Listener* listener) {
    if (listener && std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
        _listeners.push_back(listener);
}

void RadiosityPreferences::RemoveListener(Listener* listener) { std::erase(_listeners, listener); }

namespace {
RadiosityPreferences& radiosityPreferences() {
    // Looked up on each call, so a registration made later is picked up. The cast relies on the
    // object under this id being a RadiosityPreferences.
    if (BaseInterface* registered = GetCOREInterface()->GetInterface(RADIOSITY_PREFERENCES_INTERFACE))
        return *static_cast<RadiosityPreferences*>(registered);
    static RadiosityPreferences unregistered;
    return unregistered;
}
} // namespace

bool GetRadiosityPreference(int pref) { return radiosityPreferences().GetPref(pref); }

void SetRadiosityPreference(int pref, bool on) { radiosityPreferences().SetPref(pref, on); }
