#pragma once
// The scene's exposure control as the radiosity solution reads it: the
// physical scale that maps a standard light's multiplier 1 to that many
// candelas, and the control's class name.

#include <string>
#include <utility>

#include "platform/host/Interval.h"

class ExposureControl {
public:
    explicit ExposureControl(std::string className = "Exposure Control", float physicalScale = 1500.0f)
        : _className(std::move(className)), _physicalScale(physicalScale) {}
    virtual ~ExposureControl() = default;

    const std::string& GetClassName() const { return _className; }

    // Constant over time: valid is left as it is.
    virtual float GetPhysicalScale(TimeValue, Interval&) const { return _physicalScale; }
    void SetPhysicalScale(float scale) { _physicalScale = scale; }

private:
    std::string _className;
    float _physicalScale;
};
