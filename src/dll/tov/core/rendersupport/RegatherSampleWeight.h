#pragma once
// How well a recorded screen sample (point Q, normal M) stands for a shade
// point (P, N): 1 for the same point and normal, falling fast with the
// angle between the normals and with Q's distance out of the point's
// tangent plane. Used by the regather context's caches and by the pixel
// origins of the regatherer.

#include <cmath>

#include "platform/host/Point3.h"

namespace Xo {

inline float RegatherSampleWeight(const Point3& P, const Point3& N, const Point3& Q, const Point3& M) {
    const float c = DotProd(M, N);
    if (c < 0.0f) return 0.0f;
    const float c2 = c * c, c4 = c2 * c2;
    const float w = c4 * c4;
    const Point3 d = Q - P;
    const float d2 = d.LengthSquared();
    if (d2 < 9.000001e-8f) return w;
    Point3 m = (N + M) * 0.5f;
    m = m * (1.0f / ((DotProd(m, m) + 1.0f) * 0.5f));
    const float t = DotProd(d * (1.0f / std::sqrt(d2)), m);
    float s = 1.0f - t * t;
    for (int i = 0; i < 5; ++i) s *= s;  // (1 - t^2)^32
    return w * s;
}

} // namespace Xo
