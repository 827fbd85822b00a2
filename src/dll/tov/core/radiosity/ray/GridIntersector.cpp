#include "dll/tov/core/radiosity/ray/GridIntersector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
    bool allMoving;
    bool vectorTests;  // the four-record tests
    std::int32_t positive[3];  // 1 where the component is positive (and moving), else 0
    std::int32_t sign[3];      // +1 where positive, else -1
    float absInv[3];           // inv where positive, -inv elsewhere
    // Byte offsets in a LevelWalk of the box side each axis enters and
    // leaves by: the low side first where the axis is positive.
    std::uint32_t entrySide[3], exitSide[3];
    std::uint64_t number;
    const FaceRecord* records;
    std::atomic<std::uint64_t>* stamps;
    const LevelWalk* const* levels;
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
        anyMoving = anyMoving || ray.moving[a];
        // Without branches: the signs of incoherent rays defeat prediction.
        ray.positive[a] = std::int32_t(ray.moving[a] & (d > 0.0f));
        _signMask |= std::uint32_t(ray.positive[a]) << a;
        ray.sign[a] = 2 * ray.positive[a] - 1;
        ray.absInv[a] = ray.positive[a] ? ray.inv[a] : -ray.inv[a];
        const std::uint32_t low = std::uint32_t(offsetof(LevelWalk, boxLo) + a * sizeof(float));
        const std::uint32_t high = std::uint32_t(offsetof(LevelWalk, boxHi) + a * sizeof(float));
        ray.entrySide[a] = ray.positive[a] ? low : high;
        ray.exitSide[a] = ray.positive[a] ? high : low;
        finite = finite && std::isfinite(d) && std::isfinite(ray.o[a]);
    }
    ray.allMoving = ray.moving[0] & ray.moving[1] & ray.moving[2];
    ray.vectorTests = _vectorRecordTests.load(std::memory_order_relaxed);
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
    const WalkAhead ahead = _walkAhead.load(std::memory_order_relaxed);
    const bool walkAhead = ahead == WalkAhead::Always || (ahead == WalkAhead::Auto && _faceGrids->walksAhead());

    const SdMultiGridFaces& faces = *_faceGrids;
    bool trimmed = _trimmedLists.load(std::memory_order_relaxed);
    for (int a = 0; a < 3; ++a)
        trimmed = trimmed && faces._trimmedReachLo[a] <= ray.o[a] && ray.o[a] <= faces._trimmedReachHi[a];
    if (trimmed) {
        // Kept to cast the ray again over the full lists.
        SdFace* const hitFace = _hitFace;
        const float maxDistance = _maxDistance, hitU = _hitU, hitV = _hitV;
        const bool back = _hitBackFacing, byFaceTest = _hitByFaceTest;
        const FaceRecord* const lastHitRecord = _lastHitRecord;
        ray.levels = faces._trimmedLevelWalks.data();
        _nearTie = false;
        if (walkAhead)
            traverseGrid<true>(*faces._trimmedLevelWalks.back(), ray);
        else
            traverseGrid<false>(*faces._trimmedLevelWalks.back(), ray);
        if (!_nearTie) return;
        _hitFace = hitFace;
        _maxDistance = maxDistance;
        _hitU = hitU;
        _hitV = hitV;
        _hitBackFacing = back;
        _hitByFaceTest = byFaceTest;
        _lastHitRecord = lastHitRecord;
        ++_recastRays;
        // A fresh ray number and mailbox for the second walk.
        nextRayNumber();
        ray.number = _rayNumber;
        if (++_mailTag == 0) {
            for (MailSlot& slot : _mailbox) slot = MailSlot{0, 0};
            _mailTag = 1;
        }
        _mailCount = 0;
    }
    ray.levels = faces._levelWalks.data();
    if (walkAhead)
        traverseGrid<true>(*top, ray);
    else
        traverseGrid<false>(*top, ray);
}

std::atomic<bool> SdGridIntersector::_trimmedLists{true};

bool SdGridIntersector::useTrimmedLists(bool on) { return _trimmedLists.exchange(on, std::memory_order_relaxed); }

std::atomic<SdGridIntersector::WalkAhead> SdGridIntersector::_walkAhead{SdGridIntersector::WalkAhead::Auto};

SdGridIntersector::WalkAhead SdGridIntersector::useWalkAhead(WalkAhead mode) {
    return _walkAhead.exchange(mode, std::memory_order_relaxed);
}

namespace {

// Voxel coordinate of a point on one axis, kept inside the level (a point
// rounded just outside, or not a number, lands in the nearest voxel).
inline int cellIndex(float p, float origin, float invSize, std::uint32_t resolution) {
    const float f = (p - origin) * invSize;
    // Clamped to [0, resolution] without branches; the comparison form
    // maps not-a-number to 0.
    const float clamped = std::min(f > 0.0f ? f : 0.0f, float(resolution));
    return std::min(int(clamped), int(resolution) - 1);
}

// Asks for a level's walk header and the start of its occupancy bits and
// offsets.
__attribute__((always_inline)) inline void prefetchLevel(const LevelWalk& level) {
    const char* block = reinterpret_cast<const char*>(&level);
    __builtin_prefetch(block);
    __builtin_prefetch(block + 64);
    __builtin_prefetch(block + 128);
}

} // namespace

// The walk's position along the ray: the remaining distances to the next
// boundary per axis, the distances per voxel, the index steps and the
// current distance t. On x86-64 the axis is chosen with SSE masks rather
// than branches, which the directions of incoherent rays would defeat (the
// compiler turns the plain conditional form back into branches); the
// arithmetic is the same single-precision operations either way.
struct WalkSteps {
#if defined(__x86_64__)
    __m128 tx, ty, tz, dtx, dty, dtz, t;  // lane 0 only
    __m128i sx, sy, sz;

    WalkSteps(const float tNext[3], const float tDelta[3], const std::int32_t step[3], float entry)
        : tx(_mm_set_ss(tNext[0])),
          ty(_mm_set_ss(tNext[1])),
          tz(_mm_set_ss(tNext[2])),
          dtx(_mm_set_ss(tDelta[0])),
          dty(_mm_set_ss(tDelta[1])),
          dtz(_mm_set_ss(tDelta[2])),
          t(_mm_set_ss(entry)),
          sx(_mm_cvtsi32_si128(step[0])),
          sy(_mm_cvtsi32_si128(step[1])),
          sz(_mm_cvtsi32_si128(step[2])) {}

    // Steps along the axis whose boundary comes first (x on every tie it
    // takes part in, y on a tie with z); t becomes the exit distance of the
    // voxel left. Returns the index step taken.
    std::int32_t step() {
        // The comparisons and the smallest distance are formed side by side,
        // so that a step costs few dependent operations: dt, the chosen
        // axis' distance, is the smallest of the three (on a tie of zeros it
        // may differ in its sign only, which no later comparison and no
        // non-zero result sees).
        const __m128 xLeY = _mm_cmple_ss(tx, ty), xLeZ = _mm_cmple_ss(tx, tz), zLtY = _mm_cmplt_ss(tz, ty);
        const __m128 dt = _mm_min_ss(_mm_min_ss(tx, ty), tz);
        const __m128 x = _mm_and_ps(xLeY, xLeZ);
        const __m128 z = _mm_andnot_ps(x, zLtY);
        const __m128 xz = _mm_or_ps(x, zLtY);  // x or z chosen
        t = _mm_add_ss(t, dt);
        tx = select(x, dtx, _mm_sub_ss(tx, dt));
        ty = select(xz, _mm_sub_ss(ty, dt), dty);
        tz = select(z, dtz, _mm_sub_ss(tz, dt));
        const __m128 s = select(x, _mm_castsi128_ps(sx), select(z, _mm_castsi128_ps(sz), _mm_castsi128_ps(sy)));
        return _mm_cvtsi128_si32(_mm_castps_si128(s));
    }
    // a where the mask m is set, else b.
    static __m128 select(__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
    float exit() const { return _mm_cvtss_f32(t); }
#else
    float tx, ty, tz, dtx, dty, dtz, t;
    std::int32_t sx, sy, sz;

    WalkSteps(const float tNext[3], const float tDelta[3], const std::int32_t step[3], float entry)
        : tx(tNext[0]), ty(tNext[1]), tz(tNext[2]), dtx(tDelta[0]), dty(tDelta[1]), dtz(tDelta[2]), t(entry),
          sx(step[0]), sy(step[1]), sz(step[2]) {}

    std::int32_t step() {
        const bool x = (tx <= ty) & (tx <= tz);
        const bool z = !x & (tz < ty);
        const float dt = x ? tx : (z ? tz : ty);
        tx -= dt;
        ty -= dt;
        tz -= dt;
        t += dt;
        tx = x ? dtx : tx;
        tz = z ? dtz : tz;
        ty = (x || z) ? ty : dty;
        return x ? sx : (z ? sz : sy);
    }
    float exit() const { return t; }
#endif
};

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

#if defined(__x86_64__)
namespace {

__attribute__((target("avx"))) inline unsigned bits(__m256d mask) { return unsigned(_mm256_movemask_pd(mask)); }

// Per lane v1 where m1 is set, v2 where m2 is set, v0 elsewhere.
__attribute__((target("avx"))) inline __m128 pick(__m128 v0, __m128 v1, __m128 v2, __m128 m1, __m128 m2) {
    return _mm_blendv_ps(_mm_blendv_ps(v0, v1, m1), v2, m2);
}

// A record's first sixteen 32-bit words (normal, corner, edge matrix,
// slopes, kind and axes, the face) as the one array the vector loads read; the
// member arrays themselves are only three floats long.
static_assert(offsetof(FaceRecord, normal) == 0 && sizeof(FaceRecord) >= 16 * sizeof(float),
              "the record starts with its sixteen words");
inline const float* recordWords(const FaceRecord* record) { return reinterpret_cast<const float*>(record); }

// The same test on four records at once, lane for lane the same operations
// in the same order and precision, so that each lane's outcome is the
// scalar one bit for bit (no fused multiply-add: only AVX is asked for).
// Returns the met lanes as bits, sets the back-facing bits and stores each
// lane's distance and edge coordinates.
__attribute__((target("avx"), always_inline)) inline unsigned meetsRecords4(const FaceRecord* const r[4],
                                                                          const float o[3], const float dir[3],
                                                                          bool rejectBackFaces, double ts[4],
                                                                          double alphas[4], double betas[4],
                                                                          unsigned& backBits) {
    // Fields 0-11 of the four records, transposed to one field per vector.
    __m128 nx = _mm_load_ps(recordWords(r[0])), ny = _mm_load_ps(recordWords(r[1])),
           nz = _mm_load_ps(recordWords(r[2])), ax = _mm_load_ps(recordWords(r[3]));
    _MM_TRANSPOSE4_PS(nx, ny, nz, ax);
    __m128 ay = _mm_load_ps(recordWords(r[0]) + 4), az = _mm_load_ps(recordWords(r[1]) + 4),
           alphaI = _mm_load_ps(recordWords(r[2]) + 4), alphaJ = _mm_load_ps(recordWords(r[3]) + 4);
    _MM_TRANSPOSE4_PS(ay, az, alphaI, alphaJ);
    __m128 betaI = _mm_load_ps(recordWords(r[0]) + 8), betaJ = _mm_load_ps(recordWords(r[1]) + 8),
           slopeB = _mm_load_ps(recordWords(r[2]) + 8), slopeD = _mm_load_ps(recordWords(r[3]) + 8);
    _MM_TRANSPOSE4_PS(betaI, betaJ, slopeB, slopeD);

    const __m128 dx = _mm_set1_ps(dir[0]), dy = _mm_set1_ps(dir[1]), dz = _mm_set1_ps(dir[2]);
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dz, nz), _mm_mul_ps(dy, ny)), _mm_mul_ps(dx, nx));
    const __m128 negD = _mm_xor_ps(d, _mm_set1_ps(-0.0f));
    const __m128 epsilon = _mm_set1_ps(FLT_EPSILON);
    const unsigned back = unsigned(_mm_movemask_ps(_mm_cmp_ps(d, epsilon, _CMP_GE_OQ)));
    const unsigned front = unsigned(_mm_movemask_ps(_mm_cmp_ps(negD, epsilon, _CMP_GE_OQ)));
    const __m128 wx = _mm_sub_ps(_mm_set1_ps(o[0]), ax), wy = _mm_sub_ps(_mm_set1_ps(o[1]), ay),
                 wz = _mm_sub_ps(_mm_set1_ps(o[2]), az);
    const __m256d num = _mm256_add_pd(
        _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(wz, nz)), _mm256_cvtps_pd(_mm_mul_ps(wy, ny))),
        _mm256_cvtps_pd(_mm_mul_ps(wx, nx)));
    const __m256d t = _mm256_div_pd(num, _mm256_cvtps_pd(negD));

    // The two in-plane axes differ from record to record. Each lane picks
    // its components among the single-precision values before widening,
    // which is exact: the double ray and corner components are widened
    // floats. The kind and axis bytes of the four records are transposed
    // like the fields above and turned into lane masks.
    const __m128 w0 = _mm_load_ps(recordWords(r[0]) + 12), w1 = _mm_load_ps(recordWords(r[1]) + 12),
                 w2 = _mm_load_ps(recordWords(r[2]) + 12), w3 = _mm_load_ps(recordWords(r[3]) + 12);
    const __m128i tags = _mm_castps_si128(_mm_movelh_ps(_mm_unpacklo_ps(w0, w1), _mm_unpacklo_ps(w2, w3)));
    static_assert(offsetof(FaceRecord, kind) == 48 && offsetof(FaceRecord, axisI) == 49 &&
                      offsetof(FaceRecord, axisJ) == 50,
                  "kind and axes share the 32-bit word after the slopes");
    const __m128i axesI = _mm_and_si128(tags, _mm_set1_epi32(0xff00));
    const __m128i axesJ = _mm_and_si128(tags, _mm_set1_epi32(0xff0000));
    const __m128i kinds = _mm_and_si128(tags, _mm_set1_epi32(0xff));
    const __m128 i1 = _mm_castsi128_ps(_mm_cmpeq_epi32(axesI, _mm_set1_epi32(0x100)));
    const __m128 i2 = _mm_castsi128_ps(_mm_cmpeq_epi32(axesI, _mm_set1_epi32(0x200)));
    const __m128 j1 = _mm_castsi128_ps(_mm_cmpeq_epi32(axesJ, _mm_set1_epi32(0x10000)));
    const __m128 j2 = _mm_castsi128_ps(_mm_cmpeq_epi32(axesJ, _mm_set1_epi32(0x20000)));
    const __m128 ox = _mm_set1_ps(o[0]), oy = _mm_set1_ps(o[1]), oz = _mm_set1_ps(o[2]);
    const __m256d ddI = _mm256_cvtps_pd(pick(dx, dy, dz, i1, i2));
    const __m256d ddJ = _mm256_cvtps_pd(pick(dx, dy, dz, j1, j2));
    const __m256d odI = _mm256_cvtps_pd(pick(ox, oy, oz, i1, i2));
    const __m256d odJ = _mm256_cvtps_pd(pick(ox, oy, oz, j1, j2));
    const __m256d aI = _mm256_cvtps_pd(pick(ax, ay, az, i1, i2));
    const __m256d aJ = _mm256_cvtps_pd(pick(ax, ay, az, j1, j2));
    const __m256d pi = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(ddI, t), odI), aI);
    const __m256d pj = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(ddJ, t), odJ), aJ);
    const __m256d alpha =
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(alphaI), pi), _mm256_mul_pd(_mm256_cvtps_pd(alphaJ), pj));
    const __m256d beta =
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(betaI), pi), _mm256_mul_pd(_mm256_cvtps_pd(betaJ), pj));

    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const unsigned low =
        bits(_mm256_cmp_pd(alpha, zero, _CMP_GE_OQ)) & bits(_mm256_cmp_pd(beta, zero, _CMP_GE_OQ));
    const unsigned betaInUnit = bits(_mm256_cmp_pd(beta, one, _CMP_LE_OQ));
    const unsigned triangle = betaInUnit & bits(_mm256_cmp_pd(_mm256_add_pd(alpha, beta), one, _CMP_LE_OQ));
    const unsigned quadrilateral =
        bits(_mm256_cmp_pd(alpha, _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(slopeB), beta), one), _CMP_LE_OQ)) &
        bits(_mm256_cmp_pd(beta, _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(slopeD), alpha), one), _CMP_LE_OQ));
    const unsigned parallelogram = betaInUnit & bits(_mm256_cmp_pd(alpha, one, _CMP_LE_OQ));
    const unsigned isTriangle =
        unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(kinds, _mm_set1_epi32(FaceRecord::Triangle)))));
    const unsigned isQuadrilateral =
        unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(kinds, _mm_set1_epi32(FaceRecord::Quadrilateral)))));
    const unsigned isParallelogram =
        unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(kinds, _mm_set1_epi32(FaceRecord::Parallelogram)))));
    const unsigned inside =
        low & ((isTriangle & triangle) | (isQuadrilateral & quadrilateral) | (isParallelogram & parallelogram));

    _mm256_store_pd(ts, t);
    _mm256_store_pd(alphas, alpha);
    _mm256_store_pd(betas, beta);
    backBits = back;
    return inside & (front | (rejectBackFaces ? 0u : back));
}

bool detectVectorRecordTests() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

} // namespace

std::atomic<bool> SdGridIntersector::_vectorRecordTests{detectVectorRecordTests()};
#else
std::atomic<bool> SdGridIntersector::_vectorRecordTests{false};
#endif

bool SdGridIntersector::vectorRecordTestsAvailable() {
#if defined(__x86_64__)
    return detectVectorRecordTests();
#else
    return false;
#endif
}

bool SdGridIntersector::useVectorRecordTests(bool on) {
    return _vectorRecordTests.exchange(on && vectorRecordTestsAvailable(), std::memory_order_relaxed);
}

// A record the geometric test accepted: within the range left by the hits
// before it, and not filtered out, it becomes the hit. A hit at exactly the
// current maximum distance replaces the previous one.
__attribute__((always_inline)) inline void SdGridIntersector::acceptRecord(const FaceRecord& record,
                                                                           const RecordHit& hit, bool back) {
    if (!(double(_minDistance) <= hit.t)) return;
    SdFace* const face = record.face;
    if (face == _rejectFace0 || face == _rejectFace1) return;
    if (_restrictObject && face->_object != _restrictObject) return;
    // Two hits this close: which one the ray keeps may depend on the order
    // of the tests (the hint's own record aside, which the hint precedes
    // in any order).
    if (_hitFace && !(_hitByFaceTest && face == _hitFace) &&
        std::fabs(hit.t - double(_maxDistance)) <= double(_maxDistance) * 0x1p-20)
        _nearTie = true;
    if (!(hit.t <= double(_maxDistance))) return;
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

// The records of one voxel list, through the four-record tests where this
// ray uses them.
__attribute__((always_inline)) inline void SdGridIntersector::testList(const std::int32_t* item,
                                                                       const std::int32_t* end, const Ray& ray) {
#if defined(__x86_64__)
    if (ray.vectorTests) {
        testItemsVector(item, end, ray);
        return;
    }
#endif
    testItems(item, end, ray);
}

template <bool Ahead>
void SdGridIntersector::traverseGrid(const LevelWalk& level, const Ray& ray) {
    if (level.nested)
        walkLevel<Ahead, false>(level, ray);
    else
        walkLevel<Ahead, true>(level, ray);
}

// A nested level: walked in place when none of its voxels nests further
// (every nested level of the system's one-deep grids), which spares the
// call and the saving of the enclosing walk's state.
template <bool Ahead>
__attribute__((always_inline)) inline void SdGridIntersector::descend(const LevelWalk& child, const Ray& ray) {
    if (child.nested)
        traverseGrid<Ahead>(child, ray);
    else
        walkLevel<Ahead, true>(child, ray);
}

// One level's walk; with Leaf, no voxel of the level holds a nested level.
template <bool Ahead, bool Leaf>
__attribute__((always_inline)) inline void SdGridIntersector::walkLevel(const LevelWalk& level, const Ray& ray) {
    // Slab clipping against the level box: per axis only the entry and the
    // exit side the ray's sign picks, so one walk serves every direction.
    const auto side = [&level](std::uint32_t offset) {
        return *reinterpret_cast<const float*>(reinterpret_cast<const char*>(&level) + offset);
    };
    float entry = (side(ray.entrySide[0]) - ray.o[0]) * ray.inv[0];
    const float entryY = (side(ray.entrySide[1]) - ray.o[1]) * ray.inv[1];
    const float entryZ = (side(ray.entrySide[2]) - ray.o[2]) * ray.inv[2];
    if (entryY > entry) entry = entryY;
    if (entryZ > entry) entry = entryZ;
    float exit = (side(ray.exitSide[0]) - ray.o[0]) * ray.inv[0];
    const float exitY = (side(ray.exitSide[1]) - ray.o[1]) * ray.inv[1];
    const float exitZ = (side(ray.exitSide[2]) - ray.o[2]) * ray.inv[2];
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
    // An axis the ray does not move along counts as a negative one.
    int budget = 3 + (j[0] - i[0]) * ray.sign[0] + (j[1] - i[1]) * ray.sign[1] + (j[2] - i[2]) * ray.sign[2];

    // Remaining distance to the next boundary, distance per voxel and index
    // step per axis; an axis the ray does not move along never steps.
    const std::int32_t strides[3] = {level.strideX, level.strideY, 1};
    float tNext[3], tDelta[3];
    std::int32_t step[3];
    for (int a = 0; a < 3; ++a) {
        tNext[a] = (float(i[a] + ray.positive[a]) * size[a] + (origin[a] - p0[a])) * ray.inv[a];
        tDelta[a] = size[a] * ray.absInv[a];
        step[a] = strides[a] * ray.sign[a];
    }
    if (__builtin_expect(!ray.allMoving, 0)) {
        for (int a = 0; a < 3; ++a) {
            if (ray.moving[a]) continue;
            tNext[a] = tDelta[a] = INFINITY;
            step[a] = 0;
        }
    }
    WalkSteps walk(tNext, tDelta, step, entry);

    // Each voxel in turn: search its nested level or its records, then step
    // to the next one while its exit lies before the nearest hit so far.
    const std::uint32_t* voxels = level.voxels;
    const std::int32_t* items = level.items;
    const std::uint32_t nbVoxels = level.nbVoxels;
    std::int32_t v = (i[0] * res[1] + i[1]) * res[2] + i[2];
    if constexpr (!Ahead) {
        for (;;) {
            // The next voxel is known before this one is searched, so its
            // offsets arrive while this voxel's records are tested (harmless
            // past the level).
            const std::int32_t next = v + walk.step();
            __builtin_prefetch(voxels + next);
            if (level.isOccupied(std::uint32_t(v))) {
                // The next voxel's list, or its nested level, is asked for
                // while this one is searched (its offset has been asked for
                // above).
                const std::uint32_t following = std::uint32_t(next) < nbVoxels ? std::uint32_t(next) : std::uint32_t(v);
                __builtin_prefetch(items + voxels[following]);
                if constexpr (!Leaf) {
                    // A voxel without a nested level asks for this level
                    // again, which is at hand (no branch either way).
                    const LevelWalk* child = ray.levels[level.nested[following]];
                    prefetchLevel(child ? *child : level);
                }
                if constexpr (Leaf) {
                    testList(items + voxels[v], items + voxels[v + 1], ray);
                } else {
                    const std::uint32_t child = level.nested[v];
                    if (child)
                        descend<Ahead>(*ray.levels[child], ray);
                    else
                        testList(items + voxels[v], items + voxels[v + 1], ray);
                }
            }
            v = next;
            if (!(walk.exit() < _maxDistance) | (--budget <= 0) | (std::uint32_t(v) >= nbVoxels)) break;
        }
    } else {
        // The stepping reads no memory, so it runs ahead of the searches:
        // it notes the next kAhead occupied voxels and asks for their
        // offsets, lists and records (or nested levels) before the first of
        // them is searched.
        // Empty voxels leave _maxDistance as it is, so the plain walk reaches
        // a noted voxel exactly when every exit from the previous occupied
        // voxel (included) on lies before the nearest hit found by then: the
        // largest of those exits is noted with the voxel. The walk ahead
        // stops where the plain walk stops at the latest (budget, end of the
        // level, or an exit not before the nearest hit so far, which can only
        // come nearer).
        float gate = -INFINITY;  // largest exit since the last occupied voxel
        bool walking = true;
        do {
            std::int32_t ahead[kAhead];
            float gates[kAhead];
            int n = 0;
            do {
                const std::int32_t next = v + walk.step();
                const float exitV = walk.exit();
                const bool occupied = level.isOccupied(std::uint32_t(v));
                ahead[n] = v;
                gates[n] = gate;
                n += occupied;
                __builtin_prefetch(voxels + v);
                gate = occupied ? exitV : std::max(gate, exitV);
                v = next;
                walking = (exitV < _maxDistance) & (--budget > 0) & (std::uint32_t(v) < nbVoxels);
            } while (walking & (n < kAhead));
            std::uint32_t begin[kAhead], end[kAhead], child[kAhead];
            for (int k = 0; k < n; ++k) {
                begin[k] = voxels[ahead[k]];
                end[k] = voxels[ahead[k] + 1];
                child[k] = Leaf ? 0u : level.nested[ahead[k]];
                __builtin_prefetch(items + begin[k]);
            }
            for (int k = 1; k < n; ++k) prefetchList(child[k], items + begin[k], items + end[k], ray);
            for (int k = 0; k < n; ++k) {
                if (!(gates[k] < _maxDistance)) return;
                if (!Leaf && child[k])
                    descend<Ahead>(*ray.levels[child[k]], ray);
                else
                    testList(items + begin[k], items + end[k], ray);
            }
        } while (walking);
    }
}

// Asks for the records of a voxel list (or the walk header of its nested
// level) before the list is searched.
__attribute__((always_inline)) inline void SdGridIntersector::prefetchList(std::uint32_t child,
                                                                          const std::int32_t* item,
                                                                          const std::int32_t* end,
                                                                          const Ray& ray) const {
    if (child) {
        __builtin_prefetch(ray.levels[child]);
        return;
    }
    if (end - item > kBatch) end = item + kBatch;
    for (; item != end; ++item) __builtin_prefetch(&ray.records[std::uint32_t(*item)]);
}

// The records of a voxel list from item on that this ray has not tested
// yet, at most kBatch of them, each fetched as it is found so that their
// cache misses overlap; item is left after the last list entry read.
__attribute__((always_inline)) inline int SdGridIntersector::gatherFresh(const std::int32_t*& item,
                                                                        const std::int32_t* end,
                                                                        const FaceRecord** batch, const Ray& ray) {
    int n = 0;
    for (; item != end && n < kBatch; ++item) {
        const std::uint32_t index = std::uint32_t(*item);
        // Every record goes through the mailbox: probing it costs less
        // than first looking up whether the record is listed more than once.
        if (alreadyTested(index, ray)) continue;
        const FaceRecord* record = &ray.records[index];
        __builtin_prefetch(record);
        batch[n++] = record;
    }
    return n;
}

#if defined(__x86_64__)
// testItems with the vector record tests: a batch of three or more fresh
// records is tested four at a time (AVX); fewer ones, which would leave most
// lanes idle, are tested one at a time (the same arithmetic either way).
__attribute__((target("avx"))) void SdGridIntersector::testItemsVector(const std::int32_t* item,
                                                                       const std::int32_t* end, const Ray& ray) {
    constexpr int kScalarBatch = 2;
    const FaceRecord* batch[kBatch + 3];
    alignas(32) double ts[kBatch], alphas[kBatch], betas[kBatch];
    const bool rejectBack = _rejectBackFaces;
    while (item != end) {
        const int n = gatherFresh(item, end, batch, ray);
        std::uint32_t met = 0, back = 0;
        if (n <= kScalarBatch) {
            for (int k = 0; k < n; ++k) {
                bool b;
                RecordHit hit;
                met |= std::uint32_t(meetsRecord(*batch[k], ray.o, ray.d, ray.od, ray.dd, rejectBack, hit, b)) << k;
                back |= std::uint32_t(b) << k;
                ts[k] = hit.t;
                alphas[k] = hit.alpha;
                betas[k] = hit.beta;
            }
        } else {
            // Unused lanes of the last four repeat a record of the batch.
            batch[n] = batch[n + 1] = batch[n + 2] = batch[0];
            for (int k = 0; k < n; k += 4) {
                unsigned b;
                met |= meetsRecords4(batch + k, ray.o, ray.d, rejectBack, ts + k, alphas + k, betas + k, b) << k;
                back |= b << k;
            }
            met &= (1u << n) - 1u;
        }
        while (met) {
            const int k = __builtin_ctz(met);
            met &= met - 1;
            acceptRecord(*batch[k], RecordHit{ts[k], alphas[k], betas[k]}, (back >> k) & 1u);
        }
    }
}
#endif

// The records of one voxel list, each at most once per ray: those this ray
// has not tested yet are gathered in batches and fetched together, so that
// their cache misses overlap; the geometric tests of a batch run without
// branches, and the records they accept are then taken in list order.
void SdGridIntersector::testItems(const std::int32_t* item, const std::int32_t* end, const Ray& ray) {
    const FaceRecord* batch[kBatch];
    RecordHit hits[kBatch];
    const bool rejectBack = _rejectBackFaces;
    while (item != end) {
        const int n = gatherFresh(item, end, batch, ray);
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
