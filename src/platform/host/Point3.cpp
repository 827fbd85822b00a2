/*
 * Finds the weights of p0 and p1 relative to p2 by Cramer's rule and takes the third as the
 * remainder, so the weights sum to one up to rounding.
 */
#include "platform/host/Point3.h"

Point3 BaryCoords(const Point2& p0, const Point2& p1, const Point2& p2, const Point2& p)
{
    // Solve p - p2 = b0 (p0 - p2) + b1 (p1 - p2).
    const double ax = double(p0.x) - p2.x, ay = double(p0.y) - p2.y;
    const double bx = double(p1.x) - p2.x, by = double(p1.y) - p2.y;
    const double px = double(p.x) - p2.x, py = double(p.y) - p2.y;
    // For (1,0), (0,1), (0,0) and p = (0.25, 0.5), det is 1 and the weights are 0.25, 0.5 and
    // 0.25.
    const double det = ax * by - ay * bx;
    if (det == 0.0)
        return Point3(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
    const double b0 = (px * by - py * bx) / det;
    const double b1 = (ax * py - ay * px) / det;
    return Point3(b0, b1, 1.0 - b0 - b1);
}

Point3 BaryCoords(const Point3& p0, const Point3& p1, const Point3& p2, const Point3& p)
{
    // Least-squares solution in the triangle's plane (Gram system).
    const Point3 e0 = p0 - p2, e1 = p1 - p2, d = p - p2;
    const double a = DotProd(e0, e0), b = DotProd(e0, e1), c = DotProd(e1, e1);
    const double r0 = DotProd(d, e0), r1 = DotProd(d, e1);
    // Zero when the edges are parallel or one has no length, which would make the divisions below
    // meaningless.
    const double det = a * c - b * b;
    if (det == 0.0)
        return Point3(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
    const double b0 = (r0 * c - r1 * b) / det;
    const double b1 = (a * r1 - b * r0) / det;
    return Point3(b0, b1, 1.0 - b0 - b1);
}
