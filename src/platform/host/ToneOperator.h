#pragma once
// The render's tone operator: maps physical light values (in the
// solution's units) to the renderer's RGB. Without one, render-time
// lighting divides by the default physical scale of 1500.

#include <cstdint>

#include "platform/host/Color.h"

// Flag of the operator's flag word: apply the second conversion as well.
constexpr std::uint32_t TONEOP_SECOND_CONVERSION = 0x80;

class ToneOperator {
public:
    explicit ToneOperator(float physicalScale = 1500.0f) : _physicalScale(physicalScale) {}
    virtual ~ToneOperator() = default;

    // Physical value to the renderer's RGB.
    virtual void ScaledToRGB(Color& c) const { c = c * (1.0f / _physicalScale); }
    // The operator's second conversion (an extra display mapping).
    virtual void SecondConversion(Color& c) const { (void)c; }

    std::uint32_t GetFlags() const { return _flags; }
    void SetFlags(std::uint32_t flags) { _flags = flags; }
    float GetPhysicalScale() const { return _physicalScale; }

private:
    float _physicalScale;
    std::uint32_t _flags = 0;
};
