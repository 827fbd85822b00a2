#include "dll/tov/core/radiosity/ray/GridIntersector.h"

#include <cfloat>
#include <cmath>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"

namespace Xo::GridNS {

// What the walk reads of the current ray, kept together on the stack.
struct SdGridIntersector::Ray {
    float o[3];
    float d[3];
    float inv[3];
    bool moving[3];  // the component has a finite reciprocal
    bool positiveMin;  // _minDistance > 0
    std::uint64_t number;
    const FaceRecord* const* blocks;
    std::atomic<std::uint64_t>* stamps;
    const std::unique_ptr<Grid>* grids;
};

SdGridIntersector::GridIntersector(const RCShdPtr<const SdScene>& scene, const RCShdPtr<SdMultiGridFaces>& faceGrids,
                                   float density, std::uint32_t maxItems, std::uint32_t maxDepth, bool planeTest)
    : Base(scene),
      _invDirection{-FLT_MAX, -FLT_MAX, 1.0f},
      _signMask(4),
      _faceGrids(faceGrids),
      _density(density),
      _maxItems(maxItems),
      _maxDepth(maxDepth),
      _planeTest(planeTest) {}

SdGridIntersector::GridIntersector(const GridIntersector& other)
    : Base(other),
      _invDirection{-FLT_MAX, -FLT_MAX, 1.0f},
      _signMask(4),
      _faceGrids(other._faceGrids),
      _density(other._density),
      _maxItems(other._maxItems),
      _maxDepth(other._maxDepth),
      _planeTest(other._planeTest) {}

SdGridIntersector::~GridIntersector() = default;

RCShdPtr<SdGridIntersector::Base> SdGridIntersector::clone() const {
    return RCShdPtr<Base>(new GridIntersector(*this));
}

void SdGridIntersector::rebuild() {
    if (_scene.isNull()) RCExUtil::throwExNullPtr();
    GridParams params;
    params.density = _density;
    params.maxItems = _maxItems;
    params.maxDepth = _maxDepth;
    params.planeTest = _planeTest;
    RCShdPtr<SdMultiGridFaces> faces = SdMultiGridFaces::create(*_scene, params);
    // The last hit record and the ray numbers belong to the old structure.
    _lastHitRecord = nullptr;
    _nextRayNumber = _rayNumberEnd = 0;
    _faceGrids = faces;
}

void SdGridIntersector::nextRayNumber() {
    if (_nextRayNumber == _rayNumberEnd) {
        _nextRayNumber = _faceGrids->reserveRayNumbers();
        _rayNumberEnd = _nextRayNumber + SdMultiGridFaces::kRayNumberBlock;
    }
    _rayNumber = _nextRayNumber++;
}

bool SdGridIntersector::castRayHit(const Point& origin, const Vector& direction) {
    castRay(origin, direction);
    return _hitFace != nullptr;
}

void SdGridIntersector::castRay(const Point&, const Vector&) {
    if (_faceGrids.isNull()) return;
    Ray ray;
    _signMask = 0;
    bool anyMoving = false;
    bool finite = true;
    for (int a = 0; a < 3; ++a) {
        const float d = _direction[a];
        ray.o[a] = _origin[a];
        ray.d[a] = d;
        const float inv = 1.0f / d;
        // A zero (or not-a-number, or too small to invert) component does
        // not move the ray along its axis.
        ray.moving[a] = d == d && d != 0.0f && std::isfinite(inv);
        _invDirection[a] = ray.moving[a] ? inv : -FLT_MAX;
        ray.inv[a] = _invDirection[a];
        if (ray.moving[a] && d > 0.0f) _signMask |= 1u << a;
        anyMoving = anyMoving || ray.moving[a];
        finite = finite && std::isfinite(d) && std::isfinite(ray.o[a]);
    }
    nextRayNumber();
    const auto& grids = _faceGrids->_grids;
    if (!(grids.size() > 0)) Assertions::throwAssertionFailed(sourceBaseName(__FILE__), __LINE__, "_grids.size() > 0");
    // Such a ray can hit nothing; walking it would only compute with NaNs.
    if (!finite || !anyMoving) return;
    const Grid* top = grids.back().get();
    if (!top) return;
    ray.number = _rayNumber;
    ray.positiveMin = _minDistance > 0.0f;
    ray.blocks = _faceGrids->_recordBlocks.data();
    ray.stamps = _faceGrids->_rayStamps.get();
    ray.grids = grids.data();
    switch (_signMask) {
    case 0: traverseGrid<0>(*top, ray); break;
    case 1: traverseGrid<1>(*top, ray); break;
    case 2: traverseGrid<2>(*top, ray); break;
    case 3: traverseGrid<3>(*top, ray); break;
    case 4: traverseGrid<4>(*top, ray); break;
    case 5: traverseGrid<5>(*top, ray); break;
    case 6: traverseGrid<6>(*top, ray); break;
    default: traverseGrid<7>(*top, ray); break;
    }
}

namespace {

// Voxel coordinate of a point on one axis, kept inside the level (a point
// rounded just outside, or not a number, lands in the nearest voxel).
inline int cellIndex(float p, float origin, float invSize, std::uint32_t resolution) {
    const float f = (p - origin) * invSize;
    if (!(f > 0.0f)) return 0;
    if (f >= float(resolution)) return int(resolution) - 1;
    const int i = int(f);
    return i < int(resolution) ? i : int(resolution) - 1;
}

} // namespace

__attribute__((always_inline)) inline void SdGridIntersector::testFaceRecord(const FaceRecord& record, const Ray& ray) {
    SdFace* const face = record.face;
    if (face == _rejectFace0 || face == _rejectFace1) return;
    if (_restrictObject && face->_object != _restrictObject) return;
    const float* n = record.normal;
    const float d = (ray.d[2] * n[2] + ray.d[1] * n[1]) + ray.d[0] * n[0];
    bool back;
    if (d >= FLT_EPSILON) {
        if (_rejectBackFaces) return;
        back = true;
    } else if (-d >= FLT_EPSILON) {
        back = false;
    } else {
        return;
    }
    const float* a = record.corner0;
    const float wx = ray.o[0] - a[0], wy = ray.o[1] - a[1], wz = ray.o[2] - a[2];
    const double num = double(wz * n[2]) + double(wy * n[1]) + double(wx * n[0]);
    const double den = double(-d);
    // With a positive minimum distance a plane behind (or through) the
    // origin is rejected by sign alone, before the division.
    if (ray.positiveMin && !(num * den > 0.0)) return;
    const double t = num / den;
    if (!(double(_minDistance) <= t && t <= double(_maxDistance))) return;
    const int i = record.axisI, j = record.axisJ;
    const double pi = double(ray.d[i]) * t + double(ray.o[i]) - double(a[i]);
    const double pj = double(ray.d[j]) * t + double(ray.o[j]) - double(a[j]);
    const double alpha = double(record.alphaI) * pi + double(record.alphaJ) * pj;
    const double beta = double(record.betaI) * pi + double(record.betaJ) * pj;
    switch (record.kind) {
    case FaceRecord::Triangle:
        if (!(beta >= 0.0 && beta <= 1.0 && alpha >= 0.0 && alpha + beta <= 1.0)) return;
        break;
    case FaceRecord::Quadrilateral:
        if (!(beta >= 0.0 && alpha >= 0.0 && alpha <= double(record.slopeB) * beta + 1.0 &&
              beta <= double(record.slopeD) * alpha + 1.0))
            return;
        break;
    case FaceRecord::Parallelogram:
        if (!(beta >= 0.0 && beta <= 1.0 && alpha >= 0.0 && alpha <= 1.0)) return;
        break;
    default:
        return;
    }
    _hitBackFacing = back;
    _maxDistance = float(t);
    _hitU = float(alpha);
    _hitV = float(beta);
    _lastHitRecord = &record;
    _hitFace = face;
    _hitByFaceTest = false;
}

template <unsigned Octant>
void SdGridIntersector::traverseGrid(const Grid& level, const Ray& ray) {
    constexpr bool px = (Octant & 1) != 0, py = (Octant & 2) != 0, pz = (Octant & 4) != 0;

    // Slab clipping against the level box.
    const float lx = (level._box[0].min - ray.o[0]) * ray.inv[0], hx = (level._box[0].max - ray.o[0]) * ray.inv[0];
    const float ly = (level._box[1].min - ray.o[1]) * ray.inv[1], hy = (level._box[1].max - ray.o[1]) * ray.inv[1];
    const float lz = (level._box[2].min - ray.o[2]) * ray.inv[2], hz = (level._box[2].max - ray.o[2]) * ray.inv[2];
    float entry = px ? lx : hx;
    const float entryY = py ? ly : hy, entryZ = pz ? lz : hz;
    if (entryY > entry) entry = entryY;
    if (entryZ > entry) entry = entryZ;
    float exit = px ? hx : lx;
    const float exitY = py ? hy : ly, exitZ = pz ? hz : lz;
    if (exitY < exit) exit = exitY;
    if (exitZ < exit) exit = exitZ;
    if (exit < entry || exit < _minDistance) return;
    if (entry < 0.0f) entry = 0.0f;
    // No hit in this level can beat the one already found.
    if (entry > _maxDistance) return;

    const GePoint3<float>& origin = level._gridOrigin;
    const GeVector3<float>& size = level._voxelSize;
    const GeVector3<float>& invSize = level._invVoxelSize;
    const std::uint32_t* res = level._gridResolution;
    int i[3], j[3];
    float p0[3];
    for (int a = 0; a < 3; ++a) {
        p0[a] = ray.o[a] + ray.d[a] * entry;
        const float p1 = ray.o[a] + ray.d[a] * exit;
        i[a] = cellIndex(p0[a], origin[a], invSize[a], res[a]);
        j[a] = cellIndex(p1, origin[a], invSize[a], res[a]);
    }
    int budget = 3 + (px ? j[0] - i[0] : i[0] - j[0]) + (py ? j[1] - i[1] : i[1] - j[1]) +
                 (pz ? j[2] - i[2] : i[2] - j[2]);

    // Remaining distance to the next boundary, distance per voxel and index
    // step per axis; an axis the ray does not move along never steps.
    const std::int32_t strides[3] = {level._strideX, level._strideY, 1};
    float tNext[3], tDelta[3];
    std::int32_t step[3];
    for (int a = 0; a < 3; ++a) {
        const bool positive = a == 0 ? px : (a == 1 ? py : pz);
        if (positive) {
            tNext[a] = (float(i[a] + 1) * size[a] + (origin[a] - p0[a])) * ray.inv[a];
            tDelta[a] = size[a] * ray.inv[a];
            step[a] = strides[a];
        } else if (ray.moving[a]) {
            tNext[a] = (float(i[a]) * size[a] + (origin[a] - p0[a])) * ray.inv[a];
            tDelta[a] = -size[a] * ray.inv[a];
            step[a] = -strides[a];
        } else {
            tNext[a] = tDelta[a] = INFINITY;
            step[a] = 0;
        }
    }
    float tx = tNext[0], ty = tNext[1], tz = tNext[2];
    const float dtx = tDelta[0], dty = tDelta[1], dtz = tDelta[2];
    const std::int32_t sx = step[0], sy = step[1], sz = step[2];

    const std::uint32_t* voxels = level._voxels;
    const std::int32_t* items = level._items;
    const std::uint32_t nbVoxels = level._nbVoxels;
    std::int32_t v = (i[0] * std::int32_t(res[1]) + i[1]) * std::int32_t(res[2]) + i[2];
    float t = entry;
    for (;;) {
        std::int32_t next;
        if (tx <= ty && tx <= tz) {
            ty -= tx;
            tz -= tx;
            t += tx;
            tx = dtx;
            next = v + sx;
        } else if (tz < ty) {
            tx -= tz;
            ty -= tz;
            t += tz;
            tz = dtz;
            next = v + sz;
        } else {
            tx -= ty;
            tz -= ty;
            t += ty;
            ty = dty;
            next = v + sy;
        }

        if (level.isOccupied(std::uint32_t(v))) {
            const std::uint32_t begin = voxels[v], end = voxels[v + 1];
            const std::int32_t first = items[begin];
            if (first < 0) {
                traverseGrid<Octant>(*ray.grids[-first], ray);
            } else {
                // Fetch every record of the list before testing any, so that
                // their cache misses overlap.
                for (std::uint32_t k = begin; k < end; ++k) {
                    const std::uint32_t index = std::uint32_t(items[k]);
                    __builtin_prefetch(&ray.blocks[index >> 12][index & 4095]);
                }
                for (std::uint32_t k = begin; k < end; ++k) {
                    const std::uint32_t index = std::uint32_t(items[k]);
                    const FaceRecord& record = ray.blocks[index >> 12][index & 4095];
                    if (record.flags & FaceRecord::MultiListed) {
                        std::atomic<std::uint64_t>& stamp = ray.stamps[index];
                        if (stamp.load(std::memory_order_relaxed) == ray.number) continue;
                        stamp.store(ray.number, std::memory_order_relaxed);
                    }
                    testFaceRecord(record, ray);
                }
            }
        }

        if (!(t < _maxDistance) || --budget <= 0 || std::uint32_t(next) >= nbVoxels) break;
        v = next;
    }
}

void SdGridIntersector::getHitParams(float& u, float& v) const {
    if (!_hitFace) {
        u = _hitU;
        v = _hitV;
        return;
    }
    const FaceRecord* record = _lastHitRecord;
    if (_hitByFaceTest || !record || record->face != _hitFace) {
        // Found by the exact face test (hint or single face): derive the
        // parameters from the hit point.
        Base::getHitParams(u, v);
        return;
    }
    if (record->kind != FaceRecord::Quadrilateral) {
        u = _hitU;
        v = _hitV;
        return;
    }
    // Bilinear parameters (s, r) from the edge coordinates (alpha, beta):
    // a s^2 + b s + c = 0, solved in the stable form.
    float alphaC, betaC;
    projectOnRecord(*record, SdFace::getCornerPosition(_hitFace, 2), alphaC, betaC);
    const float alpha = _hitU, beta = _hitV;
    const float a = betaC - 1.0f;
    const float b = 1.0f - a * alpha + (alphaC - 1.0f) * beta;
    const float root = std::sqrt(b * b + 4.0f * alpha * a);
    const float q = b > 0.0f ? -0.5f * (b + root) : -0.5f * (b - root);
    float s;
    if ((0.0f <= q && q <= a) || (a <= q && q <= 0.0f))
        s = q / a;
    else
        s = -alpha / q;
    const float r = beta / (a * s + 1.0f);
    if (!std::isfinite(s) || !std::isfinite(r)) {
        Base::getHitParams(u, v);
        return;
    }
    u = s;
    v = r;
}

} // namespace Xo::GridNS
