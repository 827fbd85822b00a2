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
    double od[3], dd[3];  // o and d widened, for the record tests
    float inv[3];
    bool moving[3];  // the component has a finite reciprocal
    std::uint64_t number;
    const FaceRecord* records;
    std::atomic<std::uint64_t>* stamps;
    const LevelWalk* const* levels;
    const std::uint64_t* multiListed;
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
        ray.od[a] = double(_origin[a]);
        ray.dd[a] = double(d);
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
    if (++_mailTag == 0) {
        // The tags wrapped: forget every slot so that none can pass for the new ray's.
        for (MailSlot& slot : _mailbox) slot = MailSlot{0, 0};
        _mailTag = 1;
    }
    _mailCount = 0;
    const auto& grids = _faceGrids->_grids;
    if (!(grids.size() > 0)) Assertions::throwAssertionFailed(sourceBaseName(__FILE__), __LINE__, "_grids.size() > 0");
    // Such a ray can hit nothing; walking it would only compute with NaNs.
    if (!finite || !anyMoving) return;
    const LevelWalk* top = _faceGrids->_levelWalks.back();
    if (!top) return;
    ray.number = _rayNumber;
    ray.records = _faceGrids->_faceRecords;
    ray.stamps = _faceGrids->_rayStamps.get();
    ray.levels = _faceGrids->_levelWalks.data();
    ray.multiListed = _faceGrids->_multiListed.get();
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

// The geometric part of the record test, free of branches so that the
// tests of a batch overlap: whether the ray meets the record's face (facing
// and inside, the range aside), with its distance t and edge coordinates.
// The distance and the inside test are formed in double precision from
// single-precision products, exactly as the exact test defines them.
struct RecordHit {
    double t, alpha, beta;
};

__attribute__((always_inline)) inline bool meetsRecord(const FaceRecord& record, const float o[3], const float dir[3],
                                                       const double od[3], const double dd[3], bool rejectBackFaces,
                                                       RecordHit& hit, bool& back) {
    const float* n = record.normal;
    const float d = (dir[2] * n[2] + dir[1] * n[1]) + dir[0] * n[0];
    back = d >= FLT_EPSILON;
    const bool front = -d >= FLT_EPSILON;
    const float* a = record.corner0;
    const float wx = o[0] - a[0], wy = o[1] - a[1], wz = o[2] - a[2];
    const double num = double(wz * n[2]) + double(wy * n[1]) + double(wx * n[0]);
    const double t = num / double(-d);
    const int i = record.axisI, j = record.axisJ;
    const double pi = dd[i] * t + od[i] - double(a[i]);
    const double pj = dd[j] * t + od[j] - double(a[j]);
    const double alpha = double(record.alphaI) * pi + double(record.alphaJ) * pj;
    const double beta = double(record.betaI) * pi + double(record.betaJ) * pj;
    const bool low = (alpha >= 0.0) & (beta >= 0.0);
    const bool triangle = (beta <= 1.0) & (alpha + beta <= 1.0);
    const bool quadrilateral = (alpha <= double(record.slopeB) * beta + 1.0) & (beta <= double(record.slopeD) * alpha + 1.0);
    const bool parallelogram = (beta <= 1.0) & (alpha <= 1.0);
    const unsigned kind = record.kind;
    const bool inside = low & (((kind == FaceRecord::Triangle) & triangle) |
                               ((kind == FaceRecord::Quadrilateral) & quadrilateral) |
                               ((kind == FaceRecord::Parallelogram) & parallelogram));
    hit.t = t;
    hit.alpha = alpha;
    hit.beta = beta;
    return inside & (front | (back & !rejectBackFaces));
}

// A record the geometric test accepted: within the range left by the hits
// before it, and not filtered out, it becomes the hit. A hit at exactly the
// current maximum distance replaces the previous one.
__attribute__((always_inline)) inline void SdGridIntersector::acceptRecord(const FaceRecord& record,
                                                                           const RecordHit& hit, bool back) {
    if (!(double(_minDistance) <= hit.t && hit.t <= double(_maxDistance))) return;
    SdFace* const face = record.face;
    if (face == _rejectFace0 || face == _rejectFace1) return;
    if (_restrictObject && face->_object != _restrictObject) return;
    _hitBackFacing = back;
    _maxDistance = float(hit.t);
    _hitU = float(hit.alpha);
    _hitV = float(hit.beta);
    _lastHitRecord = &record;
    _hitFace = face;
    _hitByFaceTest = false;
}

// Whether the current ray has tested the record already; if not, it is
// noted as tested.
inline bool SdGridIntersector::alreadyTested(std::uint32_t index, const Ray& ray) {
    std::uint32_t slot = (index * 2654435761u) >> (32 - kMailboxBits);
    for (;;) {
        MailSlot& s = _mailbox[slot];
        if (s.tag != _mailTag) break;
        if (s.record == index) return true;
        slot = (slot + 1) & (kMailboxSlots - 1);
    }
    if (_mailCount < kMailboxLimit) {
        _mailbox[slot] = MailSlot{index, _mailTag};
        ++_mailCount;
        return false;
    }
    // A ray through very many listed records: the shared stamps, which only
    // this ray sets to its number.
    std::atomic<std::uint64_t>& stamp = ray.stamps[index];
    if (stamp.load(std::memory_order_relaxed) == ray.number) return true;
    stamp.store(ray.number, std::memory_order_relaxed);
    return false;
}

template <unsigned Octant>
void SdGridIntersector::traverseGrid(const LevelWalk& level, const Ray& ray) {
    constexpr bool px = (Octant & 1) != 0, py = (Octant & 2) != 0, pz = (Octant & 4) != 0;

    // Slab clipping against the level box.
    const float lx = (level.boxLo[0] - ray.o[0]) * ray.inv[0], hx = (level.boxHi[0] - ray.o[0]) * ray.inv[0];
    const float ly = (level.boxLo[1] - ray.o[1]) * ray.inv[1], hy = (level.boxHi[1] - ray.o[1]) * ray.inv[1];
    const float lz = (level.boxLo[2] - ray.o[2]) * ray.inv[2], hz = (level.boxHi[2] - ray.o[2]) * ray.inv[2];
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

    const float* origin = level.origin;
    const float* size = level.voxelSize;
    const std::int32_t* res = level.resolution;
    int i[3], j[3];
    float p0[3];
    for (int a = 0; a < 3; ++a) {
        p0[a] = ray.o[a] + ray.d[a] * entry;
        const float p1 = ray.o[a] + ray.d[a] * exit;
        i[a] = cellIndex(p0[a], origin[a], level.invVoxelSize[a], std::uint32_t(res[a]));
        j[a] = cellIndex(p1, origin[a], level.invVoxelSize[a], std::uint32_t(res[a]));
    }
    int budget = 3 + (px ? j[0] - i[0] : i[0] - j[0]) + (py ? j[1] - i[1] : i[1] - j[1]) +
                 (pz ? j[2] - i[2] : i[2] - j[2]);

    // Remaining distance to the next boundary, distance per voxel and index
    // step per axis; an axis the ray does not move along never steps.
    const std::int32_t strides[3] = {level.strideX, level.strideY, 1};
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

    const std::uint32_t* voxels = level.voxels;
    const std::int32_t* items = level.items;
    const std::uint32_t nbVoxels = level.nbVoxels;
    // The DDA runs ahead of the search, so that the tables of the voxels to
    // come are fetched while the current one is searched: kOffsetsAhead
    // voxels ahead their list offsets, kItemsAhead ahead their items,
    // kRecordsAhead ahead their records or nested level. seq holds the voxel
    // indices from the current one on, exitAt their exit distances; a voxel
    // is on the path while the budget lasts and the index stays inside the
    // level. Which voxels are searched does not depend on the run-ahead.
    constexpr int kRing = 16, kMask = kRing - 1;
    constexpr int kOffsetsAhead = 6, kItemsAhead = 4, kRecordsAhead = 2;
    static_assert(kOffsetsAhead < kRing && kItemsAhead < kOffsetsAhead && kRecordsAhead < kItemsAhead);
    std::int32_t seq[kRing];
    float exitAt[kRing];
    seq[0] = (i[0] * res[1] + i[1]) * res[2] + i[2];
    int known = 1;       // voxels of the path found so far
    bool ended = false;  // the last one found has no successor
    float t = entry;
    auto extend = [&] {
        const int last = known - 1;
        // Step along the axis whose boundary comes first: x on every tie it
        // takes part in, y on a tie with z. Written without branches, which
        // the directions of incoherent rays would defeat.
        const bool stepX = tx <= ty && tx <= tz;
        const bool stepZ = !stepX && tz < ty;
        const float dt = stepX ? tx : (stepZ ? tz : ty);
        const std::int32_t stride = stepX ? sx : (stepZ ? sz : sy);
        tx -= dt;
        ty -= dt;
        tz -= dt;
        t += dt;
        tx = stepX ? dtx : tx;
        tz = stepZ ? dtz : tz;
        ty = (stepX || stepZ) ? ty : dty;
        const std::int32_t next = seq[last & kMask] + stride;
        exitAt[last & kMask] = t;
        if (--budget <= 0 || std::uint32_t(next) >= nbVoxels) {
            ended = true;
        } else {
            seq[known & kMask] = next;
            ++known;
        }
    };

    for (int k = 0;; ++k) {
        while (!ended && known <= k + kOffsetsAhead) extend();
        if (k + kOffsetsAhead < known) {
            const std::uint32_t ahead = std::uint32_t(seq[(k + kOffsetsAhead) & kMask]);
            if (level.isOccupied(ahead)) __builtin_prefetch(voxels + ahead);
        }
        if (k + kItemsAhead < known) {
            const std::uint32_t ahead = std::uint32_t(seq[(k + kItemsAhead) & kMask]);
            if (level.isOccupied(ahead)) __builtin_prefetch(items + voxels[ahead]);
        }
        if (k + kRecordsAhead < known) {
            const std::uint32_t ahead = std::uint32_t(seq[(k + kRecordsAhead) & kMask]);
            if (level.isOccupied(ahead)) prefetchVoxel(items + voxels[ahead], items + voxels[ahead + 1], ray);
        }

        const std::uint32_t v = std::uint32_t(seq[k & kMask]);
        if (level.isOccupied(v)) {
            const std::uint32_t begin = voxels[v], end = voxels[v + 1];
            const std::int32_t first = items[begin];
            if (first < 0) {
                traverseGrid<Octant>(*ray.levels[-first], ray);
            } else {
                testItems(items + begin, items + end, ray);
            }
        }

        if (!(exitAt[k & kMask] < _maxDistance) || k + 1 >= known) break;
    }
}

// Fetches what the search of a voxel will read first: its nested level's
// walk header and the tables after it, or its first records.
inline void SdGridIntersector::prefetchVoxel(const std::int32_t* item, const std::int32_t* end, const Ray& ray) {
    if (*item < 0) {
        const char* level = reinterpret_cast<const char*>(ray.levels[-*item]);
        __builtin_prefetch(level);
        __builtin_prefetch(level + 64);
        __builtin_prefetch(level + 128);
        __builtin_prefetch(level + 192);
        return;
    }
    if (end - item > 16) end = item + 16;
    for (; item != end; ++item) {
        const std::uint32_t index = std::uint32_t(*item);
        __builtin_prefetch(&ray.records[index]);
    }
}

// The records of one voxel list, each at most once per ray: those this ray
// has not tested yet are gathered in batches and fetched together, so that
// their cache misses overlap; the geometric tests of a batch run without
// branches, and the records they accept are then taken in list order.
void SdGridIntersector::testItems(const std::int32_t* item, const std::int32_t* end, const Ray& ray) {
    constexpr int kBatch = 16;
    const FaceRecord* batch[kBatch];
    RecordHit hits[kBatch];
    const bool rejectBack = _rejectBackFaces;
    while (item != end) {
        int n = 0;
        for (; item != end && n < kBatch; ++item) {
            const std::uint32_t index = std::uint32_t(*item);
            if (((ray.multiListed[index >> 6] >> (index & 63)) & 1u) && alreadyTested(index, ray)) continue;
            const FaceRecord* record = &ray.records[index];
            __builtin_prefetch(record);
            batch[n++] = record;
        }
        std::uint32_t met = 0, back = 0;
        for (int k = 0; k < n; ++k) {
            bool b;
            met |= std::uint32_t(meetsRecord(*batch[k], ray.o, ray.d, ray.od, ray.dd, rejectBack, hits[k], b)) << k;
            back |= std::uint32_t(b) << k;
        }
        while (met) {
            const int k = __builtin_ctz(met);
            met &= met - 1;
            acceptRecord(*batch[k], hits[k], (back >> k) & 1u);
        }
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
