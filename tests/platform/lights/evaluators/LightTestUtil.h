// Helpers of the light evaluator tests: lights made the way scene lights
// make them (emitter, orientation, set-up), frames around an axis, and the
// analytic illuminance of simple emitters.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtEmitter.h"
#include "platform/lights/LtLight.h"
#include "platform/lights/LtPhotometricData.h"
#include "platform/lights/LtWeb.h"
#include "primitives/GeQuaternion3.h"

namespace XoLightTest {

using namespace Xo;
using Rgb = CoSpectrumT<float>;
using V3 = GeVector3<float>;
using P3 = GePoint3<float>;
using Quat = GeQuaternion3<float>;
constexpr double kPi = std::numbers::pi;

// Orientation arguments of a light whose own orientation `light` turns the
// emitter's +z axis into the world (local to world), with the emitter's own
// orientation `emitter`: the rotation r = emitter * light^-1 takes world
// directions to the emitter frame; a half turn about x is appended.
struct Frame {
    bool flip = false;
    GeLinearMatrix3<float> matrix;
};
inline Frame frameFor(const Quat& light, const Quat& emitter = Quat(0, 0, 0, 1)) {
    const Quat r = emitter * light.inverse();
    Frame f;
    if (std::fabs(r.x) > 0.99999f) {
        f.flip = true;
        return f;
    }
    f.matrix = (r * Quat(1, 0, 0, 0)).getMatrix();
    return f;
}

// The rotation taking +z to `axis`.
inline Quat aimZ(const V3& axis) {
    Quat q;
    q.aim(V3(0, 0, 1), axis);
    return q;
}

template <class I> LtCastablePtr<I> create(const LtId& kind, const LtInterfaceId& id) {
    LtCastablePtr<> c(ComponentManager::create(kind));
    return LtCastablePtr<I>(LtCastTo<I>(c.get(), id));
}

inline LtCastablePtr<LtEmitter> makeEmitter(const LtId& kind, float flux) {
    LtCastablePtr<LtEmitter> e = create<LtEmitter>(kind, kLtEmitterInterfaceId);
    e->setIntensity(flux);
    return e;
}

// A spot emitter with a cos^exponent lobe cut off at `maxAngle`.
inline LtCastablePtr<LtEmitter> makeSpot(float flux, float exponent, float maxAngle) {
    LtCastablePtr<LtSpotEmitter> s = create<LtSpotEmitter>(kLtSpotEmitterId, kLtSpotEmitterInterfaceId);
    const float h = std::pow(0.5f, 1.0f / exponent);
    s->setHotspotCosines(h, h);
    s->setFalloffCosines(std::cos(maxAngle), std::cos(maxAngle));
    s->setIntensity(flux);
    return LtCastablePtr<LtEmitter>(s.detach());
}

// A web object over a candela grid given by `candela(v, h)`.
template <class F>
LtCastablePtr<LtEmitter> makeWeb(float flux, int symmetry, std::vector<float> vertical, std::vector<float> horizontal,
                                 F candela) {
    auto* data = new LtPhotometricDataImp;
    std::vector<float> values;
    for (float h : horizontal)
        for (float v : vertical) values.push_back(candela(v, h));
    data->setGrid(symmetry, vertical, horizontal, values);
    LtCastablePtr<LtWeb> web = create<LtWeb>(kLtWebObjectId, kLtWebInterfaceId);
    web->setPhotometricData(data);
    data->release();
    web->setIntensity(flux);
    return LtCastablePtr<LtEmitter>(web.detach());
}

inline LtCastablePtr<LtPointLight> pointLight(LtEmitter* emitter, const Quat& orientation, const P3& position,
                                              const Rgb& colour = Rgb(1.0f), const Rgb& filter = Rgb(1.0f)) {
    auto light = create<LtPointLight>(kLtPointLightId, kLtPointLightInterfaceId);
    const Frame f = frameFor(orientation);
    light->setup(filter, colour, emitter, f.flip, f.matrix, nullptr, true, true, false, position);
    return light;
}

// A quadrilateral light with corners c0..c3 and the emitter's axis along +z
// turned by `orientation`.
inline LtCastablePtr<LtAreaLight> quadLight(LtEmitter* emitter, const Quat& orientation, const P3& c0, const P3& c1,
                                            const P3& c2, const P3& c3, const Rgb& colour = Rgb(1.0f)) {
    auto light = create<LtAreaLight>(kLtAreaLightId, kLtAreaLightInterfaceId);
    const Frame f = frameFor(orientation);
    light->setup(Rgb(1.0f), colour, emitter, f.flip, f.matrix, nullptr, true, true, false, c0, c1, c2, c3);
    return light;
}

// A square of side 2a centred on `centre` in the plane z = centre.z, facing +z.
inline LtCastablePtr<LtAreaLight> squareLight(LtEmitter* emitter, float a, const P3& centre = P3(0, 0, 0)) {
    return quadLight(emitter, Quat(0, 0, 0, 1), P3(centre.x - a, centre.y - a, centre.z),
                     P3(centre.x + a, centre.y - a, centre.z), P3(centre.x + a, centre.y + a, centre.z),
                     P3(centre.x - a, centre.y + a, centre.z));
}

// The same square at height z, shining down (-z).
inline LtCastablePtr<LtAreaLight> downLight(LtEmitter* emitter, float a, float z) {
    return quadLight(emitter, aimZ(V3(0, 0, -1)), P3(-a, -a, z), P3(a, -a, z), P3(a, a, z), P3(-a, a, z));
}

inline LtCastablePtr<LtLinearLight> lineLight(LtEmitter* emitter, const Quat& orientation, const P3& a, const P3& b) {
    auto light = create<LtLinearLight>(kLtLinearLightId, kLtLinearLightInterfaceId);
    const Frame f = frameFor(orientation);
    light->setup(Rgb(1.0f), Rgb(1.0f), emitter, f.flip, f.matrix, nullptr, true, true, false, a, b);
    return light;
}

// The illuminance (red channel) of `light` at p, normal n, without shadows.
inline double illuminance(LtLightInstance& light, const P3& p, const V3& n) {
    LtCastablePtr<LtEvaluator> e(light.createEvaluator(LtPlane{n, -n.dot(p.toVector())}));
    Rgb out(-1.0f);
    e->evaluate(p, n, true, nullptr, nullptr, out);
    return out.r;
}

// Two unit vectors completing `axis` (unit) to a right-handed basis.
inline void basis(const V3& axis, V3& u, V3& v) {
    const V3 t = std::fabs(axis.x) < 0.9f ? V3(1, 0, 0) : V3(0, 1, 0);
    u = axis.cross(t).getNormalized();
    v = axis.cross(u);
}

// Flux through a sphere of `radius` about `centre`: the illuminance on the
// inside of the sphere integrated over it, on equal-area cells in
// (cos theta, phi) about `axis`. Band edges fall on multiples of 2 / bands
// in cos theta, so a cut-off there is integrated exactly.
inline double fluxThroughSphere(LtLightInstance& light, const P3& centre, double radius, const V3& axis, int bands,
                                int sectors) {
    V3 u, v;
    basis(axis, u, v);
    double sum = 0.0;
    for (int i = 0; i < bands; ++i) {
        const double c = 1.0 - (i + 0.5) * 2.0 / bands;
        const double s = std::sqrt(std::max(0.0, 1.0 - c * c));
        for (int j = 0; j < sectors; ++j) {
            const double phi = (j + 0.5) * 2.0 * kPi / sectors;
            const V3 d = axis * float(c) + u * float(s * std::cos(phi)) + v * float(s * std::sin(phi));
            const P3 p = centre + d * float(radius);
            sum += illuminance(light, p, -d);
        }
    }
    return sum * (2.0 / bands) * (2.0 * kPi / sectors) * radius * radius;
}

// Form factor from a receiving point to a coaxial parallel rectangle of half
// sides a and b at height h.
inline double rectangleFormFactor(double a, double b, double h) {
    const double x = a / h, y = b / h;
    const double sx = std::sqrt(1 + x * x), sy = std::sqrt(1 + y * y);
    return 2.0 / kPi * (x / sx * std::atan(y / sx) + y / sy * std::atan(x / sy));
}

// Solid angle of that rectangle.
inline double rectangleSolidAngle(double a, double b, double h) {
    return 4.0 * std::atan(a * b / (h * std::sqrt(a * a + b * b + h * h)));
}

} // namespace XoLightTest
