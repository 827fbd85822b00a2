// The radiosity solver as the solution manager sees it: a counted object
// whose operations shoot, step, refine, gather, stop and reset a solve, and
// through which the reconstruction reads the patch solution.
//
// Engine states: RESET (nothing shot since the patches were reset),
// ADAPTIVE (direct-light preshoot running or interrupted), CONVERTING
// (shot objects being turned into patches), INCREMENTAL (progressive
// shooting steps), REGULAR (refinement steps), GATHERING (final gathering).
//
// Long operations hold the engine lock for their whole run and spread their
// work over the task work group; calls in the wrong state return false.
#pragma once

#include <cstdint>
#include <vector>

#include "dll/tov/core/radiosity/ray/IntersectorFactory.h"
#include "dll/tov/core/radiosity/rf/RfEngine.h"
#include "primitives/CoSpectrum.h"
#include "resmgt/RCShdPtr.h"

namespace Xo {

class SdFlatNode;
class SdLight;

// Area-weighted histogram of luminance values on a logarithmic axis.
struct LuminanceHistogram {
    float _origin = 0.0f;    // ln of the lowest bin edge
    float _min = 0.0f;       // smallest positive value added
    float _max = 0.0f;
    float _sum = 0.0f;       // sum of value x weight
    float _weight = 0.0f;
    float _binWidth = 1.0f;  // in ln units
    std::int32_t _lastBin = 0;
    bool _hasNonPositive = false;
    std::vector<float> _bins;

    LuminanceHistogram() = default;
    // nbBins bins from ln(lowest) on, each binWidth wide.
    LuminanceHistogram(float lowest, float binWidth, std::int32_t nbBins);
    void add(float x, float w);
};

class TovEngine : public RfEngine {
public:
    enum State : std::uint32_t { RESET = 0, ADAPTIVE = 1, CONVERTING = 2, INCREMENTAL = 3, REGULAR = 4, GATHERING = 5 };
    using Spectrum = CoSpectrumT<float>;
    using IntersectorPtr = RCShdPtr<Intersector<SdScene, SdReject>>;

    // An empty engine in RESET, to be loaded and attached.
    static RCShdPtr<TovEngine> create();
    // A new engine over the intersector's scene; the intersector must not be
    // empty (assertion "! intersectorPtr.isNull()").
    static RCShdPtr<TovEngine> create(const IntersectorPtr& intersectorPtr);

    using RfEngine::RfEngine;
    ~TovEngine() override;

    virtual bool attachScene(const RCShdPtr<SdScene>& scene, const RfXrefLookup* lookup,
                             IntersectorFactory<SdScene, SdReject>& factory, IntersectorPtr* intersectorOut) = 0;
    virtual std::uint32_t getNbSources() const = 0;
    virtual bool hasSource(const SdLight& light) const = 0;
    virtual void setNbWorkers(std::uint32_t count) = 0;
    virtual std::uint32_t getNbWorkers() = 0;
    virtual void setScatterAtFlaggedFaces(bool on) = 0;
    virtual bool getScatterAtFlaggedFaces() = 0;
    virtual void setScatterDepthLimit(std::uint32_t limit) = 0;
    virtual std::uint32_t getScatterDepthLimit() = 0;
    virtual void setRoulettePowerThreshold(float threshold) = 0;
    virtual float getRoulettePowerThreshold() = 0;
    virtual void setRouletteKillProbability(float probability) = 0;
    virtual float getRouletteKillProbability() = 0;
    virtual bool setFractionalUnshotFluxThreshold(float threshold) = 0;
    virtual float getFractionalUnshotFluxThreshold() = 0;
    virtual void setNbRaysPerFirstIncrementalStep(std::uint32_t n) = 0;
    virtual std::uint32_t getNbRaysPerFirstIncrementalStep() = 0;
    virtual void setNbRaysPerRefinementStep(std::uint32_t n) = 0;
    virtual std::uint32_t getNbRaysPerRefinementStep() = 0;
    virtual double getTotalNbRaysShot() = 0;
    virtual bool isDirectLightShot() const = 0;
    virtual std::uint32_t getNbIncrementalSteps() const = 0;
    virtual std::uint32_t getNbRefinementSteps() const = 0;
    virtual void stop() = 0;
    virtual void reset() = 0;
    virtual bool isReset() = 0;
    virtual std::uint32_t getNbRaysForNextStep() = 0;
    virtual std::uint32_t getNbExpectedIncrementalSteps() = 0;
    virtual Spectrum getMeanReflectance() = 0;
    virtual bool needsShooting() const = 0;
    virtual bool shoot() = 0;
    virtual bool isConverged() = 0;
    virtual bool solve(std::uint32_t maxSteps, std::uint32_t& stepsDone) = 0;
    virtual bool refine(std::uint32_t maxSteps, std::uint32_t& stepsDone, float& convergence,
                        float targetConvergence) = 0;
    virtual bool gather(SdFlatNode* element) = 0;
    virtual bool gather(SdObject* object) = 0;
    virtual bool gather() = 0;
    virtual void setAdaptiveGathering(bool on) = 0;
    virtual bool getAdaptiveGathering() = 0;
    virtual void setNbRaysPerPatchPerGather(std::uint32_t n) = 0;
    virtual std::uint32_t getNbRaysPerPatchPerGather() = 0;
    virtual float getProgress() = 0;
    virtual bool setPrimesPermutation(std::uint32_t k) = 0;
    virtual std::uint32_t getPrimesPermutation() const = 0;
    // The measure of the last completed regular step (the largest mean
    // relative change of the patch estimates over its passes); 1 until the
    // first one. Incremental steps leave it: their progress is the unshot
    // flux that isConverged tests.
    virtual float getConvergence() const = 0;
    virtual bool scaleScene(float factor) = 0;

    // The measure incremental steps converge by: the part of the source flux
    // not shot yet, |unshot| / |source| over the three channels (0 without
    // source flux). Regular steps keep adding to the unshot flux, so the
    // value means nothing from refinement on.
    virtual float getUnshotFluxFraction() = 0;
    // Shadow rays the last direct-light preshoot cast, all workers.
    virtual std::uint64_t getNbPreshootShadowRays() = 0;
};

} // namespace Xo
