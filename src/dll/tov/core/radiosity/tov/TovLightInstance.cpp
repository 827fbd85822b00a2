/*
 * Turns a scene light into a configured light of the component library. The intensity is split
 * into a strength on the emitter and a colour on the instance, the two orientations are combined
 * into one relative matrix, and the sample count sets accuracy and sample value. Local component
 * references sit in scope guards, so early returns and exceptions release them too.
 */
#include "dll/tov/core/radiosity/tov/TovLightInstance.h"

#include <cmath>

#include "dll/tov/core/radiosity/distributions/DiDdf.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtEmitter.h"
#include "platform/lights/LtLight.h"

namespace Xo {

namespace {

// Natural logarithms cancel out in the ratio: each doubling of the samples adds 0.6 / 9, about
// 0.067, so 32 samples give about 0.467.
const double kAccuracySlope = 0.6 / (std::log(1024.0) - std::log(2.0));
const double kAccuracyOffset = 0.2 - kAccuracySlope * std::log(2.0);

// Releases a component reference at the end of a scope.
struct Released {
    LtCastable* p;
    ~Released() {
        if (p) p->release();
    }
};

} // namespace

// Zero counts as one sample, since its logarithm is not finite. The result is not clamped: 1
// sample gives about 0.133, and counts above 1024 exceed 0.8.
float tovLightAccuracy(unsigned nbSamples) {
    return float(kAccuracySlope * std::log(double(nbSamples < 1 ? 1 : nbSamples)) + kAccuracyOffset);
}

LtLightInstance* tovCreateLightInstance(const SdLight& light) {
    if (!light._distribution) return nullptr;
    LtEmitter* emitter = light._distribution->createEmitter();
    if (!emitter) return nullptr;
    Released emitterRef{emitter};

    // The emitter carries the largest channel, the colour the rest.
    CoSpectrumT<float> colour = light._intensity;
    const float m = (colour.r >= colour.g && colour.r >= colour.b) ? colour.r
                    : (colour.g >= colour.b)                       ? colour.g
                                                                   : colour.b;
    // A black light yields null, as does a NaN maximum; this also protects the division below. An
    // intensity of (2, 4, 1) gives strength 4 and colour (0.5, 1, 0.25).
    if (!(m > 0.0f)) return nullptr;
    emitter->setIntensity(m);
    colour = colour * (1.0f / m);

    // Orientation of the emitter frame relative to the light.
    const GeQuaternion3<float> qd = light._distribution->getOrientation();
    const GeQuaternion3<float>& ql = light._orientation;
    const float n2 = ql.normSquared();
    // Conjugate over squared length, which inverts a quaternion that is not normalised too. A zero
    // quaternion has no inverse and is used as it is.
    const GeQuaternion3<float> qlInv =
        n2 > 0.0f ? GeQuaternion3<float>(-ql.x / n2, -ql.y / n2, -ql.z / n2, ql.w / n2) : ql;
    const GeQuaternion3<float> qr = qd * qlInv;
    bool flip = false;
    GeLinearMatrix3<float> matrix;
    // For a unit quaternion this means a half turn about x. Combined with the half turn in the
    // other branch it would cancel to no rotation, so the matrix keeps its default and only the
    // flag is set.
    if (std::fabs(qr.x) > 0.99999f) {
        flip = true;
    } else {
        matrix = (qr * GeQuaternion3<float>(1.0f, 0.0f, 0.0f, 0.0f)).getMatrix();
    }

    const CoSpectrumT<float> unit(1.0f, 1.0f, 1.0f);
    const bool sampling = light._componentFlag != 0;
    const bool group = light._lightGroup != 0;
    LtLightInstance* instance = nullptr;
    if (light._face && !light._pointSource) {
        LtCastable* component = ComponentManager::create(kLtAreaLightId);
        // Guarded before the cast, so the reference is dropped even if the cast throws.
        Released componentRef{component};
        LtAreaLight* area = LtCastTo<LtAreaLight>(component, kLtAreaLightInterfaceId);
        const SdFace* face = light._face;
        const GePoint3<float> p0 = SdFace::getCornerPosition(face, 0);
        const GePoint3<float> p1 = SdFace::getCornerPosition(face, 1);
        const GePoint3<float> p2 = SdFace::getCornerPosition(face, 2);
        if (face->isTriangle())
            area->setup(unit, colour, emitter, flip, matrix, nullptr, sampling, group, !group, p0, p1, p2);
        else
            area->setup(unit, colour, emitter, flip, matrix, nullptr, sampling, group, !group, p0, p1, p2,
                        SdFace::getCornerPosition(face, 3));
        instance = area;
    } else {
        LtCastable* component = ComponentManager::create(kLtPointLightId);
        Released componentRef{component};
        LtPointLight* point = LtCastTo<LtPointLight>(component, kLtPointLightInterfaceId);
        point->setup(unit, colour, emitter, flip, matrix, nullptr, sampling, group, !group, light._position);
        instance = point;
    }

    if (LtCastable* s = instance->cast(kLtSamplingSettingsInterfaceId)) {
        Released settingsRef{s};
        LtSamplingSettings* settings = static_cast<LtSamplingSettings*>(s);
        const unsigned n = light._nbSamples ? light._nbSamples : 1u;
        settings->setAccuracy(tovLightAccuracy(n));
        // Divided by the same count that set the accuracy: with 16 samples each carries a
        // sixteenth of the former value.
        settings->setSampleValue(settings->getSampleValue() / float(n));
    }
    return instance;
}

} // namespace Xo
