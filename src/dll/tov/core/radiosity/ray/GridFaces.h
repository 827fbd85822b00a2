// The nested uniform grids over the faces of one scene, shared read-only by
// every grid intersector cloned from the same prototype (only the per-record
// ray stamps change while rays are cast).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "primitives/GeAlignedBox3.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"
#include "resmgt/BlockArray.h"
#include "resmgt/LkCounter.h"
#include "resmgt/RCBase.h"
#include "resmgt/RCShdPtr.h"
#include "dll/tov/core/radiosity/ray/LargePageBuffer.h"

namespace Xo {

class SdFace;
class SdScene;

namespace GridNS {

// What the grid tests of one face, in the face's two-dimensional frame: a
// point p of the face plane with offsets pi = p[axisI] - A[axisI] and
// pj = p[axisJ] - A[axisJ] has the edge coordinates
// alpha = alphaI pi + alphaJ pj (along corner 0 -> corner 1) and
// beta = betaI pi + betaJ pj (along corner 0 -> corner 2, or corner 3 on a
// quadrilateral). One cache line per record.
struct alignas(64) FaceRecord {
    enum Kind : std::uint8_t { Triangle = 0, Quadrilateral = 1, Parallelogram = 2, Inactive = 3 };
    // flags: the record is listed in more than one voxel of all levels, so a
    // ray may meet it twice and must note it in its mailbox.
    static constexpr std::uint8_t MultiListed = 0x1;

    float normal[3];   // face normal N
    float corner0[3];  // corner A
    float alphaI, alphaJ, betaI, betaJ;
    // General quadrilateral: (alphaC - 1) / betaC and (betaC - 1) / alphaC,
    // with (alphaC, betaC) the edge coordinates of corner 2.
    float slopeB, slopeD;
    std::uint8_t kind;
    std::uint8_t axisI, axisJ;
    std::uint8_t flags;
    SdFace* face;
};
static_assert(sizeof(FaceRecord) == 64, "a face record fills one cache line");

// Fills a record from a face's corners and normal (flags and face are left
// to the caller). Corners A, B, C and, for a quadrilateral, D.
void initFaceRecord(FaceRecord& record, bool triangle, bool excluded, const GePoint3<float>& a,
                    const GePoint3<float>& b, const GePoint3<float>& c, const GePoint3<float>& d,
                    const GeVector3<float>& n);
// Edge coordinates of a point of the record's plane.
void projectOnRecord(const FaceRecord& record, const GePoint3<float>& p, float& alpha, float& beta);

// What the walk reads of one level, in two cache lines at the start of the
// level's storage block, followed by its occupancy bits, offsets and items.
struct alignas(64) LevelWalk {
    float boxLo[3], boxHi[3];       // the clipping box
    float origin[3];                // low corner of the cell region
    float voxelSize[3];
    float invVoxelSize[3];          // single-precision reciprocals
    std::uint32_t nbVoxels;
    std::int32_t resolution[3];
    std::int32_t strideX, strideY;  // resY resZ and resZ
    const std::uint64_t* occupied;  // bit v set when voxel v lists anything
    const std::uint32_t* voxels;
    const std::int32_t* items;
    // Per voxel the index in _grids of its nested level, 0 for none; null
    // when no voxel of the level nests.
    const std::uint32_t* nested;

    bool isOccupied(std::uint32_t voxel) const { return (occupied[voxel >> 6] >> (voxel & 63)) & 1u; }
};
static_assert(sizeof(LevelWalk) == 128, "a level's walk header fills two cache lines");

// One level: voxel v lists _items[_voxels[v]] .. _items[_voxels[v + 1] - 1];
// an item k >= 0 is a record index, a negative item -g names the nested
// level _grids[g] (alone in its voxel). Voxel (x, y, z) has the index
// (x resY + y) resZ + z.
class Grid {
public:
    // The trimmed lists (trimmedVoxels, trimmedItems) are the same voxels'
    // lists without the faces no hit inside the voxel can come from; null
    // when there are none, and the walk then reads the full lists.
    Grid(std::unique_ptr<std::uint32_t[]> voxels, std::unique_ptr<std::int32_t[]> items, std::uint32_t nbItems,
         const GeAlignedBox3<float>& box, const GePoint3<float>& gridOrigin, const GeVector3<float>& size,
         const std::uint32_t resolution[3], const std::uint32_t* trimmedVoxels = nullptr,
         const std::int32_t* trimmedItems = nullptr, std::uint32_t nbTrimmedItems = 0);

    // Offsets (_nbVoxels + 1 entries) and items, kept with the walk header
    // and the occupancy bits in one block of _storage so that entering a
    // small nested level touches few cache lines.
    const std::uint32_t* _voxels;
    const std::int32_t* _items;
    std::uint32_t _nbItems;
    GeAlignedBox3<float> _box;                 // rays are clipped to it
    GePoint3<float> _gridOrigin;               // low corner of the cell region
    GeVector3<float> _voxelSize;
    GeVector3<float> _invVoxelSize;            // single-precision reciprocals
    std::uint32_t _gridResolution[3];
    std::uint32_t _nbVoxels;
    std::int32_t _strideX, _strideY;           // resY resZ and resZ
    const std::uint64_t* _occupied;
    const LevelWalk* _walk;
    LargePageBuffer _storage;
    // The trimmed lists, walked by most rays (see SdMultiGridFaces).
    const LevelWalk* _trimmedWalk;
    std::uint32_t _nbTrimmedItems;
    LargePageBuffer _trimmedStorage;

    bool isOccupied(std::uint32_t voxel) const { return (_occupied[voxel >> 6] >> (voxel & 63)) & 1u; }
    std::uint32_t getNbItems(std::uint32_t voxel) const { return _voxels[voxel + 1] - _voxels[voxel]; }
    const std::int32_t* getItems(std::uint32_t voxel) const { return _items + _voxels[voxel]; }
};

// Build parameters of the grids; the system always uses the defaults.
struct GridParams {
    float density = 1.0f;          // voxels per face at each level
    std::uint32_t maxItems = 10;   // a voxel listing more faces gets a nested grid
    std::uint32_t maxDepth = 1;    // nesting levels below the top grid
    bool planeTest = false;        // enter a face only into voxels its plane cuts
    // Enter a face only into voxels that hold a point its record test could
    // accept (its face region on its plane, widened by a rounding slack),
    // rather than every voxel its box overlaps. Leaves every ray's hit as
    // it is and lists a face in fewer voxels.
    bool exactOverlap = true;
    // Threads that build the nested levels: 0 for the task work group's,
    // 1 for the calling thread alone. The structure is the same for any.
    std::uint32_t buildThreads = 0;
};

template <class Face> class MultiGridFaces;

template <>
class MultiGridFaces<SdFace> : public RCBase<LkCounter<long int>> {
public:
    // Ray numbers are handed to each intersector in blocks of this size, so
    // that clones rarely touch the shared counter.
    static constexpr std::uint64_t kRayNumberBlock = 1024;

    // The grids over every face of the scene's objects (objects in scene
    // order, faces in object order); empty when there is no face that can be
    // hit (no objects, no faces, or every face excluded).
    static RCShdPtr<MultiGridFaces> create(const SdScene& scene, const GridParams& params);

    // The same over records made by the caller, with their face boxes;
    // records of kind Inactive enter no voxel. Empty when no record is active
    // or the active faces lie outside the cell box.
    static RCShdPtr<MultiGridFaces> createFromRecords(BlockArray<FaceRecord> records,
                                                      const std::vector<GeAlignedBox3<float>>& faceBoxes,
                                                      const GeAlignedBox3<float>& cellBox,
                                                      const GridParams& params);

    ~MultiGridFaces() override;

    // Every level's trimmed lists made again from its full lists, deciding
    // each listed face in each voxel on its own (a check of the build, for
    // a structure made by create from the same scene and parameters).
    struct TrimmedLists {
        std::vector<std::uint32_t> voxels;  // offsets, one per voxel and one more
        std::vector<std::int32_t> items;
    };
    std::vector<TrimmedLists> trimmedListsPairByPair(const SdScene& scene, const GridParams& params) const;

    std::uint32_t getNbRecords() const { return _nbRecords; }
    const FaceRecord& getRecord(std::uint32_t i) const { return _faceRecords[i]; }
    const Grid& getTopGrid() const { return *_grids.back(); }

    // First number of a fresh block of kRayNumberBlock ray numbers (never 0).
    std::uint64_t reserveRayNumbers() {
        return std::uint64_t(_rayCounter += long(kRayNumberBlock)) - kRayNumberBlock + 1;
    }

    // One record per face, in one block that never moves once made.
    FaceRecord* _faceRecords = nullptr;
    std::uint32_t _nbRecords = 0;
    LargePageBuffer _recordStorage;
    // Entry 0 is always empty; nested levels precede the levels holding them;
    // the top level is last.
    std::vector<std::unique_ptr<Grid>> _grids;
    // Number of the last ray that tested each record (0: none), for the rays
    // that meet more listed records than a clone's own mailbox holds. 64-bit
    // so that the numbers never wrap; written and read relaxed by all clones.
    std::unique_ptr<std::atomic<std::uint64_t>[]> _rayStamps;
    // The walk headers of _grids, entry for entry (entry 0 null).
    std::vector<const LevelWalk*> _levelWalks;
    // Bit i set when record i carries FaceRecord::MultiListed.
    std::unique_ptr<std::uint64_t[]> _multiListed;

    bool isMultiListed(std::uint32_t i) const { return (_multiListed[i >> 6] >> (i & 63)) & 1u; }

    // The same levels with trimmed voxel lists: a voxel keeps a face only
    // when a point the face's record test accepts can lie in the voxel, up
    // to a rounding slack that covers where the walk and the hit point can
    // stray from exact arithmetic. A ray whose origin lies within
    // _trimmedReach walks these; it meets the same records in the same
    // voxels minus tests that cannot end in a hit other than one found
    // again later, so its hit is that of the full lists unless two hits lie
    // within a few units in the last place of each other, where the order
    // of the tests decides. Such a ray is cast again over the full lists.
    std::vector<const LevelWalk*> _trimmedLevelWalks;
    LargePageBuffer _trimmedArena;  // every level's trimmed block
    float _trimmedReachLo[3] = {0.0f, 0.0f, 0.0f};
    float _trimmedReachHi[3] = {-1.0f, -1.0f, -1.0f};

    // Records beyond this size no longer stay in a processor's cache share
    // while rays are cast, so the walk runs ahead to overlap their misses.
    static constexpr std::size_t kWalkAheadRecordBytes = std::size_t(16) << 20;
    bool walksAhead() const { return std::size_t(_nbRecords) * sizeof(FaceRecord) > kWalkAheadRecordBytes; }

private:
    MultiGridFaces() = default;

    // On a cache line of its own: clones bump it once per block of rays.
    alignas(64) LkCounterWindows<long int> _rayCounter{0};
    char _counterPadding[64 - sizeof(LkCounterWindows<long int>)];
};

using SdMultiGridFaces = MultiGridFaces<SdFace>;

} // namespace GridNS
} // namespace Xo
