// The initial mesh for adaptive meshing: instead of refining every face to a
// size, badly shaped boundary triangles that the policy finds too large are
// split at the foot of their altitude, and elongated rectangles (two right
// triangles on their diagonal) across their long sides.
#pragma once

#include <cstdint>

#include "dll/tov/meshing/CDTMesh.h"

namespace Xo {

// Index of the longest edge (squared lengths rounded to single precision;
// ties go to the lower index).
int LongestEdge(const CDTFace& face);
// 2 x inradius / circumradius (the smallest enclosing circle's radius for an
// obtuse triangle), with edge the one taken as the base: 1 for an
// equilateral triangle, towards 0 for slivers.
float ShapeQuality(const CDTFace& face, int edge);
// Whether f and g, sharing f's edge e (g's ge), form a rectangle: both
// diagonals and both pairs of opposite sides equal within 1e-5.
bool IsRectangle(const CDTFace& f, int e, const CDTFace& g, int ge);
// Shape below which a face of quality q < 1 is split: the worse the size,
// the worse the shape accepted.
float ShapeThreshold(float q);

class InitialMeshing : public CDTMesh {
public:
    InitialMeshing(CDTQuality* quality, Mesh* mesh, bool groupMaterials, Mtl* material, const Matrix3* transform,
                   std::int32_t divideBudget, bool allEdgesVisible, CheckAbort* abort, std::uint32_t debugFlags,
                   bool passSwitchA, bool passSwitchB);
    ~InitialMeshing() override;

    void Run();
    // Pass 1 and pass 2; true when the pass divided an edge.
    bool SplitBoundaryTriangles();
    bool SplitRectangles();
    // The partner of a rectangle whose long sides f's edge e (its diagonal)
    // lets split, with the diagonal and the side (0: previous, 1: next); null
    // when there is none.
    CDTFace* FindRectangleSplit(CDTFace& f, int& edge, int& side);

private:
    float Quality(CDTFace& f);
    // Divisions the budget still allows beyond those already planned in a
    // pass (negative: no limit).
    std::int64_t BudgetLeft() const { return _divideBudget < 0 ? -1 : std::int64_t(_divideBudget) - _planned; }
    bool PassAllowed();
    static int SplitEdge(const CDTFace& f) { return int((f.flags & CDTFlag::SplitMask) >> CDTFlag::SplitShift) - 1; }
    static void SetSplitEdge(CDTFace& f, int e)
    {
        f.flags = (f.flags & ~CDTFlag::SplitMask) | (std::uint32_t(e + 1) << CDTFlag::SplitShift);
    }
    void MarkAround(CDTFace& f, int e);

    std::int32_t _faceLimit;
    bool _switchA, _switchB;
    std::int64_t _planned = 0;
};

}  // namespace Xo
