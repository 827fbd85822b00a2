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

} // namespace Xo
