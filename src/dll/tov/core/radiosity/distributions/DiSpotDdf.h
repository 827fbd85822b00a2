// Spot emission: a cosine lobe c^e about the axis, limited to a cone of
// half-angle maximumAngle, normalised to integrate to 1 over the sphere.
#pragma once

#include "dll/tov/core/radiosity/distributions/DiDdf.h"

class ILoad;

namespace Xo {

class DiPersistenceContext;

class DiSpotDdf : public DiDdf {
public:
    static constexpr const char* TAG = "spotDdf";

    // Assertion "maximumAngle > 0" unless maximumAngle > 0.
    DiSpotDdf(float exponent, float maximumAngle);
    // Reads the field chunks that follow the tag chunk at the current level.
    DiSpotDdf(DiPersistenceContext& context, ILoad* load);

    float evaluate(const GeVector3<float>& axis, const GeVector3<float>& direction) const override;
    float evaluateLocal(const GeVector3<float>& direction) const override;
    GeVector3<float> sample(float u1, float u2, const GeVector3<float>& axis, float& value,
                            float& density) const override;
    GeVector3<float> sampleLocal(float u1, float u2, float& value, float& density) const override;
    bool isNormalized() const override { return true; }
    void save(ISave* save) const override;
    bool isContinuous() const override { return true; }
    // A spot emitter with half-intensity cosine 0.5^(1/e) and cut-off cosine cos a.
    LtEmitter* createEmitter() const override;

    float getExponent() const { return _exponent; }
    float getMaximumAngle() const { return _maximumAngle; }
    float getCosMaximumAngle() const { return _cosMaximumAngle; }
    // N = (e + 1) / (2 pi (1 - cos^(e+1))), with the cone cosine clamped at 0.
    float getNormalization() const { return _normalization; }

private:
    void init(float exponent, float maximumAngle);
    float lobe(float c) const;

    float _exponent = 0.0f;
    float _maximumAngle = 0.0f;
    float _cosMaximumAngle = 0.0f;
    float _invExponentPlusOne = 0.0f;
    float _oneMinusCosPower = 0.0f;
    float _normalization = 0.0f;
    // cos a clamped at 0: the lobe lives in the upper hemisphere only, so a
    // cone of 90 degrees or more is the whole hemisphere.
    float _coneCosine = 0.0f;
};

} // namespace Xo
