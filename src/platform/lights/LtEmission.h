// A light's emission as its evaluators read it: the emitter's shape, read
// once at set-up, the flux it sends out and the frame that turns world
// directions into emitter directions (LtLight.h, "Units and model" and
// "Frames"). Immutable after construction, so any number of threads may read
// it at once.
#pragma once

#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtEmitter.h"
#include "platform/lights/LtWeb.h"
#include "primitives/GeLinearMatrix3.h"
#include "primitives/GeVector3.h"

namespace Xo {

class LtEmission {
public:
    enum class Shape { Isotropic, Lambertian, Spot, Web };

    // Reads the emitter: throws LtBadCastEx for a null emitter or one that
    // answers none of the shape interfaces.
    LtEmission(LtEmitter* emitter, bool flip, const GeLinearMatrix3<float>& orientation);

    Shape shape() const { return _shape; }
    // The emitter's intensity (the light's flux in its colour's largest channel).
    float flux() const { return _flux; }

    GeVector3<float> toEmitter(const GeVector3<float>& world) const;
    GeVector3<float> toWorld(const GeVector3<float>& emitter) const;
    // World direction of the emitter's +z axis (unit).
    GeVector3<float> axis() const { return _axis; }

    // Normalised shape s(e) for a unit emitter-frame direction.
    double density(const GeVector3<float>& e) const;
    // flux * s for a unit world direction leaving the light.
    double intensity(const GeVector3<float>& worldDirection) const {
        return double(_flux) * density(toEmitter(worldDirection));
    }
    // True when nothing leaves the light against its axis (e.z <= 0 gives 0).
    bool isHemispherical() const { return _shape == Shape::Lambertian || _shape == Shape::Spot; }

    // The spot's exponent and clamped cut-off cosine (0 and 0 for other shapes).
    double spotExponent() const { return _exponent; }
    double spotCutOff() const { return _cutOff; }

    // Integral of a web's intensityFor over the sphere (4 pi for a web
    // without data, whose intensity is 1 everywhere).
    static double integrateWeb(const LtWeb& web);

private:
    Shape _shape = Shape::Isotropic;
    float _flux = 0.0f;
    bool _flip = false;
    GeLinearMatrix3<float> _orientation;
    GeVector3<float> _axis{0.0f, 0.0f, 1.0f};
    double _exponent = 0.0;
    double _cutOff = 0.0;
    double _normalisation = 0.0;
    LtCastablePtr<LtWeb> _web;
};

} // namespace Xo
