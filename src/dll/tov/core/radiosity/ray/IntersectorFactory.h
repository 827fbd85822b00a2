// Abstract maker of scene intersectors.
#pragma once

#include "dll/tov/core/radiosity/ray/Intersector.h"

namespace Xo {

template <class Scene, class Reject> class IntersectorFactory;

template <>
class IntersectorFactory<SdScene, SdReject> {
public:
    virtual ~IntersectorFactory() = default;
    // A new intersector over the scene (the prototype of its clones).
    virtual RCShdPtr<Intersector<SdScene, SdReject>> createIntersector(const RCShdPtr<const SdScene>& scene) = 0;
};

} // namespace Xo
