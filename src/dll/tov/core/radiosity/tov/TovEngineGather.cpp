// Final gathering: every receiving patch (and its twin) casts quasi-random
// rays over its hemisphere, measures the radiance arriving along them and
// blends the flux estimate into its component-1 accumulator, weighted by the
// samples each estimate stands for.
#include <algorithm>
#include <cmath>

#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/tov/TovEngineImp.h"
#include "dll/tov/core/radiosity/tov/TovEngineTrace.h"

namespace Xo {

namespace {

// Gathers in three stages: a ceiling on samples is found from the patches' credits, the rays it
// implies are counted, and workers then cast them. In adaptive mode counting and casting both turn
// _mergeCoeffCeiling into rays, so it has to be set before either runs. Workers share no list of
// work, only the _nextPatch counter. Rays read the patches' radiosity while the results go to
// flux2, so an estimate made here does not feed another patch in the same pass.
constexpr float kPi = 3.1415927f;

} // namespace

// ---------------------------------------------------------------- default phases

float TovEnginePhases::computeMergeCoeffCeiling(Engine& engine) { return engine.computeMergeCoeffCeiling(); }
std::uint32_t TovEnginePhases::countGatherRays(Engine& engine) { return engine.countGatherRays(); }
// The last argument goes unused, because patches are claimed from a shared counter and not
// assigned by worker.
void TovEnginePhases::gatherOntoPatches(Engine& engine, SdIntersector& intersector, std::uint32_t) {
    engine.gatherOntoPatches(intersector);
}
void TovEnginePhases::gatherOntoPatch(Engine& engine, SdIntersector& intersector, std::uint32_t patch,
                                      std::uint32_t nbRays) {
    engine.gatherOntoPatch(intersector, patch, nbRays);
}

// ---------------------------------------------------------------- ceiling

std::uint32_t tovGatherRayCount(float ceiling, float samples) {
    // Rounds to the nearest whole ray: a ceiling of 12 over 4.3 samples gives floor(8.2) = 8. A
    // patch already above the ceiling gets 0, and so does a NaN difference, since it fails the
    // comparison.
    const float k = std::floor(ceiling - samples + 0.5f);
    return k > 0.0f ? tovToU32(double(k)) : 0u;
}

float tovGatherCeiling(const float* samples, std::size_t n, std::uint32_t raysPerPatch) {
    const float r = float(raysPerPatch);
    // Nothing to share out: no patch would be gathered anyway.
    if (n == 0) return r;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += double(samples[i]);
    const float count = float(n);
    // Mean credit plus share would spend exactly the target if patches above the ceiling could
    // give rays back. They can't, so the total may come out too high, and each pass lowers the
    // ceiling by the excess per patch. With samples {0, 30} and 10 rays per patch the target is 20
    // and the limit 20.5; the ceiling goes 25, 22.5, 21, 20.5, 20, and the last spends 20 rays,
    // all on the first patch.
    float c = float(sum) / count + r;
    const float target = r * count;
    const float limit = target * 1.025f;
    for (int pass = 0; pass < 10; ++pass) {
        TOV_TRACE(0) << "ceiling=" << c;
        double total = 0.0;
        for (std::size_t i = 0; i < n; ++i) total += double(tovGatherRayCount(c, samples[i]));
        if (float(total) < limit) return c;
        c -= (float(total) - target) / count;
    }
    // Not settled (credits so large that the rays of a ceiling are lost in
    // rounding): a ceiling one patch's share above the least credit gives
    // no patch more than its share, so the pass stays within its target.
    double total = 0.0;
    // The tenth pass lowered the ceiling once more without testing it, so that last value is tried
    // here.
    for (std::size_t i = 0; i < n; ++i) total += double(tovGatherRayCount(c, samples[i]));
    if (float(total) < limit) return c;
    float least = samples[0];
    for (std::size_t i = 1; i < n; ++i) least = std::min(least, samples[i]);
    return least + r;
}

// The range is half-open and clamped to the patch array. Without a gather object it covers the
// front patches; an object without faces, or with an id beyond _firstPatch, gives an empty range.
void Engine::getGatherRange(std::uint32_t& first, std::uint32_t& end) const {
    first = 0;
    end = _nbPatches < _patches.size() ? _nbPatches : _patches.size();
    if (!_gatherObject) return;
    const SdObject& object = *_gatherObject;
    if ((object._flags & SdObject::NoFaces) || object._id >= _firstPatch.size()) {
        end = 0;
        return;
    }
    first = _firstPatch[object._id];
    // Added in 64 bits so that a large leaf count can't wrap round and pass the bounds test.
    const std::uint64_t last = std::uint64_t(first) + object._nbLeaves;
    end = last < _patches.size() ? std::uint32_t(last) : _patches.size();
    if (first > end) first = end;
}

float Engine::computeMergeCoeffCeiling() {
    TOV_ENTRY("Engine::computeMergeCoeffCeiling", 0);
    std::uint32_t first, end;
    getGatherRange(first, end);
    std::vector<float> samples;
    for (std::uint32_t i = first; i < end; ++i) {
        const TovPatch& p = _patches[i];
        if (!(p.flags & TovPatch::Receiving)) continue;
        samples.push_back(p.gatherSamples);
        // Twins are reached only through their front patch, here as in the counting and the
        // casting, so all three must go over the same patches.
        if ((p.flags & TovPatch::HasTwin) && p.twinIndex < _patches.size())
            samples.push_back(_patches[p.twinIndex].gatherSamples);
    }
    return tovGatherCeiling(samples.data(), samples.size(), _nbRaysPerPatchPerGather);
}

std::uint32_t Engine::countGatherRays() {
    std::uint32_t first, end;
    getGatherRange(first, end);
    std::uint64_t total = 0;
    auto rays = [&](const TovPatch& p) -> std::uint64_t {
        return _adaptiveGathering ? tovGatherRayCount(_mergeCoeffCeiling, p.gatherSamples)
                                  : _nbRaysPerPatchPerGather;
    };
    for (std::uint32_t i = first; i < end; ++i) {
        const TovPatch& p = _patches[i];
        if (!(p.flags & TovPatch::Receiving)) continue;
        total += rays(p);
        if ((p.flags & TovPatch::HasTwin) && p.twinIndex < _patches.size()) total += rays(_patches[p.twinIndex]);
    }
    // The sum is kept in 64 bits and saturates, so a huge request does not wrap to a small count.
    return total < 0xFFFFFFFFull ? std::uint32_t(total) : 0xFFFFFFFFu;
}

// ---------------------------------------------------------------- worker body

void Engine::gatherOntoPatches(SdIntersector& intersector) {
    TOV_ENTRY("Engine::gatherOntoPatches", 0);
    std::uint32_t first, end;
    getGatherRange(first, end);
    auto rays = [&](const TovPatch& p) {
        return _adaptiveGathering ? tovGatherRayCount(_mergeCoeffCeiling, p.gatherSamples)
                                  : _nbRaysPerPatchPerGather;
    };
    std::uint32_t processed = 0;
    for (long claimed = _nextPatch++; claimed < long(end); claimed = _nextPatch++) {
        // Claims start wherever the counter stands, so those before the gathered object's first
        // patch are thrown away.
        if (claimed < long(first)) continue;
        const std::uint32_t i = std::uint32_t(claimed);
        TovPatch& p = _patches[i];
        if (p.flags & TovPatch::Receiving) {
            ++processed;
            const std::uint32_t k = rays(p);
            if (k > 0) gatherOntoPatch(intersector, i, k);
            // The worker that claimed the front patch also does the twin. gatherOntoPatch updates
            // both records without a lock and relies on this.
            if ((p.flags & TovPatch::HasTwin) && p.twinIndex < _patches.size()) {
                const std::uint32_t kt = rays(_patches[p.twinIndex]);
                if (kt > 0) gatherOntoPatch(intersector, p.twinIndex, kt);
            }
        }
        if (pollStop()) break;
    }
    TOV_TRACE(0) << "Processed " << processed << " patches";
}

void Engine::gatherOntoPatch(SdIntersector& intersector, std::uint32_t index, std::uint32_t nbRays) {
    if (index >= _patches.size()) return;
    TovPatch& p = _patches[index];
    if (!(p.flags & TovPatch::Receiving) || !p.element) return;
    Spectrum sum;
    std::uint32_t attempts = 0;
    const Spectrum one(1.0f, 1.0f, 1.0f);
    while (!_stopRequested.load() && attempts < nbRays) {
        GePoint3<float> origin;
        GeVector3<float> direction;
        if (sampleShootingRay(p, origin, direction)) {
            // Set anew for each ray, because tracing the previous one may have left other reject
            // faces in the intersector.
            intersector._rejectFace0 = p.element->_face;
            intersector._rejectFace1 = nullptr;
            sum += traceGatherRay(p, intersector, origin, direction, one, _scatterDepthLimit);
        }
        // A failed draw counts as a ray that brought nothing; leaving it out of the divisor would
        // make the estimate too bright.
        ++attempts;
    }
    if (attempts == 0) return;
    // Mean radiance times area times pi is a flux, the inverse of the conversion in
    // getHitRadiance. After a stop the divisor is the rays really tried, so a partial gather still
    // blends with its proper weight.
    const Spectrum estimate = sum * (p.element->_area * kPi / float(attempts));
    p.gatherSamples += float(attempts);
    // The credit already includes the new rays: 10 rays on a credit of 30 give f = 10/40 = 0.25.
    // With no earlier credit f is 1 and the old flux2 is replaced.
    const float f = float(attempts) / p.gatherSamples;
    p.flux2 = p.flux2 * (1.0f - f) + estimate * f;
    _nbRaysShot[1] += long(attempts);
}

// ---------------------------------------------------------------- tracing

Engine::Spectrum Engine::traceGatherRay(TovPatch& patch, SdIntersector& intersector, const GePoint3<float>& start,
                                        const GeVector3<float>& direction, const Spectrum& weight,
                                        std::uint32_t depth) {
    Spectrum out;
    bool first = true;
    GePoint3<float> origin = start;
    for (;;) {
        if (!intersector.intersect(origin, direction, 3.4028235e38f, nullptr)) break;
        // Face and point are copied because a scattered ray traced below reuses this intersector
        // and overwrites its hit.
        SdFace* face = intersector._hitFace;
        const GePoint3<float> hitPoint = intersector._hitPoint;
        out += weight * getHitRadiance(intersector);
        // Only the first face met may scatter; faces reached by passing through another just add
        // their radiance. The recursive call starts afresh, so a scattered ray can scatter again
        // until depth reaches 0.
        if (first && _scatterAtFlaggedFaces && (face->_flags & SdFace::ScattersSpecular) && depth > 0) {
            GeVector3<float> newDirection(0.0f, 0.0f, 1.0f);
            Spectrum ws;
            scatterAtSurface(intersector, direction, newDirection, ws);
            Spectrum w2 = ws * weight;
            if (applyRussianRoulette(patch.sampleIndex, w2)) {
                intersector._rejectFace0 = face;
                intersector._rejectFace1 = nullptr;
                out += traceGatherRay(patch, intersector, hitPoint, newDirection, w2, depth - 1);
            }
        }
        if (face->_flags & SdFace::BlocksRays) return out;
        origin = hitPoint;
        // Has to follow the scattering branch, whose recursion changes the reject faces; without
        // it the ray going on could hit the face it just passed.
        intersector._rejectFace0 = face;
        intersector._rejectFace1 = nullptr;
        first = false;
    }
    // The ray left the scene: only sky light of kind 1 is gathered.
    const SdEnvironment* sky = _scene->getEnvironment();
    if (sky && !skyMode() && !(_state == INCREMENTAL && _nbIncrementalSteps > 0))
        out += weight * _sky->evalRadiance(*sky, origin, direction, 1);
    return out;
}

Engine::Spectrum Engine::getHitRadiance(SdIntersector& intersector) {
    std::uint32_t index = hitPatchIndex(intersector);
    if (index >= _patches.size()) return Spectrum();
    const TovPatch* p = &_patches[index];
    // Written as a negation so that a NaN area is turned away along with zero, before the division
    // below.
    if (!p->element || !(p->element->_area > 0.0f)) return Spectrum();
    // A hit from behind sees the twin's light, and a face without a twin is black from that side.
    if (intersector._hitBackFacing) {
        if (!(p->flags & TovPatch::HasTwin) || p->twinIndex >= _patches.size()) return Spectrum();
        p = &_patches[p->twinIndex];
    }
    if (!(p->flags & TovPatch::Reflecting)) return Spectrum();
    return p->radiosity * (1.0f / (p->element->_area * kPi));
}

} // namespace Xo
