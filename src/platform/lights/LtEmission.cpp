/*
 * Reduces an emitter component to a flux, a world axis and a directional density that is scaled to
 * integrate to one over the sphere. The constructor finds the shape by asking for interfaces in a
 * fixed order (web, spot, Lambertian, isotropic), takes the first that answers and throws when
 * none does. density expects a unit direction in the emitter's frame, where +z is the axis;
 * toEmitter and toWorld change between that frame and the world.
 */
#include "platform/lights/LtEmission.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/lights/LtBadCast.h"

namespace Xo {

namespace {

constexpr double kPi = std::numbers::pi;

// Whether `emitter` answers `id` (the reference the cast gave is dropped).
bool answers(LtEmitter* emitter, const LtInterfaceId& id) {
    LtCastable* p = emitter->cast(id);
    if (!p) p = LtTranslateInterface(emitter, id);
    if (!p) return false;
    p->release();
    return true;
}

GeVector3<float> flipYZ(const GeVector3<float>& v) { return GeVector3<float>(v.x, -v.y, -v.z); }

} // namespace

LtEmission::LtEmission(LtEmitter* emitter, bool flip, const GeLinearMatrix3<float>& orientation)
    : _flip(flip), _orientation(orientation) {
    if (!emitter) LtThrowBadCast();
    _flux = emitter->getIntensity();

    if (LtCastable* web = emitter->cast(kLtWebInterfaceId)) {
        _shape = Shape::Web;
        // Takes over the reference the cast returned, so the web stays alive for later density
        // calls.
        _web.reset(static_cast<LtWeb*>(web));
        const double integral = integrateWeb(*_web);
        // A web that sums to nothing gets a factor of 0, so its density is 0 everywhere instead of
        // a division by zero.
        _normalisation = integral > 0.0 ? 1.0 / integral : 0.0;
    } else if (LtCastable* spotPtr = emitter->cast(kLtSpotEmitterInterfaceId)) {
        LtCastablePtr<LtSpotEmitter> spot(static_cast<LtSpotEmitter*>(spotPtr));
        _shape = Shape::Spot;
        // Only the x cosines shape the lobe; hy and fy are there because the getters fill both.
        float hx = 0.0f, hy = 0.0f, fx = 0.0f, fy = 0.0f;
        spot->getHotspotCosines(hx, hy);
        spot->getFalloffCosines(fx, fy);
        // 0.5 = h^x at the half-intensity cosine h.
        _exponent = (hx > 0.0f && hx < 1.0f) ? std::log(0.5) / std::log(double(hx)) : 0.0;
        // Non-finite input is caught first because clamp would pass a NaN through. The lower bound
        // of 0 keeps the beam in the forward hemisphere.
        _cutOff = std::isfinite(fx) ? std::clamp(double(fx), 0.0, 1.0) : 0.0;
        // The integral of z^n from the cut-off c to 1, over the full turn, is 2 pi (1 - c^(n+1)) /
        // (n+1). A hotspot cosine of 0.5 gives n = 1, and with c = 0 the factor is 1/pi, the
        // Lambertian density. With c = 1 nothing remains and the factor is 0.
        const double rest = 1.0 - std::pow(_cutOff, _exponent + 1.0);
        _normalisation = rest > 0.0 ? (_exponent + 1.0) / (2.0 * kPi * rest) : 0.0;
    } else if (answers(emitter, kLtLambertianEmitterInterfaceId)) {
        _shape = Shape::Lambertian;
    } else if (answers(emitter, kLtIsotropicEmitterInterfaceId)) {
        _shape = Shape::Isotropic;
    } else {
        LtThrowBadCast();
    }
    _axis = toWorld(GeVector3<float>(0.0f, 0.0f, 1.0f));
    // A degenerate orientation can give a zero axis, which is left as it is.
    if (_axis.lengthSquared() > 0.0f) _axis.normalize();
}

GeVector3<float> LtEmission::toEmitter(const GeVector3<float>& world) const {
    return _flip ? flipYZ(world) : _orientation * flipYZ(world);
}

// Undoes toEmitter: flipYZ is its own inverse, and the transpose inverts the orientation as long
// as that is a pure rotation. With the identity, the emitter's +z becomes the world's -z.
GeVector3<float> LtEmission::toWorld(const GeVector3<float>& emitter) const {
    return _flip ? flipYZ(emitter) : flipYZ(_orientation.transposeTimes(emitter));
}

double LtEmission::density(const GeVector3<float>& e) const {
    switch (_shape) {
    case Shape::Isotropic: return 0.25 / kPi;
    case Shape::Lambertian: return e.z > 0.0f ? double(e.z) / kPi : 0.0;
    case Shape::Spot: return double(e.z) > _cutOff ? _normalisation * std::pow(double(e.z), _exponent) : 0.0;
    case Shape::Web: return _normalisation * double(_web->intensityFor(e));
    }
    return 0.0;
}

double LtEmission::integrateWeb(const LtWeb& web) {
    // Midpoint rule in (cos v, h): equal solid angle per cell. The sum is
    // the same whatever the web's own rotation, so the photometric frame is
    // integrated directly.
    constexpr int kBands = 180;
    const int sectors = web.getSymmetry() == kLtWebSymmetryFull ? 1 : 360;
    // With 360 sectors there are 64800 cells of about 0.000194 sr, which add up to 4 pi.
    const double cellSolidAngle = (2.0 / kBands) * (2.0 * kPi / sectors);
    double sum = 0.0;
    for (int i = 0; i < kBands; ++i) {
        // Band centres run from about 0.9944 down to -0.9944, so acos stays within its domain.
        const double c = 1.0 - (i + 0.5) * (2.0 / kBands);
        const float v = float(std::acos(c));
        for (int j = 0; j < sectors; ++j) {
            const float h = float((j + 0.5) * (2.0 * kPi / sectors));
            sum += double(web.intensityAt(v, h));
        }
    }
    return sum * cellSolidAngle;
}

} // namespace Xo
