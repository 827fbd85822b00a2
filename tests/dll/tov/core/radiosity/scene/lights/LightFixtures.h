// Lights for the scene-light tests: host lights built from plain values,
// their light instances, and analytic illuminances to compare with.
#pragma once

#include <cmath>
#include <memory>

#include "dll/tov/core/radiosity/distributions/DiDdf.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdSourceGeometry.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtLight.h"

namespace LightFixtures {

using Xo::GePoint3;
using Xo::GeQuaternion3;
using Xo::GeVector3;
using Rgb = Xo::CoSpectrumT<float>;

constexpr double kPi = 3.14159265358979323846;

struct HostLight {
    GePoint3<float> position{0, 0, 0};
    GeQuaternion3<float> orientation{};
    Rgb intensity{1.0f};
    std::uint8_t preshoot = 1;
    std::uint8_t isSource = 1;
    std::uint8_t lightGroup = 1;
    std::uint8_t pointSource = 0;
    std::uint16_t nbSamples = 32;
};

inline std::unique_ptr<Xo::SdLight> makeLight(const HostLight& h, std::unique_ptr<Xo::DiDdf> ddf,
                                              std::unique_ptr<Xo::SdSourceGeometry> geometry = nullptr)
{
    return std::make_unique<Xo::SdLight>(Xo::LiString("light"), h.position, h.orientation, std::move(geometry),
                                         std::move(ddf), h.intensity, h.preshoot, 0.0f, h.isSource, 1,
                                         h.lightGroup, h.pointSource, h.nbSamples);
}

using Instance = Xo::LtCastablePtr<Xo::LtLightInstance>;

inline Instance instanceOf(const Xo::SdLight& light) { return Instance(light.createLightInstance()); }

// The rotation taking +z onto `to`.
inline GeQuaternion3<float> aimedAt(const GeVector3<float>& to)
{
    GeQuaternion3<float> q;
    q.aim(GeVector3<float>(0, 0, 1), to);
    return q;
}

// Illuminance from a uniform Lambertian rectangle of radiance L, parallel
// to the receiver at height h, with one corner straight above the receiving
// point: pi L times the differential view factor.
inline double cornerRectangleIlluminance(double L, double a, double b, double h)
{
    const double x = a / h, y = b / h;
    const double f = (x / std::sqrt(1 + x * x) * std::atan(y / std::sqrt(1 + x * x)) +
                      y / std::sqrt(1 + y * y) * std::atan(x / std::sqrt(1 + y * y))) /
                     (2 * kPi);
    return kPi * L * f;
}

} // namespace LightFixtures
