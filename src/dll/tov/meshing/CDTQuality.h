// The quality and size policy a triangulation is refined and paired by.
#pragma once

#include <cstdint>

namespace Xo {

class CDTMesh;
struct CDTFace;

class CDTQuality {
public:
    virtual ~CDTQuality() = default;
    // 1.0 or more: good enough; below 1.0: needs refinement (0 is the worst).
    // Must be a number, not negative.
    virtual float FaceQuality(CDTMesh& mesh, CDTFace& face) = 0;
    // Weight of joining the face with its neighbour across edge; 1.0 or more
    // makes the pair a candidate.
    virtual float PairWeight(CDTMesh& /*mesh*/, CDTFace& /*face*/, int /*edge*/) { return 0.0f; }
    virtual bool IsActive() { return true; }
    // Read once by the mesh; the T-junction pass measures face areas by it.
    virtual float SizeParameter() { return 0.0f; }
    // Face count after which the initial-meshing passes stop; negative: none.
    virtual std::int32_t FaceLimit() { return -1; }
};

}  // namespace Xo
