#include "dll/tov/core/radiosity/tov/TovLightSamplers.h"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <cmath>

#include "dll/tov/core/radiosity/distributions/DiBsdf.h"
#include "dll/tov/core/radiosity/scene/SdEnvironment.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"
#include "dll/tov/support/RadiosityShadeContext.h"
#include "platform/host/Mesh.h"
#include "primitives/GeQuaternion3.h"

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;

// A ray that passes more faces than this is taken as blocked: only a
// degenerate scene gets there.
constexpr int kMaxFacesPassed = 256;

float luminance(const Spectrum& s) {
    return std::fabs(0.263f * std::fabs(s.r) + 0.655f * std::fabs(s.g) + 0.082f * std::fabs(s.b));
}

// Where the rays of a point of a face start. A vertex on its face's edge may
// lie in the plane of another face that meets the face there (a wall at a
// room's inside edge): a ray leaving through that face would start on it,
// nearer than the intersector's minimum hit distance, pass it unseen and
// bring the sky, or a light behind the wall, into every inside corner of a
// closed room. The rays start a few hit distances towards the face's centre
// instead, far enough for such a face to be hit, and too little to change
// what a point inside the face sees.
GePoint3<float> rayOriginInFace(const GePoint3<float>& p, const SdFace* face, float minDistance) {
    if (!face) return p;
    const GePoint3<float> c = SdFace::getCentroid(face);
    const GeVector3<float> toCentre(c.x - p.x, c.y - p.y, c.z - p.z);
    const float d = toCentre.length();
    if (!(d > 0.0f)) return p;
    const float scale = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    const float step = std::min(0.5f * d, 16.0f * std::max(minDistance, FLT_EPSILON * scale));
    return GePoint3<float>(p.x + toCentre.x * (step / d), p.y + toCentre.y * (step / d), p.z + toCentre.z * (step / d));
}

// Whether the side of a face at p that faces along n lies against another
// face turned towards it: the bottom of a box standing on the floor. Its rays
// start in the floor's plane, nearer than the minimum hit distance, and would
// pass the floor unseen and bring the sky's ground below the room onto a face
// that no light reaches; that light is then reflected into the room. A short
// probe from just behind the side along n meets such a face in p's plane; a
// face coplanar with the side and turned the same way (a neighbour of the
// same surface) and faces that let light through do not cover it.
bool sideCovered(SdIntersector& ix, const SdFace* face, const GePoint3<float>& p, const GeVector3<float>& n) {
    const float scale = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    const float back = 4.0f * std::max(ix._minDistance, FLT_EPSILON * scale);
    const GePoint3<float> origin(p.x - n.x * back, p.y - n.y * back, p.z - n.z * back);
    ix._rejectFace0 = const_cast<SdFace*>(face);
    ix._rejectFace1 = nullptr;
    if (!ix.intersect(origin, n, 2.0f * back, nullptr)) return false;
    const SdFace* f = ix._hitFace;
    if (!(f->_flags & SdFace::BlocksRays)) return false;
    if (f->_flags & SdFace::ScattersSpecular) {
        const SdMaterial* material = f->_object ? f->_object->getFaceMaterial(f) : nullptr;
        if (material && material->getBtdf()) return false;
    }
    const GePoint3<float>& h = ix._hitPoint;
    const GeVector3<float> travelled(h.x - origin.x, h.y - origin.y, h.z - origin.z);
    if (travelled.length() < 0.5f * back) return false;
    const GeVector3<float> m = SdFace::getPlaneNormal(f);
    return m.x * n.x + m.y * n.y + m.z * n.z < 0.0f;
}

// The transmission of the hit face at the intersector's hit: the specular
// transmittance of its material, zero when it has no transmission.
Spectrum transmissionAtHit(SdIntersector& intersector, SdFace* face) {
    SdObject* object = face->_object;
    const SdMaterial* material = object ? object->getFaceMaterial(face) : nullptr;
    const DiBtdf* btdf = material ? material->getBtdf() : nullptr;
    if (!btdf) return Spectrum();
    float u, v;
    intersector.getHitFaceParams(u, v);
    float tu, tv;
    SdFace::evalTexCoord(face, u, v, tu, tv);
    const GeVector3<float> n = SdFace::evalNormal(face, u, v);
    std::uint32_t hostFace = 0;
    float s = 0.0f, t = 0.0f;
    SdFace::toHostTriangle(face, u, v, hostFace, s, t);
    GeVector3<float> g = n;
    if (object->_meshPtr) {
        const Point3 hn = object->_meshPtr->getFaceNormal(int(face->_hostFace));
        g = GeVector3<float>(hn.x, hn.y, hn.z);
    }
    const SdScene* scene = intersector.getScene().getPtr();
    RadiosityShadeContext context(std::uint32_t(scene ? scene->getTime() : 0), 0);
    const GePoint3<float>& p = intersector._hitPoint;
    context.SetupFromFace(face, hostFace, s, t, Point2(tu, tv), Point3(p.x, p.y, p.z), Point3(g.x, g.y, g.z),
                          Point3(n.x, n.y, n.z), 1);
    DiSurfPoint point;
    point.u = tu;
    point.v = tv;
    return btdf->specularReflectance(point, &context);
}

GeAlignedBox3<float> faceBounds(const SdFace* face) {
    GeAlignedBox3<float> box;
    for (int k = 0; k < face->getNbCorners(); ++k) box.extend(SdFace::getCornerPosition(face, k));
    return box;
}

} // namespace

// ---------------------------------------------------------------- criteria

float tovContrastThreshold(float c) {
    if (!(c >= 0.0f)) c = 0.0f;
    if (c > 1.0f) c = 1.0f;
    return float(std::exp(std::log(1000.98) * double(c)) - 1.0 + 0.02);
}

namespace {

// Without a positive minimum element size (an object loaded from a record
// that does not carry its meshing parameters, a negative or NaN value) no
// size bounds the splits: such an object is not subdivided at all rather
// than split until its elements' sizes round to 0.
float minSplitSizeOf(const SdObject& object) {
    const float m = object._minElementSize;
    return m > 0.0f ? 2.0f * m : std::numeric_limits<float>::infinity();
}

} // namespace

TovSubdivisionCriteria::TovSubdivisionCriteria(SdObject& object)
    : splitter(object), object(&object), minSplitSize(minSplitSizeOf(object)), maxSize(object._maxElementSize),
      contrastThreshold(tovContrastThreshold(object._contrastThreshold)) {}

// ---------------------------------------------------------------- visibility

TovPointVisibility::TovPointVisibility(SdIntersector& intersector) : _intersector(&intersector) {
    const SdScene* scene = intersector.getScene().getPtr();
    _time = std::uint32_t(scene ? scene->getTime() : 0);
}

LtCastable* TovPointVisibility::cast(const LtInterfaceId& id) {
    return id == kLtVisibilityInterfaceId ? this : nullptr;
}

void TovPointVisibility::updateCoherence(LtCoherence& record, std::uint32_t r) {
    if (r == record.result) {
        ++record.repeats;
    } else {
        record.result = r;
        record.repeats = 0;
    }
}

std::uint32_t TovPointVisibility::traceShadowRay(const GePoint3<float>& from, const GePoint3<float>& to, Spectrum& t) {
    t = Spectrum(1.0f, 1.0f, 1.0f);
    SdIntersector& ix = *_intersector;
    const float eps = ix._minDistance;
    if (!((to - from).length() > eps)) return kLtVisible;
    GePoint3<float> origin = rayOriginInFace(from, currentFace, eps);
    SdFace* reject = currentFace;
    for (int passed = 0; passed < kMaxFacesPassed; ++passed) {
        const GeVector3<float> v = to - origin;
        const float dist = v.length();
        if (!(dist > eps)) return kLtVisible;
        const GeVector3<float> dir = v * (1.0f / dist);
        ix._rejectFace0 = reject;
        ix._rejectFace1 = lightFace;
        if (useLastOccluder && lastOccluder && lastOccluder != reject && lastOccluder != lightFace) {
            if (ix.intersectFace(origin, dir, dist - eps, lastOccluder)) {
                t = Spectrum();
                return kLtBlocked;
            }
        }
        lastOccluder = nullptr;
        ++nbRays;
        if (!ix.intersect(origin, dir, dist - eps, nullptr)) return kLtVisible;
        SdFace* f = ix._hitFace;
        const GePoint3<float> hit = ix._hitPoint;
        if (!(f->_flags & SdFace::BlocksRays)) {
            origin = hit;
            reject = f;
            continue;
        }
        if (!(f->_flags & SdFace::ScattersSpecular)) {
            t = Spectrum();
            lastOccluder = f;
            return kLtBlocked;
        }
        const SdMaterial* material = f->_object ? f->_object->getFaceMaterial(f) : nullptr;
        if (!material || !material->getBtdf()) {
            t = Spectrum();
            lastOccluder = f;
            return kLtBlocked;
        }
        t *= transmissionAtHit(ix, f);
        if (std::max({std::fabs(t.r), std::fabs(t.g), std::fabs(t.b)}) == 0.0f) return kLtBlocked;
        origin = hit;
        reject = f;
    }
    t = Spectrum();
    return kLtBlocked;
}

std::uint32_t TovPointVisibility::query(const GePoint3<float>& p, const GeVector3<float>& /*normal*/,
                                        bool /*sampling*/, LtSampleSource& source, LtCoherence& record,
                                        Spectrum& transmission) {
    const std::uint32_t r = traceShadowRay(p, source.singlePoint(), transmission);
    updateCoherence(record, r);
    return std::int64_t(record.repeats) < std::int64_t(record.threshold) ? std::uint32_t(kLtUndecided)
                                                                          : record.result;
}

std::uint32_t TovAreaVisibility::query(const GePoint3<float>& p, const GeVector3<float>& normal, bool sampling,
                                       LtSampleSource& source, LtCoherence& record, Spectrum& transmission) {
    if (std::int64_t(record.repeats) >= std::int64_t(record.threshold)) {
        if (record.result == kLtBlocked) {
            transmission = Spectrum();
            return kLtBlocked;
        }
        if (record.result == kLtVisible) {
            transmission = Spectrum(1.0f, 1.0f, 1.0f);
            return kLtVisible;
        }
    }
    std::uint32_t r;
    const int m = source.getSampleCount(p, normal, sampling);
    if (m > 0) {
        Spectrum sum;
        int visible = 0;
        bool partial = false;
        for (int k = 0; k < m; ++k) {
            const GePoint3<float> q = source.nextPoint();
            Spectrum tk;
            if (traceShadowRay(p, q, tk) != kLtBlocked) {
                sum += tk;
                ++visible;
                if (std::fabs(tk.r) + std::fabs(tk.g) + std::fabs(tk.b) < 3.0f) partial = true;
            }
        }
        transmission = sum * (1.0f / float(m));
        r = (visible == m && !partial) ? kLtVisible : (visible > 0 ? kLtUndecided : kLtBlocked);
    } else {
        r = traceShadowRay(p, source.singlePoint(), transmission);
    }
    updateCoherence(record, r);
    return std::int64_t(record.repeats) < std::int64_t(record.threshold) ? std::uint32_t(kLtUndecided)
                                                                          : record.result;
}

void TovStandardLighting::filter(const LtLightingRecord& record, CoSpectrumT<float>& rgb) {
    rgb *= Spectrum(record.filterColour[0], record.filterColour[1], record.filterColour[2]);
}

int TovStandardLighting::zero(const LtLightingRecord& /*record*/, CoSpectrumT<float>& rgb) {
    rgb = Spectrum();
    return 0;
}

// ---------------------------------------------------------------- walk

void TovLightSampler::sampleCorners(SdShootingNode* node) {
    SdShootingNodePart& part = SdShootingNode::partOf(node);
    const int n = quad ? 4 : 3;
    for (int k = 0; k < n; ++k) {
        SdShootingVertex* v = part._corners[k];
        if (v && !(v->_flags & (SdShootingVertex::Shot | SdShootingVertex::Done))) sampleVertex(*v);
    }
}

int TovLightSampler::visitLeaf(SdShootingNode* leaf) {
    if (stopped()) return 0;
    if (leaf->isExcluded()) return 1;
    sampleCorners(leaf);
    if (!subdivisionAllowed) return 1;
    if (!needsSubdivision(leaf)) return 1;
    SdShootingNode* interior = SdShootingLeafNode::split(criteria->splitter, SdShootingLeafNode::from(leaf));
    return visitChildren(interior);
}

int TovLightSampler::visitInterior(SdShootingNode* node) {
    if (stopped()) return 0;
    if (node->isExcluded()) return 1;
    sampleCorners(node);
    if (!needsSubdivision(node)) return 1;
    return visitChildren(node);
}

int TovLightSampler::visitChildren(SdShootingNode* interior) {
    for (int k = 0; k < 4; ++k) {
        SdShootingNode* child = SdShootingNode::getChild(interior, k);
        if (!child) continue;
        const int r = child->isLeaf() ? visitLeaf(child) : visitInterior(child);
        if (r == 0) return 0;
    }
    return 1;
}

float TovLightSampler::computeContrast(const SdShootingNode* node, bool back, bool quad) {
    const SdShootingNodePart& part = SdShootingNode::partOf(node);
    const int n = quad ? 4 : 3;
    float lo = 0.0f, hi = 0.0f;
    bool first = true;
    for (int k = 0; k < n; ++k) {
        const SdShootingVertex* v = part._corners[k];
        if (!v) continue;
        const float y = luminance(back ? v->readBackShot(0) : v->_frontShot[0]);
        if (first) {
            lo = hi = y;
            first = false;
        } else {
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
    }
    if (!(hi > 0.0f)) return 0.0f;
    return (hi - lo) * hi / (hi + lo);
}

bool TovLightSampler::needsSubdivision(SdShootingNode* node) {
    const float s = SdShootingNode::partOf(node)._size;
    if (!(s > criteria->minSplitSize)) return false;
    if (s > criteria->maxSize) return true;
    if (computeContrast(node, false, quad) > criteria->contrastThreshold) return true;
    return twoSided && computeContrast(node, true, quad) > criteria->contrastThreshold;
}

// ---------------------------------------------------------------- one light

TovShootToVertices::TovShootToVertices(TovSubdivisionCriteria& criteria, const std::atomic<bool>* stopRequest,
                                       bool subdivisionAllowed, TovPreshootWorker& worker,
                                       LtLightInstance& instance)
    : TovLightSampler(criteria, stopRequest, subdivisionAllowed), _worker(&worker), _instance(&instance) {
    if (LtCastable* c = instance.cast(kLtLinearLightInterfaceId)) _linear = static_cast<LtLinearLight*>(c);
    if (LtCastable* c = instance.cast(kLtAreaLightInterfaceId)) _area = static_cast<LtAreaLight*>(c);
}

TovShootToVertices::~TovShootToVertices() {
    releaseEvaluators();
    if (_linear) _linear->release();
    if (_area) _area->release();
}

void TovShootToVertices::releaseEvaluators() {
    for (LtEvaluator*& e : _evaluators) {
        if (e) e->release();
        e = nullptr;
    }
}

bool TovShootToVertices::beginFace(SdFace& face) {
    _face = &face;
    _cacheEvaluators = (face._flags & SdFace::KeepsOutputNormals) != 0;
    _worker->point.currentFace = &face;
    _worker->area.currentFace = &face;
    releaseEvaluators();
    visitRoot(face._root);
    releaseEvaluators();
    return !stopped();
}

namespace {

// Where a vertex is lit from a luminous face. A vertex that lies in the
// luminous face's plane (a floor vertex where a glowing wall stands, or at
// a room's corner where two do) sees the emitter edge-on, and the light it
// gets there depends on the way in; it is lit as the point of its own face
// a hair's breadth towards the face's centre, as the face around it is.
// Anywhere else the vertex itself.
GePoint3<float> litPoint(const SdShootingVertex& vertex, const SdFace* face, const SdFace* lightFace) {
    const GePoint3<float>& p = vertex._position;
    if (!face || !lightFace || face == lightFace) return p;
    const GeVector3<float> axis = SdFace::getPlaneNormal(lightFace);
    const GePoint3<float> on = SdFace::getCornerPosition(lightFace, 0);
    const float scale = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z), std::fabs(on.x), std::fabs(on.y),
                                  std::fabs(on.z)});
    const float off = axis.x * (p.x - on.x) + axis.y * (p.y - on.y) + axis.z * (p.z - on.z);
    if (!(std::fabs(off) <= 8.0f * FLT_EPSILON * scale)) return p;
    const GeVector3<float>& n = vertex._normal;
    // A face in the luminous face's own plane gets nothing from it anyway.
    if (std::fabs(n.x * axis.x + n.y * axis.y + n.z * axis.z) >= 1.0f - 1e-4f) return p;
    // Only into a face that lies on the emitting side; on the other side
    // the evaluator's own rule (the limit from the emitting side) holds.
    const GePoint3<float> c = SdFace::getCentroid(face);
    if (!(axis.x * (c.x - p.x) + axis.y * (c.y - p.y) + axis.z * (c.z - p.z) > 0.0f)) return p;
    return GePoint3<float>(p.x + (c.x - p.x) * 1e-4f, p.y + (c.y - p.y) * 1e-4f, p.z + (c.z - p.z) * 1e-4f);
}

} // namespace

void TovShootToVertices::sampleVertex(SdShootingVertex& vertex) {
    const GePoint3<float> at = litPoint(vertex, _face, _worker->area.lightFace);
    for (int side = 0; side < (vertex.isTwoSided() ? 2 : 1); ++side) {
        const GeVector3<float> n = side == 0 ? vertex._normal : -vertex._normal;
        if (!_cacheEvaluators || !_evaluators[side]) {
            LtPlane plane;
            plane.normal = n;
            plane.offset = -(n.x * vertex._position.x + n.y * vertex._position.y + n.z * vertex._position.z);
            LtEvaluator* e;
            if (_area) {
                _visibility[side] = &_worker->area;
                e = _area->createAreaEvaluator(faceBounds(_face), 1.0f, plane);
            } else if (_linear) {
                _visibility[side] = &_worker->area;
                e = _linear->createLinearEvaluator(1.0f, plane);
            } else {
                _visibility[side] = &_worker->point;
                e = _instance->createEvaluator(plane);
            }
            if (_evaluators[side]) _evaluators[side]->release();
            _evaluators[side] = e;
        }
        Spectrum out;
        const bool ok = _evaluators[side] &&
                        _evaluators[side]->evaluate(at, n, _instance->getSamplingFlag(),
                                                    _visibility[side], &_worker->lighting, out);
        if (!ok) out = Spectrum();
        if (side == 0)
            vertex._frontShot[0] = out;
        else
            vertex.writeBackShot(0, out);
    }
    vertex._flags |= SdShootingVertex::Shot;
}

// ---------------------------------------------------------------- size only

void TovSubdivideToMaxSize::sampleVertex(SdShootingVertex& vertex) {
    vertex._frontShot[0] = Spectrum();
    vertex.writeBackShot(0, Spectrum());
    vertex._flags |= SdShootingVertex::Shot | SdShootingVertex::Accumulated;
}

bool TovSubdivideToMaxSize::beginFace(SdFace& face) {
    visitRoot(face._root);
    return !stopped();
}

bool TovSubdivideToMaxSize::needsSubdivision(SdShootingNode* node) {
    const float s = SdShootingNode::partOf(node)._size;
    return s > criteria->minSplitSize && s > criteria->maxSize;
}

// ---------------------------------------------------------------- sky

TovSkySampler::TovSkySampler(TovSubdivisionCriteria& criteria, const std::atomic<bool>* stopRequest,
                             bool subdivisionAllowed, const SdEnvironment& environment, TovPreshootWorker& worker)
    : TovLightSampler(criteria, stopRequest, subdivisionAllowed), _environment(&environment), _worker(&worker) {}

bool TovSkySampler::beginFace(SdFace& face) {
    _face = &face;
    return visitRoot(face._root) != 0;
}

void TovSkySampler::sampleVertex(SdShootingVertex& vertex) {
    SdIntersector& ix = *_worker->intersector;
    const GePoint3<float> at = rayOriginInFace(vertex._position, _face, ix._minDistance);
    const GeVector3<float> front = _face ? SdFace::getPlaneNormal(_face) : vertex._normal;
    if (sideCovered(ix, _face, at, front)) {
        vertex._frontShot[0] = Spectrum();
        vertex._frontShot[1] = Spectrum();
    } else {
        integrateSky(at, vertex._normal, _environment->getSampleCount(), vertex._frontShot[0], vertex._frontShot[1]);
    }
    if (vertex.isTwoSided()) {
        Spectrum a, b;
        if (!sideCovered(ix, _face, at, -front)) integrateSky(at, -vertex._normal, _environment->getSampleCount(), a, b);
        vertex.writeBackShot(0, a);
        vertex.writeBackShot(1, b);
    }
    vertex._flags |= SdShootingVertex::Shot;
}

std::uint32_t TovSkySampler::polarStrata(std::uint32_t nbSamples) {
    const double n = std::ceil(std::sqrt(double(nbSamples)) / 2.0);
    return n < 1.0 ? 1u : std::uint32_t(n);
}

void TovSkySampler::integrateSky(const GePoint3<float>& p, const GeVector3<float>& normal, std::uint32_t nbSamples,
                                 Spectrum& a, Spectrum& b) {
    const std::uint32_t n = polarStrata(nbSamples);
    const std::uint32_t m = 4 * n;
    GeQuaternion3<float> q;
    q.aim(GeVector3<float>(0.0f, 0.0f, 1.0f), normal);
    a = Spectrum();
    b = Spectrum();
    const float twoPi = 6.2831855f;
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = 0; j < m; ++j) {
            float u1, u2;
            _worker->generator.getSample(u1, u2);
            const float z = std::min((float(i) + u1) / float(n), 1.0f);
            const float phi = (float(j) + u2) * twoPi / float(m);
            const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
            GeVector3<float> d = q.rotate(GeVector3<float>(std::cos(phi) * r, std::sin(phi) * r, z));
            d.normalize();
            const Spectrum l0 = _environment->evalRadiance(p, d, 0);
            const Spectrum l1 = _environment->evalRadiance(p, d, 1);
            if (std::fabs(l0.r + l1.r) + std::fabs(l0.g + l1.g) + std::fabs(l0.b + l1.b) > 0.0f) {
                Spectrum t(1.0f, 1.0f, 1.0f);
                if (traceSkyRay(p, d, t)) {
                    // The first set is the total light: like a light that
                    // counts in the second set, the second kind is in both.
                    a += (l0 + l1) * t * z;
                    b += l1 * t * z;
                }
            }
        }
    const float scale = twoPi / float(n * m);
    a *= scale;
    b *= scale;
}

bool TovSkySampler::traceSkyRay(GePoint3<float> origin, const GeVector3<float>& d, Spectrum& t) {
    SdIntersector& ix = *_worker->intersector;
    // The ray leaves the receiving face, then each face it passes through.
    ix._rejectFace0 = _face;
    ix._rejectFace1 = nullptr;
    for (int passed = 0; passed < kMaxFacesPassed; ++passed) {
        if (!ix.intersect(origin, d, FLT_MAX, nullptr)) return true;
        SdFace* f = ix._hitFace;
        origin = ix._hitPoint;
        ix._rejectFace0 = f;
        if (!(f->_flags & SdFace::BlocksRays)) continue;
        if (!(f->_flags & SdFace::ScattersSpecular)) return false;
        const SdMaterial* material = f->_object ? f->_object->getFaceMaterial(f) : nullptr;
        if (!material || !material->getBtdf()) return false;
        t *= transmissionAtHit(ix, f);
        if (std::fabs(t.r) + std::fabs(t.g) + std::fabs(t.b) == 0.0f) return false;
    }
    return false;
}

} // namespace Xo
