#include "dll/tov/core/radiosity/ray/GridFaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"

namespace Xo::GridNS {

static_assert(sizeof(long int) == 8, "ray numbers are 64-bit");

namespace {

// Assertion with the condition text of the grid's own sources.
#define XO_GRID_CHECK(cond, text)                                                              \
    do {                                                                                       \
        if (!(cond)) ::Xo::Assertions::throwAssertionFailed(::Xo::sourceBaseName(__FILE__), __LINE__, text); \
    } while (0)

float maxAbs3(float a, float b, float c) { return std::max(std::fabs(a), std::max(std::fabs(b), std::fabs(c))); }

bool isFinite(const GePoint3<float>& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool isFinite(const GeVector3<float>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Largest resolution per axis and voxel count of one level.
constexpr double kMaxAxisResolution = 1 << 16;
constexpr std::uint64_t kMaxVoxels = std::uint64_t(1) << 30;

} // namespace

void initFaceRecord(FaceRecord& r, bool triangle, bool excluded, const GePoint3<float>& a, const GePoint3<float>& b,
                    const GePoint3<float>& c, const GePoint3<float>& d, const GeVector3<float>& n) {
    r.normal[0] = r.normal[1] = r.normal[2] = 0.0f;
    r.corner0[0] = r.corner0[1] = r.corner0[2] = 0.0f;
    r.alphaI = r.alphaJ = r.betaI = r.betaJ = 0.0f;
    r.slopeB = r.slopeD = 0.0f;
    r.axisI = 0;
    r.axisJ = 1;
    if (excluded) {
        r.kind = FaceRecord::Inactive;
        return;
    }
    r.normal[0] = n.x;
    r.normal[1] = n.y;
    r.normal[2] = n.z;
    r.corner0[0] = a.x;
    r.corner0[1] = a.y;
    r.corner0[2] = a.z;

    if (triangle) {
        r.kind = FaceRecord::Triangle;
    } else {
        // Opposite edges equal (to a thousandth of the edge length): a parallelogram.
        const float gx = (b.x - a.x) - (c.x - d.x), gy = (b.y - a.y) - (c.y - d.y), gz = (b.z - a.z) - (c.z - d.z);
        const float ex = b.x - a.x, ey = b.y - a.y, ez = b.z - a.z;
        const float g2 = gx * gx + gy * gy + gz * gz;
        const float e2 = ex * ex + ey * ey + ez * ez;
        if (double(g2) > 1e-6 * double(e2)) {
            r.kind = FaceRecord::Quadrilateral;
        } else {
            const float hx = (d.x - a.x) - (c.x - b.x), hy = (d.y - a.y) - (c.y - b.y), hz = (d.z - a.z) - (c.z - b.z);
            const float fx = d.x - a.x, fy = d.y - a.y, fz = d.z - a.z;
            const float h2 = hx * hx + hy * hy + hz * hz;
            const float f2 = fx * fx + fy * fy + fz * fz;
            r.kind = double(h2) > 1e-6 * double(f2) ? FaceRecord::Quadrilateral : FaceRecord::Parallelogram;
        }
    }

    // Drop the axis of the normal's largest component.
    const float nx = std::fabs(n.x), ny = std::fabs(n.y), nz = std::fabs(n.z);
    int i, j;
    if (nx > ny) {
        if (nx > nz) {
            i = 1;
            j = 2;
        } else {
            i = 0;
            j = 1;
        }
    } else if (ny > nz) {
        i = 2;
        j = 0;
    } else {
        i = 0;
        j = 1;
    }
    r.axisI = std::uint8_t(i);
    r.axisJ = std::uint8_t(j);

    const GePoint3<float>& x = triangle ? c : d;
    const GeVector3<float> e1 = b - a;
    const GeVector3<float> e2 = x - a;
    r.alphaI = e2[j];
    r.alphaJ = -e2[i];
    r.betaI = e1[j];
    r.betaJ = -e1[i];
    const float r1 = 1.0f / (e1[i] * r.alphaI + e1[j] * r.alphaJ);
    const float r2 = 1.0f / (e2[i] * r.betaI + e2[j] * r.betaJ);
    if (r1 == r1 && r1 >= -1e37f && r1 <= 1e37f) {
        r.alphaI *= r1;
        r.alphaJ *= r1;
    }
    if (r2 == r2 && r2 >= -1e37f && r2 <= 1e37f) {
        r.betaI *= r2;
        r.betaJ *= r2;
    }
    if (r.kind == FaceRecord::Quadrilateral) {
        float alphaC, betaC;
        projectOnRecord(r, c, alphaC, betaC);
        r.slopeB = (alphaC - 1.0f) / betaC;
        r.slopeD = (betaC - 1.0f) / alphaC;
    }
}

void projectOnRecord(const FaceRecord& r, const GePoint3<float>& p, float& alpha, float& beta) {
    const float pi = p[r.axisI] - r.corner0[r.axisI];
    const float pj = p[r.axisJ] - r.corner0[r.axisJ];
    alpha = r.alphaI * pi + r.alphaJ * pj;
    beta = r.betaI * pi + r.betaJ * pj;
}

namespace {

// Bytes of a level block: [walk header][occupancy words][offsets][items].
std::size_t levelBlockBytes(std::uint32_t nbVoxels, std::uint32_t nbItems) {
    return sizeof(LevelWalk) + (std::size_t(nbVoxels) + 63) / 64 * sizeof(std::uint64_t) +
           (std::size_t(nbVoxels) + 1) * sizeof(std::uint32_t) + std::size_t(nbItems) * sizeof(std::int32_t);
}

// A copy of a level block at to, its header pointing into the copy.
LevelWalk* copyLevelBlock(const LevelWalk& from, std::byte* to) {
    const std::byte* base = reinterpret_cast<const std::byte*>(&from);
    const std::uint32_t nbItems = from.voxels[from.nbVoxels];
    std::memcpy(to, base, levelBlockBytes(from.nbVoxels, nbItems));
    auto* walk = reinterpret_cast<LevelWalk*>(to);
    const auto moved = [&](const void* p) { return to + (static_cast<const std::byte*>(p) - base); };
    walk->occupied = reinterpret_cast<const std::uint64_t*>(moved(from.occupied));
    walk->voxels = reinterpret_cast<const std::uint32_t*>(moved(from.voxels));
    walk->items = reinterpret_cast<const std::int32_t*>(moved(from.items));
    return walk;
}

// [walk header][occupancy words][offsets][items] in one block, the header
// on a cache-line boundary.
LevelWalk* makeLevelBlock(LargePageBuffer& storage, const Grid& grid, const std::uint32_t* voxels,
                          const std::int32_t* items, std::uint32_t nbItems) {
    const std::uint32_t nbVoxels = grid._nbVoxels;
    const std::size_t nbWords = (std::size_t(nbVoxels) + 63) / 64;
    const std::size_t wordsAt = sizeof(LevelWalk);
    const std::size_t offsetsAt = wordsAt + nbWords * sizeof(std::uint64_t);
    const std::size_t itemsAt = offsetsAt + (std::size_t(nbVoxels) + 1) * sizeof(std::uint32_t);
    const std::size_t total = itemsAt + std::size_t(nbItems) * sizeof(std::int32_t);
    storage = LargePageBuffer(total);
    XO_GRID_CHECK(storage.data() != nullptr, "!storage.isNull()");
    std::byte* base = storage.data();
    auto* occupied = reinterpret_cast<std::uint64_t*>(base + wordsAt);
    auto* offsets = reinterpret_cast<std::uint32_t*>(base + offsetsAt);
    auto* list = reinterpret_cast<std::int32_t*>(base + itemsAt);
    if (voxels) std::memcpy(offsets, voxels, (std::size_t(nbVoxels) + 1) * sizeof(std::uint32_t));
    if (items && nbItems) std::memcpy(list, items, std::size_t(nbItems) * sizeof(std::int32_t));
    for (std::uint32_t v = 0; v < nbVoxels; ++v)
        if (offsets[v + 1] != offsets[v]) occupied[v >> 6] |= std::uint64_t(1) << (v & 63);

    LevelWalk* walk = new (base) LevelWalk;
    for (int a = 0; a < 3; ++a) {
        walk->boxLo[a] = grid._box[a].min;
        walk->boxHi[a] = grid._box[a].max;
        walk->origin[a] = grid._gridOrigin[a];
        walk->voxelSize[a] = grid._voxelSize[a];
        walk->invVoxelSize[a] = grid._invVoxelSize[a];
        walk->resolution[a] = std::int32_t(grid._gridResolution[a]);
    }
    walk->nbVoxels = nbVoxels;
    walk->strideX = grid._strideX;
    walk->strideY = grid._strideY;
    walk->occupied = occupied;
    walk->voxels = offsets;
    walk->items = list;
    return walk;
}

} // namespace

Grid::Grid(std::unique_ptr<std::uint32_t[]> voxels, std::unique_ptr<std::int32_t[]> items, std::uint32_t nbItems,
           const GeAlignedBox3<float>& box, const GePoint3<float>& gridOrigin, const GeVector3<float>& size,
           const std::uint32_t resolution[3], const std::uint32_t* trimmedVoxels, const std::int32_t* trimmedItems,
           std::uint32_t nbTrimmedItems)
    : _voxels(nullptr), _items(nullptr), _nbItems(nbItems), _box(box), _gridOrigin(gridOrigin) {
    XO_GRID_CHECK(size.x > 0 && size.y > 0 && size.z > 0, "size.x() > 0 && size.y() > 0 && size.z() > 0");
    XO_GRID_CHECK(resolution[0] > 0 && resolution[1] > 0 && resolution[2] > 0,
                  "resolution[ 0 ] > 0 && resolution[ 1 ] > 0 && resolution[ 2 ] > 0");
    for (int a = 0; a < 3; ++a) {
        _gridResolution[a] = resolution[a];
        _voxelSize[a] = size[a] / float(resolution[a]);
        _invVoxelSize[a] = 1.0f / _voxelSize[a];
    }
    _nbVoxels = resolution[0] * resolution[1] * resolution[2];
    _strideY = std::int32_t(resolution[2]);
    _strideX = std::int32_t(resolution[1] * resolution[2]);

    _walk = makeLevelBlock(_storage, *this, voxels.get(), items.get(), _nbItems);
    _occupied = _walk->occupied;
    _voxels = _walk->voxels;
    _items = _walk->items;
    if (trimmedVoxels) {
        _nbTrimmedItems = nbTrimmedItems;
        _trimmedWalk = makeLevelBlock(_trimmedStorage, *this, trimmedVoxels, trimmedItems, nbTrimmedItems);
    } else {
        _nbTrimmedItems = _nbItems;
        _trimmedWalk = _walk;
    }
}

namespace {

// A half plane a x + b y + c >= 0 of a record's (pi, pj) plane.
struct HalfPlane {
    double a, b, c;
};

// A convex polygon of a record's (pi, pj) plane.
struct Polygon {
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

enum class Clip { Empty, Kept, NotFinite };

// Cuts the polygon by a half plane (one step of Sutherland-Hodgman).
Clip clip(Polygon& poly, const HalfPlane& h) {
    if (!std::isfinite(h.a) || !std::isfinite(h.b) || !std::isfinite(h.c)) return Clip::NotFinite;
    double f[Polygon::kMaxCorners];
    int inside = 0;
    for (int c = 0; c < poly.n; ++c) {
        f[c] = h.a * poly.x[c] + h.b * poly.y[c] + h.c;
        if (!std::isfinite(f[c])) return Clip::NotFinite;
        inside += f[c] >= 0.0;
    }
    if (inside == poly.n) return Clip::Kept;
    if (inside == 0) {
        poly.n = 0;
        return Clip::Empty;
    }
    Polygon out;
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
    poly = out;
    return poly.n == 0 ? Clip::Empty : Clip::Kept;
}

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

// Builds the levels of one structure: count, running sum and fill per level,
// then nested levels for crowded voxels. Each level also gets trimmed
// lists (SdMultiGridFaces::_trimmedLevelWalks): the same lists without the
// faces that cannot be hit inside the voxel.
class GridBuilder {
public:
    GridBuilder(SdMultiGridFaces& faces, const std::vector<GeAlignedBox3<float>>& boxes, const GridParams& params,
                const GeAlignedBox3<float>& topCellBox);

    // Index of the new level in _grids, or -1 when the range has no face
    // inside the cell box (nothing to build).
    int buildGrid(const std::int32_t* range, std::uint32_t nbRange, const GeAlignedBox3<float>& cellBox,
                  std::uint32_t depth);

    // Where a ray's origin must lie for the slack to cover its rounding.
    const GeAlignedBox3<float>& reach() const { return _reach; }

private:
    struct Level {
        GeAlignedBox3<float> box;
        GePoint3<float> origin;
        GeVector3<float> voxelSize;
        std::uint32_t resolution[3];
        std::uint32_t nbVoxels;
        std::uint32_t strideX, strideY;
        double slack;  // see levelSlack
    };

    // Voxels entered by a record: counted, or (fill) listed, with in keep
    // whether the trimmed list keeps it.
    std::uint32_t insertFace(const Level& level, std::int32_t record, std::uint32_t* voxels, std::int32_t* items,
                             std::uint8_t* keep);
    // Whether a point the record's test could accept lies in the box
    // widened by the slack.
    bool mayHitInside(const FaceRecord& record, const Polygon& region, const float lo[3], const float hi[3],
                      double slack) const;
    bool regionPolygon(const FaceRecord& record, const GeAlignedBox3<float>& box, Polygon& poly) const;
    // Whether every point the record's test accepts lies in its face box.
    bool regionInsideBox(const FaceRecord& record, const GeAlignedBox3<float>& box) const;
    // How far, for a ray from within the reach, a hit point that a record
    // test accepts can lie from the record's region and the walk from the
    // exact ray in this level (scene units), with a factor 2 to spare:
    // the hit's distance to the record plane (float products over
    // distances up to the reach's diagonal), where the walk places the
    // entry point (float coordinates), and the current distance added up
    // in float over the most steps the level allows.
    double levelSlack(const std::uint32_t resolution[3]) const;

    SdMultiGridFaces& _faces;
    const std::vector<GeAlignedBox3<float>>& _boxes;
    GridParams _params;
    GeAlignedBox3<float> _reach;
    double _reachDiagonal = 0.0, _reachMagnitude = 0.0;
    // Per record: whether trimming applies at all (its accepted points lie
    // in its box).
    std::vector<std::uint8_t> _trimmable;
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
    _trimmable.assign(_faces._nbRecords, 0);
    for (std::uint32_t i = 0; i < _faces._nbRecords; ++i) {
        const FaceRecord& r = _faces._faceRecords[i];
        if (r.kind != FaceRecord::Inactive && i < _boxes.size()) _trimmable[i] = regionInsideBox(r, _boxes[i]);
    }
}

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
    poly = Polygon::rectangle(double(box[i].min) - r.corner0[i] - far, double(box[i].max) - r.corner0[i] + far,
                              double(box[j].min) - r.corner0[j] - far, double(box[j].max) - r.corner0[j] + far);
    HalfPlane planes[4];
    const int n = regionPlanes(r, planes);
    if (n == 0) return false;
    for (int p = 0; p < n; ++p)
        if (clip(poly, planes[p]) != Clip::Kept) return false;
    return true;
}

// The region is convex and holds corner 0, which lies in the box, so if it
// left the box it would do so within the rectangle of regionPolygon, at one
// of the polygon's corners.
bool GridBuilder::regionInsideBox(const FaceRecord& r, const GeAlignedBox3<float>& box) const {
    const int i = r.axisI, j = r.axisJ, k = 3 - r.axisI - r.axisJ;
    const double nk = r.normal[k];
    if (!(std::fabs(nk) > 0.5)) return false;  // the dropped axis is the normal's largest
    Polygon poly;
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
// the record's region. With the third axis eliminated, the box and the
// plane slab are half planes of (pi, pj) too, so the question is whether
// the region polygon cut by them is empty.
bool GridBuilder::mayHitInside(const FaceRecord& r, const Polygon& region, const float lo[3], const float hi[3],
                               double e) const {
    // Corner 0 is a point of the region, on the plane: a voxel holding it
    // keeps the face without further ado.
    if (r.corner0[0] >= lo[0] && r.corner0[0] <= hi[0] && r.corner0[1] >= lo[1] && r.corner0[1] <= hi[1] &&
        r.corner0[2] >= lo[2] && r.corner0[2] <= hi[2])
        return true;
    const int i = r.axisI, j = r.axisJ, k = 3 - r.axisI - r.axisJ;
    const double li = double(lo[i]) - e - r.corner0[i], hiI = double(hi[i]) + e - r.corner0[i];
    const double lj = double(lo[j]) - e - r.corner0[j], hiJ = double(hi[j]) + e - r.corner0[j];
    const double lk = double(lo[k]) - e - r.corner0[k], hiK = double(hi[k]) + e - r.corner0[k];
    const double ni = r.normal[i], nj = r.normal[j], nk = r.normal[k];
    const double kLow = std::min(nk * lk, nk * hiK), kHigh = std::max(nk * lk, nk * hiK);
    const HalfPlane planes[6] = {
        {1.0, 0.0, -li}, {-1.0, 0.0, hiI}, {0.0, 1.0, -lj}, {0.0, -1.0, hiJ},
        {ni, nj, kHigh + e},    // N.(p - A) >= -e for some p of the box
        {-ni, -nj, -kLow + e},  // N.(p - A) <= e
    };
    Polygon poly = region;
    for (const HalfPlane& h : planes) {
        const Clip c = clip(poly, h);
        if (c == Clip::Empty) return false;
        if (c == Clip::NotFinite) return true;
    }
    return true;
}

std::uint32_t GridBuilder::insertFace(const Level& level, std::int32_t index, std::uint32_t* voxels,
                                      std::int32_t* items, std::uint8_t* keep) {
    const FaceRecord& record = _faces._faceRecords[std::uint32_t(index)];
    if (record.kind == FaceRecord::Inactive) return 0;
    const GeAlignedBox3<float>& faceBox = _boxes[std::uint32_t(index)];
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max(faceBox[a].min, level.box[a].min);
        hi[a] = std::min(faceBox[a].max, level.box[a].max);
        // A face only touching the level from outside enters no voxel.
        if (!(lo[a] <= hi[a])) return 0;
    }
    XO_GRID_CHECK(lo[0] > level.origin.x && hi[0] > level.origin.x, "point.x() > _gridOrigin.x()");
    XO_GRID_CHECK(lo[1] > level.origin.y && hi[1] > level.origin.y, "point.y() > _gridOrigin.y()");
    XO_GRID_CHECK(lo[2] > level.origin.z && hi[2] > level.origin.z, "point.z() > _gridOrigin.z()");
    std::uint32_t c0[3], c1[3];
    for (int a = 0; a < 3; ++a) {
        c0[a] = std::uint32_t((lo[a] - level.origin[a]) / level.voxelSize[a]);
        c1[a] = std::uint32_t((hi[a] - level.origin[a]) / level.voxelSize[a]);
    }
    XO_GRID_CHECK(c0[0] < level.resolution[0] && c1[0] < level.resolution[0], "coords[ 0 ] < _gridResolution[ 0 ]");
    XO_GRID_CHECK(c0[1] < level.resolution[1] && c1[1] < level.resolution[1], "coords[ 1 ] < _gridResolution[ 1 ]");
    XO_GRID_CHECK(c0[2] < level.resolution[2] && c1[2] < level.resolution[2], "coords[ 2 ] < _gridResolution[ 2 ]");

    // The trimmed lists drop the face from a voxel only where its box keeps
    // clear of the voxel boundaries by twice the slack: a hit point just
    // outside the box then still lies in a voxel the box overlaps, and the
    // face is met there.
    bool trim = items && _params.exactOverlap && _trimmable[std::uint32_t(index)] &&
                (c0[0] != c1[0] || c0[1] != c1[1] || c0[2] != c1[2]);
    for (int a = 0; a < 3 && trim; ++a) {
        for (const float end : {lo[a], hi[a]}) {
            const double f = (double(end) - level.origin[a]) / level.voxelSize[a];
            const double gap = std::min(f - std::floor(f), std::ceil(f) - f) * level.voxelSize[a];
            if (!(gap >= 2.0 * level.slack)) trim = false;
        }
    }

    Polygon region;
    if (trim) trim = regionPolygon(record, faceBox, region);

    const bool planeTest = _params.planeTest;
    std::uint32_t count = 0;
    for (std::uint32_t x = c0[0]; x <= c1[0]; ++x) {
        for (std::uint32_t y = c0[1]; y <= c1[1]; ++y) {
            for (std::uint32_t z = c0[2]; z <= c1[2]; ++z) {
                const std::uint32_t cell[3] = {x, y, z};
                if (planeTest) {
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
                    if (!(below <= 0.0 && above >= 0.0)) continue;
                }
                // Counted only once the voxel keeps the face, so that the
                // level's item count matches what the fill pass writes.
                ++count;
                const std::uint32_t v = (x * level.resolution[1] + y) * level.resolution[2] + z;
                if (items) {
                    const std::uint32_t at = --voxels[v];
                    items[at] = index;
                    bool kept = true;
                    if (trim) {
                        float vlo[3], vhi[3];
                        for (int a = 0; a < 3; ++a) {
                            vlo[a] = level.origin[a] + float(cell[a]) * level.voxelSize[a];
                            vhi[a] = vlo[a] + level.voxelSize[a];
                        }
                        kept = mayHitInside(record, region, vlo, vhi, level.slack);
                    }
                    keep[at] = kept;
                } else {
                    ++voxels[v];
                }
            }
        }
    }
    return count;
}

int GridBuilder::buildGrid(const std::int32_t* range, std::uint32_t nbRange, const GeAlignedBox3<float>& cellBox,
                           std::uint32_t depth) {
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
        if (!(lo[a] <= hi[a])) return -1;
    }
    const GeVector3<float> size = hi - lo;
    const float m1 = 1e-4f * maxAbs3(lo.x, lo.y, lo.z);
    const float m2 = 1e-2f * maxAbs3(size.x, size.y, size.z);
    float m = m2 >= m1 ? m2 : m1;
    if (!(m > 0.0f)) m = 1e-4f;

    Level level;
    const float half = m / 2.0f;
    level.box = GeAlignedBox3<float>(GeInterval<float>(lo.x - half, hi.x + half),
                                     GeInterval<float>(lo.y - half, hi.y + half),
                                     GeInterval<float>(lo.z - half, hi.z + half));
    level.origin = GePoint3<float>(lo.x - m, lo.y - m, lo.z - m);
    const GeVector3<float> region(size.x + 2.0f * m, size.y + 2.0f * m, size.z + 2.0f * m);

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

    std::unique_ptr<std::uint32_t[]> voxels(new (std::nothrow) std::uint32_t[level.nbVoxels + 1]());
    XO_GRID_CHECK(voxels != nullptr, "!voxels.isNull()");

    // Count, running sum, fill.
    std::uint64_t total = 0;
    for (std::uint32_t k = 0; k < nbRange; ++k) total += insertFace(level, range[k], voxels.get(), nullptr, nullptr);
    XO_GRID_CHECK(total < std::uint64_t(INT32_MAX), "nbItems < INT32_MAX");
    std::unique_ptr<std::int32_t[]> items(new (std::nothrow) std::int32_t[std::size_t(total) + 1]);
    XO_GRID_CHECK(items != nullptr, "!items.isNull()");
    std::unique_ptr<std::uint8_t[]> keep(new (std::nothrow) std::uint8_t[std::size_t(total) + 1]);
    XO_GRID_CHECK(keep != nullptr, "!keep.isNull()");
    for (std::uint32_t v = 1; v <= level.nbVoxels; ++v) voxels[v] += voxels[v - 1];
    for (std::uint32_t k = 0; k < nbRange; ++k) insertFace(level, range[k], voxels.get(), items.get(), keep.get());
    XO_GRID_CHECK(voxels[0] == 0, "_voxels[ 0 ] == 0");
    std::uint32_t nbItems = std::uint32_t(total);

    // Crowded voxels get a level of their own over exactly their list.
    std::vector<std::int32_t> children;
    if (depth > 0) {
        for (std::uint32_t v = 0; v < level.nbVoxels; ++v) {
            const std::uint32_t n = voxels[v + 1] - voxels[v];
            if (n <= _params.maxItems) continue;
            const std::uint32_t x = v / level.strideX;
            const std::uint32_t y = (v / level.strideY) % level.resolution[1];
            const std::uint32_t z = v % level.resolution[2];
            const std::uint32_t cell[3] = {x, y, z};
            GeAlignedBox3<float> voxelBox;
            for (int a = 0; a < 3; ++a) {
                const float low = level.origin[a] + float(cell[a]) * level.voxelSize[a];
                voxelBox[a] = GeInterval<float>(low, low + level.voxelSize[a]);
            }
            const int child = buildGrid(items.get() + voxels[v], n, voxelBox, depth - 1);
            if (child <= 0) continue; // nothing of the list inside the voxel: keep the list
            if (children.empty()) children.assign(level.nbVoxels, 0);
            children[v] = child;
        }
    }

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

    _faces._grids.push_back(std::make_unique<Grid>(std::move(voxels), std::move(items), nbItems, level.box,
                                                   level.origin, region, level.resolution, trimmedVoxels.get(),
                                                   trimmedItems.get(), nbTrimmed));
    return int(_faces._grids.size() - 1);
}

} // namespace

SdMultiGridFaces::~MultiGridFaces() = default;


RCShdPtr<SdMultiGridFaces> SdMultiGridFaces::createFromRecords(BlockArray<FaceRecord> records,
                                                               const std::vector<GeAlignedBox3<float>>& faceBoxes,
                                                               const GeAlignedBox3<float>& cellBox,
                                                               const GridParams& params) {
    const std::uint32_t n = records.size();
    XO_GRID_CHECK(faceBoxes.size() >= n, "faceBoxes.size() >= nbRecords");
    XO_GRID_CHECK(n < std::uint32_t(INT32_MAX), "nbRecords < INT32_MAX");
    bool anyActive = false;
    for (std::uint32_t i = 0; i < n && !anyActive; ++i) anyActive = records[i].kind != FaceRecord::Inactive;
    if (!anyActive) return RCShdPtr<SdMultiGridFaces>();

    RCShdPtr<SdMultiGridFaces> faces(new SdMultiGridFaces());
    faces->_recordStorage = LargePageBuffer(std::size_t(n) * sizeof(FaceRecord));
    XO_GRID_CHECK(faces->_recordStorage.data() != nullptr, "!records.isNull()");
    faces->_faceRecords = reinterpret_cast<FaceRecord*>(faces->_recordStorage.data());
    faces->_nbRecords = n;
    for (std::uint32_t i = 0; i < n; ++i) new (&faces->_faceRecords[i]) FaceRecord(records[i]);
    records = BlockArray<FaceRecord>();
    faces->_rayStamps.reset(new std::atomic<std::uint64_t>[n]);
    for (std::uint32_t i = 0; i < n; ++i) faces->_rayStamps[i].store(0, std::memory_order_relaxed);
    faces->_grids.emplace_back(); // entry 0 stays empty

    std::vector<std::int32_t> range(n);
    std::iota(range.begin(), range.end(), 0);
    GridBuilder builder(*faces, faceBoxes, params, cellBox);
    if (builder.buildGrid(range.data(), n, cellBox, params.maxDepth) < 0) return RCShdPtr<SdMultiGridFaces>();

    // The trimmed blocks of all levels side by side in one arena, apart from
    // the full lists (which few rays read) and the build's leftovers.
    std::size_t arenaBytes = 0;
    for (const auto& grid : faces->_grids)
        if (grid && grid->_trimmedWalk != grid->_walk)
            arenaBytes += (levelBlockBytes(grid->_nbVoxels, grid->_nbTrimmedItems) + 63) / 64 * 64;
    if (arenaBytes > 0) {
        faces->_trimmedArena = LargePageBuffer(arenaBytes);
        XO_GRID_CHECK(faces->_trimmedArena.data() != nullptr, "!storage.isNull()");
        std::byte* at = faces->_trimmedArena.data();
        for (const auto& grid : faces->_grids) {
            if (!grid || grid->_trimmedWalk == grid->_walk) continue;
            grid->_trimmedWalk = copyLevelBlock(*grid->_trimmedWalk, at);
            grid->_trimmedStorage = LargePageBuffer();
            at += (levelBlockBytes(grid->_nbVoxels, grid->_nbTrimmedItems) + 63) / 64 * 64;
        }
    }
    for (const auto& grid : faces->_grids) {
        faces->_levelWalks.push_back(grid ? grid->_walk : nullptr);
        faces->_trimmedLevelWalks.push_back(grid ? grid->_trimmedWalk : nullptr);
    }
    if (params.exactOverlap) {
        const GeAlignedBox3<float>& reach = builder.reach();
        for (int a = 0; a < 3; ++a) {
            faces->_trimmedReachLo[a] = reach[a].min;
            faces->_trimmedReachHi[a] = reach[a].max;
        }
    }

    // Records met in one voxel only are never met twice by a ray: no mailbox.
    auto markMultiListed = [&](bool trimmed, std::unique_ptr<std::uint64_t[]>& bits) {
        std::vector<std::uint8_t> listed(n, 0);
        for (const auto& grid : faces->_grids) {
            if (!grid) continue;
            const LevelWalk& walk = trimmed ? *grid->_trimmedWalk : *grid->_walk;
            const std::uint32_t nbItems = walk.voxels[walk.nbVoxels];
            for (std::uint32_t k = 0; k < nbItems; ++k) {
                const std::int32_t item = walk.items[k];
                if (item >= 0 && listed[std::uint32_t(item)] < 2) ++listed[std::uint32_t(item)];
            }
        }
        bits.reset(new std::uint64_t[(std::size_t(n) + 63) / 64]());
        for (std::uint32_t i = 0; i < n; ++i)
            if (listed[i] > 1) bits[i >> 6] |= std::uint64_t(1) << (i & 63);
    };
    markMultiListed(false, faces->_multiListed);
    markMultiListed(true, faces->_trimmedMultiListed);
    for (std::uint32_t i = 0; i < n; ++i)
        if (faces->isMultiListed(i)) faces->_faceRecords[i].flags |= FaceRecord::MultiListed;
    return faces;
}

RCShdPtr<SdMultiGridFaces> SdMultiGridFaces::create(const SdScene& scene, const GridParams& params) {
    std::uint64_t count = 0;
    for (const auto& object : scene._objects)
        if (object) count += object->getNbFaces();
    if (count == 0) return RCShdPtr<SdMultiGridFaces>();
    XO_GRID_CHECK(count < std::uint64_t(INT32_MAX), "nbRecords < INT32_MAX");

    BlockArray<FaceRecord> records;
    records.resize(std::uint32_t(count), FaceRecord{});
    std::vector<GeAlignedBox3<float>> boxes(count);
    std::uint32_t index = 0;
    for (const auto& object : scene._objects) {
        if (!object) continue;
        const std::uint32_t nbFaces = object->getNbFaces();
        for (std::uint32_t f = 0; f < nbFaces; ++f, ++index) {
            SdFace* face = &object->_faces[f];
            FaceRecord& record = records[index];
            record.face = face;
            record.flags = 0;
            const bool triangle = (face->_flags & SdFace::TriangleMask) != 0;
            if (face->_flags & SdFace::Excluded) {
                initFaceRecord(record, triangle, true, {}, {}, {}, {}, {});
                continue;
            }
            const GePoint3<float> a = SdFace::getCornerPosition(face, 0);
            const GePoint3<float> b = SdFace::getCornerPosition(face, 1);
            const GePoint3<float> c = SdFace::getCornerPosition(face, 2);
            const GePoint3<float> d = triangle ? c : SdFace::getCornerPosition(face, 3);
            const GeVector3<float> n = SdFace::getPlaneNormal(face);
            // A face with a corner or normal that is not a number can never
            // be hit; it stays out of the grid.
            const bool usable = isFinite(a) && isFinite(b) && isFinite(c) && isFinite(d) && isFinite(n);
            initFaceRecord(record, triangle, !usable, a, b, c, d, n);
            if (!usable) continue;
            GeAlignedBox3<float>& box = boxes[index];
            box.extend(a);
            box.extend(b);
            box.extend(c);
            if (!triangle) box.extend(d);
        }
    }
    return createFromRecords(std::move(records), boxes, scene._bounds, params);
}

} // namespace Xo::GridNS
