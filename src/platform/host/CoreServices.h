#pragma once
// Further services of the host core: time-change callbacks, the scene's
// save-required flag and one boolean setting that long operations clear and
// then restore. All process-wide. (The exposure control is in ExposureControl.h.)

#include "platform/host/ExposureControl.h"
#include "platform/host/Interval.h"

class TimeChangeCallback {
public:
    virtual ~TimeChangeCallback() = default;
    virtual void TimeChanged(TimeValue t) = 0;
};

// Registering twice keeps one entry.
void RegisterTimeChangeCallback(TimeChangeCallback* callback);
void UnRegisterTimeChangeCallback(TimeChangeCallback* callback);
bool IsTimeChangeCallbackRegistered(const TimeChangeCallback* callback);
// The user moves the time slider: the core's time becomes t and every
// registered callback hears it, in registration order.
void ChangeSceneTime(TimeValue t);

void SetSaveRequiredFlag(bool required = true);
bool IsSaveRequiredFlagSet();

// The host setting that long operations switch off while they run (the
// core's paired get and set). True in a fresh session.
bool GetCoreBooleanSetting();
void SetCoreBooleanSetting(bool on);
