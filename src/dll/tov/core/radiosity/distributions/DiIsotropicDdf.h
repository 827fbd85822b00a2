// Isotropic emission: uniform over the whole sphere, 1 / (4 pi).
#pragma once

#include "dll/tov/core/radiosity/distributions/DiDdf.h"

class ILoad;

namespace Xo {

class DiPersistenceContext;

class DiIsotropicDdf : public DiDdf {
public:
    static constexpr const char* TAG = "isotropicDdf";

    DiIsotropicDdf() = default;
    // The kind has no fields; the remaining chunks are left to the caller.
    DiIsotropicDdf(DiPersistenceContext& context, ILoad* load);

    float evaluate(const GeVector3<float>& axis, const GeVector3<float>& direction) const override;
    float evaluateLocal(const GeVector3<float>& direction) const override;
    // The axis is not used: the distribution is the same about any axis.
    GeVector3<float> sample(float u1, float u2, const GeVector3<float>& axis, float& value,
                            float& density) const override;
    // cos theta = 2 u1 - 1, angle 2 pi u2 about z.
    GeVector3<float> sampleLocal(float u1, float u2, float& value, float& density) const override;
    bool isNormalized() const override { return true; }
    void save(ISave* save) const override;
    bool isContinuous() const override { return true; }
    LtEmitter* createEmitter() const override;
};

} // namespace Xo
