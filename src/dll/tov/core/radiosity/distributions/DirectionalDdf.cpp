/*
 * Answers evaluation with a threshold test against the axis and sampling with the axis itself,
 * keeping no state, so saving writes just the tag.
 */
#include "dll/tov/core/radiosity/distributions/DirectionalDdf.h"

#include <bit>
#include <cstdint>

#include "dll/tov/core/radiosity/distributions/DiPersistence.h"

namespace Xo {

// Pins the exact bits of the threshold, so an edit to the literal stops the build.
static_assert(std::bit_cast<std::uint32_t>(DirectionalDdf::kOnAxisCosine) == 0x3F7FFF58u);

DirectionalDdf::DirectionalDdf(DiPersistenceContext&, ILoad*) {}

float DirectionalDdf::evaluate(const GeVector3<float>& axis, const GeVector3<float>& direction) const {
    // Expects unit vectors, since lengths scale the dot product; the threshold is about 0.26
    // degrees.
    return direction.dot(axis) > kOnAxisCosine ? 1.0f : 0.0f;
}

float DirectionalDdf::evaluateLocal(const GeVector3<float>& direction) const {
    return direction.z > kOnAxisCosine ? 1.0f : 0.0f;
}

GeVector3<float> DirectionalDdf::sample(float, float, const GeVector3<float>& axis, float& value,
                                        float& density) const {
    // The random numbers are ignored: there is one possible direction.
    value = density = 1.0f;
    return axis;
}

GeVector3<float> DirectionalDdf::sampleLocal(float, float, float& value, float& density) const {
    value = density = 1.0f;
    return GeVector3<float>(0.0f, 0.0f, 1.0f);
}

void DirectionalDdf::save(ISave* save) const { diWriteTag(save, TAG); }

} // namespace Xo
