/*
 * Declares two abstract interfaces that a caller finds by id and uses without knowing the effect's
 * class. One answers questions about channels; the other reads and writes render settings at a
 * given time. Both derive non-virtually from BaseInterface, so a class inheriting both holds two
 * BaseInterface parts and must convert through one of them.
 */
#pragma once
// Host extension interfaces of a radiosity effect, answered by the effect's
// interface look-up: the extension (whether a change concerns the solution)
// and the rendering parameters (get and set pairs at a time).

#include <cstdint>

#include "platform/host/HostIds.h"
#include "platform/host/Interval.h"

inline constexpr Interface_ID RADIOSITY_EFFECT_EXTENSION_INTERFACE(0x703149db, 0x43ed63b8);
inline constexpr Interface_ID RADIOSITY_RENDER_PARAMETERS_INTERFACE(0x39981beb, 0x38df21ad);

// GetID is already answered here, so an implementation supplies just the two channel queries.
class IRadiosityEffectExtension : public BaseInterface {
public:
    Interface_ID GetID() const override { return RADIOSITY_EFFECT_EXTENSION_INTERFACE; }
    virtual bool IsInterestedInChannels(void* any, bool flag) = 0;
    virtual bool LiesInChannels(std::uint32_t partMask) = 0;
};

// Each setting is a getter and setter pair. Getters are const, and their valid pointer defaults to
// null, so an implementation must cope with null before writing to it.
class IRadiosityRenderParameters : public BaseInterface {
public:
    Interface_ID GetID() const override { return RADIOSITY_RENDER_PARAMETERS_INTERFACE; }
    // Default arguments come from the static type of the call, so an override that leaves out the
    // default needs valid spelled out when called through the derived class.
    virtual bool GetReuseDirectIllumination(TimeValue t, Interval* valid = nullptr) const = 0;
    virtual void SetReuseDirectIllumination(bool on, TimeValue t) = 0;
    virtual bool GetRegather(TimeValue t, Interval* valid = nullptr) const = 0;
    virtual void SetRegather(bool on, TimeValue t) = 0;
    virtual int GetRaysPerSample(TimeValue t, Interval* valid = nullptr) const = 0;
    virtual void SetRaysPerSample(int n, TimeValue t) = 0;
    virtual float GetFilterRadius(TimeValue t, Interval* valid = nullptr) const = 0;
    virtual void SetFilterRadius(float r, TimeValue t) = 0;
    virtual bool GetClampEnabled(TimeValue t, Interval* valid = nullptr) const = 0;
    virtual void SetClampEnabled(bool on, TimeValue t) = 0;
    virtual float GetClampValue(TimeValue t, Interval* valid = nullptr) const = 0;
    virtual void SetClampValue(float v, TimeValue t) = 0;
    virtual bool GetAdaptiveEnabled(TimeValue t, Interval* valid = nullptr) const = 0;
    virtual void SetAdaptiveEnabled(bool on, TimeValue t) = 0;
    // An integer level, unlike the float filter radius and contrast; the interface itself sets no
    // range for it.
    virtual int GetSampleSpacing(TimeValue t, Interval* valid = nullptr) const = 0;
    virtual void SetSampleSpacing(int level, TimeValue t) = 0;
    virtual float GetSubdivisionContrast(TimeValue t, Interval* valid = nullptr) const = 0;
    virtual void SetSubdivisionContrast(float c, TimeValue t) = 0;
    virtual int GetMinSampleSpacing(TimeValue t, Interval* valid = nullptr) const = 0;
    virtual void SetMinSampleSpacing(int level, TimeValue t) = 0;
    virtual bool GetShowSamples(TimeValue t, Interval* valid = nullptr) const = 0;
    virtual void SetShowSamples(bool on, TimeValue t) = 0;
};
