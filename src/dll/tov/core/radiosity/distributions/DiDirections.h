// Direction helpers shared by the distributions.
#pragma once

#include "primitives/GeQuaternion3.h"
#include "primitives/GeVector3.h"

namespace Xo {

// A direction of a local frame whose +z is `axis`, turned into the world by
// the shortest rotation from +z onto the axis and normalised (assertion
// "len > 0" on a zero result).
inline GeVector3<float> diTurnFromZ(const GeVector3<float>& local, const GeVector3<float>& axis) {
    GeQuaternion3<float> q;
    q.aim(GeVector3<float>(0.0f, 0.0f, 1.0f), axis);
    GeVector3<float> world = q.rotate(local);
    world.normalize();
    return world;
}

} // namespace Xo
