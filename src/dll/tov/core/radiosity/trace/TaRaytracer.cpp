/*
 * Finds the colour seen along an eye ray. trace resets the depth, runs one segment and then copies
 * out the first hit that the segment left in members. The segment plays Russian roulette,
 * intersects the scene, fills a query with the hit's point, normal and reflectance, and sums what
 * the illuminators answer for it. The hint face, random generator, intersector and counters are
 * shared state that changes as rays are traced, so calls on one tracer must not overlap.
 */
#include "dll/tov/core/radiosity/trace/TaRaytracer.h"

#include <algorithm>
#include <cfloat>

#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/trace/TaEngine.h"
#include "dll/tov/core/radiosity/trace/TraceStatistics.h"

namespace Xo {

TaRaytracer::TaRaytracer(const RCShdPtr<SdIntersector>& intersector, const RCShdPtr<TaEngine>& engine)
    : _intersector(intersector), _engine(engine) {}

TaRaytracer::~TaRaytracer() = default;

TaSeparateTermsRaytracer::TaSeparateTermsRaytracer(const RCShdPtr<SdIntersector>& intersector,
                                                   const RCShdPtr<TaEngine>& engine, const Spectrum& background,
                                                   float rouletteThreshold, std::uint32_t rouletteDepth)
    : TaRaytracer(intersector, engine),
      _background(background),
      _rouletteThreshold(rouletteThreshold),
      _rouletteDepth(rouletteDepth),
      _firstDistance(FLT_MAX) {}

TaSeparateTermsRaytracer::~TaSeparateTermsRaytracer() {
    if (!LgMinorGroup::isOn(getTraceStatisticsGroup())) return;
    logTraceStatistics("Raytracer satistics:");
    logTraceStatistics("Eye rays                  = " + std::to_string(_eyeRays));
    logTraceStatistics("Total rays                = " + std::to_string(_totalRays));
    logTraceStatistics("Unconditional rays        = " + std::to_string(_unconditional));
    logTraceStatistics("Russian survival rays     = " + std::to_string(_survivors));
    logTraceStatistics("Russian terminations rays = " + std::to_string(_terminations));
    logTraceStatistics("Average ray depth         = " + std::to_string(getAverageDepth()));
}

std::uint32_t TaSeparateTermsRaytracer::trace(const GePoint3<float>& origin, const GeVector3<float>& direction,
                                              Spectrum& colour, const SdObject*& firstObject, float& firstDistance,
                                              float& firstU, float& firstV) {
    _depth = _maxDepth = 0;
    colour = traceSegment(origin, direction, 1.0f, true);
    firstObject = _firstObject;
    firstDistance = _firstDistance;
    firstU = _firstU;
    firstV = _firstV;
    ++_eyeRays;
    _summedDepth += _maxDepth;
    return _maxDepth;
}

TaSeparateTermsRaytracer::Spectrum TaSeparateTermsRaytracer::traceSegment(const GePoint3<float>& origin,
                                                                          const GeVector3<float>& direction,
                                                                          float weight, bool eye) {
    // Each segment adds one here and one to exactly one of _terminations, _survivors and
    // _unconditional, so those three sum to _totalRays.
    ++_totalRays;
    _maxDepth = std::max(_maxDepth, ++_depth);
    // Takes the depth back on every return path, while _maxDepth keeps the peak.
    struct DepthGuard {
        std::uint32_t& depth;
        ~DepthGuard() { --depth; }
    } guard{_depth};
    float factor = 1.0f;
    // An eye ray has weight 1 and depth 1, so it skips the roulette as long as the threshold is at
    // most 1 and the depth limit at least 1.
    if (weight < _rouletteThreshold || _depth > _rouletteDepth) {
        if (_uniform.sample() >= 0.5f) {
            ++_terminations;
            return Spectrum(0.0f, 0.0f, 0.0f);
        }
        ++_survivors;
        // Half of the rays end black, so doubling the others keeps the average: 0.5 * 2 + 0.5 * 0
        // = 1.
        factor = 2.0f;
    } else {
        ++_unconditional;
    }
    SdIntersector& intersector = *_intersector;
    if (!intersector.intersect(origin, direction, FLT_MAX, _hintFace)) {
        if (eye) {
            _firstObject = nullptr;
            _firstDistance = FLT_MAX;
        }
        return _background * factor;
    }
    SdFace* face = intersector._hitFace;
    _hintFace = face;
    float u, v;
    intersector.getHitFaceParams(u, v);
    if (eye) {
        _firstObject = face->_object;
        _firstDistance = (intersector._hitPoint - origin).length();
        _firstU = u;
        _firstV = v;
    }
    TaRegatherQuery query;
    query.raytracer = this;
    query.intersector = &intersector;
    query.scene = intersector.getScene().getPtr();
    query.generator = &_uniform;
    query.point = intersector._hitPoint;
    GeVector3<float> n = SdFace::evalNormal(face, u, v);
    // Turned to the side the ray came from, so that lighting and the offset of further rays start
    // on the visible side.
    if (intersector._hitBackFacing) n = -n;
    query.normal = n;
    query.offsetDirection = n;
    float lu = u, lv = v;
    SdShootingNode* node = SdShootingNode::locate(face->_root, lu, lv);
    // With no node, or a pooled one, the surface counts as black.
    query.reflectance = node && !node->isPooled() ? SdFlatNode::from(node)->_reflectance : Spectrum(0.0f, 0.0f, 0.0f);
    Spectrum sum(0.0f, 0.0f, 0.0f);
    // The illuminators share this one query, so a change one makes to it is seen by those after
    // it.
    for (const RCShdPtr<TaIlluminator>& illuminator : _illuminators) {
        Spectrum term;
        illuminator->illuminate(term, query);
        sum += term;
    }
    return sum * factor;
}

} // namespace Xo
