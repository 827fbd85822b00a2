#pragma once
// Host interfaces around the scene's advanced lighting, each looked up on the
// core by id (CoreInterface::GetInterface) and registered there by whoever
// runs the host: the radiosity core (the scene's current radiosity effect,
// held by reference), the exposure-control manager (the scene's exposure
// control and who to tell when it changes) and the radiosity preferences
// (boolean preferences with change listeners).

#include <utility>
#include <vector>

#include "platform/host/CoreServices.h"
#include "platform/host/HostIds.h"
#include "platform/host/ReferenceTarget.h"

class RadiosityEffect;

inline constexpr Interface_ID RADIOSITY_CORE_INTERFACE(0x6711e7a, 0x5b504baa);
inline constexpr Interface_ID EXPOSURE_CONTROL_MANAGER_INTERFACE(0x1563269c, 0x7ec41d84);
inline constexpr Interface_ID RADIOSITY_PREFERENCES_INTERFACE(0x54442e40, 0x401621a4);

class RadiosityCore : public BaseInterface, public ReferenceMaker {
public:
    ~RadiosityCore() override;
    Interface_ID GetID() const override { return RADIOSITY_CORE_INTERFACE; }

    RadiosityEffect* GetRadiosity() const { return _current; }
    // Makes the effect the scene's radiosity (null: none), by reference.
    void SetRadiosity(RadiosityEffect* effect);

    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override;
    void SetReference(int i, ReferenceTarget* target) override;

private:
    RadiosityEffect* _current = nullptr;
};

class ExposureControlManager : public BaseInterface {
public:
    using Callback = void (*)(void* param, ExposureControl* control);

    Interface_ID GetID() const override { return EXPOSURE_CONTROL_MANAGER_INTERFACE; }

    ExposureControl* GetExposureControl() const { return _control; }
    // Not owned. Every registered callback hears the new control.
    void SetExposureControl(ExposureControl* control);
    // Registering twice keeps one entry.
    void RegisterChangeCallback(Callback callback, void* param);
    void UnRegisterChangeCallback(Callback callback, void* param);
    int NumChangeCallbacks() const { return int(_callbacks.size()); }

private:
    ExposureControl* _control = nullptr;
    std::vector<std::pair<Callback, void*>> _callbacks;
};

// Preference ids the module reads.
inline constexpr int RADIOSITY_PREF_PROCESS_OBJECT_REFINE = 0;
inline constexpr int RADIOSITY_PREF_DISPLAY_IN_VIEWPORT = 2;
inline constexpr int RADIOSITY_PREF_UPDATE_ON_START = 4;
inline constexpr int RADIOSITY_PREF_SAVE_GEOMETRY = 5;

class RadiosityPreferences : public BaseInterface {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void PreferenceChanged(int pref) = 0;
    };

    RadiosityPreferences();
    Interface_ID GetID() const override { return RADIOSITY_PREFERENCES_INTERFACE; }

    // False for an unknown preference.
    bool GetPref(int pref) const;
    // Listeners hear a change (not a set to the value already held).
    void SetPref(int pref, bool on);
    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);

private:
    static constexpr int kCount = 8;
    bool _prefs[kCount];
    std::vector<Listener*> _listeners;
};

// A preference as the core's registered preferences hold it, or, when the
// host registered none, as a process-wide set with the same defaults holds it.
bool GetRadiosityPreference(int pref);
void SetRadiosityPreference(int pref, bool on);

