/*
 * Gives the same constant for each direction and draws directions evenly over the sphere. Value
 * and density are the same number, so a sample weighted by value over density counts as 1.
 */
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"

#include <algorithm>
#include <cmath>

#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtEmitter.h"

namespace Xo {

namespace {
constexpr float kInverseFourPi = 0.07957747f;
}

DiIsotropicDdf::DiIsotropicDdf(DiPersistenceContext&, ILoad*) {}

float DiIsotropicDdf::evaluate(const GeVector3<float>&, const GeVector3<float>&) const { return kInverseFourPi; }

float DiIsotropicDdf::evaluateLocal(const GeVector3<float>&) const { return kInverseFourPi; }

GeVector3<float> DiIsotropicDdf::sampleLocal(float u1, float u2, float& value, float& density) const {
    // A height spread evenly over [-1, 1] covers the sphere evenly by area. For u1 = 0.75 the
    // cosine is 0.5 and the sine about 0.866.
    const float cosTheta = 2.0f * u1 - 1.0f;
    // The clamp keeps rounding from passing a tiny negative number to the square root.
    const float sinTheta = std::sqrt(std::max(1.0f - cosTheta * cosTheta, 0.0f));
    const float phi = 6.2831855f * u2;
    value = density = kInverseFourPi;
    return GeVector3<float>(std::cos(phi) * sinTheta, std::sin(phi) * sinTheta, cosTheta);
}

GeVector3<float> DiIsotropicDdf::sample(float u1, float u2, const GeVector3<float>&, float& value,
                                        float& density) const {
    return sampleLocal(u1, u2, value, density);
}

void DiIsotropicDdf::save(ISave* save) const { diWriteTag(save, TAG); }

LtEmitter* DiIsotropicDdf::createEmitter() const {
    LtCastablePtr<> component(ComponentManager::create(kLtIsotropicEmitterId));
    return LtCastTo<LtEmitter>(component.get(), kLtEmitterInterfaceId);
}

} // namespace Xo
