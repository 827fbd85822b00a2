#include "dll/tov/MeshQuality.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dll/tov/meshing/CDTRecords.h"

namespace Xo {

namespace {

double squaredDistance(const CDTVertex& a, const CDTVertex& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy;
}

// A quality the meshers can use: a degenerate face (0 in the denominator)
// or a size that gives no number needs no refinement.
float finiteQuality(float q)
{
    if (!(q >= 0.0f)) return FLT_MAX;  // NaN
    return std::min(q, FLT_MAX);
}

// The smaller over the larger; 0 when the larger is 0.
double ratio(double a, double b)
{
    const double larger = std::max(a, b);
    return larger > 0.0 ? std::min(a, b) / larger : 0.0;
}

// Orientation of the corner at b between a and c.
double turn(const CDTVertex& a, const CDTVertex& b, const CDTVertex& c)
{
    return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
}

} // namespace

float MeshQuality::qualityOf(const CDTFace& face) const
{
    float longest = 0.0f;
    for (int e = 0; e < 3; ++e)
        longest = std::max(longest, float(squaredDistance(*face.v[e], *face.v[cdtNext[e]])));
    return finiteQuality(_size / longest);
}

float AdaptiveMeshQuality::qualityOf(const CDTFace& face) const
{
    const CDTVertex& a = *face.v[0];
    const CDTVertex& b = *face.v[1];
    const CDTVertex& c = *face.v[2];
    const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    const float area = float(std::fabs(cross) * 0.5);
    return finiteQuality(_size / area);
}

float AdaptiveMeshQuality::quadrilateralWeight(const CDTVertex& p, const CDTVertex& q, const CDTVertex& r,
                                               const CDTVertex& s)
{
    // Corners in order R, P, S, Q: every turn strictly the same way.
    const double turns[4] = {turn(q, r, p), turn(r, p, s), turn(p, s, q), turn(s, q, r)};
    const bool left = turns[0] > 0.0 && turns[1] > 0.0 && turns[2] > 0.0 && turns[3] > 0.0;
    const bool right = turns[0] < 0.0 && turns[1] < 0.0 && turns[2] < 0.0 && turns[3] < 0.0;
    if (!left && !right) return 0.0f;
    const double sides1 = ratio(squaredDistance(r, q), squaredDistance(p, s));
    const double sides2 = ratio(squaredDistance(p, r), squaredDistance(q, s));
    const double diagonals = ratio(squaredDistance(p, q), squaredDistance(r, s));
    return float(std::min({sides1, sides2, diagonals}) + 0.4);
}

float AdaptiveMeshQuality::weightOf(const CDTFace& face, int edge)
{
    if (face.constrained(edge) || face.excluded() || face.open(edge)) return 0.0f;
    const CDTLink across = face.nbr[edge];
    const CDTFace* other = across.face();
    if (!other) return 0.0f;
    const CDTVertex* p = face.v[edge];
    const CDTVertex* q = face.v[cdtNext[edge]];
    const CDTVertex* r = face.v[cdtPrev[edge]];
    const CDTVertex* s = other->v[cdtPrev[across.edge()]];
    if (!p || !q || !r || !s) return 0.0f;
    return quadrilateralWeight(*p, *q, *r, *s);
}

} // namespace Xo
