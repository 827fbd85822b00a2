// Where a created vertex record lies between its sources: the parameter
// along two sources, or barycentric weights in three, in single precision.
// Map values, normals, positions and vertex data are all interpolated by
// these weights.
#pragma once

#include <cmath>

#include "dll/tov/meshing/CDTRecords.h"
#include "platform/host/Point3.h"

namespace Xo {

// Along sources 0 and 1, by x or y, whichever differs more.
inline float EdgeParameter(const CDTVertex& v)
{
    const CDTVertex* p = v.origin->source[0];
    const CDTVertex* q = v.origin->source[1];
    const float dx = float(q->x) - float(p->x), dy = float(q->y) - float(p->y);
    if (std::fabs(dx) >= std::fabs(dy))
        return dx != 0.0f ? (float(v.x) - float(p->x)) / dx : 0.0f;
    return (float(v.y) - float(p->y)) / dy;
}

// Weights (b0, b1) of sources 0 and 1; source 2 weighs 1 - b0 - b1.
inline Point3 BaryWeights(const CDTVertex& v)
{
    const CDTVertexOrigin& o = *v.origin;
    return BaryCoords(Point2(o.source[0]->x, o.source[0]->y), Point2(o.source[1]->x, o.source[1]->y),
                      Point2(o.source[2]->x, o.source[2]->y), Point2(v.x, v.y));
}

}  // namespace Xo
