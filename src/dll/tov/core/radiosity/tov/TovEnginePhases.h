// Work of the engine's passes that lives outside the shooting core: the
// direct-light preshoot of shooting-mesh objects, their conversion into
// flat elements, and final gathering. The engine drives these through its
// state machine and its worker passes. Every engine made by TovEngine::create
// runs the real ones (TovPreshootPhases); this base, whose preshoot and
// conversion do nothing, is what tests derive their replacements from.
#pragma once

#include <cstdint>

#include "dll/tov/core/radiosity/ray/Intersector.h"
#include "primitives/CoSpectrum.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"

namespace Xo {

class Engine;
class SdEnvironment;
class SdScene;

class TovEnginePhases {
public:
    virtual ~TovEnginePhases() = default;

    // On the calling thread before the preshoot pass: the work of the pass,
    // and how much of it needs no shooting.
    virtual void beginPreshoot(Engine& /*engine*/, double& workTotal, double& workDone) {
        workTotal = 0.0;
        workDone = 0.0;
    }
    // Worker body of the preshoot pass (state ADAPTIVE).
    virtual void shootAdaptiveSources(Engine& /*engine*/, SdIntersector& /*intersector*/, std::uint32_t /*worker*/) {}
    // On the calling thread after the preshoot pass, also when it failed.
    virtual void endPreshoot(Engine& /*engine*/) {}
    // Worker body of the conversion pass (state CONVERTING).
    virtual void convertShotObjects(Engine& /*engine*/, SdIntersector& /*intersector*/, std::uint32_t /*worker*/) {}
    // Shadow rays cast by the last preshoot, all workers.
    virtual std::uint64_t getNbShadowRays() const { return 0; }

    // Gathering: the ceiling of gathered samples, the rays a gathering
    // pass plans, the worker body, and one patch gathered on the caller.
    // The defaults run the engine's final gather.
    virtual float computeMergeCoeffCeiling(Engine& engine);
    virtual std::uint32_t countGatherRays(Engine& engine);
    virtual void gatherOntoPatches(Engine& engine, SdIntersector& intersector, std::uint32_t worker);
    virtual void gatherOntoPatch(Engine& engine, SdIntersector& intersector, std::uint32_t patch,
                                 std::uint32_t nbRays);
};

// Whether the sky's direct light goes into the vertices through the
// preshoot rather than being shot by the engine: the one test that the
// preshoot, the shooting kernels, gathering and refinement all ask.
bool tovSkyIsPreshot(const SdEnvironment* sky);

// The engine's view of the scene's sky: the radiance arriving along a
// direction for one of the two record kinds, and the flux estimate for the
// scene. The default reads the scene's environment; tests replace it with
// skies of known radiance. Whether the sky is preshot is not the view's to
// say: see tovSkyIsPreshot.
class TovSkyAccess {
public:
    using Spectrum = CoSpectrumT<float>;
    virtual ~TovSkyAccess() = default;
    virtual Spectrum evalRadiance(const SdEnvironment& sky, const GePoint3<float>& point,
                                  const GeVector3<float>& direction, int kind) const;
    virtual Spectrum sampleDirections(const SdEnvironment& sky, const SdScene& scene) const;
};

} // namespace Xo
