#include "dll/tov/core/radiosity/ray/GridBuilder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "base/ExBase.h"
#include "base/InSingleton.h"
#include "resmgt/TsWorkGroup.h"

namespace Xo::GridNS {

namespace {

// Assertion with the condition text of the grid's own sources.
#define XO_GRID_CHECK(cond, text)                                                              \
    do {                                                                                       \
        if (!(cond)) ::Xo::Assertions::throwAssertionFailed(::Xo::sourceBaseName(__FILE__), __LINE__, text); \
    } while (0)

float maxAbs3(float a, float b, float c) { return std::max(std::fabs(a), std::max(std::fabs(b), std::fabs(c))); }

// Largest resolution per axis and voxel count of one level.
constexpr double kMaxAxisResolution = 1 << 16;
constexpr std::uint64_t kMaxVoxels = std::uint64_t(1) << 30;

// A half plane a x + b y + c >= 0 of a record's (pi, pj) plane.
struct HalfPlane {
    double a, b, c;
};

// The task work group's threads that can help the calling thread with n
// pieces of work (at most maxThreads threads in all, 0 for all of them):
// none when the group is not running or when the calling thread is one of
// its threads (a task waiting for tasks queued behind it).
std::uint32_t helpersFor(std::uint32_t n, std::uint32_t maxThreads) {
    if (n < 2 || maxThreads == 1 || !InSingleton<TsWorkGroup>::isAlive()) return 0;
    TsWorkGroup& group = InSingleton<TsWorkGroup>::instance();
    if (!group.isRunning() || group.isPoolThread()) return 0;
    std::uint32_t helpers = std::uint32_t(std::max(group.getNbThreads(), 1)) - 1;
    if (maxThreads > 0) helpers = std::min(helpers, maxThreads - 1);
    return std::min(helpers, n - 1);
}

// Runs body(0) .. body(n - 1), each once, on the calling thread and its
// helpers (helpersFor), claimed one at a time. The first failure is rethrown once every thread
// has stopped; the rest are not started.
template <class Body>
void runClaimed(std::uint32_t n, std::uint32_t maxThreads, const Body& body) {
    struct Shared {
        Shared(const Body& b, std::uint32_t count) : body(b), n(count) {}
        const Body& body;
        std::uint32_t n;
        std::atomic<std::uint32_t> next{0};
        std::atomic<bool> failed{false};
        std::mutex failureLock;
        std::exception_ptr failure;
        void work() {
            for (std::uint32_t i; !failed.load(std::memory_order_relaxed) &&
                                  (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
                try {
                    body(i);
                } catch (...) {
                    std::lock_guard<std::mutex> guard(failureLock);
                    if (!failure) failure = std::current_exception();
                    failed.store(true);
                }
            }
        }
    } shared(body, n);
    struct Task : TsTaskImp {
        Shared& shared;
        explicit Task(Shared& s) : shared(s) {}
        void run() override { shared.work(); }
    };

    const std::uint32_t helpers = helpersFor(n, maxThreads);
    if (helpers == 0) {
        shared.work();
    } else {
        TsWorkGroup& group = InSingleton<TsWorkGroup>::instance();
        const MtRequestTag tag = group.beginProducer();
        try {
            RCShdPtr<TsTaskImp> task(new Task(shared));
            for (std::uint32_t h = 0; h < helpers; ++h) group.submit(TsTask(tag, task, h + 1));
        } catch (...) {
            shared.failed.store(true);
            group.endProducer(tag);
            throw;
        }
        shared.work();
        group.endProducer(tag);
    }
    if (shared.failure) std::rethrow_exception(shared.failure);
}

} // namespace

// A convex polygon of a record's (pi, pj) plane.
struct GridBuilder::Polygon {
    static constexpr int kMaxCorners = 16;
    int n = 0;
    double x[kMaxCorners], y[kMaxCorners];

    static Polygon rectangle(double x0, double x1, double y0, double y1) {
        Polygon p;
        p.n = 4;
        p.x[0] = x0, p.y[0] = y0;
        p.x[1] = x1, p.y[1] = y0;
        p.x[2] = x1, p.y[2] = y1;
        p.x[3] = x0, p.y[3] = y1;
        return p;
    }
};

namespace {

using Polygon = GridBuilder::Polygon;

// Inside: every corner lies in the half plane, the polygon stays as it is;
// Cut: the cut polygon is written out.
enum class Clip { Empty, Inside, Cut, NotFinite };

// Cuts the polygon by a half plane (one step of Sutherland-Hodgman) into out.
Clip clip(const Polygon& poly, const HalfPlane& h, Polygon& out) {
    if (!std::isfinite(h.a) || !std::isfinite(h.b) || !std::isfinite(h.c)) return Clip::NotFinite;
    double f[Polygon::kMaxCorners];
    int inside = 0;
    for (int c = 0; c < poly.n; ++c) {
        f[c] = h.a * poly.x[c] + h.b * poly.y[c] + h.c;
        if (!std::isfinite(f[c])) return Clip::NotFinite;
        inside += f[c] >= 0.0;
    }
    if (inside == poly.n) return Clip::Inside;
    if (inside == 0) return Clip::Empty;
    out.n = 0;
    for (int c = 0; c < poly.n; ++c) {
        const int d = c + 1 == poly.n ? 0 : c + 1;
        const double fc = f[c], fd = f[d];
        if (out.n + 2 > Polygon::kMaxCorners) return Clip::NotFinite;
        if (fc >= 0.0) {
            out.x[out.n] = poly.x[c];
            out.y[out.n] = poly.y[c];
            ++out.n;
        }
        if ((fc >= 0.0) != (fd >= 0.0)) {
            const double s = fc / (fc - fd);
            out.x[out.n] = poly.x[c] + s * (poly.x[d] - poly.x[c]);
            out.y[out.n] = poly.y[c] + s * (poly.y[d] - poly.y[c]);
            ++out.n;
        }
    }
    // Every corner inside was kept: out is not empty.
    return Clip::Cut;
}

// A polygon cut by half planes in turn, without copies between the cuts;
// the cutting stops at the first cut that empties it or is not finite.
struct CutPolygon {
    enum State { Open, Empty, NotFinite };
    State state = Open;
    const Polygon* poly = nullptr;  // the start polygon or one of the buffers
    Polygon buffers[2];

    CutPolygon() = default;
    CutPolygon(const CutPolygon&) = delete;
    CutPolygon& operator=(const CutPolygon&) = delete;

    void cut(const Polygon& start, const HalfPlane* planes, int n) {
        state = Open;
        poly = &start;
        for (int p = 0; p < n; ++p) {
            Polygon& spare = poly == &buffers[0] ? buffers[1] : buffers[0];
            const Clip c = clip(*poly, planes[p], spare);
            if (c == Clip::Empty) {
                state = Empty;
                return;
            }
            if (c == Clip::NotFinite) {
                state = NotFinite;
                return;
            }
            if (c == Clip::Cut) poly = &spare;
        }
    }
    // What follows from the cuts so far: Open cut further; Empty misses.
    void takeOver(State s) { state = s; }
};

// The record's region: the (pi, pj) whose edge coordinates its test
// accepts (alpha = alphaI pi + alphaJ pj, beta = betaI pi + betaJ pj), an
// intersection of half planes for every kind, each widened by a hair for the
// double rounding of the test. Returns their number, 0 for a kind without
// a region.
int regionPlanes(const FaceRecord& r, HalfPlane* out) {
    constexpr double hair = 1e-9;
    const double aI = r.alphaI, aJ = r.alphaJ, bI = r.betaI, bJ = r.betaJ;
    int n = 0;
    out[n++] = {aI, aJ, hair};  // alpha >= 0
    out[n++] = {bI, bJ, hair};  // beta >= 0
    switch (r.kind) {
    case FaceRecord::Triangle:
        out[n++] = {-bI, -bJ, 1.0 + hair};                // beta <= 1
        out[n++] = {-(aI + bI), -(aJ + bJ), 1.0 + hair};  // alpha + beta <= 1
        return n;
    case FaceRecord::Parallelogram:
        out[n++] = {-bI, -bJ, 1.0 + hair};  // beta <= 1
        out[n++] = {-aI, -aJ, 1.0 + hair};  // alpha <= 1
        return n;
    case FaceRecord::Quadrilateral: {
        const double sB = r.slopeB, sD = r.slopeD;
        out[n++] = {sB * bI - aI, sB * bJ - aJ, 1.0 + hair};  // alpha <= slopeB beta + 1
        out[n++] = {sD * aI - bI, sD * aJ - bJ, 1.0 + hair};  // beta <= slopeD alpha + 1
        return n;
    }
    default: return 0;
    }
}

// Whether a corner of the polygon lies in every half plane. Cutting keeps
// such a corner as it is, so no cut by these planes in turn can empty the
// polygon.
bool holdsCornerInside(const Polygon& poly, const HalfPlane* planes, int n) {
    for (int c = 0; c < poly.n; ++c) {
        bool inside = true;
        for (int p = 0; p < n && inside; ++p)
            inside = planes[p].a * poly.x[c] + planes[p].b * poly.y[c] + planes[p].c >= 0.0;
        if (inside) return true;
    }
    return false;
}

// Whether corner 0 of the record, a point of its region on its plane, lies
// in the box: the box then keeps the face without further ado.
bool holdsCorner0(const FaceRecord& r, const float lo[3], const float hi[3]) {
    return r.corner0[0] >= lo[0] && r.corner0[0] <= hi[0] && r.corner0[1] >= lo[1] && r.corner0[1] <= hi[1] &&
           r.corner0[2] >= lo[2] && r.corner0[2] <= hi[2];
}

// With the third axis eliminated, the box widened by e and the record's
// plane slab are half planes of (pi, pj) too: the box's sides across axis
// i (0, 1), across axis j (2, 3), and the slab N.(p - A) within e of 0 for
// some p of the box (4, 5), which depends on the box across axis k only.
void boxPlanes(const FaceRecord& r, const float lo[3], const float hi[3], double e, HalfPlane planes[6]) {
    const int i = r.axisI, j = r.axisJ, k = 3 - r.axisI - r.axisJ;
    const double li = double(lo[i]) - e - r.corner0[i], hiI = double(hi[i]) + e - r.corner0[i];
    const double lj = double(lo[j]) - e - r.corner0[j], hiJ = double(hi[j]) + e - r.corner0[j];
    const double lk = double(lo[k]) - e - r.corner0[k], hiK = double(hi[k]) + e - r.corner0[k];
    const double ni = r.normal[i], nj = r.normal[j], nk = r.normal[k];
    const double kLow = std::min(nk * lk, nk * hiK), kHigh = std::max(nk * lk, nk * hiK);
    planes[0] = {1.0, 0.0, -li};
    planes[1] = {-1.0, 0.0, hiI};
    planes[2] = {0.0, 1.0, -lj};
    planes[3] = {0.0, -1.0, hiJ};
    planes[4] = {ni, nj, kHigh + e};    // N.(p - A) >= -e for some p of the box
    planes[5] = {-ni, -nj, -kLow + e};  // N.(p - A) <= e
}

} // namespace

struct GridBuilder::Level {
    GeAlignedBox3<float> box;
    GePoint3<float> origin;
    GeVector3<float> voxelSize;
    std::uint32_t resolution[3];
    std::uint32_t nbVoxels;
    std::uint32_t strideX, strideY;
    double slack;  // see levelSlack

    // Low and high corner of a voxel.
    void voxelBounds(const std::uint32_t cell[3], float lo[3], float hi[3]) const {
        for (int a = 0; a < 3; ++a) {
            lo[a] = origin[a] + float(cell[a]) * voxelSize[a];
            hi[a] = lo[a] + voxelSize[a];
        }
    }
};

// A level made but not yet placed: its lists before nesting and which
// entries the trimmed lists keep, and its nested levels by voxel.
struct GridBuilder::LevelBuild {
    Level level;
    GeVector3<float> region;  // size of the cell region
    std::unique_ptr<std::uint32_t[]> voxels;
    std::unique_ptr<std::int32_t[]> items;
    std::uint32_t nbItems = 0;
    std::unique_ptr<std::uint8_t[]> keep;
    std::vector<std::pair<std::uint32_t, std::unique_ptr<LevelBuild>>> children;  // in voxel order
    // A level without nested levels is made where it is built.
    std::unique_ptr<Grid> grid;
};

GridBuilder::GridBuilder(SdMultiGridFaces& faces, const std::vector<GeAlignedBox3<float>>& boxes,
                         const GridParams& params, const GeAlignedBox3<float>& topCellBox)
    : _faces(faces), _boxes(boxes), _params(params) {
    double extent = 0.0;
    for (int a = 0; a < 3; ++a) extent = std::max(extent, double(topCellBox[a].max) - double(topCellBox[a].min));
    for (int a = 0; a < 3; ++a) {
        _reach[a] = GeInterval<float>(float(topCellBox[a].min - extent / 4), float(topCellBox[a].max + extent / 4));
        _reachDiagonal += (double(_reach[a].max) - _reach[a].min) * (double(_reach[a].max) - _reach[a].min);
        _reachMagnitude = std::max(_reachMagnitude, std::max(std::fabs(double(_reach[a].min)),
                                                             std::fabs(double(_reach[a].max))));
    }
    _reachDiagonal = std::sqrt(_reachDiagonal);
    if (!_params.exactOverlap || !std::isfinite(_reachDiagonal) || !std::isfinite(_reachMagnitude)) {
        _params.exactOverlap = false;
        return;
    }
    const std::uint32_t n = _faces._nbRecords;
    _trimmable.assign(n, 0);
    _regions.resize((n + kRegionBlock - 1) / kRegionBlock);
    runClaimed(std::uint32_t(_regions.size()), _params.buildThreads, [&](std::uint32_t block) {
        RegionBlock& regions = _regions[block];
        const std::uint32_t first = block * kRegionBlock, end = std::min(n, first + kRegionBlock);
        regions.start.assign(end - first + 1, 0);
        Polygon region;
        for (std::uint32_t i = first; i < end; ++i) {
            const FaceRecord& r = _faces._faceRecords[i];
            if (r.kind != FaceRecord::Inactive && i < _boxes.size() && regionInsideBox(r, _boxes[i], region)) {
                _trimmable[i] = 1;
                for (int c = 0; c < region.n; ++c) {
                    regions.corners.push_back(region.x[c]);
                    regions.corners.push_back(region.y[c]);
                }
            }
            regions.start[i - first + 1] = std::uint32_t(regions.corners.size() / 2);
        }
    });
}

void GridBuilder::trimmableRegion(std::uint32_t record, Polygon& region) const {
    const RegionBlock& regions = _regions[record / kRegionBlock];
    const std::uint32_t at = record % kRegionBlock;
    const std::uint32_t begin = regions.start[at], end = regions.start[at + 1];
    region.n = int(end - begin);
    for (std::uint32_t c = begin; c < end; ++c) {
        region.x[c - begin] = regions.corners[2 * c];
        region.y[c - begin] = regions.corners[2 * c + 1];
    }
}

GridBuilder::~GridBuilder() = default;

double GridBuilder::levelSlack(const std::uint32_t resolution[3]) const {
    const double steps = double(resolution[0]) + resolution[1] + resolution[2] + 3.0;
    const double plane = std::ldexp(2.0 * _reachDiagonal, -21);
    const double entry = std::ldexp(_reachMagnitude + _reachDiagonal, -21);
    const double walk = steps * std::ldexp(_reachDiagonal, -24);
    return 2.0 * (plane + entry + walk);
}

// The record's region within a rectangle well beyond its face box, in
// (pi, pj); false when it cannot be formed (not finite, or no region).
bool GridBuilder::regionPolygon(const FaceRecord& r, const GeAlignedBox3<float>& box, Polygon& poly) const {
    const int i = r.axisI, j = r.axisJ;
    double size = 0.0;
    for (int a = 0; a < 3; ++a) size = std::max(size, double(box[a].max) - double(box[a].min));
    if (!(size >= 0.0)) return false;
    const double far = 2.0 * size + std::ldexp(_reachMagnitude + _reachDiagonal, -20);
    const Polygon rectangle =
        Polygon::rectangle(double(box[i].min) - r.corner0[i] - far, double(box[i].max) - r.corner0[i] + far,
                           double(box[j].min) - r.corner0[j] - far, double(box[j].max) - r.corner0[j] + far);
    HalfPlane planes[4];
    const int n = regionPlanes(r, planes);
    if (n == 0) return false;
    CutPolygon cut;
    cut.cut(rectangle, planes, n);
    if (cut.state != CutPolygon::Open) return false;
    poly = *cut.poly;
    return true;
}

// The region is convex and holds corner 0, which lies in the box, so if it
// left the box it would do so within the rectangle of regionPolygon, at one
// of the polygon's corners.
bool GridBuilder::regionInsideBox(const FaceRecord& r, const GeAlignedBox3<float>& box, Polygon& poly) const {
    const int i = r.axisI, j = r.axisJ, k = 3 - r.axisI - r.axisJ;
    const double nk = r.normal[k];
    if (!(std::fabs(nk) > 0.5)) return false;  // the dropped axis is the normal's largest
    if (!regionPolygon(r, box, poly)) return false;
    // On the plane, pk = ci pi + cj pj.
    const double ci = -double(r.normal[i]) / nk, cj = -double(r.normal[j]) / nk;
    const double tol = std::ldexp(_reachMagnitude + _reachDiagonal, -22);
    for (int c = 0; c < poly.n; ++c) {
        const double p[3] = {poly.x[c], poly.y[c], ci * poly.x[c] + cj * poly.y[c]};
        const int axes[3] = {i, j, k};
        for (int a = 0; a < 3; ++a) {
            const int axis = axes[a];
            const double lo = double(box[axis].min) - r.corner0[axis], hi = double(box[axis].max) - r.corner0[axis];
            if (!(p[a] >= lo - tol && p[a] <= hi + tol)) return false;
        }
    }
    return true;
}

// A record's test accepts a point p near the record's plane (up to the
// rounding of the distance along the ray) whose edge coordinates lie in
// the record's region, so the question is whether the region polygon cut
// by the box's planes (boxPlanes) is empty.
bool GridBuilder::mayHitInside(const FaceRecord& r, const Polygon& region, const float lo[3], const float hi[3],
                               double e) const {
    if (holdsCorner0(r, lo, hi)) return true;
    HalfPlane planes[6];
    boxPlanes(r, lo, hi, e, planes);
    CutPolygon cut;
    cut.cut(region, planes, 6);
    return cut.state != CutPolygon::Empty;
}

bool GridBuilder::faceCells(const Level& level, std::int32_t index, float lo[3], float hi[3], std::uint32_t c0[3],
                            std::uint32_t c1[3]) const {
    const FaceRecord& record = _faces._faceRecords[std::uint32_t(index)];
    if (record.kind == FaceRecord::Inactive) return false;
    const GeAlignedBox3<float>& faceBox = _boxes[std::uint32_t(index)];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max(faceBox[a].min, level.box[a].min);
        hi[a] = std::min(faceBox[a].max, level.box[a].max);
        // A face only touching the level from outside enters no voxel.
        if (!(lo[a] <= hi[a])) return false;
    }
    XO_GRID_CHECK(lo[0] > level.origin.x && hi[0] > level.origin.x, "point.x() > _gridOrigin.x()");
    XO_GRID_CHECK(lo[1] > level.origin.y && hi[1] > level.origin.y, "point.y() > _gridOrigin.y()");
    XO_GRID_CHECK(lo[2] > level.origin.z && hi[2] > level.origin.z, "point.z() > _gridOrigin.z()");
    for (int a = 0; a < 3; ++a) {
        c0[a] = std::uint32_t((lo[a] - level.origin[a]) / level.voxelSize[a]);
        c1[a] = std::uint32_t((hi[a] - level.origin[a]) / level.voxelSize[a]);
    }
    XO_GRID_CHECK(c0[0] < level.resolution[0] && c1[0] < level.resolution[0], "coords[ 0 ] < _gridResolution[ 0 ]");
    XO_GRID_CHECK(c0[1] < level.resolution[1] && c1[1] < level.resolution[1], "coords[ 1 ] < _gridResolution[ 1 ]");
    XO_GRID_CHECK(c0[2] < level.resolution[2] && c1[2] < level.resolution[2], "coords[ 2 ] < _gridResolution[ 2 ]");
    return true;
}

bool GridBuilder::trimsFace(const Level& level, std::int32_t index, const float lo[3], const float hi[3],
                            const std::uint32_t c0[3], const std::uint32_t c1[3]) const {
    // The trimmed lists drop the face from a voxel only where its box keeps
    // clear of the voxel boundaries by twice the slack: a hit point just
    // outside the box then still lies in a voxel the box overlaps, and the
    // face is met there.
    bool trim = _params.exactOverlap && _trimmable[std::uint32_t(index)] &&
                (c0[0] != c1[0] || c0[1] != c1[1] || c0[2] != c1[2]);
    for (int a = 0; a < 3 && trim; ++a) {
        for (const float end : {lo[a], hi[a]}) {
            const double f = (double(end) - level.origin[a]) / level.voxelSize[a];
            const double gap = std::min(f - std::floor(f), std::ceil(f) - f) * level.voxelSize[a];
            if (!(gap >= 2.0 * level.slack)) trim = false;
        }
    }
    return trim;
}

std::uint32_t GridBuilder::insertFace(const Level& level, std::int32_t index, std::uint32_t* voxels,
                                      std::int32_t* items, std::uint8_t* keep, const std::uint8_t* crowded,
                                      std::uint32_t* slots) const {
    float lo[3], hi[3];
    std::uint32_t c0[3], c1[3];
    if (!faceCells(level, index, lo, hi, c0, c1)) return 0;
    const FaceRecord& record = _faces._faceRecords[std::uint32_t(index)];
    Polygon region;
    const bool trim = keep && trimsFace(level, index, lo, hi, c0, c1);
    if (trim) trimmableRegion(std::uint32_t(index), region);

    // Trimming, the voxels are visited across the record's axes i, j, k
    // from the outside in: the cuts of the region by a voxel's sides across
    // i, then across j, are the same for every voxel of a row and of a
    // column, so they are made once per row and column (when a voxel needs
    // them). Otherwise in the order of the voxels' offsets (unless slots
    // note the entries, which are then visited in the same order as when
    // trimming).
    const bool planeTest = _params.planeTest;
    // Whether the record's plane cuts the voxel (when asked for).
    const auto entersVoxel = [&](const std::uint32_t cell[3]) {
        if (!planeTest) return true;
        double below = 0.0, above = 0.0;
        for (int a = 0; a < 3; ++a) {
            const float low = level.origin[a] + float(cell[a]) * level.voxelSize[a];
            const float high = low + level.voxelSize[a];
            const float n = record.normal[a];
            const float nearEnd = n > 0.0f ? low : high;
            const float farEnd = n > 0.0f ? high : low;
            below += double(n) * double(nearEnd - record.corner0[a]);
            above += double(n) * double(farEnd - record.corner0[a]);
        }
        return below <= 0.0 && above >= 0.0;
    };
    std::uint32_t count = 0;
    if (!trim && !slots) {
        for (std::uint32_t x = c0[0]; x <= c1[0]; ++x) {
            for (std::uint32_t y = c0[1]; y <= c1[1]; ++y) {
                for (std::uint32_t z = c0[2]; z <= c1[2]; ++z) {
                    const std::uint32_t cell[3] = {x, y, z};
                    if (!entersVoxel(cell)) continue;
                    ++count;
                    const std::uint32_t v = (x * level.resolution[1] + y) * level.resolution[2] + z;
                    if (!items) {
                        ++voxels[v];
                        continue;
                    }
                    const std::uint32_t at = --voxels[v];
                    items[at] = index;
                    if (keep) keep[at] = 1;
                }
            }
        }
        return count;
    }

    const int axes[3] = {record.axisI, record.axisJ, 3 - record.axisI - record.axisJ};
    CutPolygon acrossI, acrossJ, slab;
    std::uint32_t cell[3];
    for (cell[axes[0]] = c0[axes[0]]; cell[axes[0]] <= c1[axes[0]]; ++cell[axes[0]]) {
        bool rowCut = false;
        for (cell[axes[1]] = c0[axes[1]]; cell[axes[1]] <= c1[axes[1]]; ++cell[axes[1]]) {
            bool columnCut = false;
            for (cell[axes[2]] = c0[axes[2]]; cell[axes[2]] <= c1[axes[2]]; ++cell[axes[2]]) {
                // Counted only once the voxel keeps the face, so that the
                // level's item count matches what the fill pass writes.
                if (!entersVoxel(cell)) continue;
                ++count;
                const std::uint32_t v = (cell[0] * level.resolution[1] + cell[1]) * level.resolution[2] + cell[2];
                std::uint32_t at;
                if (items) {
                    at = --voxels[v];
                    items[at] = index;
                    if (slots) slots[count - 1] = at;
                    if (!keep) continue;
                } else {
                    at = slots[count - 1];
                }
                bool kept = true;
                if (trim && !(crowded && crowded[v])) {
                    float vlo[3], vhi[3];
                    level.voxelBounds(cell, vlo, vhi);
                    if (!holdsCorner0(record, vlo, vhi)) {
                        // As mayHitInside, the first four cuts made once.
                        HalfPlane planes[6];
                        boxPlanes(record, vlo, vhi, level.slack, planes);
                        if (!rowCut) {
                            acrossI.cut(region, planes, 2);
                            rowCut = true;
                            columnCut = false;
                        }
                        if (!columnCut) {
                            if (acrossI.state == CutPolygon::Open)
                                acrossJ.cut(*acrossI.poly, planes + 2, 2);
                            else
                                acrossJ.takeOver(acrossI.state);
                            columnCut = true;
                        }
                        if (acrossJ.state == CutPolygon::Open) {
                            if (holdsCornerInside(*acrossJ.poly, planes + 4, 2)) {
                                kept = true;
                            } else {
                                slab.cut(*acrossJ.poly, planes + 4, 2);
                                kept = slab.state != CutPolygon::Empty;
                            }
                        } else {
                            kept = acrossJ.state != CutPolygon::Empty;
                        }
                    }
                }
                keep[at] = kept;
            }
        }
    }
    return count;
}

bool GridBuilder::keepsInTrimmedList(const Grid& grid, std::uint32_t voxel, std::int32_t index) const {
    Level level;
    level.box = grid._box;
    level.origin = grid._gridOrigin;
    level.voxelSize = grid._voxelSize;
    for (int a = 0; a < 3; ++a) level.resolution[a] = grid._gridResolution[a];
    level.nbVoxels = grid._nbVoxels;
    level.strideX = std::uint32_t(grid._strideX);
    level.strideY = std::uint32_t(grid._strideY);
    level.slack = _params.exactOverlap ? levelSlack(level.resolution) : 0.0;
    float lo[3], hi[3];
    std::uint32_t c0[3], c1[3];
    if (!faceCells(level, index, lo, hi, c0, c1)) return true;
    if (!trimsFace(level, index, lo, hi, c0, c1)) return true;
    const FaceRecord& record = _faces._faceRecords[std::uint32_t(index)];
    Polygon region;
    if (!regionPolygon(record, _boxes[std::uint32_t(index)], region)) return true;
    const std::uint32_t cell[3] = {voxel / level.strideX, (voxel / level.strideY) % level.resolution[1],
                                   voxel % level.resolution[2]};
    float vlo[3], vhi[3];
    level.voxelBounds(cell, vlo, vhi);
    return mayHitInside(record, region, vlo, vhi, level.slack);
}

std::unique_ptr<GridBuilder::LevelBuild> GridBuilder::buildLevel(const std::int32_t* range, std::uint32_t nbRange,
                                                                  const GeAlignedBox3<float>& cellBox,
                                                                  std::uint32_t depth, bool parallel) {
    // Fitted box: the active faces' boxes, cut to the cell box.
    GeAlignedBox3<float> fitted;
    for (std::uint32_t k = 0; k < nbRange; ++k) {
        const std::uint32_t r = std::uint32_t(range[k]);
        if (_faces._faceRecords[r].kind != FaceRecord::Inactive) fitted.extend(_boxes[r]);
    }
    GePoint3<float> lo, hi;
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max(fitted[a].min, cellBox[a].min);
        hi[a] = std::min(fitted[a].max, cellBox[a].max);
        if (!(lo[a] <= hi[a])) return nullptr;
    }
    const GeVector3<float> size = hi - lo;
    const float m1 = 1e-4f * maxAbs3(lo.x, lo.y, lo.z);
    const float m2 = 1e-2f * maxAbs3(size.x, size.y, size.z);
    float m = m2 >= m1 ? m2 : m1;
    if (!(m > 0.0f)) m = 1e-4f;

    auto build = std::make_unique<LevelBuild>();
    Level& level = build->level;
    const float half = m / 2.0f;
    level.box = GeAlignedBox3<float>(GeInterval<float>(lo.x - half, hi.x + half),
                                     GeInterval<float>(lo.y - half, hi.y + half),
                                     GeInterval<float>(lo.z - half, hi.z + half));
    level.origin = GePoint3<float>(lo.x - m, lo.y - m, lo.z - m);
    const GeVector3<float> region(size.x + 2.0f * m, size.y + 2.0f * m, size.z + 2.0f * m);
    build->region = region;

    // About density voxels per face, shaped like the region.
    level.resolution[0] = level.resolution[1] = level.resolution[2] = 1;
    if (_params.density > 0.0f) {
        double k = std::pow(float(nbRange) * _params.density / (region.x * region.y * region.z), 0.33333334f);
        if (!std::isfinite(k)) // the volume under- or overflows in single precision
            k = std::cbrt(double(nbRange) * _params.density / (double(region.x) * region.y * region.z));
        for (int a = 0; a < 3; ++a) {
            double res = std::floor(float(k) * region[a] + 0.5f);
            if (!std::isfinite(float(k) * region[a])) res = std::floor(k * region[a] + 0.5);
            level.resolution[a] = std::uint32_t(std::clamp(res, 1.0, kMaxAxisResolution));
        }
    }
    const std::uint64_t nbVoxels64 =
        std::uint64_t(level.resolution[0]) * level.resolution[1] * level.resolution[2];
    XO_GRID_CHECK(nbVoxels64 <= kMaxVoxels, "_nbVoxels <= kMaxVoxels");
    level.nbVoxels = std::uint32_t(nbVoxels64);
    for (int a = 0; a < 3; ++a) level.voxelSize[a] = region[a] / float(level.resolution[a]);
    level.strideY = level.resolution[2];
    level.strideX = level.resolution[1] * level.resolution[2];
    level.slack = _params.exactOverlap ? levelSlack(level.resolution) : 0.0;

    build->voxels.reset(new (std::nothrow) std::uint32_t[level.nbVoxels + 1]());
    XO_GRID_CHECK(build->voxels != nullptr, "!voxels.isNull()");
    std::uint32_t* voxels = build->voxels.get();

    // Count, running sum, fill.
    std::uint64_t total = 0;
    // Where each face's entries start, for the top level's entries decided
    // on all threads.
    constexpr std::uint32_t kFaceBlock = 1024;
    const std::uint32_t nbFaceBlocks = (nbRange + kFaceBlock - 1) / kFaceBlock;
    const bool decideApart = parallel && _params.exactOverlap && helpersFor(nbFaceBlocks, _params.buildThreads) > 0;
    std::vector<std::uint64_t> faceStart(decideApart ? nbRange + 1 : 0);
    for (std::uint32_t k = 0; k < nbRange; ++k) {
        const std::uint32_t n = insertFace(level, range[k], voxels, nullptr, nullptr, nullptr, nullptr);
        total += n;
        if (decideApart) faceStart[k + 1] = total;
    }
    XO_GRID_CHECK(total < std::uint64_t(INT32_MAX), "nbItems < INT32_MAX");
    build->items.reset(new (std::nothrow) std::int32_t[std::size_t(total) + 1]);
    XO_GRID_CHECK(build->items != nullptr, "!items.isNull()");
    std::int32_t* items = build->items.get();
    if (_params.exactOverlap) {
        build->keep.reset(new (std::nothrow) std::uint8_t[std::size_t(total) + 1]);
        XO_GRID_CHECK(build->keep != nullptr, "!keep.isNull()");
    }
    // Crowded voxels get a level of their own, whose lists replace theirs
    // in both kinds of lists: what the trimmed lists would keep of them is
    // decided only if that level is not made.
    std::vector<std::uint32_t> crowdedVoxels;
    std::unique_ptr<std::uint8_t[]> crowded;
    if (depth > 0) {
        for (std::uint32_t v = 0; v < level.nbVoxels; ++v)
            if (voxels[v] > _params.maxItems) crowdedVoxels.push_back(v);
        if (!crowdedVoxels.empty()) {
            crowded.reset(new (std::nothrow) std::uint8_t[level.nbVoxels]());
            XO_GRID_CHECK(crowded != nullptr, "!voxels.isNull()");
            for (const std::uint32_t v : crowdedVoxels) crowded[v] = 1;
        }
    }
    for (std::uint32_t v = 1; v <= level.nbVoxels; ++v) voxels[v] += voxels[v - 1];
    if (decideApart) {
        // The fill notes the entry of each of a face's voxels, then the faces
        // decide their entries in blocks on all threads.
        std::unique_ptr<std::uint32_t[]> slots(new (std::nothrow) std::uint32_t[std::size_t(total) + 1]);
        XO_GRID_CHECK(slots != nullptr, "!items.isNull()");
        for (std::uint32_t k = 0; k < nbRange; ++k)
            insertFace(level, range[k], voxels, items, nullptr, nullptr, slots.get() + faceStart[k]);
        runClaimed(nbFaceBlocks, _params.buildThreads, [&](std::uint32_t block) {
            for (std::uint32_t k = block * kFaceBlock, end = std::min(nbRange, k + kFaceBlock); k < end; ++k)
                insertFace(level, range[k], nullptr, nullptr, build->keep.get(), crowded.get(),
                           slots.get() + faceStart[k]);
        });
    } else {
        for (std::uint32_t k = 0; k < nbRange; ++k)
            insertFace(level, range[k], voxels, items, build->keep.get(), crowded.get(), nullptr);
    }
    XO_GRID_CHECK(voxels[0] == 0, "_voxels[ 0 ] == 0");
    build->nbItems = std::uint32_t(total);

    // Crowded voxels get a level of their own over exactly their list.
    std::vector<std::unique_ptr<LevelBuild>> nested(crowdedVoxels.size());
    const auto buildNested = [&](std::uint32_t c) {
        const std::uint32_t v = crowdedVoxels[c];
        const std::uint32_t cell[3] = {v / level.strideX, (v / level.strideY) % level.resolution[1],
                                       v % level.resolution[2]};
        float vlo[3], vhi[3];
        level.voxelBounds(cell, vlo, vhi);
        GeAlignedBox3<float> voxelBox;
        for (int a = 0; a < 3; ++a) voxelBox[a] = GeInterval<float>(vlo[a], vhi[a]);
        const std::uint32_t begin = voxels[v], end = voxels[v + 1];
        nested[c] = buildLevel(items + begin, end - begin, voxelBox, depth - 1, false);
        if (nested[c] || !_params.exactOverlap) return;
        // Nothing of the list inside the voxel: the voxel keeps its list.
        for (std::uint32_t k = begin; k < end; ++k) {
            float flo[3], fhi[3];
            std::uint32_t c0[3], c1[3];
            bool kept = true;
            if (faceCells(level, items[k], flo, fhi, c0, c1) && trimsFace(level, items[k], flo, fhi, c0, c1)) {
                Polygon faceRegion;
                trimmableRegion(std::uint32_t(items[k]), faceRegion);
                kept = mayHitInside(_faces._faceRecords[std::uint32_t(items[k])], faceRegion, vlo, vhi, level.slack);
            }
            build->keep[k] = kept;
        }
    };
    if (parallel) {
        runClaimed(std::uint32_t(crowdedVoxels.size()), _params.buildThreads, buildNested);
    } else {
        for (std::uint32_t c = 0; c < crowdedVoxels.size(); ++c) buildNested(c);
    }
    for (std::uint32_t c = 0; c < crowdedVoxels.size(); ++c)
        if (nested[c]) build->children.emplace_back(crowdedVoxels[c], std::move(nested[c]));
    if (build->children.empty()) build->grid = makeGrid(*build, {});
    return build;
}

int GridBuilder::place(LevelBuild& build) {
    std::vector<std::int32_t> children;
    if (!build.children.empty()) {
        children.assign(build.level.nbVoxels, 0);
        for (auto& [v, child] : build.children) {
            children[v] = place(*child);
            child.reset();
        }
    }
    if (!build.grid) build.grid = makeGrid(build, children);
    _faces._grids.push_back(std::move(build.grid));
    return int(_faces._grids.size() - 1);
}

std::unique_ptr<Grid> GridBuilder::makeGrid(LevelBuild& build, const std::vector<std::int32_t>& children) const {
    const Level& level = build.level;
    std::uint32_t* voxels = build.voxels.get();
    std::int32_t* items = build.items.get();
    const std::uint8_t* keep = build.keep.get();
    const std::uint32_t total = build.nbItems;

    // The trimmed lists, from the full ones before nesting rewrites them: a
    // nested voxel names its level in both.
    std::unique_ptr<std::uint32_t[]> trimmedVoxels;
    std::unique_ptr<std::int32_t[]> trimmedItems;
    std::uint32_t nbTrimmed = 0;
    if (_params.exactOverlap) {
        trimmedVoxels.reset(new (std::nothrow) std::uint32_t[level.nbVoxels + 1]);
        trimmedItems.reset(new (std::nothrow) std::int32_t[std::size_t(total) + 1]);
        XO_GRID_CHECK(trimmedVoxels != nullptr && trimmedItems != nullptr, "!items.isNull()");
        for (std::uint32_t v = 0; v < level.nbVoxels; ++v) {
            trimmedVoxels[v] = nbTrimmed;
            if (!children.empty() && children[v] > 0) {
                trimmedItems[nbTrimmed++] = -children[v];
                continue;
            }
            for (std::uint32_t k = voxels[v]; k < voxels[v + 1]; ++k)
                if (keep[k]) trimmedItems[nbTrimmed++] = items[k];
        }
        trimmedVoxels[level.nbVoxels] = nbTrimmed;
    }

    std::uint32_t nbItems = total;
    if (!children.empty()) {
        std::uint32_t out = 0;
        std::uint32_t start = 0;
        for (std::uint32_t v = 0; v < level.nbVoxels; ++v) {
            const std::uint32_t begin = start, end = voxels[v + 1];
            start = end;
            voxels[v] = out;
            if (children[v] > 0) {
                items[out++] = -children[v];
            } else {
                for (std::uint32_t k = begin; k < end; ++k) items[out++] = items[k];
            }
        }
        voxels[level.nbVoxels] = out;
        nbItems = out;
    }

    build.keep.reset();
    return std::make_unique<Grid>(std::move(build.voxels), std::move(build.items), nbItems, level.box, level.origin,
                                  build.region, level.resolution, trimmedVoxels.get(), trimmedItems.get(), nbTrimmed);
}

int GridBuilder::build(const std::int32_t* range, std::uint32_t nbRange, const GeAlignedBox3<float>& cellBox) {
    std::unique_ptr<LevelBuild> top = buildLevel(range, nbRange, cellBox, _params.maxDepth, true);
    return top ? place(*top) : -1;
}

} // namespace Xo::GridNS
