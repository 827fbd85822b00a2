// The factory of the scene's grid intersector: nested uniform grids with 1.0
// voxel per face, at most 10 faces per voxel and one nesting level.
#pragma once

#include <cstdint>

#include "dll/tov/core/radiosity/ray/GridFaces.h"
#include "dll/tov/core/radiosity/ray/GridIntersector.h"
#include "dll/tov/core/radiosity/ray/IntersectorFactory.h"

namespace Xo {

template <class Scene, class Reject> class GridIntersectorFactory;

template <>
class GridIntersectorFactory<SdScene, SdReject> : public IntersectorFactory<SdScene, SdReject> {
public:
    GridIntersectorFactory() = default;

    // Builds the face grids (none for a scene without faces that can be hit)
    // and a new grid intersector holding them.
    RCShdPtr<Intersector<SdScene, SdReject>> createIntersector(const RCShdPtr<const SdScene>& scene) override {
        if (scene.isNull()) RCExUtil::throwExNullPtr();
        GridNS::GridParams params;
        params.density = _density;
        params.maxItems = _maxItems;
        params.maxDepth = _maxDepth;
        params.planeTest = _planeTest;
        RCShdPtr<GridNS::SdMultiGridFaces> faces = GridNS::SdMultiGridFaces::create(*scene, params);
        return RCShdPtr<Intersector<SdScene, SdReject>>(
            new GridNS::SdGridIntersector(scene, faces, _density, _maxItems, _maxDepth, _planeTest));
    }

    float _density = 1.0f;
    std::uint32_t _maxItems = 10;
    std::uint32_t _maxDepth = 1;
    bool _planeTest = false;
};

using SdGridIntersectorFactory = GridIntersectorFactory<SdScene, SdReject>;

} // namespace Xo
