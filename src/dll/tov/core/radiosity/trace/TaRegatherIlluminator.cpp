/*
 * Computes the indirect light at a surface point by sampling the hemisphere above it.
 * computeIrradiance first tries to interpolate from cached records; when too few fit, gather
 * traces one ray per stratum, optionally adds rays where the contrast is high, and derives
 * irradiance, a validity radius and two gradients for a new record. traceGatherRay follows one
 * direction through transmitting surfaces and adds the light it finds to its stratum. The strata
 * and the heap are members reused by each gather, so one instance can serve only one gather at a
 * time; cloneRegather gives an independent one.
 */
#include "dll/tov/core/radiosity/trace/TaRegatherIlluminator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProp.h"
#include "dll/tov/core/radiosity/scene/SdEnvironment.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/trace/TaEngine.h"
#include "dll/tov/core/radiosity/trace/TaPhotonIlluminators.h"
#include "dll/tov/core/radiosity/trace/TaRaytracer.h"
#include "dll/tov/core/radiosity/trace/TraceStatistics.h"
#include "platform/host/INode.h"
#include "primitives/GeQuaternion3.h"

namespace Xo {

namespace {
using Spectrum = TaIlluminator::Spectrum;
constexpr double kPiD = 3.141592653589793;
constexpr float kPi = 3.14159265f;
constexpr float kInvPi = 0.31830987f;
constexpr int kMaxSurfaces = 9;
constexpr float kEscapeDistance = 1000000.0f;

float luminance(const float c[3]) { return Spectrum(c[0], c[1], c[2]).luminance(); }
} // namespace

// An engine set on the query itself wins over the raytracer's; with neither there is nothing to
// fall back on and the call throws.
TaEngine& TaRegatherQuery::getEngine() const {
    if (engine) return *engine;
    if (!raytracer) RCExUtil::throwExNullPtr(__FILE__, __LINE__);
    return raytracer->getEngine();
}

TaCacheCandidates& TaRegatherQuery::getCandidates() const {
    if (candidates) return *candidates;
    if (!raytracer) RCExUtil::throwExNullPtr(__FILE__, __LINE__);
    return raytracer->getCandidates();
}

TaRegatherIlluminator::TaRegatherIlluminator(std::uint32_t nbRays, std::uint32_t nbRequiredForLerp)
    : _nbRequiredForLerp(nbRequiredForLerp), _clampValue(FLT_MAX) {
    XO_ASSERT(_nbRequiredForLerp >= 1);
    // These two are used only by secondaryEstimate, that is, when _secondaryMode is not 0.
    _approxIlluminator = new TaPhotonApproxIlluminator(TaPhotonApproxIlluminator::None, 20, true, false, 1.0f, 1.0f, 3.0f);
    _precompIlluminator = new TaPhotonPrecompIlluminator(1.0f, 1.0f, 3.0f);
    setNbRays(nbRays);
}

TaRegatherIlluminator::~TaRegatherIlluminator() {
    if (LgMinorGroup* group = getTraceStatisticsGroup(); group && group->isEnabled()) {
        logTraceStatistics("RegatherIlluminator satistics:");
        logTraceStatistics("Nb. primary estimates      = " + std::to_string(_nbPrimary));
        logTraceStatistics("Nb. secondary estimates    = " + std::to_string(_nbSecondary));
        logTraceStatistics("Nb. interpolated estimates = " + std::to_string(_nbInterpolated));
    }
}

void TaRegatherIlluminator::setNbRays(std::uint32_t n) {
    _nbRays = n;
    // At least one row: 0 rays asked would leave no stratum to divide by.
    _thetaN = std::max<std::uint32_t>(1u, std::uint32_t(std::sqrt(double(n) * 0.3183098861837907) + 0.5));
    // About pi times as many columns as rows. The grid only approximates the request: 100 rays
    // give sqrt(31.83) + 0.5 = 6.14, so 6 rows, then 19 columns and 114 strata. _nbRays keeps the
    // 100, from which a clone rebuilds the same grid.
    _phiN = std::uint32_t(double(_thetaN) * kPiD + 0.5);
    buildDirections();
    touch();
}

void TaRegatherIlluminator::buildDirections() {
    _nbStrata = _thetaN * _phiN;
    _strata.assign(_nbStrata, TaGatherStratum());
    for (std::uint32_t j = 0; j < _thetaN; ++j)
        for (std::uint32_t k = 0; k < _phiN; ++k) {
            // Row-major order, j * _phiN + k; gather relies on it to find the neighbours of a
            // cell.
            _strata[j * _phiN + k].j = j;
            _strata[j * _phiN + k].k = k;
        }
    _tanTheta.resize(_thetaN);
    _rowEdgeTerm.resize(_thetaN);
    _rowSinDiff.resize(_thetaN);
    for (std::uint32_t j = 0; j < _thetaN; ++j) {
        // Row j spans sin^2(theta) from j / M to (j + 1) / M. Equal steps of sin^2 give each cell
        // the same cosine-weighted share of the hemisphere, so the irradiance is a plain mean
        // times pi. The centre stays below 1, so cosCentre is never 0.
        const double M = _thetaN;
        const double sinCentre = std::sqrt((j + 0.5) / M);
        const double cosCentre = std::sqrt(1.0 - (j + 0.5) / M);
        const double sinLow = std::sqrt(j / M), sinHigh = std::sqrt((j + 1.0) / M);
        _tanTheta[j] = float(sinCentre / cosCentre);
        _rowEdgeTerm[j] = float(sinLow * (1.0 - j / M));  // sin(theta-) cos^2(theta-)
        _rowSinDiff[j] = float(sinHigh - sinLow);
    }
    _uCentre.resize(_phiN);
    _vCentre.resize(_phiN);
    _vEdge.resize(_phiN);
    for (std::uint32_t k = 0; k < _phiN; ++k) {
        const double phi = 2.0 * kPiD * (k + 0.5) / _phiN;
        const double phiEdge = 2.0 * kPiD * k / _phiN;
        // The u vector points to the middle of column k in the tangent plane, and the v vector is
        // a quarter turn further on. _vEdge is the same at the border between columns k - 1 and k,
        // where gather compares the two.
        _uCentre[k] = GeVector3<float>(float(std::cos(phi)), float(std::sin(phi)), 0.0f);
        _vCentre[k] = GeVector3<float>(float(-std::sin(phi)), float(std::cos(phi)), 0.0f);
        _vEdge[k] = GeVector3<float>(float(-std::sin(phiEdge)), float(std::cos(phiEdge)), 0.0f);
    }
}

void TaRegatherIlluminator::setNbRequiredForLerp(std::uint32_t nbRequiredForLerp) {
    XO_ASSERT(nbRequiredForLerp > 0);
    _nbRequiredForLerp = nbRequiredForLerp;
    touch();
}
void TaRegatherIlluminator::setPatternRotation(float r) { _patternRotation = r; touch(); }
void TaRegatherIlluminator::setUseGradients(bool on) { _useGradients = on; touch(); }
void TaRegatherIlluminator::setUseLerp(bool on) {
    _useLerp = on;
    if (LgMinorGroup* group = getTraceStatisticsGroup(); group && group->isEnabled())
        logTraceStatistics(std::string("useLerp=") + (on ? "1" : "0"));
    touch();
}
void TaRegatherIlluminator::setNbAdaptiveRays(std::uint32_t n) { _nbAdaptiveRays = n; touch(); }
void TaRegatherIlluminator::setMinimumRadius(float r) {
    // Zero, negative and NaN values are ignored and the old minimum stays, because the radius is
    // later used as a divisor.
    if (r > 0.0f) _minRadius = r;
    touch();
}
void TaRegatherIlluminator::setMaximumRadius(float r) { _maxRadius = r; touch(); }
void TaRegatherIlluminator::setClampValue(float v) { _clampValue = v; touch(); }
void TaRegatherIlluminator::setClampEnabled(bool on) { _clampEnabled = on; touch(); }
void TaRegatherIlluminator::setSecondaryMode(std::uint32_t mode) { _secondaryMode = mode; touch(); }

RCShdPtr<TaRegatherIlluminator> TaRegatherIlluminator::cloneRegather() const {
    // The constructor rebuilds the tables and photon illuminators; the statistics counters start
    // afresh in the copy.
    RCShdPtr<TaRegatherIlluminator> c(new TaRegatherIlluminator(_nbRays, _nbRequiredForLerp));
    c->_useLerp = _useLerp;
    c->_useGradients = _useGradients;
    c->_nbAdaptiveRays = _nbAdaptiveRays;
    c->_secondaryMode = _secondaryMode;
    c->_patternRotation = _patternRotation;
    c->_minRadius = _minRadius;
    c->_maxRadius = _maxRadius;
    c->_clampValue = _clampValue;
    c->_clampEnabled = _clampEnabled;
    return c;
}

RCShdPtr<TaIlluminator> TaRegatherIlluminator::clone() const { return RCShdPtr<TaIlluminator>(cloneRegather()); }

void TaRegatherIlluminator::illuminate(Spectrum& radiance, TaRegatherQuery& query) {
    Spectrum e;
    computeIrradiance(e, query);
    // The radiance a diffuse surface sends out is irradiance times reflectance over pi.
    radiance = e * query.reflectance * kInvPi;
}

void TaRegatherIlluminator::computeIrradiance(Spectrum& irradiance, TaRegatherQuery& query) {
    if (!query.scene || !query.intersector || !query.generator) RCExUtil::throwExNullPtr(__FILE__, __LINE__);
    // Lifted off the surface by the ray epsilon so that gather rays do not hit the surface they
    // start on.
    const GePoint3<float> origin = query.point + query.offsetDirection * query.scene->getRayEpsilon();
    TaIrradianceRecord record;
    // Without interpolation the cache is neither read nor filled.
    if (!_useLerp) {
        gather(record, query, origin);
        irradiance = Spectrum(record.irradiance[0], record.irradiance[1], record.irradiance[2]);
        return;
    }
    if (interpolate(irradiance, query)) {
        ++_nbInterpolated;
        return;
    }
    gather(record, query, origin);
    // gather leaves position and normal unset, so they must be filled in before the insert. The
    // position is the query point, not the lifted origin, since interpolate measures from query
    // points.
    record.position = query.point;
    record.normal = query.normal;
    query.getEngine().getIrradianceCache().insertLocked(record);
    irradiance = Spectrum(record.irradiance[0], record.irradiance[1], record.irradiance[2]);
}

bool TaRegatherIlluminator::interpolate(Spectrum& irradiance, TaRegatherQuery& query) {
    ++_nbSecondary;
    TaIrradianceCache& cache = query.getEngine().getIrradianceCache();
    TaCacheCandidates& candidates = query.getCandidates();
    const float eps = query.scene->getRayEpsilon();
    const GePoint3<float>& p = query.point;
    const GeVector3<float>& n = query.normal;
    const std::uint32_t count = cache.lookup(p, candidates, 1.1f);
    const float a = candidates.getTolerance();
    // This is (1.1 a)^2, and 1.1 a is the upper limit of the random threshold below. As sqrt(ed) +
    // sqrt(en) is at least sqrt(ed + en), a record over this limit would fail that test anyway and
    // is dropped before the square root and the random number.
    const float limit = 1.21f * a * a;
    Spectrum sum(0.0f, 0.0f, 0.0f);
    float weightSum = 0.0f;
    std::uint32_t accepted = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const TaIrradianceRecord& r = candidates.getRecord(i);
        const float d = candidates.getDistance(i);
        if (!(r.radius > 0.0f)) continue;
        const float ed = d * d / (r.radius * r.radius);
        if (ed > limit) continue;
        const float en = std::max(0.0f, 1.0f - r.normal.dot(n));
        if (en + ed > limit) continue;
        const GeVector3<float> offset = p - r.position;
        // A record in front of the point sees surroundings the point cannot.
        if (offset.dot((n + r.normal) * 0.5f) < -eps) continue;
        const float e = d / r.radius + std::sqrt(en);
        // The threshold varies between 0.9 a and 1.1 a, so a record fades out in noise instead of
        // leaving a visible edge where it stops being used.
        if (e > a * (0.9f + 0.2f * query.generator->sample())) continue;
        // Caps the weight where the point practically coincides with the record and 1 / e would
        // grow without limit.
        const float w = e <= eps ? 1000.0f : 1.0f / e;
        float g = 1.0f;
        if (_useGradients)
            g = 1.0f + r.normal.cross(n).dot(r.rotationalGradient) + offset.dot(r.translationalGradient);
        // A gradient factor of zero or less adds no light, yet the weight still counts, so such a
        // record darkens the mean instead of making it negative.
        if (g > 0.0f) sum += Spectrum(r.irradiance[0], r.irradiance[1], r.irradiance[2]) * (w * g);
        weightSum += w;
        ++accepted;
    }
    // Returning here leaves irradiance untouched, and the caller gathers instead. As at least one
    // record is required, weightSum cannot be 0 after this test.
    if (accepted < _nbRequiredForLerp) return false;
    XO_ASSERT(weightSum > 0);
    irradiance = sum * (1.0f / weightSum);
    return true;
}

void TaRegatherIlluminator::gather(TaIrradianceRecord& record, TaRegatherQuery& query,
                                   const GePoint3<float>& origin) {
    ++_nbPrimary;
    const float eps = query.scene->getRayEpsilon();
    // Frame: +z onto the normal, then a random turn about the normal.
    GeQuaternion3<float> aim, turn;
    aim.aim(GeVector3<float>(0.0f, 0.0f, 1.0f), query.normal);
    // The random turn gives neighbouring points different patterns. A _patternRotation of 2 covers
    // the full circle, and 0 turns the pattern off its fixed position not at all.
    turn.setAxisAngle(query.normal, query.generator->sample() * _patternRotation * kPi);
    GeQuaternion3<float> q;
    q.multiply(turn, aim);
    const GeLinearMatrix3<float> frame = q.getMatrix();

    float S = 0.0f;
    for (TaGatherStratum& s : _strata) {
        const std::uint32_t j = s.j, k = s.k;
        // The strata still hold the previous gather's sums; everything but the grid position is
        // cleared.
        s = TaGatherStratum();
        s.j = j;
        s.k = k;
        traceGatherRay(s, query, frame, origin);
        S += s.inverseDistanceSum;
    }
    std::uint32_t totalRays = _nbStrata;
    // The harmonic mean lets near surfaces dominate: hits at 1 and 4 give 2 / (1 + 0.25) = 1.6,
    // not 2.5.
    const float harmonicMean = float(_nbStrata) / S;
    if (_nbAdaptiveRays > 0 && S > eps && harmonicMean > _minRadius) {
        // One sample per cell says nothing about its spread, so the first contrast comes from
        // differences with neighbouring cells instead.
        for (TaGatherStratum& s : _strata) s.contrast = 0.0f;
        // Each cell looks only backwards, to the row below and the previous column, which wraps
        // round, and credits both sides. Luminances 2 and 4 add 0.25 * 4 = 1 to each of the two.
        for (TaGatherStratum& s : _strata) {
            if (s.j > 0) {
                TaGatherStratum& o = _strata[(s.j - 1) * _phiN + s.k];
                const float d = s.luminance - o.luminance;
                s.contrast += 0.25f * d * d;
                o.contrast += 0.25f * d * d;
            }
            if (_phiN > 1) {
                TaGatherStratum& o = _strata[s.j * _phiN + (s.k == 0 ? _phiN - 1 : s.k - 1)];
                const float d = s.luminance - o.luminance;
                s.contrast += 0.25f * d * d;
                o.contrast += 0.25f * d * d;
            }
        }
        _adaptiveList.resize(_nbStrata);
        for (std::uint32_t i = 0; i < _nbStrata; ++i) _adaptiveList[i] = i;
        // Orders the heap so that the stratum with the largest contrast is on top.
        auto lower = [this](std::uint32_t x, std::uint32_t y) { return _strata[x].contrast < _strata[y].contrast; };
        std::make_heap(_adaptiveList.begin(), _adaptiveList.end(), lower);
        for (std::uint32_t r = 0; r < _nbAdaptiveRays; ++r) {
            std::pop_heap(_adaptiveList.begin(), _adaptiveList.end(), lower);
            // pop_heap has moved the chosen index to the back, outside the heap, so its contrast
            // may change here without breaking the heap order; push_heap then sorts it in again by
            // the new value.
            traceGatherRay(_strata[_adaptiveList.back()], query, frame, origin);
            std::push_heap(_adaptiveList.begin(), _adaptiveList.end(), lower);
        }
        totalRays += _nbAdaptiveRays;
    }

    float T = 0.0f;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (TaGatherStratum& s : _strata) {
        // Must be added before the division below, so that T covers each ray traced and matches
        // totalRays.
        T += s.inverseDistanceSum;
        // Cells with extra rays are brought back to the mean of one ray, so each stratum weighs
        // the same in the irradiance and the gradients. The stored luminance was that of the sum
        // and has to be recomputed.
        if (s.nbRays > 1) {
            const float inv = 1.0f / float(s.nbRays);
            for (float& c : s.radiance) c *= inv;
            s.inverseDistanceSum *= inv;
            s.nbRays = 1;
            s.luminance = luminance(s.radiance);
        }
        for (int c = 0; c < 3; ++c) sum[c] += s.radiance[c];
    }
    for (int c = 0; c < 3; ++c) record.irradiance[c] = sum[c] * kPi / float(_nbStrata);
    // The harmonic mean distance of every ray traced.
    float R = float(totalRays) / T;

    // Gradients on the strata luminances, relative to the irradiance's.
    GeVector3<float> rot, trans;
    const std::uint32_t M = _thetaN, N = _phiN;
    for (std::uint32_t k = 0; k < N; ++k) {
        float rotRow = 0.0f, along = 0.0f, across = 0.0f;
        const std::uint32_t kPrev = k == 0 ? N - 1 : k - 1;
        for (std::uint32_t j = 0; j < M; ++j) {
            const std::int64_t dp = std::int64_t(j) * N + k;
            XO_ASSERT(dp >= 0 && dp < std::int64_t(_nbStrata));
            const TaGatherStratum& s = _strata[std::size_t(dp)];
            // Tilting the normal towards a direction raises the weight of light from there in
            // proportion to the tangent of its elevation angle.
            rotRow -= _tanTheta[j] * s.luminance;
            if (j > 0) {
                const TaGatherStratum& o = _strata[std::size_t(dp - N)];
                // Change across the border between rows j - 1 and j. The larger inverse distance
                // belongs to the nearer surface, whose edge shifts fastest as the point moves. Row
                // 0 has no row below it.
                along += _rowEdgeTerm[j] * std::max(s.inverseDistanceSum, o.inverseDistanceSum) *
                         (s.luminance - o.luminance);
            }
            // The same across the border to the previous column; column 0 compares with the last
            // one, as the azimuth is a circle.
            const TaGatherStratum& o = _strata[j * N + kPrev];
            across += _rowSinDiff[j] * std::max(s.inverseDistanceSum, o.inverseDistanceSum) *
                      (s.luminance - o.luminance);
        }
        rot += _vCentre[k] * rotRow;
        trans += _uCentre[k] * (along * 2.0f * kPi / float(N)) + _vEdge[k] * across;
    }
    rot *= kPi / float(M * N);
    const float eLum = Spectrum(record.irradiance[0], record.irradiance[1], record.irradiance[2]).luminance();
    // Dividing by the irradiance's luminance makes both gradients relative, which is why
    // interpolate adds them to 1. The frame then turns them from the local hemisphere to the
    // scene's axes.
    if (eLum > 0.0f && std::isfinite(rot.lengthSquared()) && std::isfinite(trans.lengthSquared())) {
        rot = frame * (rot / eLum);
        trans = frame * (trans / eLum);
    } else {
        // Black or degenerate: nothing to vary.
        rot = trans = GeVector3<float>();
    }

    const float tl = trans.length();
    // Keeps the extrapolated change within the radius at 100 percent or less: a gradient of length
    // 0.8 with R = 2 would give 1.6, so R becomes 1.25.
    if (R * tl > 1.0f) R = 1.0f / tl;
    // Written with a negation so that a NaN radius also becomes the minimum. Raising R could break
    // the limit just set, so the gradient is shortened instead: with a minimum of 0.5 and length 4
    // it is halved to 2.
    if (!(R >= _minRadius)) {
        R = _minRadius;
        if (tl * _minRadius > 1.0f) trans *= 1.0f / (tl * _minRadius);
    }
    if (R > _maxRadius) R = _maxRadius;
    record.radius = R;
    record.rotationalGradient = rot;
    record.translationalGradient = trans;
}

void TaRegatherIlluminator::traceGatherRay(TaGatherStratum& stratum, TaRegatherQuery& query,
                                           const GeLinearMatrix3<float>& frame, const GePoint3<float>& start) {
    // One uniform number gives two 8-bit jitters: base-4 digits whose low
    // bits go to the elevation and high bits to the azimuth.
    float x = query.generator->sample();
    std::uint32_t be = 0, ba = 0;
    for (int i = 0; i < 8; ++i) {
        x *= 4.0f;
        // The digit is held at 3 in case the sample is exactly 1. For x = 0.7 the first digit is
        // 2, giving elevation bit 0 and azimuth bit 1; the remainder 0.8 gives digit 3 and two 1
        // bits.
        const int d = std::min(3, int(x));
        x -= float(d);
        be = (be << 1) | std::uint32_t(d & 1);
        ba = (ba << 1) | std::uint32_t(d >> 1);
    }
    // t is sin^2(theta) and stays inside row j, since the jitter is at most 255 / 256.
    const float t = (float(stratum.j) + float(be) / 256.0f) / float(_thetaN);
    const float sinTheta = std::sqrt(t), cosTheta = std::sqrt(std::max(0.0f, 1.0f - t));
    const float phi = 2.0f * kPi * (float(stratum.k) + float(ba) / 256.0f) / float(_phiN);
    GeVector3<float> local(std::cos(phi) * sinTheta, std::sin(phi) * sinTheta, cosTheta);
    local.normalize();
    const GeVector3<float> direction = frame * local;

    SdIntersector& intersector = *query.intersector;
    const SdScene& scene = *query.scene;
    // The intersector is shared and keeps its settings between rays; the previous gather ray may
    // have left a rejected face behind.
    intersector._rejectFace0 = nullptr;
    intersector._rejectFace1 = nullptr;
    intersector._restrictObject = nullptr;
    intersector._rejectBackFaces = false;
    // L collects light in radiosity units, pi times radiance, and weight is the share that got
    // through the surfaces passed so far.
    Spectrum weight(1.0f, 1.0f, 1.0f), L(0.0f, 0.0f, 0.0f);
    GePoint3<float> origin = start;
    float distance = 0.0f;
    bool ended = false;
    SdFace* last = nullptr;
    int surfaces = 0;
    for (; surfaces < kMaxSurfaces && !ended; ++surfaces) {
        // A miss leaves the loop with ended still false and surfaces below the limit, which is how
        // the sky step further down recognises it.
        if (!intersector.intersect(origin, direction, FLT_MAX, last)) break;
        SdFace* face = intersector._hitFace;
        SdObject* object = face->_object;
        const bool back = intersector._hitBackFacing;
        // Summed over all segments, so a surface behind glass counts with its full distance from
        // the start.
        distance += (intersector._hitPoint - origin).length();
        bool counts = true;
        if (object->_node)
            if (auto* props = static_cast<NodeRadiosityProperties*>(
                    object->_node->GetInterface(NODE_RADIOSITY_PROPERTIES_INTERFACE)))
                counts = !props->IsExcludedFromRegather();
        // Comes before the exclusion test, so an excluded object still gives its own emission but
        // no reflected light, and it ends the ray.
        if (face->isEmitting()) L += weight * object->getFaceEmission(face);
        if (!counts) {
            ended = true;
            break;
        }
        float u, v;
        intersector.getHitFaceParams(u, v);
        float lu = u, lv = v;
        SdShootingNode* node = SdShootingNode::locate(face->_root, lu, lv);
        const SdFlatNode* leaf = node && !node->isPooled() ? SdFlatNode::from(node) : nullptr;
        // In a secondary mode the photon estimate at this hit replaces the light stored in the
        // leaf, and the ray goes no further.
        if (_secondaryMode != 0) {
            GeVector3<float> hn = SdFace::evalNormal(face, u, v);
            if (back) hn = -hn;
            Spectrum s;
            secondaryEstimate(s, query, intersector._hitPoint, hn,
                              leaf ? leaf->_reflectance : Spectrum(0.0f, 0.0f, 0.0f));
            L += weight * s;
            ended = true;
            break;
        }
        const bool twoSided = face->isTwoSided();
        const DiBtdf* transmission = object->_materials.at(face->_material)->getBtdf();
        if ((face->_flags & SdFace::ReceivesLight) && (face->_flags & SdFace::ReflectsLight) && leaf) {
            // The back of a one-sided face adds nothing here.
            if (!back || twoSided) L += weight * leaf->_reflectance * SdFlatNode::evalValue(leaf, lu, lv, 0, back);
            // Light stored for the opposite side shines through a two-sided face with a
            // transmitting material.
            if (transmission && twoSided)
                L += weight * leaf->_transmittance * SdFlatNode::evalValue(leaf, lu, lv, 0, !back);
        }
        // A face that does not block rays is passed with the weight unchanged. A blocking one lets
        // the ray on only with specular scattering and a transmitting material, and the ray goes
        // straight ahead.
        if (face->_flags & SdFace::BlocksRays) {
            if (!((face->_flags & SdFace::ScattersSpecular) && transmission)) {
                ended = true;
                break;
            }
            float tu, tv;
            SdFace::evalTexCoord(face, u, v, tu, tv);
            DiSurfPoint point;
            point.u = tu;
            point.v = tv;
            weight *= transmission->specularReflectance(point, nullptr);
            // Below one percent in the strongest channel, whatever lies behind would hardly show.
            if (weight.maxChannel() < 0.01f) {
                ended = true;
                break;
            }
        }
        // The next segment starts exactly on this face, so the face is rejected to keep the ray
        // from finding it again.
        origin = intersector._hitPoint;
        last = face;
        intersector._rejectFace0 = face;
    }
    // A ray stopped by the surface limit gets no sky light, because it never left the scene.
    if (!ended && surfaces < kMaxSurfaces) {
        // Left the scene.
        if (const SdEnvironment* sky = scene.getEnvironment())
            L += weight * (sky->evalRadiance(origin, direction, 0) + sky->evalRadiance(origin, direction, 1)) * kPi;
        // Escaped rays count as very far away, so they hardly touch the harmonic mean.
        if (distance == 0.0f) distance = kEscapeDistance;
        else distance += kEscapeDistance;
    }
    // The clamp runs first, and std::min with L as its first argument passes a NaN through, so the
    // loop after it still turns that into 0.
    if (_clampEnabled)
        for (int c = 0; c < 3; ++c) L[c] = std::min(L[c], _clampValue);
    for (int c = 0; c < 3; ++c)
        if (!(L[c] >= 0.0f)) L[c] = 0.0f;  // negative or not a number
    // From radiosity back to radiance; gather multiplies the mean by pi again. A sky whose two
    // radiance terms add up to 1 gives L = pi, sample 1 and irradiance pi.
    const Spectrum sample = L * kInvPi;
    // A hit nearer than the ray epsilon counts as at the ray epsilon.
    const float inverseDistance = 1.0f / std::max(distance, scene.getRayEpsilon());

    // radiance, inverseDistanceSum and luminance hold sums over the stratum's rays until gather
    // averages them.
    for (int c = 0; c < 3; ++c) stratum.radiance[c] += sample[c];
    stratum.inverseDistanceSum += inverseDistance;
    ++stratum.nbRays;
    const float n = float(stratum.nbRays);
    stratum.luminance = luminance(stratum.radiance);
    if (stratum.nbRays == 1) {
        stratum.contrast = 0.0f;
    } else {
        const float diff = stratum.luminance / n - sample.luminance();
        // Shrinks as rays are added, so the heap moves on to other strata. With contrast 0.5 and
        // luminances 1 and then 3, the mean is 2, diff is -1 and the result is (0.5 + 1) / 4 =
        // 0.375.
        stratum.contrast = ((n - 1.0f) * (n - 1.0f) * stratum.contrast + diff * diff) / (n * n);
    }
}

void TaRegatherIlluminator::secondaryEstimate(Spectrum& out, TaRegatherQuery& query, const GePoint3<float>& point,
                                              const GeVector3<float>& normal, const Spectrum& reflectance) {
    // Works on a copy, since the caller still needs its own point and normal for the remaining
    // rays.
    TaRegatherQuery at = query;
    at.point = point;
    at.normal = normal;
    at.offsetDirection = normal;
    at.reflectance = reflectance;
    // Mode 1 takes the k-nearest estimate; any other mode that gets here takes the precomputed
    // one.
    if (_secondaryMode == 1)
        _approxIlluminator->illuminate(out, at);
    else
        _precompIlluminator->illuminate(out, at);
}

} // namespace Xo
