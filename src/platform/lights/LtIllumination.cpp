#include "platform/lights/LtIllumination.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Xo {

namespace {

using P3 = GePoint3<double>;
using V3 = GeVector3<double>;

// At most a triangle clipped by two planes.
constexpr int kMaxCorners = 6;

struct Polygon {
    P3 v[kMaxCorners];
    int count = 0;
};

GeVector3<float> toFloat(const V3& v) { return GeVector3<float>(float(v.x), float(v.y), float(v.z)); }

// Keeps the part of `in` where dot(normal, q) <= limit.
Polygon clip(const Polygon& in, const V3& normal, double limit) {
    Polygon out;
    if (in.count == 0) return out;
    for (int i = 0; i < in.count; ++i) {
        const P3& a = in.v[i];
        const P3& b = in.v[(i + 1) % in.count];
        const double da = normal.dot(a.toVector()) - limit;
        const double db = normal.dot(b.toVector()) - limit;
        if (da <= 0.0 && out.count < kMaxCorners) out.v[out.count++] = a;
        if ((da < 0.0 && db > 0.0) || (da > 0.0 && db < 0.0)) {
            const double t = da / (da - db);
            if (out.count < kMaxCorners) out.v[out.count++] = a + (b - a) * t;
        }
    }
    return out;
}

// How far from a plane a point may lie and still count as in it: the
// rounding of single-precision positions and normals at that scale.
double planeTolerance(const P3* points, int count, const P3& p) {
    double scale = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    for (int i = 0; i < count; ++i)
        scale = std::max({scale, std::fabs(points[i].x), std::fabs(points[i].y), std::fabs(points[i].z)});
    return 8.0 * double(FLT_EPSILON) * scale;
}

// Whether some corner lies more than `tolerance` above the receiver's
// plane: a polygon that does not has no area in front of the receiver.
bool risesAbovePlane(const Polygon& poly, const LtReceiver& r, double tolerance) {
    for (int i = 0; i < poly.count; ++i)
        if (r.n.dot(poly.v[i] - r.p) > tolerance) return true;
    return false;
}

// Projected solid angle about the receiver normal of the cone spanned by
// the unit directions d[0..count), clipped to the receiver's front side.
double frontProjectedSolidAngle(const V3* d, int count, const V3& n) {
    Polygon cone;
    for (int i = 0; i < count; ++i) cone.v[cone.count++] = P3(d[i].x, d[i].y, d[i].z);
    cone = clip(cone, -n, 0.0);
    V3 corners[kMaxCorners];
    bool rises = false;
    for (int i = 0; i < cone.count; ++i) {
        corners[i] = cone.v[i].toVector();
        rises = rises || n.dot(corners[i]) > 1e-12;
    }
    return cone.count >= 3 && rises ? ltProjectedSolidAngle(corners, cone.count, n) : 0.0;
}

V3 unit(const V3& v) {
    const double l = v.length();
    return l > 0.0 ? v / l : V3(0.0, 0.0, 0.0);
}

// Projected solid angle of a Lambertian triangle, emitting towards `axis`
// (its unit normal), from a receiver lying in the triangle's plane, taken
// as the limit from the emitting side (none for a receiver facing away from
// it) along the receiver's own plane. The triangle is seen edge-on, so only the
// part right around the receiver counts: none when the receiver is off the
// triangle, the quarter-sphere behind an edge it lies on, the wedge behind
// a corner, the half-sphere behind the inside, each clipped by the
// receiver's own plane. A wall meeting a luminous ceiling thus gets at the
// common edge what it gets just below it; the ceiling itself gets nothing.
double inPlaneProjectedSolidAngle(const P3* t, const V3& axis, const LtReceiver& r, double tolerance) {
    if (r.n.dot(axis) < -1e-6) return 0.0;
    // The way in: at a corner the limit depends on it. The receiver is taken
    // to extend from the line where the two planes meet straight towards
    // the emitting side, so that emitters side by side along that line (the
    // faces of one wall, the triangles of one quadrilateral) agree on it and
    // their wedges close up. Where two walls meet a floor at a room's corner
    // the floor's corner point thus gets three quarters of what the floor
    // gets just beside it: the way in to such a corner is the floor's, which
    // the emitters cannot know (a caller that knows it asks a hair inside).
    const V3 across = axis - r.n * r.n.dot(axis);
    const V3 way = across.length() > 1e-9 ? unit(across) : axis;
    const V3 pole = -way;
    for (int k = 0; k < 3; ++k)
        if ((r.p - t[k]).length() <= tolerance) {
            const V3 d[3] = {pole, unit(t[(k + 1) % 3] - t[k]), unit(t[(k + 2) % 3] - t[k])};
            return frontProjectedSolidAngle(d, 3, r.n);
        }
    int inside = 0;
    for (int k = 0; k < 3; ++k) {
        const P3& a = t[k];
        const P3& b = t[(k + 1) % 3];
        const V3 e = unit(b - a);
        // In the plane, across the edge towards the triangle.
        V3 m = unit(axis.cross(e));
        if (m.dot(t[(k + 2) % 3] - a) < 0.0) m = -m;
        const double offEdge = m.dot(r.p - a);
        const double along = e.dot(r.p - a);
        if (std::fabs(offEdge) <= tolerance && along >= 0.0 && along <= (b - a).length()) {
            const V3 d0[3] = {pole, e, m};
            const V3 d1[3] = {pole, m, -e};
            return frontProjectedSolidAngle(d0, 3, r.n) + frontProjectedSolidAngle(d1, 3, r.n);
        }
        if (offEdge > 0.0) ++inside;
    }
    if (inside < 3) return 0.0;
    const V3 e = unit(t[1] - t[0]);
    const V3 m = unit(axis.cross(e));
    const V3 ring[4] = {e, m, -e, -m};
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        const V3 d[3] = {pole, ring[k], ring[(k + 1) % 4]};
        sum += frontProjectedSolidAngle(d, 3, r.n);
    }
    return sum;
}

// The part of the emitter polygon that can light the receiver: in front of
// the receiving plane and, for an emitter that sends nothing backwards, on
// the emitting side of the plane through the receiver across the axis.
Polygon visiblePart(Polygon poly, const LtEmission& emission, const LtReceiver& r) {
    // Front of the receiver: n . (q - p) >= 0, that is (-n) . q <= -(n . p).
    poly = clip(poly, -r.n, -r.n.dot(r.p.toVector()));
    if (emission.isHemispherical()) {
        const GeVector3<float> af = emission.axis();
        const V3 axis(af.x, af.y, af.z);
        // The receiver on the emitting side: axis . (p - q) >= 0.
        poly = clip(poly, axis, axis.dot(r.p.toVector()));
    }
    return poly;
}

// The integrand per unit area or length at emitter point q.
double kernel(const LtEmission& emission, const P3& q, const LtReceiver& r) {
    const V3 toReceiver = r.p - q;
    const double d2 = toReceiver.lengthSquared();
    if (!(d2 > 0.0)) return 0.0;
    const double d = std::sqrt(d2);
    const double cosReceiver = -r.n.dot(toReceiver) / d;
    if (!(cosReceiver > 0.0)) return 0.0;
    return emission.intensity(toFloat(toReceiver / d)) * cosReceiver / d2;
}

// Seven-point rule of degree 5 on a triangle (barycentric points, weights
// summing to 1).
struct RulePoint {
    double a, b, c, w;
};

struct Rule7 {
    RulePoint p[7];
    Rule7() {
        const double s = std::sqrt(15.0);
        const double a1 = (6.0 - s) / 21.0, b1 = (9.0 + 2.0 * s) / 21.0, w1 = (155.0 - s) / 1200.0;
        const double a2 = (6.0 + s) / 21.0, b2 = (9.0 - 2.0 * s) / 21.0, w2 = (155.0 + s) / 1200.0;
        p[0] = {1.0 / 3, 1.0 / 3, 1.0 / 3, 9.0 / 40};
        p[1] = {a1, a1, b1, w1};
        p[2] = {a1, b1, a1, w1};
        p[3] = {b1, a1, a1, w1};
        p[4] = {a2, a2, b2, w2};
        p[5] = {a2, b2, a2, w2};
        p[6] = {b2, a2, a2, w2};
    }
};

const Rule7& rule7() {
    static const Rule7 rule;
    return rule;
}

// A triangle is split while it is larger than this share of its distance
// from the receiver, at most kMaxDepth times.
constexpr double kSplitRatio = 0.5;
constexpr int kMaxDepth = 5;

double integrateTriangle(const LtEmission& emission, double sharePerArea, const P3& a, const P3& b, const P3& c,
                         const LtReceiver& r, int depth) {
    const double diameter = std::max({(b - a).length(), (c - b).length(), (a - c).length()});
    const P3 centre((a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0, (a.z + b.z + c.z) / 3.0);
    if (depth < kMaxDepth && diameter > kSplitRatio * (r.p - centre).length()) {
        const P3 ab = a + (b - a) * 0.5, bc = b + (c - b) * 0.5, ca = c + (a - c) * 0.5;
        return integrateTriangle(emission, sharePerArea, a, ab, ca, r, depth + 1) +
               integrateTriangle(emission, sharePerArea, ab, b, bc, r, depth + 1) +
               integrateTriangle(emission, sharePerArea, ca, bc, c, r, depth + 1) +
               integrateTriangle(emission, sharePerArea, ab, bc, ca, r, depth + 1);
    }
    const double area = 0.5 * (b - a).cross(c - a).length();
    if (!(area > 0.0)) return 0.0;
    double sum = 0.0;
    for (const RulePoint& rp : rule7().p) {
        const P3 q(rp.a * a.x + rp.b * b.x + rp.c * c.x, rp.a * a.y + rp.b * b.y + rp.c * c.y,
                   rp.a * a.z + rp.b * b.z + rp.c * c.z);
        const double w = rp.w * area * sharePerArea * kernel(emission, q, r);
        if (w > 0.0) {
            sum += w;
            if (r.nodes) r.nodes->push_back({q, w});
        }
    }
    return sum;
}

// Eight-point Gauss-Legendre rule on [0, 1].
struct Gauss8 {
    double x[8], w[8];
    Gauss8() {
        const double nodes[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
        const double weights[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
        for (int i = 0; i < 4; ++i) {
            x[2 * i] = 0.5 - 0.5 * nodes[i];
            x[2 * i + 1] = 0.5 + 0.5 * nodes[i];
            w[2 * i] = w[2 * i + 1] = 0.5 * weights[i];
        }
    }
};

const Gauss8& gauss8() {
    static const Gauss8 rule;
    return rule;
}

// Integrates the segment from a + t0 (b - a) to a + t1 (b - a).
double integratePanel(const LtEmission& emission, double sharePerLength, const P3& a, const V3& ab, double t0,
                      double t1, const LtReceiver& r) {
    const double length = ab.length() * (t1 - t0);
    if (!(length > 0.0)) return 0.0;
    const Gauss8& g = gauss8();
    double sum = 0.0;
    for (int i = 0; i < 8; ++i) {
        const P3 q = a + ab * (t0 + (t1 - t0) * g.x[i]);
        const double w = g.w[i] * length * sharePerLength * kernel(emission, q, r);
        if (w > 0.0) {
            sum += w;
            if (r.nodes) r.nodes->push_back({q, w});
        }
    }
    return sum;
}

// Panels from the foot of the perpendicular outwards, each at most half as
// long as the larger of the receiver's distance from the line and the
// panel's distance from the foot.
double integrateFromFoot(const LtEmission& emission, double sharePerLength, const P3& a, const V3& ab, double foot,
                         double end, double height, const LtReceiver& r) {
    const double length = ab.length();
    const double total = std::fabs(end - foot) * length;
    if (!(total > 0.0)) return 0.0;
    const double dir = end > foot ? 1.0 : -1.0;
    constexpr int kMaxPanels = 256;
    double s = 0.0, sum = 0.0;
    for (int k = 0; k < kMaxPanels && s < total; ++k) {
        double step = 0.5 * std::max(height, s);
        if (k == kMaxPanels - 1 || s + step > total) step = total - s;
        const double u0 = foot + dir * s / length, u1 = foot + dir * (s + step) / length;
        sum += integratePanel(emission, sharePerLength, a, ab, std::min(u0, u1), std::max(u0, u1), r);
        s += step;
    }
    return sum;
}

} // namespace

double ltProjectedSolidAngle(const V3* corners, int count, const V3& n) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const V3& a = corners[i];
        const V3& b = corners[(i + 1) % count];
        const V3 c = a.cross(b);
        const double lc = c.length();
        if (!(lc > 0.0)) continue;
        const double angle = std::atan2(lc, a.dot(b));
        sum += angle * n.dot(c) / lc;
    }
    return 0.5 * std::fabs(sum);
}

double ltPointIlluminance(const LtEmission& emission, const P3& light, const LtReceiver& r) {
    if (r.nodes) r.nodes->push_back({light, 1.0});
    return kernel(emission, light, r);
}

double ltTriangleIlluminance(const LtEmission& emission, double sharePerArea, const P3& a, const P3& b, const P3& c,
                             const LtReceiver& r) {
    Polygon poly;
    poly.v[0] = a;
    poly.v[1] = b;
    poly.v[2] = c;
    poly.count = 3;
    const double tolerance = planeTolerance(poly.v, 3, r.p);

    V3 normal = (b - a).cross(c - a);
    const double ln = normal.length();
    const GeVector3<float> af = emission.axis();
    const V3 axis(af.x, af.y, af.z);
    const bool lambertianSurface = emission.shape() == LtEmission::Shape::Lambertian && ln > 0.0 &&
                                   std::fabs(axis.dot(normal / ln)) >= 1.0 - 1e-6;
    // A receiver in a Lambertian emitter's plane sees it edge-on: nothing,
    // or, on the emitter's border, the limit from the emitting side. (Other
    // emitters are integrated as they are: an isotropic one does light a
    // wall in its plane.)
    if (lambertianSurface && std::fabs((normal / ln).dot(r.p - a)) <= tolerance) {
        const double psa = inPlaneProjectedSolidAngle(poly.v, axis, r, tolerance);
        if (!(psa > 0.0)) return 0.0;
        const double e = double(emission.flux()) * sharePerArea / 3.141592653589793 * psa;
        if (r.nodes) r.nodes->push_back({r.p - axis * axis.dot(r.p - a), e});
        return e;
    }

    poly = visiblePart(poly, emission, r);
    if (poly.count < 3 || !risesAbovePlane(poly, r, tolerance)) return 0.0;

    double quadrature = 0.0;
    for (int i = 1; i + 1 < poly.count; ++i)
        quadrature += integrateTriangle(emission, sharePerArea, poly.v[0], poly.v[i], poly.v[i + 1], r, 0);

    if (lambertianSurface) {
        // A uniform Lambertian surface: E = L * projected solid angle, L = M / pi.
        V3 corners[kMaxCorners];
        for (int i = 0; i < poly.count; ++i) corners[i] = poly.v[i] - r.p;
        const double radiance = double(emission.flux()) * sharePerArea / 3.141592653589793;
        return radiance * ltProjectedSolidAngle(corners, poly.count, r.n);
    }
    return quadrature;
}

double ltSegmentIlluminance(const LtEmission& emission, double sharePerLength, const P3& a, const P3& b,
                            const LtReceiver& r) {
    const V3 ab = b - a;
    const double l2 = ab.lengthSquared();
    if (!(l2 > 0.0)) return 0.0;
    // Parameter interval in front of the receiver: n . (a + t ab - p) >= 0.
    double t0 = 0.0, t1 = 1.0;
    auto keep = [&](double c0, double c1) { // keeps c0 + t c1 >= 0
        if (c1 == 0.0) {
            if (c0 < 0.0) t1 = -1.0;
            return;
        }
        const double t = -c0 / c1;
        if (c1 > 0.0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
    };
    keep(r.n.dot(a - r.p), r.n.dot(ab));
    if (emission.isHemispherical()) {
        const GeVector3<float> af = emission.axis();
        const V3 axis(af.x, af.y, af.z);
        keep(axis.dot(r.p - a), -axis.dot(ab));
    }
    if (!(t1 > t0)) return 0.0;

    const double foot = std::clamp((r.p - a).dot(ab) / l2, t0, t1);
    const P3 f = a + ab * foot;
    const double height = std::max((r.p - f).length(), 1e-9 * std::sqrt(l2));
    return integrateFromFoot(emission, sharePerLength, a, ab, foot, t0, height, r) +
           integrateFromFoot(emission, sharePerLength, a, ab, foot, t1, height, r);
}

} // namespace Xo
