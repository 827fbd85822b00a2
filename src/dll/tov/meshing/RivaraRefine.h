// Refinement of a triangulated host mesh by longest-edge bisection along
// longest-edge propagation paths, until every face satisfies the policy.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "dll/tov/meshing/CDTMesh.h"

namespace Xo {

// Bit i set for every edge i whose squared length, rounded to single
// precision, equals the largest (ties set several bits).
std::uint32_t LongestEdgeMask(const CDTFace& face);

class RivaraRefine : public CDTMesh {
public:
    RivaraRefine(CDTQuality* quality, Mesh* mesh, bool groupMaterials, Mtl* material, const Matrix3* transform,
                 int bucketCount, std::int32_t divideBudget, bool pairTriangles, bool allEdgesVisible,
                 CheckAbort* abort, std::uint32_t debugFlags, bool refineSwitchA, bool refineSwitchB);
    ~RivaraRefine() override;

    // Build, restore Delaunay, refine, check, pair.
    void Run();
    bool NeedsRefinement() const;
    // One longest-edge propagation from the worst face; false when no face
    // could be taken.
    bool RefineStep();

    std::size_t pathLength() const { return _entries.size(); }

protected:
    void OnFaceSplit(CDTFace& keptFace, CDTFace& newFace, int edge) override;
    void OnEdgeSwapped(CDTFace& face, int edge) override;

private:
    struct PathEntry {
        CDTFace* face;
        PathEntry* next = nullptr;
        PathEntry* prev = nullptr;
        std::uint32_t mask = 0;  // edges still to try as longest; 0: not computed
    };

    void Push(CDTFace* face);
    void TruncatePath(CDTFace* face);
    void TruncatePathsAround(CDTFace* face, int edge);
    PathEntry* Entry(CDTFace* face) const;

    bool _switchA, _switchB;
    PathEntry* _tail = nullptr;
    std::unordered_map<CDTFace*, std::unique_ptr<PathEntry>> _entries;
};

}  // namespace Xo
