// The engine that implements TovEngine. Created only through the two
// TovEngine::create factories. This header belongs to the engine package:
// its passes in other files (preshoot, gathering) reach the records here,
// and the engine's own tests and benchmarks through TovEngineTesting.h.
// Everyone else sees TovEngine.h only.
//
// Illumination components: 0 = sources with their group flag set (and sky
// light of kind 0 caught by patch rays), 1 = light re-shot by patches (and
// sky light of kind 1), 2 = sources with the group flag clear. The passes of
// a step follow next(0) = 2, next(1) = 0, next(2) = 1; a step ends when the
// component is back at 1.
#pragma once

#ifndef XO_TOV_ENGINE_INTERNALS
#error "TovEngineImp.h is internal to the engine package: include TovEngine.h"
#endif

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <vector>

#include "dll/tov/core/radiosity/ray/Intersector.h"
#include "dll/tov/core/radiosity/tov/TovCloseLightFlux.h"
#include "dll/tov/core/radiosity/tov/TovEngine.h"
#include "dll/tov/core/radiosity/tov/TovEnginePhases.h"
#include "dll/tov/core/radiosity/tov/TovRayCalc.h"
#include "resmgt/BlockArray.h"
#include "resmgt/LkCounter.h"
#include "resmgt/LkLock.h"
#include "resmgt/LkLockPool.h"
#include "resmgt/LkRelaxed.h"
#include "resmgt/TsTask.h"

namespace Xo {

class SdFlatNode;
class SdLight;
struct TovPassPlan;
struct TovFacePatches;
struct TovPassDeposits;

// One patch: a leaf element's front side, or the back side (twin) of an
// element of a two-sided face.
struct TovPatch {
    using Spectrum = CoSpectrumT<float>;

    static constexpr std::uint8_t Reflecting = 0x01;
    static constexpr std::uint8_t Receiving = 0x02;
    static constexpr std::uint8_t HasTwin = 0x04;
    static constexpr std::uint8_t Transmitting = 0x08;
    static constexpr std::uint8_t FrontSide = 0x10;

    std::uint32_t sampleIndex = 0;
    Spectrum flux1, flux2, flux3;  // accumulated per illumination component 0, 1, 2
    Spectrum passFlux;             // received in the running pass
    Spectrum stepSkyFlux;          // sky light of kind 0 collected in the running step
    Spectrum radiosity;            // unshot flux (incremental) or outgoing flux (regular on)
    float gatherSamples = 0.0f;
    SdFlatNode* element = nullptr;
    std::uint32_t twinIndex = 0;
    // Rewritten by the patch setup (after a preshoot, on attachment) while
    // hasTwinPatch may be asked from another thread.
    LkRelaxed<std::uint8_t> flags = 0;
    // The element's parameter square on its face: a point (u, v) of the
    // element is (uo, vo) + size (u, v); a negative size marks the inverted
    // centre child of a triangle.
    float uo = 0.0f, vo = 0.0f, size = 1.0f;
};

struct TovSource {
    std::uint32_t sampleIndex = 0;
    SdLight* light = nullptr;
};

// The engine's radical inverse in `base`, what its ray and roulette draws
// take: rnRadicalInverseT<float>(index, base), computed without a loop
// over the digits for its prime bases.
float tovRadicalInverse(std::uint32_t index, std::uint32_t base);
// Point of an element: the face parameters of element parameters (u, v).
void tovElementToFaceParams(const TovPatch& patch, float u, float v, float& fu, float& fv);
// Adaptive gathering: the ceiling of gathered samples that spends about
// raysPerPatch rays per patch over the n patches of samples s, and the rays
// of one patch under a ceiling. No patch (n = 0) gives the ceiling
// raysPerPatch.
float tovGatherCeiling(const float* samples, std::size_t n, std::uint32_t raysPerPatch);
std::uint32_t tovGatherRayCount(float ceiling, float samples);
// Saturating conversion of a float to u32: NaN and negatives give 0, values
// beyond the range the largest u32.
std::uint32_t tovToU32(double value);

class Engine;

class TovWorker : public TsTaskImp {
public:
    TovWorker(Engine& engine, const RCShdPtr<SdIntersector>& intersector, std::uint32_t index)
        : _engine(&engine), intersector(intersector), _index(index) {}
    ~TovWorker() override = default;
    void run() override;

    Engine* _engine;
    RCShdPtr<SdIntersector> intersector;
    std::uint32_t _index;
};

class Engine : public TovEngine {
public:
    using Spectrum = CoSpectrumT<float>;

    // Ray of a shooter: where it starts, where it goes, what it carries.
    struct Ray {
        GeVector3<float> direction;
        GePoint3<float> origin;
        Spectrum flux;
    };
    // The shooter of a ray.
    struct SourceProxy {
        std::uint32_t* _shooterRecord = nullptr;  // the shooter's sampleIndex
        std::uint32_t _patchIndex = 0;
        bool _fromPatch = false;
        float _expectedNbRays = 0.0f;
        float _meanWeight = 1.0f;
    };

    static constexpr int kNextComponent[3] = {2, 0, 1};

    Engine();
    explicit Engine(const IntersectorPtr& intersector);
    ~Engine() override;

    // ---- TovEngine / RfEngine
    void computeLuminanceStatistics(LuminanceHistogram& histogram) override;
    void getPatchRadiance(std::uint32_t patch, Spectrum* total, Spectrum* indirect, Spectrum* last,
                          bool backSide) override;
    bool hasTwinPatch(std::uint32_t patch) const override;
    // Holds the engine lock for the reads: the patch reads then take none.
    void beginPatchReads() override;
    void endPatchReads() override;
    bool attachScene(const RCShdPtr<SdScene>& scene, const RfXrefLookup* lookup,
                     IntersectorFactory<SdScene, SdReject>& factory, IntersectorPtr* intersectorOut) override;
    std::uint32_t getNbSources() const override { return _nbSources.load(); }
    bool hasSource(const SdLight& light) const override;
    void setNbWorkers(std::uint32_t count) override;
    std::uint32_t getNbWorkers() override;
    void setScatterAtFlaggedFaces(bool on) override;
    bool getScatterAtFlaggedFaces() override;
    void setScatterDepthLimit(std::uint32_t limit) override;
    std::uint32_t getScatterDepthLimit() override;
    void setRoulettePowerThreshold(float threshold) override;
    float getRoulettePowerThreshold() override;
    void setRouletteKillProbability(float probability) override;
    float getRouletteKillProbability() override;
    bool setFractionalUnshotFluxThreshold(float threshold) override;
    float getFractionalUnshotFluxThreshold() override;
    void setNbRaysPerFirstIncrementalStep(std::uint32_t n) override;
    std::uint32_t getNbRaysPerFirstIncrementalStep() override;
    void setNbRaysPerRefinementStep(std::uint32_t n) override;
    std::uint32_t getNbRaysPerRefinementStep() override;
    double getTotalNbRaysShot() override;
    bool isDirectLightShot() const override { return _directLightShot.load(); }
    std::uint32_t getNbIncrementalSteps() const override { return _nbIncrementalSteps.load(); }
    std::uint32_t getNbRefinementSteps() const override { return _nbRefinementSteps.load(); }
    void stop() override;
    void reset() override;
    bool isReset() override;
    std::uint32_t getNbRaysForNextStep() override;
    std::uint32_t getNbExpectedIncrementalSteps() override;
    Spectrum getMeanReflectance() override;
    bool needsShooting() const override;
    bool shoot() override;
    bool isConverged() override;
    bool solve(std::uint32_t maxSteps, std::uint32_t& stepsDone) override;
    bool refine(std::uint32_t maxSteps, std::uint32_t& stepsDone, float& convergence,
                float targetConvergence) override;
    bool gather(SdFlatNode* element) override;
    bool gather(SdObject* object) override;
    bool gather() override { return gather(static_cast<SdObject*>(nullptr)); }
    void setAdaptiveGathering(bool on) override;
    bool getAdaptiveGathering() override;
    void setNbRaysPerPatchPerGather(std::uint32_t n) override;
    std::uint32_t getNbRaysPerPatchPerGather() override;
    float getProgress() override;
    bool setPrimesPermutation(std::uint32_t k) override;
    std::uint32_t getPrimesPermutation() const override { return _primesPermutation.load(); }
    float getConvergence() const override { return _convergence.load(); }
    // isConverged compares the next step's rays, which follow the unshot
    // fraction, with the fractional threshold.
    float getUnshotFluxFraction() override;
    std::uint64_t getNbPreshootShadowRays() override;
    bool scaleScene(float factor) override;

    // ---- replacements for tests (set before operations run; null restores
    // the engine's own)
    void setPhases(std::shared_ptr<TovEnginePhases> phases);
    void setSkyAccess(std::shared_ptr<TovSkyAccess> sky);
    // Where regular steps read the "ShootingWeight" setting (once per step).
    void setShootingWeightSource(std::function<float()> source);
    // The preshoot reports that it lit at least one object.
    void markDirectLightShot() { _directLightShot.store(true); }
    // Work units done, reported by the preshoot and conversion workers.
    void addProgress(long units) { _progress += units; }
    // The stop request and the work counter the preshoot reads and advances.
    const std::atomic<bool>& stopRequestFlag() const { return _stopRequested; }
    LkCounterWindows<long int>& progressCounter() { return _progress; }
    // Raises the stop request without waiting for the running operation
    // (stop() waits, and clears the request once it has the lock).
    void requestStop() { _stopRequested.store(true); }

    // ---- records and state (read by tests, the preshoot and gathering)
    std::uint32_t getState() const { return _state.load(); }
    int getIllumComp() const { return _illumComp; }
    std::uint32_t getNbPatchRecords() const { return _patches.size(); }
    TovPatch& getPatch(std::uint32_t i) { return _patches[i]; }
    const TovSource& getSource(std::uint32_t i) const { return _sources.at(i); }
    const std::array<std::uint32_t, 6>& getPrimes() const { return _primes; }
    const Spectrum& getSourceFlux() const { return _sourceFlux; }
    const Spectrum& getTotalFluxOut() const { return _totalFluxOut; }
    const Spectrum& getSkyFlux() const { return _skyFlux; }
    const Spectrum& getSkyFluxPerPatch() const { return _skyFluxPerPatch; }
    float getTotalPatchArea() const { return _totalPatchArea; }
    double getTotalNbRaysShot(int component) const { return _totalNbRaysShot[component]; }
    long getNbRaysShot(int component) const { return _nbRaysShot[component].getValue(); }
    std::uint32_t getMaxNbRaysPerIncrementalStep() const { return _maxNbRaysPerIncrementalStep; }
    float getMaxSourcePower() const { return _maxSourcePower; }
    const RayCalcBuilder& getRayCalc() const { return _rayCalc; }
    RayCalcBuilder& getRayCalc() { return _rayCalc; }
    std::size_t getLockPoolSize() const { return _lockPool.getSize(); }
    const RCShdPtr<TovWorker>& getWorker(std::size_t i) const { return _workers.at(i); }
    const IntersectorPtr& getIntersector() const { return _intersector; }
    bool wasStopped() const { return _stopped.load(); }
    bool isStopRequested() const { return _stopRequested.load(); }
    LkCounterWindows<long int>& nextObjectCounter() { return _nextObject; }
    LkCounterWindows<long int>& nextPatchCounter() { return _nextPatch; }
    SdObject* getGatherObject() const { return _gatherObject; }
    float getMergeCoeffCeiling() const { return _mergeCoeffCeiling; }
    // Whether the passes trace rays that cannot scatter in blocks (drawn,
    // then cast, then deposited) or one by one; the results are the same
    // bit for bit. Returns the previous setting.
    bool useShotBlocks(bool on) {
        const bool was = _shotBlocks;
        _shotBlocks = on;
        return was;
    }
    // A worker of a pass that sees the stop request leaves its pass.
    bool pollStop() {
        if (!_stopRequested.load()) return false;
        _stopped.store(true);
        return true;
    }

    // ---- building blocks (public for the passes of other files and tests)
    void setupPatchesAndSources();
    void resetPatches();
    void setPrimes(std::uint32_t k);
    Spectrum computeElementVertexFlux(const SdFlatNode* element, int valueSet, bool backSide) const;
    // Outgoing flux of a reflecting patch from its accumulators and the
    // direct light: what refinement and gathering start from.
    Spectrum accumulatedRadiosity(std::uint32_t patch) const;
    void addPatchFlux(std::uint32_t patch, const Spectrum& flux);
    bool applyRussianRoulette(std::uint32_t& counter, Spectrum& weight);
    void scatterAtSurface(SdIntersector& intersector, const GeVector3<float>& incoming, GeVector3<float>& newDirection,
                          Spectrum& weight);
    bool sampleShootingRay(TovPatch& patch, GePoint3<float>& origin, GeVector3<float>& direction);
    // `count` attempts in a row from one sampler, as a pass draws them (in
    // runs), or one at a time from the same sampler.
    void sampleShootingRun(TovPatch& patch, std::uint32_t count,
                           const std::function<void(bool, const GePoint3<float>&, const GeVector3<float>&)>& each,
                           bool inRuns = true);
    void traceShotRay(const SourceProxy& proxy, SdIntersector& intersector, const Ray& ray, const Spectrum& weight,
                      std::uint32_t depth);
    void depositFlux(const SourceProxy& proxy, SdIntersector& intersector, std::uint32_t hit, const Spectrum& flux,
                     const Spectrum& weight);
    // The same for a hit on the given side (backFacing: the hit's back side).
    void depositFlux(const SourceProxy& proxy, bool backFacing, std::uint32_t hit, const Spectrum& flux,
                     const Spectrum& weight);
    // The global patch index of the hit of the intersector (front side).
    std::uint32_t hitPatchIndex(SdIntersector& intersector) const;
    // The same, with the hit face's flags (at least BlocksRays and
    // ScattersSpecular as they were when the patches were set up).
    std::uint32_t hitPatchIndex(SdIntersector& intersector, std::uint16_t& faceFlags) const;
    // The patch of any hit on the face when that does not depend on where
    // it is hit (its index, or none): false for a face cut into elements.
    bool facePatch(const SdFace& face, std::uint32_t& index) const;
    Spectrum sourceFlux(const SdLight& light) const;
    bool sourceTakesPart(const SdLight& light) const;

    // ---- gathering (final gather of indirect light onto receiving patches)
    float computeMergeCoeffCeiling();
    std::uint32_t countGatherRays();
    void gatherOntoPatches(SdIntersector& intersector);
    void gatherOntoPatch(SdIntersector& intersector, std::uint32_t patch, std::uint32_t nbRays);
    Spectrum traceGatherRay(TovPatch& patch, SdIntersector& intersector, const GePoint3<float>& origin,
                            const GeVector3<float>& direction, const Spectrum& weight, std::uint32_t depth);
    // Radiance leaving the patch at the intersector's current hit.
    Spectrum getHitRadiance(SdIntersector& intersector);
    // Front patches gathered by the running gather: [first, end).
    void getGatherRange(std::uint32_t& first, std::uint32_t& end) const;

    // ---- persistence: host chunks, and the legacy XML document (read only)
    static constexpr USHORT kChunkBase = 0x3856;
    static constexpr USHORT kChunkRayCalc = 0x3857;
    static constexpr USHORT kChunkFieldsOld = 0x3858;
    static constexpr USHORT kChunkSources = 0x3859;
    static constexpr USHORT kChunkPatches = 0x385A;
    static constexpr USHORT kChunkFieldsMid = 0x385B;
    static constexpr USHORT kChunkFields = 0x385C;
    IOResult load(ILoad* stream, bool merge) override;
    void save(ISave* stream, const RfXrefIndex* xref) override;
    void readXml(std::istream& in, bool merge) override;
    bool isMergingLoad() const { return _merge; }
    long getScatterSampleIndex() const { return _scatterSampleIndex.getValue(); }
    const float* getMergeWeights(bool loaded) const { return loaded ? _loadedWeights : _currentWeights; }

    // Passes.
    void runPass();
    void runWorkerTask(SdIntersector& intersector, std::uint32_t worker);
    bool doIncrementalStep();
    bool doRegularStep();

private:
    friend class TovWorker;
    friend class TovEngineXmlReader;

    void readFields(ILoad* stream, USHORT id);

    void initDefaults();
    void createPatches();
    void forgetFacePatches();
    void prepareFacePatches();
    void takeSkyFlux(bool subtractOld);
    // The scene's source lights: made into source records (construction)
    // or bound to the records of their ids (attachment); either way the
    // source flux and the largest source power are summed anew.
    void collectSources(bool makeRecords);
    void setIntersectorDefaults();
    void recloneWorkers();
    void beginGathering();
    // Each patch's gathering credit: its area's share of all component-1
    // rays shot so far.
    void deriveGatherSamples();
    void mergeIncrementalStep();
    void mergeRegularStep();
    void clearPassFlux();
    void clearStepSkyFlux();
    // _totalFluxOut += the radiosity of every reflecting patch, in order.
    void addReflectedFluxOut();
    // body(begin, end) over all patches, in blocks shared by the workers
    // when there are many patches.
    void forEachPatchBlock(const std::function<void(std::uint32_t, std::uint32_t)>& body);
    bool patchBlocksRunInParallel() const;
    // The same in blocks of `block` patches, shared by the workers when
    // `parallel` (else one call over all patches).
    void forEachPatchBlock(const std::function<void(std::uint32_t, std::uint32_t)>& body, std::uint32_t block,
                           bool parallel);
    // The merges after a pass go over the workers in smaller blocks than the
    // other loops over the patches: with the workers' deposits folded in,
    // a merge reads every worker's array, which one thread does slowly.
    static constexpr std::uint32_t kMergeBlock = 1024;
    bool mergeBlocksRunInParallel() const;
    // The merges' block of patch i; a transmitting patch whose twin lies in
    // another block is merged after the blocks, once all twins are.
    bool twinInOtherMergeBlock(const TovPatch& p, std::uint32_t i, bool parallel) const;
    // The step's merge loop: per merge block, the workers' deposits taken
    // (and the step's sky flux added when skyIn), then mergePatch(i) for
    // each patch, the patches whose twin lies in another block last.
    void mergePatchesWithDeposits(bool skyIn, bool parallel, const std::function<void(std::uint32_t)>& mergePatch);
    bool sizeShooterFlux();
    // Copies every patch's flags and radiosity into _shooterFlux, over the
    // workers; false (nothing copied) where that would not pay off.
    bool gatherShooterFlux();
    // One shooting pass of the running step: passFlux cleared, the rays
    // shared out once (planPass), the plan shot by the workers.
    void runShootingPass();
    void planPass();
    // Adds the workers' deposit arrays of the pass that ended into the pass
    // flux of patches [begin, end) (begin a multiple of kMergeBlock) and
    // clears them there. The step's merge takes them block by block in its
    // own loop; settlePassDeposits takes all that is left (serial: on the
    // calling thread alone).
    void takePassDeposits(std::uint32_t begin, std::uint32_t end);
    void settlePassDeposits(bool serial);
    void planSecondarySources(RayCalc& rayCalc);
    void planPrimarySources(RayCalc& rayCalc);
    // A worker's part of the planned pass.
    void shootPlanned(SdIntersector& intersector, std::uint32_t worker);
    void shootSourceBlock(std::size_t item, SdIntersector& intersector);
    // Whether a shot ray may scatter (and so draw Russian roulette).
    bool raysMayScatter() const;
    // A shot ray that went through a face it did not stop at goes on from
    // there (reject faces set), depositing on every face it meets, and
    // collects sky light if it leaves the scene; it scatters no more.
    void passThrough(const SourceProxy& proxy, SdIntersector& intersector, GePoint3<float> origin,
                     const GeVector3<float>& direction, const Spectrum& flux, const Spectrum& weight);
    // Up to nbRays rays of a shooter whose rays cannot scatter:
    // draw(wanted, origin, direction, flux) gives the next one (wanted: the
    // rays still to come), false when the shooter gives no more. Returns
    // the rays traced.
    template <class Draw>
    std::uint32_t shootInBlocks(const SourceProxy& proxy, SdIntersector& intersector, std::uint32_t nbRays,
                                Draw draw);
    // A shot ray from `origin` that left the scene: rays of patches collect
    // sky light into their shooter.
    void collectSkyLight(const SourceProxy& proxy, const GePoint3<float>& origin, const GeVector3<float>& direction,
                         const Spectrum& weight);
    // job(worker) on every worker of the task work group, as a pass runs.
    void runOnWorkers(const std::function<void(std::uint32_t)>& job);
    // How a shooter (patch or source) takes part in a pass: not at all, only
    // in the sharing out of the step's rays, or also shot.
    enum class PassPart { None, Allocates, Shoots };
    struct PassCount {
        std::uint32_t processed = 0, shot = 0;
        double raySum = 0.0;
    };
    template <class Part>
    PassCount planClaims(std::size_t n, bool fromPatches, RayCalc& rayCalc, Part part);
    void shootFromPatch(std::uint32_t patchIndex, SdIntersector& intersector, std::uint32_t nbRays,
                        float expectedNbRays, std::uint32_t depthLimit);
    void shootFromSource(TovSource& source, SdIntersector& intersector, std::uint32_t nbRays, float expectedNbRays,
                         std::uint32_t depthLimit);
    SourceProxy makeSourceProxy(TovSource& source, std::uint32_t nbRays, float expectedNbRays);
    bool isSkyPass() const;
    bool skyMode() const;
    void recordWorkerFailure(std::exception_ptr failure);

    LkLockPool _lockPool;
    LkRecLock _lock;
    // The claim counters, which every worker keeps writing during a pass,
    // each on a cache line of its own: the fields the workers read per ray
    // must not share a line with them.
    alignas(64) LkCounterWindows<long int> _nextPatch;
    alignas(64) LkCounterWindows<long int> _nextObject;
    alignas(64) LkCounterWindows<long int> _scatterSampleIndex;
    // Rays shot per component, which the workers add to in batches.
    alignas(64) LkCounterWindows<long int> _nbRaysShot[3];
    alignas(64) std::vector<RCShdPtr<TovWorker>> _workers;
    // What the workers of the running shooting pass shoot, and a job that
    // replaces their pass body (runOnWorkers).
    std::shared_ptr<TovPassPlan> _passPlan;
    // The patch of each hit face that is one element, kept from pass to
    // pass; valid from the first pass after a patch setup to the next.
    std::shared_ptr<TovFacePatches> _facePatches;
    // A deposit array per worker, kept from pass to pass (cleared where a
    // pass touched it); used by the passes whose plan says so.
    std::shared_ptr<TovPassDeposits> _passDeposits;
    bool _facePatchesValid = false;
    const std::function<void(std::uint32_t)>* _workerJob = nullptr;
    std::vector<float> _mergeTerms;  // per patch, scratch of the regular merge
    // Per patch, the flags and the flux it shoots next, for the in-order
    // sums of a step (gatherShooterFlux); _shooterFluxValid while they are
    // the patches' own, from the count of a step to its pass's plan.
    struct TovShooterFlux {
        Spectrum flux;
        std::uint8_t flags = 0;
    };
    std::vector<TovShooterFlux> _shooterFlux;
    bool _shooterFluxValid = false;
    // Set by a merge of the running step that noted every patch's flags and
    // new radiosity in _shooterFlux, so the step's sum of the unshot or
    // outgoing flux reads those; cleared when a step starts.
    bool _fluxOutNoted = false;
    // The workers' deposits of the last pass are not yet in the patches.
    bool _depositsPending = false;
    // The last pass's plan gave rays to some shooter.
    bool _passShotRays = false;
    // Nested read sessions of reconstructions (beginPatchReads), each
    // holding _lock.
    std::atomic<int> _patchReadSessions{0};
    std::vector<TovSource> _sources;
    // _sources.size(), kept apart for the unlocked source queries: a
    // vector's size cannot be read while a load resizes it.
    LkRelaxed<std::uint32_t> _nbSources = 0;
    BlockArray<TovPatch> _patches;
    // Direct flux of the elements near preshot point lights (rebuilt with the patches).
    TovCloseLightFlux _closeLightFlux;
    IntersectorPtr _intersector;
    SdObject* _gatherObject = nullptr;
    float _maxSourcePower = 0.0f;
    Spectrum _sourceFlux;
    Spectrum _totalFluxOut;
    Spectrum _skyFlux;
    Spectrum _skyFluxPerPatch;
    RayCalcBuilder _rayCalc;
    double _totalNbRaysShot[3] = {0.0, 0.0, 0.0};
    float _totalPatchArea = 0.0f;
    float _fractionalUnshotFluxThreshold = 1e-6f;
    float _mergeCoeffCeiling = 0.0f;
    std::uint32_t _nbRaysPerFirstIncrementalStep = 0;
    std::uint32_t _maxNbRaysPerIncrementalStep = 0;
    std::uint32_t _nbRaysPerRefinementStep = 0;
    std::atomic<bool> _directLightShot{false};
    // The fields below marked relaxed are written by the running operation
    // (under _lock) and read by the unlocked queries of other threads.
    LkRelaxed<std::uint32_t> _nbIncrementalSteps = 0;  // relaxed
    LkRelaxed<std::uint32_t> _nbRefinementSteps = 0;   // relaxed
    std::uint32_t _nbRaysPerPatchPerGather = 9;
    LkRelaxed<std::uint32_t> _primesPermutation = 0;  // relaxed
    std::array<std::uint32_t, 6> _primes = {2, 3, 5, 7, 11, 13};
    LkRelaxed<std::uint32_t> _state = RESET;  // relaxed
    int _illumComp = 1;
    bool _scatterAtFlaggedFaces = true;
    bool _shotBlocks = true;
    bool _adaptiveGathering = true;
    bool _hasSky = false;
    bool _skyHasFlux = false;
    std::uint32_t _scatterDepthLimit = 10;
    float _roulettePowerThreshold = 0.001f;
    float _rouletteKillProbability = 0.9f;
    LkRelaxed<double> _workTotal = 0.0;  // relaxed
    LkRelaxed<double> _workDone = 0.0;   // relaxed; getProgress advances it
    LkCounterWindows<long int> _progress;
    std::atomic<bool> _stopped{false};
    std::atomic<bool> _stopRequested{false};
    std::atomic<bool> _outOfMemory{false};
    LkRelaxed<float> _convergence = 1.0f;  // relaxed
    float _newConvergence = 0.0f;
    std::uint32_t _nbReceivingFront = 0;  // receiving front records, for the sky's share

    // Failure of a worker other than out of memory, rethrown after the pass.
    std::mutex _failureMutex;
    std::exception_ptr _workerFailure;
    // The shooting weight of the running regular step.
    float _stepShootingWeight = 0.5f;
    std::function<float()> _shootingWeightSource;
    std::shared_ptr<TovEnginePhases> _phases;
    std::shared_ptr<TovSkyAccess> _sky;

    // Reader state of a load or legacy document read.
    bool _merge = false;
    std::uint32_t _parseState = 0;  // 0 none, 1 total_nb_rays_shot, 2 sources, 3 source, 4 patches, 5 patch
    std::uint32_t _nbSourcesParsed = 0;
    std::uint32_t _nbPatchesParsed = 0;
    double _parsedNbRaysShot[3] = {0.0, 0.0, 0.0};
    float _currentWeights[3] = {0.0f, 0.0f, 0.0f};
    float _loadedWeights[3] = {0.0f, 0.0f, 0.0f};
    // The gathering credits are not saved: a read leaves them to be derived
    // again once the records are bound to the scene.
    bool _gatherSamplesLost = false;
};

} // namespace Xo
