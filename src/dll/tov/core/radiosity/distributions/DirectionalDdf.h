// Directional (parallel) emission: a delta along the axis. Evaluation
// answers 1 within a tiny tolerance of the axis (cosine above 0.99999) and
// 0 elsewhere; a sample is the axis itself.
#pragma once

#include "dll/tov/core/radiosity/distributions/DiDdf.h"

class ILoad;

namespace Xo {

class DiPersistenceContext;

class DirectionalDdf : public DiDdf {
public:
    static constexpr const char* TAG = "directional_ddf";
    // The float 0.99999 (bits 0x3F7FFF58).
    static constexpr float kOnAxisCosine = 0.99999f;

    DirectionalDdf() = default;
    // The kind has no fields; the remaining chunks are left to the caller.
    DirectionalDdf(DiPersistenceContext& context, ILoad* load);

    float evaluate(const GeVector3<float>& axis, const GeVector3<float>& direction) const override;
    float evaluateLocal(const GeVector3<float>& direction) const override;
    GeVector3<float> sample(float u1, float u2, const GeVector3<float>& axis, float& value,
                            float& density) const override;
    GeVector3<float> sampleLocal(float u1, float u2, float& value, float& density) const override;
    bool isNormalized() const override { return true; }
    void save(ISave* save) const override;
    bool isContinuous() const override { return false; }
    // None: a parallel light has no emitter component.
    LtEmitter* createEmitter() const override { return nullptr; }
};

} // namespace Xo
