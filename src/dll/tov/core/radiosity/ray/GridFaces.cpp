/*
 * Turns the faces of a scene into 64-byte test records and stores the nested uniform grids that
 * list them per voxel. Control runs from create through sceneRecords to createFromRecords, which
 * hands the records to GridBuilder and then finishes the structure around the levels the builder
 * put in _grids. A level's lists are packed into one memory block behind its walk header, so rays
 * follow raw pointers and the blocks must outlive them. The finishing steps depend on order: the
 * trimmed blocks move first, then the walk tables are taken, then the faces listed more than once
 * are marked.
 */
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
#include "dll/tov/core/radiosity/ray/GridBuilder.h"

namespace Xo::GridNS {

// reserveRayNumbers counts in long int. With a 32-bit long the counter would run out after about
// two million blocks of 1024 numbers, and old stamps could then match new rays.
static_assert(sizeof(long int) == 8, "ray numbers are 64-bit");

namespace {

// Assertion with the condition text of the grid's own sources.
#define XO_GRID_CHECK(cond, text)                                                              \
    do {                                                                                       \
        if (!(cond)) ::Xo::Assertions::throwAssertionFailed(::Xo::sourceBaseName(__FILE__), __LINE__, text); \
    } while (0)

bool isFinite(const GePoint3<float>& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool isFinite(const GeVector3<float>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// Every field except face and flags is written, also for an excluded face, so an Inactive record
// holds zeros rather than leftovers. For a triangle, d is not read.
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
        // Lengths are compared squared, so a thousandth of the edge becomes 1e-6. Two equal
        // corners give 0 > 0, which is false, and fall through to the second test.
        const float g2 = gx * gx + gy * gy + gz * gz;
        const float e2 = ex * ex + ey * ey + ez * ez;
        if (double(g2) > 1e-6 * double(e2)) {
            r.kind = FaceRecord::Quadrilateral;
        } else {
            // In exact arithmetic this is the same gap as g, now measured against edge AD. Both
            // tests are needed for long thin faces: with AB 100 long, AD 1 long and a gap of 0.01,
            // the first passes (1e-4 against 1e-2) but the second fails (1e-4 against 1e-6),
            // giving a Quadrilateral.
            const float hx = (d.x - a.x) - (c.x - b.x), hy = (d.y - a.y) - (c.y - b.y), hz = (d.z - a.z) - (c.z - b.z);
            const float fx = d.x - a.x, fy = d.y - a.y, fz = d.z - a.z;
            const float h2 = hx * hx + hy * hy + hz * hz;
            const float f2 = fx * fx + fy * fy + fz * fz;
            r.kind = double(h2) > 1e-6 * double(f2) ? FaceRecord::Quadrilateral : FaceRecord::Parallelogram;
        }
    }

    // Drop the axis of the normal's largest component.
    const float nx = std::fabs(n.x), ny = std::fabs(n.y), nz = std::fabs(n.z);
    // Projecting along the largest component keeps the flattened face as large as possible, so the
    // divisions below stay well conditioned. A normal of (0.1, -0.9, 0.4) drops y and gives i = 2,
    // j = 0. Ties and a zero normal end in one of the later branches, so i and j are set in every
    // case.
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
    // The alpha pair is perpendicular to e2, so alpha is 0 along that edge, and r1 scales it to 1
    // at corner B; beta does the same with the edges swapped. With e1 = (2, 0) and e2 = (0, 4) in
    // (i, j), alphaI starts at 4, r1 is 1/8 and alphaI ends at 0.5, so B gets alpha = 0.5 * 2 = 1.
    r.alphaI = e2[j];
    r.alphaJ = -e2[i];
    r.betaI = e1[j];
    r.betaJ = -e1[i];
    const float r1 = 1.0f / (e1[i] * r.alphaI + e1[j] * r.alphaJ);
    const float r2 = 1.0f / (e2[i] * r.betaI + e2[j] * r.betaJ);
    // A face that projects to a line has a zero divisor and an infinite reciprocal. Its
    // coefficients then stay unscaled, since 0 * infinity would put NaN into the record. The
    // self-comparison rejects NaN.
    if (r1 == r1 && r1 >= -1e37f && r1 <= 1e37f) {
        r.alphaI *= r1;
        r.alphaJ *= r1;
    }
    if (r2 == r2 && r2 >= -1e37f && r2 <= 1e37f) {
        r.betaI *= r2;
        r.betaJ *= r2;
    }
    // Must follow the scaling above, because projectOnRecord uses the finished coefficients. The
    // edge from B to C is then alpha = 1 + slopeB * beta, and the one from D to C is beta = 1 +
    // slopeD * alpha. With C at (1.5, 2), slopeB is 0.5 / 2 = 0.25. The other kinds keep slopes of
    // 0.
    if (r.kind == FaceRecord::Quadrilateral) {
        float alphaC, betaC;
        projectOnRecord(r, c, alphaC, betaC);
        r.slopeB = (alphaC - 1.0f) / betaC;
        r.slopeD = (betaC - 1.0f) / alphaC;
    }
}

void projectOnRecord(const FaceRecord& r, const GePoint3<float>& p, float& alpha, float& beta) {
    // The dropped axis is ignored, so a point off the plane gets the coordinates of its projection
    // along that axis. Corner A gives (0, 0).
    const float pi = p[r.axisI] - r.corner0[r.axisI];
    const float pj = p[r.axisJ] - r.corner0[r.axisJ];
    alpha = r.alphaI * pi + r.alphaJ * pj;
    beta = r.betaI * pi + r.betaJ * pj;
}

namespace {

// Bytes of a level block: [walk header][occupancy words][offsets][items]
// and, where some voxel holds a nested level, [nested level per voxel].
std::size_t levelBlockBytes(std::uint32_t nbVoxels, std::uint32_t nbItems, bool hasNested) {
    // The sum must match the offsets laid out in makeLevelBlock. For 100 voxels and 250 items
    // without nesting it is 128 + 2 * 8 + 101 * 4 + 250 * 4 = 1548 bytes; nesting adds 400.
    return sizeof(LevelWalk) + (std::size_t(nbVoxels) + 63) / 64 * sizeof(std::uint64_t) +
           (std::size_t(nbVoxels) + 1) * sizeof(std::uint32_t) + std::size_t(nbItems) * sizeof(std::int32_t) +
           (hasNested ? std::size_t(nbVoxels) * sizeof(std::uint32_t) : 0);
}

std::size_t levelBlockBytes(const LevelWalk& walk) {
    // The last offset is the item count, so the size of a block can be found from its header
    // alone.
    return levelBlockBytes(walk.nbVoxels, walk.voxels[walk.nbVoxels], walk.nested != nullptr);
}

// A copy of a level block at to, its header pointing into the copy.
LevelWalk* copyLevelBlock(const LevelWalk& from, std::byte* to) {
    const std::byte* base = reinterpret_cast<const std::byte*>(&from);
    std::memcpy(to, base, levelBlockBytes(from));
    auto* walk = reinterpret_cast<LevelWalk*>(to);
    // The copied header still points into the source block, so each pointer is moved to the same
    // distance from the new base. Otherwise the copy would dangle once the source storage is
    // released. A null nested pointer stays null through the memcpy.
    const auto moved = [&](const void* p) { return to + (static_cast<const std::byte*>(p) - base); };
    walk->occupied = reinterpret_cast<const std::uint64_t*>(moved(from.occupied));
    walk->voxels = reinterpret_cast<const std::uint32_t*>(moved(from.voxels));
    walk->items = reinterpret_cast<const std::int32_t*>(moved(from.items));
    if (from.nested) walk->nested = reinterpret_cast<const std::uint32_t*>(moved(from.nested));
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
    bool hasNested = false;
    // A negative item names a nested level; one is enough to give the whole level a nested table.
    for (std::uint32_t k = 0; items && k < nbItems; ++k) hasNested = hasNested || items[k] < 0;
    const std::size_t nestedAt = itemsAt + std::size_t(nbItems) * sizeof(std::int32_t);
    const std::size_t total = levelBlockBytes(nbVoxels, nbItems, hasNested);
    storage = LargePageBuffer(total);
    XO_GRID_CHECK(storage.data() != nullptr, "!storage.isNull()");
    std::byte* base = storage.data();
    auto* occupied = reinterpret_cast<std::uint64_t*>(base + wordsAt);
    auto* offsets = reinterpret_cast<std::uint32_t*>(base + offsetsAt);
    auto* list = reinterpret_cast<std::int32_t*>(base + itemsAt);
    if (voxels) std::memcpy(offsets, voxels, (std::size_t(nbVoxels) + 1) * sizeof(std::uint32_t));
    if (items && nbItems) std::memcpy(list, items, std::size_t(nbItems) * sizeof(std::int32_t));
    // Bits are only ORed in, which relies on the fresh buffer reading as zero. Voxel 70 is bit 6
    // of word 1.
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
    walk->nested = nullptr;
    if (hasNested) {
        // The nested level of each voxel (0: none) beside its list, so that
        // the walk reaches a nested level without reading the list first.
        auto* nested = reinterpret_cast<std::uint32_t*>(base + nestedAt);
        for (std::uint32_t v = 0; v < nbVoxels; ++v) {
            // A level reference stands alone in its voxel, so only one-item lists can hold one. A
            // list of just -3 gives 3, while a list of just record 5 gives 0.
            const bool one = offsets[v + 1] == offsets[v] + 1;
            nested[v] = one && list[offsets[v]] < 0 ? std::uint32_t(-list[offsets[v]]) : 0u;
        }
        walk->nested = nested;
    }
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
    // size is the extent of the whole cell region, not of one voxel: 10 units at resolution 4 give
    // voxels of 2.5 and an inverse of 0.4.
    for (int a = 0; a < 3; ++a) {
        _gridResolution[a] = resolution[a];
        _voxelSize[a] = size[a] / float(resolution[a]);
        _invVoxelSize[a] = 1.0f / _voxelSize[a];
    }
    _nbVoxels = resolution[0] * resolution[1] * resolution[2];
    // The strides are the index steps for one voxel along y and x. At resolution 4 x 3 x 5 they
    // are 5 and 15, so voxel (2, 1, 3) is 2 * 15 + 5 + 3 = 38.
    _strideY = std::int32_t(resolution[2]);
    _strideX = std::int32_t(resolution[1] * resolution[2]);

    // makeLevelBlock reads the box, sizes, resolution and strides from this object, so they must
    // be set by now. It copies the arrays, and the ones passed in are freed when the constructor
    // ends.
    _walk = makeLevelBlock(_storage, *this, voxels.get(), items.get(), _nbItems);
    _occupied = _walk->occupied;
    _voxels = _walk->voxels;
    _items = _walk->items;
    if (trimmedVoxels) {
        _nbTrimmedItems = nbTrimmedItems;
        _trimmedWalk = makeLevelBlock(_trimmedStorage, *this, trimmedVoxels, trimmedItems, nbTrimmedItems);
    } else {
        _nbTrimmedItems = _nbItems;
        // Sharing the pointer is also the sign that a level has no trimmed block;
        // createFromRecords compares the two to leave such levels out of the arena.
        _trimmedWalk = _walk;
    }
}


SdMultiGridFaces::~MultiGridFaces() = default;


RCShdPtr<SdMultiGridFaces> SdMultiGridFaces::createFromRecords(BlockArray<FaceRecord> records,
                                                               const std::vector<GeAlignedBox3<float>>& faceBoxes,
                                                               const GeAlignedBox3<float>& cellBox,
                                                               const GridParams& params) {
    const std::uint32_t n = records.size();
    XO_GRID_CHECK(faceBoxes.size() >= n, "faceBoxes.size() >= nbRecords");
    // Record indices are stored as signed 32-bit items whose negative values name levels, so only
    // the positive half is available.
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
    // The records now live in the structure's own buffer; dropping this copy frees its memory
    // before the build allocates.
    records = BlockArray<FaceRecord>();
    faces->_rayStamps.reset(new std::atomic<std::uint64_t>[n]);
    // Ray numbers start at 1, so a stamp of 0 matches no ray. Relaxed order is enough because no
    // ray is cast before the structure is returned.
    for (std::uint32_t i = 0; i < n; ++i) faces->_rayStamps[i].store(0, std::memory_order_relaxed);
    // Item -g could not tell level 0 from record 0, so real levels start at index 1.
    faces->_grids.emplace_back(); // entry 0 stays empty

    std::vector<std::int32_t> range(n);
    std::iota(range.begin(), range.end(), 0);
    GridBuilder builder(*faces, faceBoxes, params, cellBox);
    if (builder.build(range.data(), n, cellBox) < 0) return RCShdPtr<SdMultiGridFaces>();

    // The trimmed blocks of all levels side by side in one arena, apart from
    // the full lists (which few rays read) and the build's leftovers.
    std::size_t arenaBytes = 0;
    // Each block is rounded up to 64 bytes because the LevelWalk at its start needs that
    // alignment: 1548 bytes take 1600.
    for (const auto& grid : faces->_grids)
        if (grid && grid->_trimmedWalk != grid->_walk)
            arenaBytes += (levelBlockBytes(*grid->_trimmedWalk) + 63) / 64 * 64;
    if (arenaBytes > 0) {
        faces->_trimmedArena = LargePageBuffer(arenaBytes);
        XO_GRID_CHECK(faces->_trimmedArena.data() != nullptr, "!storage.isNull()");
        std::byte* at = faces->_trimmedArena.data();
        for (const auto& grid : faces->_grids) {
            if (!grid || grid->_trimmedWalk == grid->_walk) continue;
            // The copy must be made before the old storage is released, and the step below then
            // takes its size from the new header. The rounding must equal that of the sizing loop,
            // or the blocks would overrun the arena.
            grid->_trimmedWalk = copyLevelBlock(*grid->_trimmedWalk, at);
            grid->_trimmedStorage = LargePageBuffer();
            at += (levelBlockBytes(*grid->_trimmedWalk) + 63) / 64 * 64;
        }
    }
    // Taken only now, since the move to the arena changed the trimmed pointers. Null entries are
    // pushed too, so a nested level's index works directly in both tables.
    for (const auto& grid : faces->_grids) {
        faces->_levelWalks.push_back(grid ? grid->_walk : nullptr);
        faces->_trimmedLevelWalks.push_back(grid ? grid->_trimmedWalk : nullptr);
    }
    // Without exactOverlap the reach keeps its initial low of 0 above its high of -1, a range that
    // holds no origin.
    if (params.exactOverlap) {
        const GeAlignedBox3<float>& reach = builder.reach();
        for (int a = 0; a < 3; ++a) {
            faces->_trimmedReachLo[a] = reach[a].min;
            faces->_trimmedReachHi[a] = reach[a].max;
        }
    }

    // Records met in more than one voxel of the full lists.
    std::vector<std::uint8_t> listed(n, 0);
    for (const auto& grid : faces->_grids) {
        if (!grid) continue;
        const LevelWalk& walk = *grid->_walk;
        const std::uint32_t nbItems = walk.voxels[walk.nbVoxels];
        for (std::uint32_t k = 0; k < nbItems; ++k) {
            const std::int32_t item = walk.items[k];
            // Counting stops at 2, as only "more than once" matters; a plain 8-bit count would
            // wrap to 0 for a face in 256 voxels. The count spans all levels, because a ray can
            // meet a face both in the top level and in a nested one.
            if (item >= 0 && listed[std::uint32_t(item)] < 2) ++listed[std::uint32_t(item)];
        }
    }
    // The trailing parentheses zero the words, and the loop below only sets bits.
    faces->_multiListed.reset(new std::uint64_t[(std::size_t(n) + 63) / 64]());
    for (std::uint32_t i = 0; i < n; ++i)
        if (listed[i] > 1) faces->_multiListed[i >> 6] |= std::uint64_t(1) << (i & 63);
    // The same fact is kept in the bit array and in the record's flags, so a change to one must
    // reach the other.
    for (std::uint32_t i = 0; i < n; ++i)
        if (faces->isMultiListed(i)) faces->_faceRecords[i].flags |= FaceRecord::MultiListed;
    return faces;
}

namespace {

// One record per face of the scene's objects (objects in scene order, faces
// in object order) and the box of each face that can be hit; false when the
// scene has no face.
bool sceneRecords(const SdScene& scene, BlockArray<FaceRecord>& records, std::vector<GeAlignedBox3<float>>& boxes) {
    // Summed in 64 bits so that a huge scene fails the check below instead of wrapping to a small
    // count.
    std::uint64_t count = 0;
    for (const auto& object : scene._objects)
        if (object) count += object->getNbFaces();
    if (count == 0) return false;
    XO_GRID_CHECK(count < std::uint64_t(INT32_MAX), "nbRecords < INT32_MAX");

    records.resize(std::uint32_t(count), FaceRecord{});
    boxes.assign(count, GeAlignedBox3<float>());
    std::uint32_t index = 0;
    for (const auto& object : scene._objects) {
        if (!object) continue;
        const std::uint32_t nbFaces = object->getNbFaces();
        // index advances in the loop header, so the continue statements still leave one record per
        // face. With objects of 3 faces, null and 5 faces, face 2 of the last object is record 3 +
        // 2 = 5.
        for (std::uint32_t f = 0; f < nbFaces; ++f, ++index) {
            SdFace* face = &object->_faces[f];
            FaceRecord& record = records[index];
            // Set before the early exits, as initFaceRecord leaves face and flags alone; inactive
            // records name their face too.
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
            // A triangle repeats corner c, so corner 3 is not asked for and the finite test below
            // needs no special case.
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
    return true;
}

} // namespace

RCShdPtr<SdMultiGridFaces> SdMultiGridFaces::create(const SdScene& scene, const GridParams& params) {
    BlockArray<FaceRecord> records;
    std::vector<GeAlignedBox3<float>> boxes;
    if (!sceneRecords(scene, records, boxes)) return RCShdPtr<SdMultiGridFaces>();
    // The builder holds boxes by reference, so they must live until this call returns; the records
    // are moved and released inside it.
    return createFromRecords(std::move(records), boxes, scene._bounds, params);
}

std::vector<SdMultiGridFaces::TrimmedLists> SdMultiGridFaces::trimmedListsPairByPair(const SdScene& scene,
                                                                                     const GridParams& params) const {
    // The structure does not keep the face boxes, so they are made again from the scene, which
    // must still be the one the grids were built from.
    BlockArray<FaceRecord> records;
    std::vector<GeAlignedBox3<float>> boxes;
    std::vector<TrimmedLists> lists(_grids.size());
    if (!sceneRecords(scene, records, boxes)) return lists;
    // The builder only reads the records here; it places no level.
    const GridBuilder builder(const_cast<SdMultiGridFaces&>(*this), boxes, params, scene._bounds);
    for (std::size_t g = 1; g < _grids.size(); ++g) {
        const Grid& level = *_grids[g];
        TrimmedLists& out = lists[g];
        for (std::uint32_t v = 0; v < level._nbVoxels; ++v) {
            // Each voxel's start is noted before its items are added, and the end of the last
            // voxel after the loop. Voxels keeping 2, 0 and 3 items give offsets 0, 2, 2, 5.
            out.voxels.push_back(std::uint32_t(out.items.size()));
            for (std::uint32_t k = level._voxels[v]; k < level._voxels[v + 1]; ++k) {
                const std::int32_t item = level._items[k];
                // References to nested levels are kept as they are, and without exactOverlap so is
                // every face, which makes the result equal to the full lists.
                if (item < 0 || !params.exactOverlap || builder.keepsInTrimmedList(level, v, item))
                    out.items.push_back(item);
            }
        }
        out.voxels.push_back(std::uint32_t(out.items.size()));
    }
    return lists;
}

} // namespace Xo::GridNS
