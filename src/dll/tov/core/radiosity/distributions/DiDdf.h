// Emission distribution: the directional shape of a light's emitted
// intensity relative to the light's axis. The local frame has the axis
// along +z. Directions are unit vectors; u1 and u2 are numbers in [0, 1].
// Objects are single-owner (deleted through the virtual destructor) and
// are not copied.
#pragma once

#include "primitives/GeQuaternion3.h"
#include "primitives/GeVector3.h"

class ISave;

namespace Xo {

class LtEmitter;

class DiDdf {
public:
    DiDdf() = default;
    DiDdf(const DiDdf&) = delete;
    DiDdf& operator=(const DiDdf&) = delete;

    virtual ~DiDdf() = default;

    // Value for a world direction about the given axis.
    virtual float evaluate(const GeVector3<float>& axis, const GeVector3<float>& direction) const = 0;
    // Value for a direction of the local frame.
    virtual float evaluateLocal(const GeVector3<float>& direction) const = 0;
    // A world direction drawn about the axis; value is the distribution's
    // value there and density is per unit solid angle.
    virtual GeVector3<float> sample(float u1, float u2, const GeVector3<float>& axis, float& value,
                                    float& density) const = 0;
    // The same in the local frame.
    virtual GeVector3<float> sampleLocal(float u1, float u2, float& value, float& density) const = 0;
    // True when the value integrates to 1 over the sphere.
    virtual bool isNormalized() const = 0;
    virtual float getScale() const { return 1.0f; }
    // Writes the type tag and the field chunks at the current chunk level.
    virtual void save(ISave* save) const = 0;
    // False only for a delta distribution.
    virtual bool isContinuous() const = 0;
    // A new emitter component (one reference owned by the caller), or null.
    virtual LtEmitter* createEmitter() const = 0;
    // Own orientation (x, y, z, w); the identity unless a kind has one.
    virtual GeQuaternion3<float> getOrientation() const { return GeQuaternion3<float>(0.0f, 0.0f, 0.0f, 1.0f); }
};

} // namespace Xo
