// The web-object component: intensity lookup over a photometric-data grid.
#pragma once

#include <atomic>

#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtPhotometricData.h"
#include "platform/lights/LtWeb.h"

namespace Xo {

class LtWebObject final : public LtWebDetail::LtRefCounted<LtWeb> {
public:
    LtWebObject() = default;

    // Answers the web and the emitter interfaces.
    LtCastable* cast(const LtInterfaceId& id) override;

    // The emitter intensity is the multiplier.
    void setIntensity(float intensity) override { setMultiplier(intensity); }
    float getIntensity() const override { return getMultiplier(); }

    float intensityFor(const GeVector3<float>& direction) const override;
    float intensityAt(float vertical, float horizontal) const override;

    int getSymmetry() const override;

    float getMultiplier() const override { return _multiplier.load(std::memory_order_relaxed); }
    void setMultiplier(float multiplier) override { _multiplier.store(multiplier, std::memory_order_relaxed); }

    bool isUnrotated() const override { return _unrotated; }
    GeLinearMatrix3<float> getRotation() const override { return _rotation; }
    void setRotation(const GeLinearMatrix3<float>& rotation) override;

    void getVerticalRange(float& first, float& last) const override;
    void getHorizontalRange(float& first, float& last) const override;

    LtCastable* getPhotometricData() const override;
    void setPhotometricData(LtCastable* data) override;

private:
    ~LtWebObject() override = default;

    // The candela value at photometric-frame angles, before the multiplier.
    double lookup(double vertical, double horizontal) const;

    LtCastablePtr<LtPhotometricData> _data;
    std::atomic<float> _multiplier{1.0f};
    GeLinearMatrix3<float> _rotation;
    bool _unrotated = true;
};

} // namespace Xo
