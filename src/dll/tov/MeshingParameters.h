// The meshing parameters a solution was built with: read from the effect's
// "Meshing" parameter block, compared with it to decide whether the scene
// must be rebuilt, and saved with the solution.
#pragma once

#include <cstdint>

#include "dll/tov/EffectParamBlocks.h"
#include "platform/host/IOResult.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/Interval.h"

class ILoad;
class ISave;

namespace Xo {

// Parameter ids of the effect's "Meshing" block.
namespace MeshingBlock = MeshParam;

struct MeshingParameters {
    // Saved record: chunk id and the version Save writes.
    static constexpr USHORT Chunk = 0xD529;
    static constexpr int Version = 5;
    // Bytes of a record of each version (index = version, 1 to 5).
    static constexpr int SizeOfVersion[6] = {0, 5, 18, 21, 23, 28};

    // Sizes in world units. The defaults are the block's.
    float meshingSize = 36.0f;
    float minimumMeshSize = 6.0f;
    float initialMeshSize = 80.0f;
    float contrastThreshold = 0.75f;
    float minimumSelfEmittingSize = 12.0f;
    std::uint8_t meshingDisabled = 1;
    std::uint8_t useAdaptiveMeshing = 1;
    std::uint8_t shootDirectLights = 1;
    std::uint8_t includePointLights = 1;
    std::uint8_t includeLinearLights = 1;
    std::uint8_t includeAreaLights = 1;
    std::uint8_t includeSkylight = 0;
    std::uint8_t includeSelfEmittingLights = 0;

    // Every field from the block at t (integers as booleans, non-zero is
    // true); a missing block or parameter leaves the field as it is, and so
    // does a size that is not positive and finite.
    void ReadFromParamBlock(TimeValue t, IParamBlock2* block);
    // After loading a record of that version: versions 0 and 1 lack fields
    // that are then read from the block (version 0 also the first two).
    // Other versions, or no block, change nothing.
    void ReadVersioned(TimeValue t, IParamBlock2* block, int version);

    // Writes the version-5 record, one write per field, every write tried:
    // the first failing write's code, 2 for a short write, else IO_OK.
    IOResult Save(ISave* isave) const;
    // Reads the fields of that version (5 and above: all), stopping at the
    // first failure: the host's code, or 2 for a short read. A loaded size
    // that is not positive and finite keeps the value the record held.
    IOResult Load(ILoad* iload, int version);

    // Whether a scene built with either record would be built alike: sizes
    // count only while meshing is on (adaptive sizes only with adaptive
    // meshing); light switches only when direct light is preshot onto the
    // mesh. Floats compare exactly.
    bool operator==(const MeshingParameters& other) const;
    bool operator!=(const MeshingParameters& other) const { return !(*this == other); }

    // Whether the mesh records adaptive subdivision (and so direct light)
    // for every object: adaptive meshing on a meshed scene, or preshooting.
    bool usesShootingMesh() const { return (!meshingDisabled && useAdaptiveMeshing) || shootDirectLights; }

    // A size a mesher can use: size when it is positive and finite, else
    // fallback (the global value).
    static float usableSize(float size, float fallback);
};

} // namespace Xo
