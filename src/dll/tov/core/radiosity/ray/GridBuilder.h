// Builds the levels of one grid structure (SdMultiGridFaces): per level a
// count, a running sum and a fill of the voxel lists, then nested levels for
// crowded voxels. Each level also gets trimmed lists: the same lists without
// the faces that cannot be hit inside the voxel.
//
// The nested levels below the top level are built side by side on the task
// work group; the levels are placed in the structure afterwards in the order
// a build on one thread gives them, so the structure does not depend on the
// number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dll/tov/core/radiosity/ray/GridFaces.h"

namespace Xo::GridNS {

class GridBuilder {
public:
    GridBuilder(SdMultiGridFaces& faces, const std::vector<GeAlignedBox3<float>>& boxes, const GridParams& params,
                const GeAlignedBox3<float>& topCellBox);
    ~GridBuilder();
    GridBuilder(const GridBuilder&) = delete;
    GridBuilder& operator=(const GridBuilder&) = delete;

    // Builds every level over the records of range into the structure's
    // _grids, nested levels before the levels holding them; the index of
    // the top level, or -1 when the range has no face inside the cell box.
    int build(const std::int32_t* range, std::uint32_t nbRange, const GeAlignedBox3<float>& cellBox);

    // Where a ray's origin must lie for the slack to cover its rounding.
    const GeAlignedBox3<float>& reach() const { return _reach; }

    // Whether the trimmed list of a voxel of a built level keeps a record of
    // its full list, decided for this one pair alone.
    bool keepsInTrimmedList(const Grid& level, std::uint32_t voxel, std::int32_t record) const;

    struct Level;
    struct LevelBuild;
    struct Polygon;

private:
    // The level over range, its nested levels built (in parallel when
    // asked), or null when the range has no face inside the cell box.
    std::unique_ptr<LevelBuild> buildLevel(const std::int32_t* range, std::uint32_t nbRange,
                                           const GeAlignedBox3<float>& cellBox, std::uint32_t depth, bool parallel);
    // Puts a built level and its nested levels (first) into _grids.
    int place(LevelBuild& build);
    // The level's lists with each crowded voxel naming its level (children,
    // per voxel, 0 for none, or empty), and its trimmed lists.
    std::unique_ptr<Grid> makeGrid(LevelBuild& build, const std::vector<std::int32_t>& children) const;

    // Voxels entered by a record: counted (no items, no keep), or listed
    // (items), with in keep whether the trimmed list keeps it (left at 1 in
    // the crowded voxels, whose lists a nested level replaces). With slots,
    // the listing notes the entry of the record's n-th voxel in slots[n],
    // and a pass with keep but no items decides those entries.
    std::uint32_t insertFace(const Level& level, std::int32_t record, std::uint32_t* voxels, std::int32_t* items,
                             std::uint8_t* keep, const std::uint8_t* crowded, std::uint32_t* slots) const;
    // The voxel range of a record's box in the level; false when it enters
    // no voxel.
    bool faceCells(const Level& level, std::int32_t record, float lo[3], float hi[3], std::uint32_t c0[3],
                   std::uint32_t c1[3]) const;
    // Whether the trimmed lists may drop the record from some voxels of the
    // level.
    bool trimsFace(const Level& level, std::int32_t record, const float lo[3], const float hi[3],
                   const std::uint32_t c0[3], const std::uint32_t c1[3]) const;
    // Whether a point the record's test could accept lies in the box
    // widened by the slack.
    bool mayHitInside(const FaceRecord& record, const Polygon& region, const float lo[3], const float hi[3],
                      double slack) const;
    bool regionPolygon(const FaceRecord& record, const GeAlignedBox3<float>& box, Polygon& poly) const;
    // Whether every point the record's test accepts lies in its face box,
    // with the record's region (regionPolygon).
    bool regionInsideBox(const FaceRecord& record, const GeAlignedBox3<float>& box, Polygon& region) const;
    // The region of a trimmable record, as regionPolygon made it over its
    // face box.
    void trimmableRegion(std::uint32_t record, Polygon& region) const;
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
    // The regions of the trimmable records, made once: per block of
    // kRegionBlock records, each record's corners (x, y) from start[r] to
    // start[r + 1].
    static constexpr std::uint32_t kRegionBlock = 4096;
    struct RegionBlock {
        std::vector<std::uint32_t> start;
        std::vector<double> corners;
    };
    std::vector<RegionBlock> _regions;
};

} // namespace Xo::GridNS
