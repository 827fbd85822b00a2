// Light instances of the preshoot: a scene light set up as a light of the
// light component library. A light with an emitting face becomes an area
// light over the face's corners, any other light a point light at its
// position; the emitter comes from the light's distribution.
#pragma once

namespace Xo {

class LtLightInstance;
class SdLight;

// A new instance with one reference for the caller, or null when the
// light's distribution has no emitter. A component that lacks the needed
// interface throws the library's bad cast.
LtLightInstance* tovCreateLightInstance(const SdLight& light);

// Accuracy of a light with that many samples: 0.2 at 2 samples, 0.8 at 1024,
// logarithmic in between.
float tovLightAccuracy(unsigned nbSamples);

} // namespace Xo
