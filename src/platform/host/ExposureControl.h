#pragma once
// The scene's exposure control as the radiosity solution reads it: the
// physical scale that maps a standard light's multiplier 1 to that many
// candelas, the validity of its mapping, the mapping of physical values to
// display colours, and the control's class name.

#include <string>
#include <utility>

#include "platform/host/Interval.h"
#include "platform/host/ReferenceTarget.h"

class ExposureControl : public ReferenceTarget {
public:
    explicit ExposureControl(std::string className = "Exposure Control", float physicalScale = 1500.0f)
        : _className(std::move(className)), _physicalScale(physicalScale) {}
    virtual ~ExposureControl() = default;

    const std::string& GetClassName() const { return _className; }

    // The physical scale at t; narrows valid to the times it holds.
    virtual float GetPhysicalScale(TimeValue, Interval& valid) const {
        valid &= _validity;
        return _physicalScale;
    }
    void SetPhysicalScale(float scale) { _physicalScale = scale; }

    // Narrows valid to the times at which the display mapping holds.
    virtual void Update(TimeValue, Interval& valid) const { valid &= _validity; }
    virtual bool ModulatesColors() const { return true; }
    // Physical value to display scale, then display scale to [0, 1].
    virtual void ScaledToRGB(float rgb[3]) const {
        for (int i = 0; i < 3; ++i) rgb[i] *= _scale;
    }
    virtual void MapToDisplay(float rgb[3]) const {
        for (int i = 0; i < 3; ++i) rgb[i] = rgb[i] < 0.0f ? 0.0f : (rgb[i] > 1.0f ? 1.0f : rgb[i]);
    }

    void SetValidity(const Interval& valid) { _validity = valid; }
    void SetScale(float scale) { _scale = scale; }

private:
    std::string _className;
    float _physicalScale;
    Interval _validity = FOREVER;
    float _scale = 1.0f;
};
