// Emitter interfaces of the light component library: the directional
// intensity models that a light instance is built on. The ids below name
// the components that ComponentManager creates and the interfaces a
// component answers through cast.
#pragma once

#include "platform/lights/LtCastable.h"

namespace Xo {

// Component kinds.
inline constexpr LtId kLtSpotEmitterId{0x4C74456D69747465ull, 0x7253706F74000001ull};
inline constexpr LtId kLtLambertianEmitterId{0x4C74456D69747465ull, 0x724C616D62000002ull};
inline constexpr LtId kLtIsotropicEmitterId{0x4C74456D69747465ull, 0x7249736F74000003ull};

// Interfaces.
inline constexpr LtInterfaceId kLtEmitterInterfaceId{0x4C74496E74657266ull, 0x456D697474650001ull};
inline constexpr LtInterfaceId kLtSpotEmitterInterfaceId{0x4C74496E74657266ull, 0x53706F74456D0002ull};
// Answered by the Lambertian and the isotropic emitters besides the plain
// emitter interface, so that a light can tell the two shapes apart. Neither
// adds operations to LtEmitter.
inline constexpr LtInterfaceId kLtLambertianEmitterInterfaceId{0x4C74496E74657266ull, 0x4C616D62456D0010ull};
inline constexpr LtInterfaceId kLtIsotropicEmitterInterfaceId{0x4C74496E74657266ull, 0x49736F74456D0011ull};

// Every emitter: an overall intensity scale. A light built on an emitter
// reads the scale as the flux the light sends out (in its colour's largest
// channel) and the emitter's shape as the way that flux spreads over
// directions: Lambertian cos(theta) / pi about +z, isotropic 1 / (4 pi),
// spot and web as their interfaces say, each normalised to 1 over the sphere.
class LtEmitter : public LtCastable {
public:
    virtual void setIntensity(float intensity) = 0;
    virtual float getIntensity() const = 0;
};

// A cosine lobe limited to a cone. Cone cosines are given per cone axis
// (x, y) so that a cone may be elliptical; a round cone passes each value
// twice. The hotspot is where the intensity has fallen to one half, the
// falloff where it is cut off.
class LtSpotEmitter : public LtEmitter {
public:
    virtual void setHotspotCosines(float cosX, float cosY) = 0;
    virtual void setFalloffCosines(float cosX, float cosY) = 0;
    virtual void getHotspotCosines(float& cosX, float& cosY) const = 0;
    virtual void getFalloffCosines(float& cosX, float& cosY) const = 0;
};

} // namespace Xo
