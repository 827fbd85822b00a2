/*
 * Evaluates and samples a cosine lobe about the axis. The world sample is the local one turned
 * onto the axis, and for sampled directions value and density are equal, so their ratio is 1.
 */
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"

#include <algorithm>
#include <cmath>

#include "dll/tov/core/radiosity/distributions/DiDirections.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtEmitter.h"

namespace Xo {

DiLambertianDdf::DiLambertianDdf(DiPersistenceContext&, ILoad*) {}

float DiLambertianDdf::evaluate(const GeVector3<float>& axis, const GeVector3<float>& direction) const {
    // Directions behind the axis give 0 through the clamp. At 60 degrees from it the cosine is 0.5
    // and the value about 0.159.
    return float(double(std::max(direction.dot(axis), 0.0f)) * 0.3183098861837907);
}

float DiLambertianDdf::evaluateLocal(const GeVector3<float>& direction) const {
    return float(double(std::max(direction.z, 0.0f)) * 0.3183098861837907);
}

GeVector3<float> DiLambertianDdf::sampleLocal(float u1, float u2, float& value, float& density) const {
    // The square root gives the cosine weighting: u1 = 0.25 gives a cosine of 0.5, u1 = 1 the axis
    // itself.
    const float cosTheta = std::sqrt(u1);
    const float sinTheta = std::sqrt(std::max(1.0f - cosTheta * cosTheta, 0.0f));
    const float phi = 6.2831855f * u2;
    value = density = cosTheta * 0.31830987f;
    return GeVector3<float>(std::cos(phi) * sinTheta, std::sin(phi) * sinTheta, cosTheta);
}

GeVector3<float> DiLambertianDdf::sample(float u1, float u2, const GeVector3<float>& axis, float& value,
                                         float& density) const {
    // The turn keeps the angle to the axis, so the value and density set by sampleLocal still
    // hold.
    return diTurnFromZ(sampleLocal(u1, u2, value, density), axis);
}

void DiLambertianDdf::save(ISave* save) const { diWriteTag(save, TAG); }

LtEmitter* DiLambertianDdf::createEmitter() const {
    LtCastablePtr<> component(ComponentManager::create(kLtLambertianEmitterId));
    return LtCastTo<LtEmitter>(component.get(), kLtEmitterInterfaceId);
}

} // namespace Xo
