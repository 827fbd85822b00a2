/*
 * Runs single rays against the scene and keeps the nearest hit in the object itself. A cast resets
 * the hit record, may test one face directly, lets the derived class's castRay search the rest,
 * and finally turns the hit distance into a point. The steps share _maxDistance, which starts as
 * the caller's limit and shrinks to the distance of each accepted hit, so later tests take nothing
 * farther away. The parameter and texture queries read that record afterwards, so they describe
 * the latest cast.
 */
#include "dll/tov/core/radiosity/ray/Intersector.h"

#include <cfloat>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"

namespace Xo {

Intersector<SdScene, SdReject>::Intersector(const RCShdPtr<const SdScene>& scene)
    : _scene(scene), _minDistance(FLT_MIN), _direction(0.0f, 0.0f, 1.0f) {}

Intersector<SdScene, SdReject>::Intersector(const Intersector& other)
    : RCBase<LkCounter<long int>>(other),
      SdReject(other),
      _scene(other._scene),
      _minDistance(other._minDistance),
      _direction(0.0f, 0.0f, 1.0f) {}

Intersector<SdScene, SdReject>::~Intersector() = default;

void Intersector<SdScene, SdReject>::beginRay(const Point& origin, const Vector& direction, float maxDistance) {
    _origin = origin;
    // The caller may pass this object's own _direction, in which case there is nothing to copy.
    if (&direction != &_direction) _direction = direction;
    _maxDistance = maxDistance;
    // Only the face pointer marks a hit. _hitU, _hitV, _hitPoint and _hitBackFacing keep their
    // values from earlier rays until a new hit is accepted.
    _hitFace = nullptr;
    _hitByFaceTest = false;
}

bool Intersector<SdScene, SdReject>::finishRay() {
    if (!_hitFace) return false;
    // After a hit _maxDistance is the hit's distance, counted in lengths of _direction, which is
    // not normalized here.
    const float t = _maxDistance;
    _hitPoint = Point(t * _direction.x + _origin.x, t * _direction.y + _origin.y, t * _direction.z + _origin.z);
    return true;
}

bool Intersector<SdScene, SdReject>::intersect(const Point& origin, const Vector& direction, float maxDistance,
                                              SdFace* hint) {
    beginRay(origin, direction, maxDistance);
    if (hint) testFace(hint);
    castRay(_origin, _direction);
    return finishRay();
}

bool Intersector<SdScene, SdReject>::intersectFace(const Point& origin, const Vector& direction, float maxDistance,
                                                  SdFace* face) {
    beginRay(origin, direction, maxDistance);
    // A null face gives false, with the earlier hit already cleared.
    if (face) testFace(face);
    return finishRay();
}

void Intersector<SdScene, SdReject>::getHitParams(float& u, float& v) const {
    if (!_hitFace) {
        u = _hitU;
        v = _hitV;
        return;
    }
    SdFace::pointToParams(_hitFace, _hitPoint, u, v);
}

void Intersector<SdScene, SdReject>::getHitTexCoord(float& u, float& v) const {
    if (!_hitFace) {
        u = _hitU;
        v = _hitV;
        return;
    }
    if (_hitFace->_flags & SdFace::TriangleMask) {
        SdFace::evalTexCoord(_hitFace, _hitU, _hitV, u, v);
        return;
    }
    // On a quadrilateral _hitU and _hitV belong to one of its two triangles and do not say which,
    // so the face parameters are recovered from _hitPoint. That point is set by finishRay, not by
    // testFace.
    float pu, pv;
    SdFace::pointToParams(_hitFace, _hitPoint, pu, pv);
    SdFace::evalTexCoord(_hitFace, pu, pv, u, v);
}

void Intersector<SdScene, SdReject>::testFace(SdFace* face) {
    if (_scene.isNull()) RCExUtil::throwExNullPtr();
    // The filters apply to a hint face as well. A null _restrictObject admits faces of every
    // object.
    if (face == _rejectFace0 || face == _rejectFace1) return;
    if (_restrictObject && _restrictObject != face->_object) return;
    if (face->_flags & SdFace::Excluded) return;
    if (face->_flags & SdFace::Triangle2)
        testTriangle(face);
    else
        testQuadrilateral(face);
}

// Single precision except the distance and the edge products, which are
// formed in double from single-precision inputs. Relies on
// (B - A) x (C - A) = 2 area N.
void Intersector<SdScene, SdReject>::testTriangle(SdFace* face) {
    const GeVector3<float> n = SdFace::getPlaneNormal(face);
    const Vector& dir = _direction;
    const float d = (dir.z * n.z + dir.y * n.y) + dir.x * n.x;
    bool back;
    // A positive d means the ray travels along the normal and so meets the back of the face.
    if (d >= FLT_EPSILON) {
        if (_rejectBackFaces) return;
        back = true;
    } else if (-d >= FLT_EPSILON) {
        back = false;
    } else {
        return; // parallel
    }
    const Point a = SdFace::getCornerPosition(face, 0);
    const float wx = _origin.x - a.x, wy = _origin.y - a.y, wz = _origin.z - a.z;
    const float t =
        float(((double(n.x) * wx + double(n.z) * wz) + double(n.y) * wy) / double(-d));
    // Both ends are inclusive, so a face at exactly the current _maxDistance replaces the earlier
    // hit. Written as a negated range, the test also rejects a NaN distance.
    if (!(_minDistance <= t && t <= _maxDistance)) return;

    // The edge products carry a factor of -d times twice the area, which s divides out. With A
    // (0,0,0), B (1,0,0), C (0,1,0), origin (0.25,0.5,1) and direction (0,0,-1), s is 1, v is 0.5
    // and u is 0.25: u weighs B and v weighs C.
    const float s = 1.0f / (((-d) * face->_area) * 2.0f);
    const double qx = double(dir.y) * wz - double(dir.z) * wy;
    const double qy = double(dir.z) * wx - double(dir.x) * wz;
    const double qz = double(dir.x) * wy - double(dir.y) * wx;

    const Point b = SdFace::getCornerPosition(face, 1);
    const float e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
    const float v = float(qx * e1x + qy * e1y + qz * e1z) * s;
    if (!(v >= 0.0f && v <= 1.0f)) return;

    const Point c = SdFace::getCornerPosition(face, 2);
    const float e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
    const float u = float(-(qx * e2x + qy * e2y + qz * e2z)) * s;
    if (!(u >= 0.0f && u + v <= 1.0f)) return;

    // The record is written only after every test has passed, so a rejected face leaves the
    // previous hit intact.
    _hitBackFacing = back;
    _maxDistance = t;
    _hitU = u;
    _hitV = v;
    _hitFace = face;
    _hitByFaceTest = true;
}

namespace {

struct D3 {
    double x, y, z;
};
inline D3 diff(const GePoint3<float>& p, const GePoint3<float>& q) {
    return D3{double(p.x - q.x), double(p.y - q.y), double(p.z - q.z)};
}
inline D3 crossD(const D3& a, const D3& b) {
    return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double dotD(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

} // namespace

// Double precision from single-precision corner differences. The quadrilateral
// is the two triangles (A, B, C) and (A, C, D').
void Intersector<SdScene, SdReject>::testQuadrilateral(SdFace* face) {
    const Point a = SdFace::getCornerPosition(face, 0);
    const Point b = SdFace::getCornerPosition(face, 1);
    const Point c = SdFace::getCornerPosition(face, 2);
    const D3 dir{double(_direction.x), double(_direction.y), double(_direction.z)};
    const D3 e1 = diff(b, a), e2 = diff(c, a);
    // This normal is not normalized: its length is twice the triangle's area, so the face's stored
    // area is not needed below. The side found from it is recorded for a hit on either triangle.
    const D3 n = crossD(e1, e2);
    const double d = dotD(dir, n);
    bool back;
    if (d >= FLT_EPSILON) {
        if (_rejectBackFaces) return;
        back = true;
    } else if (-d >= FLT_EPSILON) {
        back = false;
    } else {
        return;
    }
    const D3 w = diff(_origin, a);
    const D3 q = crossD(dir, w);
    const double minD = _minDistance, maxD = _maxDistance;
    // Takes the hit on one of the two triangles when it lies inside it and
    // within the distance range.
    const auto accept = [&](double t, double u, double v) {
        if (!(v >= 0.0 && v <= 1.0 && u >= 0.0 && u + v <= 1.0 && minD <= t && t <= maxD)) return false;
        _hitBackFacing = back;
        _maxDistance = float(t);
        _hitU = float(u);
        _hitV = float(v);
        _hitFace = face;
        _hitByFaceTest = true;
        return true;
    };
    {
        const double k = 1.0 / (-d);
        if (accept(dotD(w, n) * k, -dotD(q, e2) * k, dotD(q, e1) * k)) return;
    }
    const Point dp = SdFace::getCornerPosition(face, 3);
    const D3 e3 = diff(dp, a);
    const D3 m = crossD(e2, e3);
    const double h = 1.0 / (-dotD(m, dir));
    // Here u weighs C and v weighs D'. On the unit square (0,0), (1,0), (1,1), (0,1), a ray
    // straight down at (0.25,0.75) gives u = -0.5 on the first triangle, which rejects it, then u
    // = 0.25 and v = 0.5 here.
    accept(dotD(m, w) * h, -dotD(q, e3) * h, dotD(q, e2) * h);
}

} // namespace Xo
