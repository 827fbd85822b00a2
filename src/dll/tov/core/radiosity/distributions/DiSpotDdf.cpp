/*
 * Evaluates, samples, stores and loads a cosine-power lobe cut off at a cone. Both constructors
 * end in init, which derives the cosines, powers and normalisation that the other methods read, so
 * exponent and angle must not change without running init again. Sampling inverts the distribution
 * of the very lobe that evaluation returns, which is why it reports one number as both value and
 * density. Only exponent and angle are saved; loading rebuilds the rest.
 */
#include "dll/tov/core/radiosity/distributions/DiSpotDdf.h"

#include <algorithm>
#include <cmath>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiDirections.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/support/IOError.h"
#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtEmitter.h"

namespace Xo {

DiSpotDdf::DiSpotDdf(float exponent, float maximumAngle) { init(exponent, maximumAngle); }

DiSpotDdf::DiSpotDdf(DiPersistenceContext&, ILoad* load) {
    float fields[2] = {0.0f, 0.0f};
    bool found = false;
    // Chunks with other ids are closed unread, and a repeated Field0 overwrites the earlier one.
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        if (chunk.id() == DiChunk::Field0) {
            diRead(load, fields, sizeof fields);
            found = true;
        }
        chunk.close();
    }
    // A lobe needs a finite exponent above -1 and a finite positive opening;
    // a file holding anything else is corrupt, not a programming error.
    const float exponent = fields[0], maximumAngle = fields[1];
    // The comparisons are negated so that NaN, which fails them, is rejected too. This has to
    // precede init, which asserts on the angle and divides by exponent + 1.
    if (!found || !(exponent > -1.0f) || !std::isfinite(exponent) || !(maximumAngle > 0.0f) ||
        !std::isfinite(maximumAngle))
        throwIOError(IO_ERROR);
    init(exponent, maximumAngle);
    // An opening so narrow that its solid angle rounds to 0 has no lobe.
    if (!std::isfinite(_normalization) || !(_normalization > 0.0f))
        throwIOError(IO_ERROR);
}

void DiSpotDdf::init(float exponent, float maximumAngle) {
    XO_ASSERT(maximumAngle > 0);
    _exponent = exponent;
    _maximumAngle = maximumAngle;
    _cosMaximumAngle = std::cos(maximumAngle);
    // For 60 degrees and exponent 1 the cone cosine is 0.5, _oneMinusCosPower is 1 - 0.25 = 0.75
    // and the normalisation is 2 / (2 pi * 0.75), about 0.424.
    _coneCosine = std::max(_cosMaximumAngle, 0.0f);
    _invExponentPlusOne = 1.0f / (exponent + 1.0f);
    _oneMinusCosPower = 1.0f - std::pow(_coneCosine, exponent + 1.0f);
    _normalization = float((double(exponent) + 1.0) / (6.283185307179586 * double(_oneMinusCosPower)));
}

float DiSpotDdf::lobe(float c) const {
    // _coneCosine is at least 0, so the strict comparison also keeps a base of 0 away from pow,
    // where a negative exponent would give infinity.
    return c > _coneCosine ? _normalization * std::pow(c, _exponent) : 0.0f;
}

float DiSpotDdf::evaluate(const GeVector3<float>& axis, const GeVector3<float>& direction) const {
    return lobe(std::max(direction.dot(axis), 0.0f));
}

float DiSpotDdf::evaluateLocal(const GeVector3<float>& direction) const {
    return lobe(std::max(direction.z, 0.0f));
}

GeVector3<float> DiSpotDdf::sampleLocal(float u1, float u2, float& value, float& density) const {
    const double phi = 6.283185307179586 * double(u1);
    // Inverts the cumulative distribution in the cosine: u2 = 0 gives the axis, u2 = 1 the cone
    // edge. With 60 degrees and exponent 1, u2 = 1 gives sqrt(0.25) = 0.5, and there lobe answers
    // 0, so a density of 0 can occur.
    const float cosTheta = std::pow(1.0f - u2 * _oneMinusCosPower, _invExponentPlusOne);
    const float sinTheta = std::sqrt(std::max(1.0f - cosTheta * cosTheta, 0.0f));
    value = density = lobe(cosTheta);
    return GeVector3<float>(float(std::cos(phi)) * sinTheta, float(std::sin(phi)) * sinTheta, cosTheta);
}

GeVector3<float> DiSpotDdf::sample(float u1, float u2, const GeVector3<float>& axis, float& value,
                                   float& density) const {
    return diTurnFromZ(sampleLocal(u1, u2, value, density), axis);
}

void DiSpotDdf::save(ISave* save) const {
    diWriteTag(save, TAG);
    const float fields[2] = {_exponent, _maximumAngle};
    diWriteFieldChunk(save, DiChunk::Field0, fields, sizeof fields);
}

LtEmitter* DiSpotDdf::createEmitter() const {
    LtCastablePtr<> component(ComponentManager::create(kLtSpotEmitterId));
    LtCastablePtr<LtSpotEmitter> spot(LtCastTo<LtSpotEmitter>(component.get(), kLtSpotEmitterInterfaceId));
    // Solves c^e = 0.5 for c: exponent 2 gives about 0.707, a half-intensity angle of 45 degrees.
    const float halfIntensity = std::pow(0.5f, 1.0f / _exponent);
    spot->setHotspotCosines(halfIntensity, halfIntensity);
    // The falloff takes the unclamped cosine, so a cone between 90 and 180 degrees passes a
    // negative value here although the lobe itself ends at the hemisphere.
    spot->setFalloffCosines(_cosMaximumAngle, _cosMaximumAngle);
    return spot.detach();
}

} // namespace Xo
