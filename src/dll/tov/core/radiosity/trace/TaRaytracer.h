// A recursive ray tracer that sums the terms of its illuminators at each
// hit, with Russian roulette on weak or deep paths. The prepared scene keeps
// one; the regather illuminator borrows its engine and cache candidates.
#pragma once

#include <cstdint>
#include <vector>

#include "base/RnHalton.h"
#include "base/RnNumRecUniformRng.h"
#include "dll/tov/core/radiosity/trace/TaIlluminator.h"
#include "dll/tov/core/radiosity/trace/TaIrradianceCache.h"

namespace Xo {

class TaRaytracer {
public:
    TaRaytracer(const RCShdPtr<SdIntersector>& intersector, const RCShdPtr<TaEngine>& engine);
    virtual ~TaRaytracer();
    TaRaytracer(const TaRaytracer&) = delete;
    TaRaytracer& operator=(const TaRaytracer&) = delete;

    SdIntersector& getIntersector() { return *_intersector; }
    TaEngine& getEngine() { return *_engine; }

protected:
    RCShdPtr<SdIntersector> _intersector;
    RCShdPtr<TaEngine> _engine;
    SdFace* _hintFace = nullptr;
};

class TaSeparateTermsRaytracer : public TaRaytracer {
public:
    using Spectrum = CoSpectrumT<float>;

    TaSeparateTermsRaytracer(const RCShdPtr<SdIntersector>& intersector, const RCShdPtr<TaEngine>& engine,
                             const Spectrum& background, float rouletteThreshold, std::uint32_t rouletteDepth);
    // Writes the statistics when the "TraceStatistics" group allows it.
    ~TaSeparateTermsRaytracer() override;

    void addIlluminator(const RCShdPtr<TaIlluminator>& illuminator) { _illuminators.push_back(illuminator); }
    TaCacheCandidates& getCandidates() { return _candidates; }

    // Traces an eye ray: the colour, the first hit (object null and distance
    // the largest float when nothing is hit, with its face parameters), and
    // the largest depth reached.
    std::uint32_t trace(const GePoint3<float>& origin, const GeVector3<float>& direction, Spectrum& colour,
                        const SdObject*& firstObject, float& firstDistance, float& firstU, float& firstV);

    std::uint64_t getNbEyeRays() const { return _eyeRays; }
    std::uint64_t getNbRays() const { return _totalRays; }
    std::uint64_t getNbUnconditionalRays() const { return _unconditional; }
    std::uint64_t getNbSurvivors() const { return _survivors; }
    std::uint64_t getNbTerminations() const { return _terminations; }
    // Summed largest depth / eye rays; 0 before the first eye ray.
    double getAverageDepth() const { return _eyeRays ? double(_summedDepth) / double(_eyeRays) : 0.0; }

private:
    Spectrum traceSegment(const GePoint3<float>& origin, const GeVector3<float>& direction, float weight, bool eye);

    Spectrum _background;
    float _rouletteThreshold;
    std::uint32_t _rouletteDepth;
    RnNumRecUniformRng<float> _uniform;
    RnHaltonBiRng<float> _halton;
    std::vector<RCShdPtr<TaIlluminator>> _illuminators;
    const SdObject* _firstObject = nullptr;
    float _firstDistance;
    float _firstU = 0.0f, _firstV = 0.0f;
    std::uint32_t _depth = 0, _maxDepth = 0;
    TaCacheCandidates _candidates;
    std::uint64_t _eyeRays = 0, _totalRays = 0, _unconditional = 0, _survivors = 0, _terminations = 0,
                  _summedDepth = 0;
};

} // namespace Xo
