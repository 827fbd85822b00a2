// The solution's global meshing record as the solution file keeps it: five
// versions each store a prefix of one field sequence (version 5 is the one
// written). Fields a version lacks keep their values.
#pragma once

#include <cstdint>

class ILoad;
class ISave;

namespace Xo {

struct SolutionMeshingRecord {
    bool meshingEnabled = true;
    float meshingSize = 40.0f;
    bool useAdaptiveMeshing = false;
    float minimumMeshSize = 4.0f;
    float initialMeshSize = 80.0f;
    float contrastThreshold = 0.75f;
    bool includePointLights = true;
    bool includeLinearLights = true;
    bool includeAreaLights = true;
    bool includeSelfEmittingLights = true;
    bool shootDirectLights = false;
    bool includeSkylight = false;
    float minimumSelfEmittingSize = 0.0f;

    // Whether a scene built with this record keeps shooting quadtrees.
    bool keepsQuadtrees() const { return (meshingEnabled && useAdaptiveMeshing) || shootDirectLights; }

    // Writes version 5; failures throw Xo::IOErrorEx.
    void save(ISave* save) const;
    // Reads the fields of version 1 to 5 from the open chunk; failures
    // (a short record among them) throw Xo::IOErrorEx.
    void load(ILoad* load, int version);
};

} // namespace Xo
