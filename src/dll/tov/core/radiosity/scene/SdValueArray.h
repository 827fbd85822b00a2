// The per-vertex lighting values of a scene object and the light painted
// onto them (the SdObject members are declared in SdObject.h).
#pragma once

#include "primitives/CoSpectrum.h"

namespace Xo {

// Scales one value triple so that its R + G + B grows by amount with its hue
// kept: by (sum + amount) / sum, or by 0 when that factor is negative or not
// a number; a triple that sums to 0 or less becomes amount / 3 in every
// channel (0 when amount is not positive).
void sdScaleByPaint(CoSpectrumT<float>& value, float amount);

// Interpolation of per-corner values of a face or leaf at its parameters
// (u, v): bilinear over the four corners of a quadrilateral; on a triangle
// barycentric over c0, c1, c2 once a point beyond the diagonal (u + v > 1)
// has been folded back into it. T is any value with + and * float.
template <class T> T sdBlendCorners(bool triangle, const T c[], float u, float v) {
    if (triangle) {
        float w = 1.0f - u - v;
        if (w < 0.0f) {
            w = u + v - 1.0f;
            u = 1.0f - u;
            v = 1.0f - v;
        }
        return c[0] * w + c[1] * u + c[2] * v;
    }
    return c[0] * ((1 - u) * (1 - v)) + c[1] * (u * (1 - v)) + c[2] * (u * v) + c[3] * ((1 - u) * v);
}

} // namespace Xo
