#pragma once
// The host's radiosity preferences: process-wide boolean settings by id,
// with listeners told of every change. All false until set.
//
// Ids the module reads: 0 refine steps of processed objects, 2 display the
// solution in viewports, 4 update the solution's data when required on
// start, 5 save the scene geometry with the file.

class RadiosityPreferences {
public:
    // Told after a preference changed value.
    class BoolListener {
    public:
        virtual ~BoolListener() = default;
        virtual void PreferenceChanged(int id, bool value) = 0;
    };

    // False for an id never set (any id is accepted).
    static bool GetPref(int id);
    // Listeners of that id are told when the value changes.
    static void SetPref(int id, bool value);
    // A listener added twice is told once; not owned.
    static void AddListener(int id, BoolListener* listener);
    static void RemoveListener(int id, BoolListener* listener);
    // Every preference false, no listener.
    static void Reset();
};
