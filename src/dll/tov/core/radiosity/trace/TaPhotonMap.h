// The photon map: photons in a left-balanced kd-tree of dimension 3,
// searched for the k nearest under a distance measure (the ellipsoid one of
// the photon estimates, Euclidean when a = b).
#pragma once

#include <cstdint>
#include <iosfwd>

#include "dll/tov/core/radiosity/trace/RgKdBalancedTree.h"
#include "dll/tov/core/radiosity/trace/TaPhoton.h"
#include "primitives/GeVector3.h"

namespace Xo {

// A query point and the distances from it to photons.
class TaPhotonDistanceMeasure : public RgKdDistanceMeasure<float, TaPhoton> {
public:
    using RgKdDistanceMeasure<float, TaPhoton>::distance;
    void setQueryPoint(const GePoint3<float>& p) { _point = p; }
    const GePoint3<float>& getQueryPoint() const { return _point; }

protected:
    GePoint3<float> _point;
};

// |d|^2 - (b^2 - a^2)(d . axis)^2, d = query point - photon: flattens the
// search along the axis (the shading normal) when b > a; Euclidean when
// a = b.
class TaEllipsoidDistanceMeasure : public TaPhotonDistanceMeasure {
public:
    TaEllipsoidDistanceMeasure(float a, float b) : _a(a), _b(b), _b2MinusA2(b * b - a * a) { updateBounds(); }
    void setAxis(const GeVector3<float>& axis) {
        _axis = axis;
        updateBounds();
    }
    const GeVector3<float>& getAxis() const { return _axis; }
    float getA() const { return _a; }
    float getB() const { return _b; }

    using TaPhotonDistanceMeasure::distance;
    float distance(const TaPhoton& photon, unsigned splitAxis, float& axisDifference) const override;
    float root(float squaredDistance) const override;
    // "Ellipsoid distance measure with a/b=" and a / b.
    void print(std::ostream& os) const override;

private:
    // When b > a the measure is below the Euclidean one, so the plain axis
    // difference no longer bounds it on the far side of a split: the tree
    // would skip photons that are nearer than the ones it keeps. Each axis
    // gets a factor that scales the difference down to a true lower bound
    // (NaN where the measure has none: the far side is always searched).
    void updateBounds();

    GeVector3<float> _axis{0.0f, 0.0f, 1.0f};
    float _a, _b, _b2MinusA2;
    float _boundScale[3] = {1.0f, 1.0f, 1.0f};
};

using TaPhotonSearch = RgKdSearch<float, TaPhoton>;

class TaPhotonMap : public RgKdBalancedTree<float, TaPhoton> {
public:
    TaPhotonMap() : RgKdBalancedTree<float, TaPhoton>(3) {}
};

} // namespace Xo
