// The samplers of the direct-light preshoot and their shadow tests.
//
// A sampler walks one face's shooting quadtree: it samples the corners of
// every node it enters, splits leaves and descends into interior nodes
// where the values vary too much across a node (contrast rule) or the node
// is too large, and leaves the rest to interpolation. The light sampler
// evaluates one light instance per vertex through the light library, which
// calls back into the visibility objects here for shadow rays; the sky
// sampler integrates the sky over each vertex's hemisphere; the size-only
// sampler splits elements that are larger than the maximum size.
//
// Every object here belongs to one worker; light instances and the sky
// environment are shared between workers and only read.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/RnHalton.h"
#include "dll/tov/core/radiosity/ray/Intersector.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "platform/lights/LtLight.h"
#include "primitives/CoSpectrum.h"

namespace Xo {

class SdEnvironment;
class SdFace;
class SdObject;
class SdShootingVertex;

// Contrast threshold of an object's contrast parameter c (clamped to
// [0, 1], NaN as 0): exp(ln(1000.98) c) - 1 + 0.02, so 0.02 at 0 and 1000
// at 1.
float tovContrastThreshold(float c);

// The subdivision rule of one object's pass, with the scratch its splits
// use.
struct TovSubdivisionCriteria {
    explicit TovSubdivisionCriteria(SdObject& object);

    SdShootingSplitter splitter;
    SdObject* object;
    float minSplitSize;       // 2 x the object's minimum element size; infinite when that is not positive
    float maxSize;            // the object's maximum element size
    float contrastThreshold;
};

// Shadow rays towards a light for one receiving face. The rejected faces of
// every ray are the face being lit (or the last transmitting face passed)
// and the light's own face; the face that last blocked a ray is tried
// alone first.
class TovPointVisibility : public LtVisibility {
public:
    using Spectrum = CoSpectrumT<float>;

    explicit TovPointVisibility(SdIntersector& intersector);
    virtual ~TovPointVisibility() = default;

    LtCastable* cast(const LtInterfaceId& id) override;
    // Owned by the worker's preshoot: references are not counted.
    void newReference() override {}
    void release() override {}
    std::uint32_t getFirstCount() const override { return 1; }
    std::uint32_t getSecondCount() const override { return 1; }
    std::uint32_t query(const GePoint3<float>& p, const GeVector3<float>& normal, bool sampling,
                        LtSampleSource& source, LtCoherence& record, Spectrum& transmission) override;

    // 0 when blocked, 2 when the light gets through (t the fraction per
    // channel that does).
    std::uint32_t traceShadowRay(const GePoint3<float>& from, const GePoint3<float>& to, Spectrum& t);

    SdFace* lightFace = nullptr;
    SdFace* currentFace = nullptr;
    SdFace* lastOccluder = nullptr;
    // The last-occluder shortcut (on by default; off only to compare).
    bool useLastOccluder = true;
    // Shadow rays cast through the full search, for statistics.
    std::uint64_t nbRays = 0;

protected:
    static void updateCoherence(LtCoherence& record, std::uint32_t r);
    SdIntersector* _intersector;
    std::uint32_t _time = 0;
};

// Shadow rays towards the sample points of an area or linear light; a
// result that repeated often enough is taken without rays.
class TovAreaVisibility : public TovPointVisibility {
public:
    TovAreaVisibility(SdIntersector& intersector, std::uint32_t countA, std::uint32_t countB)
        : TovPointVisibility(intersector), countA(countA), countB(countB) {}

    std::uint32_t getFirstCount() const override { return countA; }
    std::uint32_t getSecondCount() const override { return countB; }
    std::uint32_t query(const GePoint3<float>& p, const GeVector3<float>& normal, bool sampling,
                        LtSampleSource& source, LtCoherence& record, Spectrum& transmission) override;

    std::uint32_t countA, countB;
};

// Colour filter of the preshoot: the light's filter colour, nothing else.
class TovStandardLighting : public LtLightInstanceLighting {
public:
    void filter(const LtLightingRecord& record, CoSpectrumT<float>& rgb) override;
    int zero(const LtLightingRecord& record, CoSpectrumT<float>& rgb) override;
};

// What the samplers of one worker share: the worker's intersector, its
// visibility objects, lighting filter and sky generator.
struct TovPreshootWorker {
    TovPreshootWorker(SdIntersector& intersector, std::uint32_t countA, std::uint32_t countB, std::uint32_t primeA,
                      std::uint32_t primeB)
        : intersector(&intersector), point(intersector), area(intersector, countA, countB),
          generator(primeA, primeB) {}

    SdIntersector* intersector;
    TovPointVisibility point;
    TovAreaVisibility area;
    TovStandardLighting lighting;
    RnHaltonBiRng<float> generator;
};

// The quadtree walk and subdivision rule every sampler shares.
class TovLightSampler {
public:
    using Spectrum = CoSpectrumT<float>;

    TovLightSampler(TovSubdivisionCriteria& criteria, const std::atomic<bool>* stopRequest, bool subdivisionAllowed)
        : criteria(&criteria), stopRequest(stopRequest), subdivisionAllowed(subdivisionAllowed) {}
    virtual ~TovLightSampler() = default;

    virtual void sampleVertex(SdShootingVertex& vertex) = 0;
    // Walks the face's tree; false ends the face loop of the pass.
    virtual bool beginFace(SdFace& face) = 0;
    // Whether a node is to be split (a leaf) or descended (an interior node).
    virtual bool needsSubdivision(SdShootingNode* node);

    // 0 stops the whole walk, 1 goes on.
    int visitLeaf(SdShootingNode* leaf);
    int visitInterior(SdShootingNode* node);
    int visitChildren(SdShootingNode* interior);
    int visitRoot(SdShootingNode* root) { return root->isLeaf() ? visitLeaf(root) : visitInterior(root); }

    // (max - min) max / (max + min) of the luminance of the node's corner
    // values of the first shot set (back sides with back), 0 when all are 0.
    static float computeContrast(const SdShootingNode* node, bool back, bool quad);

    TovSubdivisionCriteria* criteria;
    const std::atomic<bool>* stopRequest;
    bool subdivisionAllowed;
    bool quad = false;
    bool twoSided = false;

protected:
    bool stopped() const { return stopRequest && stopRequest->load(std::memory_order_relaxed); }
    void sampleCorners(SdShootingNode* node);
};

// One light onto the vertices.
class TovShootToVertices : public TovLightSampler {
public:
    TovShootToVertices(TovSubdivisionCriteria& criteria, const std::atomic<bool>* stopRequest,
                       bool subdivisionAllowed, TovPreshootWorker& worker, LtLightInstance& instance);
    ~TovShootToVertices() override;

    void sampleVertex(SdShootingVertex& vertex) override;
    bool beginFace(SdFace& face) override;

private:
    void releaseEvaluators();

    TovPreshootWorker* _worker;
    SdFace* _face = nullptr;
    LtLightInstance* _instance;
    LtLinearLight* _linear = nullptr;
    LtAreaLight* _area = nullptr;
    LtEvaluator* _evaluators[2] = {nullptr, nullptr};
    bool _cacheEvaluators = false;
    LtVisibility* _visibility[2] = {nullptr, nullptr};
};

// Only splits elements larger than the maximum size; values become 0.
class TovSubdivideToMaxSize : public TovLightSampler {
public:
    using TovLightSampler::TovLightSampler;

    void sampleVertex(SdShootingVertex& vertex) override;
    bool beginFace(SdFace& face) override;
    bool needsSubdivision(SdShootingNode* node) override;
};

// The sky onto the vertices: stratified directions over each hemisphere,
// radiance of both record kinds times the cosine, shadowed by the scene.
class TovSkySampler : public TovLightSampler {
public:
    TovSkySampler(TovSubdivisionCriteria& criteria, const std::atomic<bool>* stopRequest, bool subdivisionAllowed,
                  const SdEnvironment& environment, TovPreshootWorker& worker);

    void sampleVertex(SdShootingVertex& vertex) override;
    bool beginFace(SdFace& face) override;

    // Irradiance at p over the hemisphere of normal, with at least nbSamples
    // directions: a from both record kinds, b from the second kind alone.
    void integrateSky(const GePoint3<float>& p, const GeVector3<float>& normal, std::uint32_t nbSamples, Spectrum& a,
                      Spectrum& b);
    // Whether the ray from origin along d escapes; t the fraction that does.
    bool traceSkyRay(GePoint3<float> origin, const GeVector3<float>& d, Spectrum& t);
    // Polar strata of a sample count: ceil(sqrt(N) / 2); azimuth strata are 4 times as many.
    static std::uint32_t polarStrata(std::uint32_t nbSamples);

private:
    const SdEnvironment* _environment;
    TovPreshootWorker* _worker;
    SdFace* _face = nullptr;
};

} // namespace Xo
