#pragma once
// Further services of the host core: time-change callbacks, the scene's
// save-required flag, one boolean setting that long operations clear and
// then restore, and the scene's exposure control. All process-wide.

#include "platform/host/Interval.h"
#include "platform/host/ReferenceTarget.h"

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

// The scene's exposure control: the exposure value at a time, the validity
// of its mapping, and the mapping of physical values to display colours.
class ExposureControl : public ReferenceTarget {
public:
    // The physical scale of the exposure at t.
    virtual float GetPhysicalUnit(TimeValue t) const { (void)t; return _physicalUnit; }
    // Narrows valid to the times at which the mapping holds.
    virtual void Update(TimeValue t, Interval& valid) const { (void)t; valid &= _validity; }
    virtual bool ModulatesColors() const { return true; }
    // Physical value to display scale, then display scale to [0, 1].
    virtual void ScaledToRGB(float rgb[3]) const {
        for (int i = 0; i < 3; ++i) rgb[i] *= _scale;
    }
    virtual void MapToDisplay(float rgb[3]) const {
        for (int i = 0; i < 3; ++i) rgb[i] = rgb[i] < 0.0f ? 0.0f : (rgb[i] > 1.0f ? 1.0f : rgb[i]);
    }

    void SetPhysicalUnit(float unit) { _physicalUnit = unit; }
    void SetValidity(const Interval& valid) { _validity = valid; }
    void SetScale(float scale) { _scale = scale; }

private:
    float _physicalUnit = 1500.0f;
    Interval _validity = FOREVER;
    float _scale = 1.0f;
};
