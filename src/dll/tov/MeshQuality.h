// The meshing quality policies of scene conversion: how small a node's
// elements must become, and, for adaptive meshing, which triangle pairs
// make good quadrilaterals. The scene walk uses them as its MeshQuality and
// AdaptiveMeshQuality.
#pragma once

#include <cstdint>

#include "dll/tov/meshing/CDTQuality.h"

namespace Xo {

struct CDTVertex;

// Largest face count a conversion's meshers make: a size far below the
// scene's scale stops there instead of exhausting memory.
inline constexpr std::int32_t ConversionFaceLimit = 1 << 24;

// Uniform meshing to size s: a triangle is good once its longest edge is at
// most sqrt(2) s. Makes no quadrilaterals.
class MeshQuality : public CDTQuality {
public:
    // s in system units.
    explicit MeshQuality(float meshingSize) : _size(2.0f * meshingSize * meshingSize) {}

    // The size constant 2 s^2 over the longest squared edge (each squared
    // length rounded to float, so near-equal edges tie).
    float FaceQuality(CDTMesh&, CDTFace& face) override { return qualityOf(face); }
    float PairWeight(CDTMesh&, CDTFace&, int) override { return 0.0f; }
    float qualityOf(const CDTFace& face) const;
    bool IsActive() override { return true; }
    float SizeParameter() override { return _size; }
    std::int32_t FaceLimit() override { return ConversionFaceLimit; }

private:
    float _size;
};

// The initial mesh of adaptive subdivision, to size i: a triangle is good
// once its area is at most i^2. Joins triangle pairs whose quadrilateral is
// convex and close to a rectangle.
class AdaptiveMeshQuality : public CDTQuality {
public:
    // i in system units.
    explicit AdaptiveMeshQuality(float initialMeshSize) : _size(initialMeshSize * initialMeshSize) {}

    // The size constant i^2 over the face's area (rounded to float).
    float FaceQuality(CDTMesh&, CDTFace& face) override { return qualityOf(face); }
    float qualityOf(const CDTFace& face) const;
    // 0 across a constrained edge or from an excluded face, and for a
    // quadrilateral that is not strictly convex; otherwise the smallest of
    // three length ratios (opposite sides, opposite sides, diagonals; each
    // the smaller squared length over the larger) plus 0.4, so that a pair
    // is joined (1.0) when no ratio is below 0.6.
    float PairWeight(CDTMesh&, CDTFace& face, int edge) override { return weightOf(face, edge); }
    static float weightOf(const CDTFace& face, int edge);
    bool IsActive() override { return true; }
    float SizeParameter() override { return _size; }
    std::int32_t FaceLimit() override { return ConversionFaceLimit; }

    // The weight of quadrilateral R, P, S, Q split along its diagonal P Q.
    static float quadrilateralWeight(const CDTVertex& p, const CDTVertex& q, const CDTVertex& r,
                                     const CDTVertex& s);

private:
    float _size;
};

} // namespace Xo
