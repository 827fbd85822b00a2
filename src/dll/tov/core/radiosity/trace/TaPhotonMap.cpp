#include "dll/tov/core/radiosity/trace/TaPhotonMap.h"

#include <cmath>
#include <limits>
#include <ostream>

namespace Xo {

float TaEllipsoidDistanceMeasure::distance(const TaPhoton& photon, unsigned splitAxis, float& axisDifference) const {
    const GeVector3<float> d = _point - photon.position;
    axisDifference = d[splitAxis] * _boundScale[splitAxis];
    const float along = d.dot(_axis);
    return d.lengthSquared() - _b2MinusA2 * along * along;
}

void TaEllipsoidDistanceMeasure::updateBounds() {
    // The measure is d^T Q d with Q = I - k u u^T (k = b^2 - a^2, u the
    // axis). Over the plane d[s] = delta its least value is
    // delta^2 / (Q^-1)[s][s] = delta^2 (1 - k|u|^2) / (1 - k|u|^2 + k u[s]^2)
    // while Q is positive definite (k|u|^2 < 1); beyond that it is unbounded.
    const double k = _b2MinusA2;
    const double u2 = double(_axis.x) * _axis.x + double(_axis.y) * _axis.y + double(_axis.z) * _axis.z;
    for (int s = 0; s < 3; ++s) {
        if (!(k > 0.0)) {
            _boundScale[s] = 1.0f;  // at or above the Euclidean measure: exact as it is
            continue;
        }
        const double definite = 1.0 - k * u2;
        if (!(definite > 0.0)) {
            _boundScale[s] = std::numeric_limits<float>::quiet_NaN();  // no bound: the tree searches both sides
            continue;
        }
        const double us = _axis[s];
        // A little under the bound, for the float rounding of the measure.
        _boundScale[s] = float(std::sqrt(definite / (definite + k * us * us)) * (1.0 - 1e-5));
    }
}

float TaEllipsoidDistanceMeasure::root(float squaredDistance) const { return std::sqrt(squaredDistance); }

void TaEllipsoidDistanceMeasure::print(std::ostream& os) const {
    os << "Ellipsoid distance measure with a/b=" << _a / _b;
}

// The photon map is used through one instantiation.
template class RgKdBalancedTree<float, TaPhoton>;

} // namespace Xo
