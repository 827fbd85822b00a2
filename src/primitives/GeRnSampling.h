// Direction samplers of the base library returning geometry vectors.
#pragma once

#include "base/RnSphericalRng.h"
#include "primitives/GeVector3.h"

namespace Xo {

template <typename T>
inline GeVector3<T> getSampleVector(RnUniformSphericalRng<T>& sampler) {
    GeVector3<T> v;
    sampler.getSampleXYZ(v.x, v.y, v.z);
    return v;
}

template <typename T>
inline GeVector3<T> getSampleVector(RnCosineHemisphericalRng<T>& sampler) {
    GeVector3<T> v;
    sampler.getSampleXYZ(v.x, v.y, v.z);
    return v;
}

} // namespace Xo
