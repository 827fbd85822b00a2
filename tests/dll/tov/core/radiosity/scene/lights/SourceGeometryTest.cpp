// Source geometries: points on the shape, areas, bounds and scaling.
#include <gtest/gtest.h>

#include <cmath>

#include "LightFixtures.h"

using namespace Xo;
using namespace LightFixtures;

namespace {

// Evaluates triangle, quadrilateral, sphere and line sources through their common base type and
// compares them with values worked out by hand in tables. The helper below compares each component
// within 1e-5 and labels a failure with the name of its row. Points, areas, kinds and bounds are
// read from unchanged shapes first; the last test scales shapes in place and reads them again.
void expectPointNear(const GePoint3<float>& got, const GePoint3<float>& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

} // namespace

TEST(SourceGeometry, PointsOnEachShape)
{
    const SdTriangularSourceGeometry triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const SdQuadrilateralSourceGeometry square({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    // Corner 2 lies off the plane of the other three, so the centre tells a bilinear patch from a
    // pair of triangles: the corner mean is (5/4, 2/4, 1/4), while the middle of either diagonal
    // has z = 0.5 or 0.
    const SdQuadrilateralSourceGeometry skew({0, 0, 0}, {2, 0, 0}, {3, 1, 1}, {0, 1, 0});
    const SdSphericalSourceGeometry sphere({1, 2, 3}, 2.0f);
    const LineSourceGeometry line({1, 1, 1}, {3, 1, -1});
    struct Case {
        const char* what;
        const SdSourceGeometry& g;
        float u, v;
        GePoint3<float> want;
    } cases[] = {
        {"triangle corner 1", triangle, 1, 0, {1, 0, 0}},
        {"triangle inside", triangle, 0.25f, 0.5f, {0.25f, 0.5f, 0}},
        {"triangle folds (0.75, 0.75)", triangle, 0.75f, 0.75f, {0.25f, 0.25f, 0}},
        {"square centre", square, 0.5f, 0.5f, {0.5f, 0.5f, 0}},
        {"square corner 3 at (0, 1)", square, 0, 1, {0, 1, 0}},
        {"skew corner 2 at (1, 1)", skew, 1, 1, {3, 1, 1}},
        {"skew bilinear centre", skew, 0.5f, 0.5f, {1.25f, 0.5f, 0.25f}},
        {"sphere equator at v = 0", sphere, 0.5f, 0, {3, 2, 3}},
        {"sphere equator at v = 1/4", sphere, 0.5f, 0.25f, {1, 4, 3}},
        {"sphere pole", sphere, 1, 0.3f, {1, 2, 5}},
        {"line middle, v unused", line, 0.5f, 0.9f, {2, 1, 0}},
    };
    // On the sphere, u = 0.5 is the equator and u = 1 the +z pole. Going from v = 0 to 1/4 is a
    // quarter turn about z, from centre + (2, 0, 0) to centre + (0, 2, 0).
    for (const Case& c : cases) expectPointNear(c.g.getPoint(c.u, c.v), c.want, c.what);
}

TEST(SourceGeometry, AreasBoundsAndKinds)
{
    const SdTriangularSourceGeometry triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const SdQuadrilateralSourceGeometry square({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    // A 2 x 3 rectangle tilted out of the axis planes.
    const GeVector3<float> a = GeVector3<float>(1, 1, 0).getNormalized() * 2.0f;
    // The directions have dot product -1 + 1 + 0 = 0, so the sides are perpendicular and the area
    // is 2 * 3 = 6.
    const GeVector3<float> b = GeVector3<float>(-1, 1, 1).getNormalized() * 3.0f;
    const GePoint3<float> o(5, -1, 2);
    const SdQuadrilateralSourceGeometry tilted(o, o + a, o + a + b, o + b);
    const SdSphericalSourceGeometry sphere({1, 2, 3}, 2.0f);
    const LineSourceGeometry line({1, 1, 1}, {3, 1, -1});
    struct Case {
        const char* what;
        const SdSourceGeometry& g;
        float area;
        std::uint32_t kind;
    } cases[] = {
        {"right triangle", triangle, 0.5f, SdSourceGeometry::KindArea},
        {"unit square", square, 1.0f, SdSourceGeometry::KindArea},
        {"tilted rectangle", tilted, 6.0f, SdSourceGeometry::KindArea},
        {"sphere of radius 2", sphere, float(16 * kPi), SdSourceGeometry::KindSphere},
        {"line", line, 0.0f, SdSourceGeometry::KindLine},
    };
    for (const Case& c : cases) {
        // The tolerance grows with areas above 1. The sphere's 16 pi is about 50, where
        // neighbouring floats are already about 4e-6 apart.
        EXPECT_NEAR(c.g.getArea(), c.area, 1e-5f * std::max(1.0f, c.area)) << c.what;
        EXPECT_EQ(c.g.getKind(), c.kind) << c.what;
    }
    EXPECT_EQ(sphere.getBounds().getMin(), GePoint3<float>(-1, 0, 1));
    EXPECT_EQ(sphere.getBounds().getMax(), GePoint3<float>(3, 4, 5));
    // The line runs from z = 1 down to z = -1, so the bounds have to sort each coordinate instead
    // of taking the end points as they come.
    EXPECT_EQ(line.getBounds().getMin(), GePoint3<float>(1, 1, -1));
    EXPECT_EQ(line.getBounds().getMax(), GePoint3<float>(3, 1, 1));
    EXPECT_EQ(triangle.getBounds().getMax(), GePoint3<float>(1, 1, 0));
}

TEST(SourceGeometry, ScaleMultipliesPointsAndRadius)
{
    SdQuadrilateralSourceGeometry square({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    square.scale(3.0f);
    // Area grows with the square of the factor: 1 * 3 * 3.
    EXPECT_NEAR(square.getArea(), 9.0f, 1e-5f);
    EXPECT_EQ(square.getPoint(1, 1), GePoint3<float>(3, 3, 0));
    SdSphericalSourceGeometry sphere({1, 2, 3}, 2.0f);
    sphere.scale(0.5f);
    EXPECT_EQ(sphere._centre, GePoint3<float>(0.5f, 1, 1.5f));
    // The radius shrinks along with the centre, from 2 to 1, which leaves 4 pi.
    EXPECT_NEAR(sphere.getArea(), float(4 * kPi), 1e-5f);
    SdTriangularSourceGeometry triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    triangle.scale(2.0f);
    EXPECT_NEAR(triangle.getArea(), 2.0f, 1e-6f);
    LineSourceGeometry line({1, 1, 1}, {3, 1, -1});
    line.scale(-1.0f);
    // A negative factor mirrors the line through the origin.
    EXPECT_EQ(line.getPoint(1, 0), GePoint3<float>(-3, -1, 1));
}
