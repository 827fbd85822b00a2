// Lambertian emission: a cosine lobe over the hemisphere about the axis,
// c / pi.
#pragma once

#include "dll/tov/core/radiosity/distributions/DiDdf.h"

class ILoad;

namespace Xo {

class DiPersistenceContext;

class DiLambertianDdf : public DiDdf {
public:
    static constexpr const char* TAG = "lambertianDdf";

    DiLambertianDdf() = default;
    // The kind has no fields; the remaining chunks are left to the caller.
    DiLambertianDdf(DiPersistenceContext& context, ILoad* load);

    float evaluate(const GeVector3<float>& axis, const GeVector3<float>& direction) const override;
    float evaluateLocal(const GeVector3<float>& direction) const override;
    // u1 gives the cosine (cos theta = sqrt(u1)) and u2 the angle about the axis.
    GeVector3<float> sample(float u1, float u2, const GeVector3<float>& axis, float& value,
                            float& density) const override;
    GeVector3<float> sampleLocal(float u1, float u2, float& value, float& density) const override;
    bool isNormalized() const override { return true; }
    void save(ISave* save) const override;
    bool isContinuous() const override { return true; }
    LtEmitter* createEmitter() const override;
};

} // namespace Xo
