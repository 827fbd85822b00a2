// Illuminance integrals of the lights: what one point receives from a point,
// a triangle or a segment emitter without shadows, together with the emitter
// points (and their shares) that shadow rays may aim at.
#pragma once

#include <vector>

#include "platform/lights/LtEmission.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"

namespace Xo {

// One emitter point and its share of the illuminance at the receiver.
struct LtEmitterNode {
    GePoint3<double> point;
    double weight;
};

// The receiving point and normal (unit), and where the nodes go.
struct LtReceiver {
    GePoint3<double> p;
    GeVector3<double> n;
    std::vector<LtEmitterNode>* nodes = nullptr; // appended to when not null
};

// Illuminance (per unit of the light's colour) from a point emitter at `light`.
double ltPointIlluminance(const LtEmission& emission, const GePoint3<double>& light, const LtReceiver& r);

// Illuminance from a uniformly emitting triangle a b c, part of a light
// whose flux spreads evenly over its area: `sharePerArea` is 1 / that area.
// Lambertian emitters whose axis is the triangle's normal are integrated
// exactly; other shapes by adaptive quadrature. Only the part in front of
// the receiver (and, for emitters that send nothing backwards, the part
// whose emitting side faces it) counts: an emitter with no area above the
// receiver's plane gives exactly 0. A receiver in the emitter's own plane
// sees it edge-on; on its border it gets the limit from the emitting side
// (so a wall meeting a luminous ceiling is lit at their common edge as just
// below it), elsewhere 0.
double ltTriangleIlluminance(const LtEmission& emission, double sharePerArea, const GePoint3<double>& a,
                             const GePoint3<double>& b, const GePoint3<double>& c, const LtReceiver& r);

// Illuminance from a uniformly emitting segment a b, part of a light whose
// flux spreads evenly over its length: `sharePerLength` is 1 / that length.
double ltSegmentIlluminance(const LtEmission& emission, double sharePerLength, const GePoint3<double>& a,
                            const GePoint3<double>& b, const LtReceiver& r);

// Projected solid angle of a polygon (corners relative to the receiver,
// wholly on the receiver's front side) about the unit normal n.
double ltProjectedSolidAngle(const GeVector3<double>* corners, int count, const GeVector3<double>& n);

} // namespace Xo
