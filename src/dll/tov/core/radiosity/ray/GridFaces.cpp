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

Grid::Grid(std::unique_ptr<std::uint32_t[]> voxels, std::unique_ptr<std::int32_t[]> items, std::uint32_t nbItems,
           const GeAlignedBox3<float>& box, const GePoint3<float>& gridOrigin, const GeVector3<float>& size,
           const std::uint32_t resolution[3])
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

    // [walk header][occupancy words][offsets][items] in one block, the
    // header on a cache-line boundary.
    const std::size_t nbWords = (std::size_t(_nbVoxels) + 63) / 64;
    const std::size_t wordsAt = sizeof(LevelWalk);
    const std::size_t offsetsAt = wordsAt + nbWords * sizeof(std::uint64_t);
    const std::size_t itemsAt = offsetsAt + (std::size_t(_nbVoxels) + 1) * sizeof(std::uint32_t);
    const std::size_t total = itemsAt + std::size_t(_nbItems) * sizeof(std::int32_t);
    _storage = LargePageBuffer(total);
    XO_GRID_CHECK(_storage.data() != nullptr, "!storage.isNull()");
    std::byte* base = _storage.data();
    auto* occupied = reinterpret_cast<std::uint64_t*>(base + wordsAt);
    auto* offsets = reinterpret_cast<std::uint32_t*>(base + offsetsAt);
    auto* list = reinterpret_cast<std::int32_t*>(base + itemsAt);
    if (voxels) std::memcpy(offsets, voxels.get(), (std::size_t(_nbVoxels) + 1) * sizeof(std::uint32_t));
    if (items && _nbItems) std::memcpy(list, items.get(), std::size_t(_nbItems) * sizeof(std::int32_t));
    for (std::uint32_t v = 0; v < _nbVoxels; ++v)
        if (offsets[v + 1] != offsets[v]) occupied[v >> 6] |= std::uint64_t(1) << (v & 63);
    _occupied = occupied;
    _voxels = offsets;
    _items = list;

    LevelWalk* walk = new (base) LevelWalk;
    for (int a = 0; a < 3; ++a) {
        walk->boxLo[a] = _box[a].min;
        walk->boxHi[a] = _box[a].max;
        walk->origin[a] = _gridOrigin[a];
        walk->voxelSize[a] = _voxelSize[a];
        walk->invVoxelSize[a] = _invVoxelSize[a];
        walk->resolution[a] = std::int32_t(_gridResolution[a]);
    }
    walk->nbVoxels = _nbVoxels;
    walk->strideX = _strideX;
    walk->strideY = _strideY;
    walk->occupied = occupied;
    walk->voxels = offsets;
    walk->items = list;
    _walk = walk;
}

namespace {

// Builds the levels of one structure: count, running sum and fill per level,
// then nested levels for crowded voxels.
class GridBuilder {
public:
    GridBuilder(SdMultiGridFaces& faces, const std::vector<GeAlignedBox3<float>>& boxes, const GridParams& params)
        : _faces(faces), _boxes(boxes), _params(params) {}

    // Index of the new level in _grids, or -1 when the range has no face
    // inside the cell box (nothing to build).
    int buildGrid(const std::int32_t* range, std::uint32_t nbRange, const GeAlignedBox3<float>& cellBox,
                  std::uint32_t depth);

private:
    struct Level {
        GeAlignedBox3<float> box;
        GePoint3<float> origin;
        GeVector3<float> voxelSize;
        std::uint32_t resolution[3];
        std::uint32_t nbVoxels;
        std::uint32_t strideX, strideY;
    };

    // Voxels entered by a record: counted, or (fill) listed.
    std::uint32_t insertFace(const Level& level, std::int32_t record, std::uint32_t* voxels, std::int32_t* items);

    SdMultiGridFaces& _faces;
    const std::vector<GeAlignedBox3<float>>& _boxes;
    GridParams _params;
};

std::uint32_t GridBuilder::insertFace(const Level& level, std::int32_t index, std::uint32_t* voxels,
                                      std::int32_t* items) {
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

    const bool planeTest = _params.planeTest;
    std::uint32_t count = 0;
    for (std::uint32_t x = c0[0]; x <= c1[0]; ++x) {
        for (std::uint32_t y = c0[1]; y <= c1[1]; ++y) {
            for (std::uint32_t z = c0[2]; z <= c1[2]; ++z) {
                if (planeTest) {
                    const std::uint32_t cell[3] = {x, y, z};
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
                if (items)
                    items[--voxels[v]] = index;
                else
                    ++voxels[v];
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

    std::unique_ptr<std::uint32_t[]> voxels(new (std::nothrow) std::uint32_t[level.nbVoxels + 1]());
    XO_GRID_CHECK(voxels != nullptr, "!voxels.isNull()");

    // Count, running sum, fill.
    std::uint64_t total = 0;
    for (std::uint32_t k = 0; k < nbRange; ++k) total += insertFace(level, range[k], voxels.get(), nullptr);
    XO_GRID_CHECK(total < std::uint64_t(INT32_MAX), "nbItems < INT32_MAX");
    std::unique_ptr<std::int32_t[]> items(new (std::nothrow) std::int32_t[std::size_t(total) + 1]);
    XO_GRID_CHECK(items != nullptr, "!items.isNull()");
    for (std::uint32_t v = 1; v <= level.nbVoxels; ++v) voxels[v] += voxels[v - 1];
    for (std::uint32_t k = 0; k < nbRange; ++k) insertFace(level, range[k], voxels.get(), items.get());
    XO_GRID_CHECK(voxels[0] == 0, "_voxels[ 0 ] == 0");
    std::uint32_t nbItems = std::uint32_t(total);

    // Crowded voxels get a level of their own over exactly their list.
    if (depth > 0) {
        std::vector<std::int32_t> children;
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
    }

    _faces._grids.push_back(std::make_unique<Grid>(std::move(voxels), std::move(items), nbItems, level.box,
                                                   level.origin, region, level.resolution));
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
    GridBuilder builder(*faces, faceBoxes, params);
    if (builder.buildGrid(range.data(), n, cellBox, params.maxDepth) < 0) return RCShdPtr<SdMultiGridFaces>();

    for (const auto& grid : faces->_grids) faces->_levelWalks.push_back(grid ? grid->_walk : nullptr);

    // Records met in one voxel only are never met twice by a ray: no mailbox.
    std::vector<std::uint8_t> listed(n, 0);
    for (const auto& grid : faces->_grids) {
        if (!grid) continue;
        for (std::uint32_t k = 0; k < grid->_nbItems; ++k) {
            const std::int32_t item = grid->_items[k];
            if (item >= 0 && listed[std::uint32_t(item)] < 2) ++listed[std::uint32_t(item)];
        }
    }
    faces->_multiListed.reset(new std::uint64_t[(std::size_t(n) + 63) / 64]());
    for (std::uint32_t i = 0; i < n; ++i) {
        if (listed[i] > 1) {
            faces->_faceRecords[i].flags |= FaceRecord::MultiListed;
            faces->_multiListed[i >> 6] |= std::uint64_t(1) << (i & 63);
        }
    }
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
