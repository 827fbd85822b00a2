// Surface property: a value (a spectrum for every property the engine uses)
// as a function of a surface point. Objects are single-owner: the owner (a
// distribution, a material or another property) deletes them through the
// virtual destructor; they are neither copied nor reference counted.
#pragma once

#include "primitives/CoSpectrum.h"

class ISave;
class ShadeContext;

namespace Xo {

// The two-float surface point that distributions and properties are
// evaluated at. It is handed on unchanged; no property reads it.
struct DiSurfPoint {
    float u = 0.0f;
    float v = 0.0f;
};

template <typename T>
class DiSurfProp {
public:
    DiSurfProp() = default;
    DiSurfProp(const DiSurfProp&) = delete;
    DiSurfProp& operator=(const DiSurfProp&) = delete;

    virtual ~DiSurfProp() = default;

    // Value at a point; the host shade context of that point may be null.
    virtual T evaluate(const DiSurfPoint& point, ShadeContext* sc) const = 0;
    // Value for callers without a shade context; host-mapped kinds answer zero.
    virtual T evaluateUnmapped(const DiSurfPoint& point) const = 0;
    // Extension query by interface id; no property answers one.
    virtual void* query(unsigned int /*interfaceId*/) const { return nullptr; }
    // Writes the type tag and the field chunks at the current chunk level.
    virtual void save(ISave* save) const = 0;
};

using DiSpectrumSurfProp = DiSurfProp<CoSpectrumT<float>>;

} // namespace Xo
