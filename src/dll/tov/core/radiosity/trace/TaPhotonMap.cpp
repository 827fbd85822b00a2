#include "dll/tov/core/radiosity/trace/TaPhotonMap.h"

#include <cmath>
#include <ostream>

namespace Xo {

float TaEllipsoidDistanceMeasure::distance(const TaPhoton& photon, unsigned splitAxis, float& axisDifference) const {
    const GeVector3<float> d = _point - photon.position;
    axisDifference = d[splitAxis];
    const float along = d.dot(_axis);
    return d.lengthSquared() - _b2MinusA2 * along * along;
}

float TaEllipsoidDistanceMeasure::root(float squaredDistance) const { return std::sqrt(squaredDistance); }

void TaEllipsoidDistanceMeasure::print(std::ostream& os) const {
    os << "Ellipsoid distance measure with a/b=" << _a / _b;
}

// The photon map is used through one instantiation.
template class RgKdBalancedTree<float, TaPhoton>;

} // namespace Xo
