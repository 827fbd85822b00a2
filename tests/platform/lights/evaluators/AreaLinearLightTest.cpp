#include "LightTestUtil.h"

namespace {

using namespace XoLightTest;

// Lambertian square of radiance L = F / (pi A): on its axis E = pi L F_form.
TEST(AreaLight, LambertianSquareOnAxisMatchesFormFactor) {
    const float flux = 80.0f;
    auto emitter = makeEmitter(kLtLambertianEmitterId, flux);
    const double cases[][2] = {{0.05, 1.0}, {0.5, 1.0}, {1.0, 0.2}, {2.0, 0.01}};
    for (const auto& c : cases) {
        const double a = c[0], h = c[1];
        auto light = squareLight(emitter.get(), float(a));
        const double radiance = flux / (kPi * 4 * a * a);
        const double expected = kPi * radiance * rectangleFormFactor(a, a, h);
        EXPECT_NEAR(illuminance(*light, P3(0, 0, float(h)), V3(0, 0, -1)), expected, 1e-5 * expected) << a << " " << h;
        // Behind the emitting side: nothing.
        EXPECT_EQ(illuminance(*light, P3(0, 0, -float(h)), V3(0, 0, 1)), 0.0);
    }
}

// Off the axis, with a tilted receiver whose horizon cuts the emitter: the
// same integral summed on a fine grid.
TEST(AreaLight, LambertianRectangleAgainstDirectIntegration) {
    const float flux = 10.0f;
    auto emitter = makeEmitter(kLtLambertianEmitterId, flux);
    const double a = 1.0, b = 0.5;
    auto light = quadLight(emitter.get(), Quat(0, 0, 0, 1), P3(-1, -0.5f, 0), P3(1, -0.5f, 0), P3(1, 0.5f, 0),
                           P3(-1, 0.5f, 0));
    const double radiance = flux / (kPi * 4 * a * b);
    struct Case {
        P3 p;
        V3 n;
    };
    const Case cases[] = {
        {P3(0.3f, 0.2f, 0.7f), V3(0, 0, -1)},
        {P3(1.5f, 0, 0.5f), V3(-1, 0, -0.3f).getNormalized()},
        {P3(0, 0, 0.3f), V3(1, 0, 0)},                       // horizon through the middle
        {P3(-0.4f, 0.1f, 0.25f), V3(0.3f, -0.4f, -0.5f).getNormalized()},
    };
    for (const Case& c : cases) {
        const int n = 800;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double x = -a + (i + 0.5) * 2 * a / n, y = -b + (j + 0.5) * 2 * b / n;
                const double dx = x - c.p.x, dy = y - c.p.y, dz = -c.p.z;
                const double r2 = dx * dx + dy * dy + dz * dz;
                const double r = std::sqrt(r2);
                const double cp = (c.n.x * dx + c.n.y * dy + c.n.z * dz) / r;
                const double cq = -dz / r;
                if (cp > 0 && cq > 0) sum += radiance * cp * cq / r2;
            }
        const double expected = sum * (2 * a / n) * (2 * b / n);
        EXPECT_NEAR(illuminance(*light, c.p, c.n), expected, 2e-4 * expected);
    }
}

// An isotropic square spreads I = F / (4 pi A) per area in every direction:
// on its axis E = I Omega, with Omega the square's solid angle.
TEST(AreaLight, IsotropicSquareOnAxisMatchesSolidAngle) {
    const float flux = 40.0f;
    auto emitter = makeEmitter(kLtIsotropicEmitterId, flux);
    for (const double h : {5.0, 1.0, 0.3, 0.05}) {
        const double a = 0.5;
        auto light = squareLight(emitter.get(), float(a));
        const double expected = flux / (4 * kPi * 4 * a * a) * rectangleSolidAngle(a, a, h);
        EXPECT_NEAR(illuminance(*light, P3(0, 0, float(h)), V3(0, 0, -1)), expected, 2e-4 * expected) << h;
        // An isotropic emitter lights its back side alike.
        EXPECT_NEAR(illuminance(*light, P3(0, 0, -float(h)), V3(0, 0, 1)), expected, 2e-4 * expected) << h;
    }
}

// The triangle form: half of a square with half its flux gives the centre
// of the square half of the square's illuminance.
TEST(AreaLight, TriangleIsHalfOfItsSquare) {
    for (const LtId kind : {kLtLambertianEmitterId, kLtIsotropicEmitterId}) {
        auto full = makeEmitter(kind, 8.0f);
        auto half = makeEmitter(kind, 4.0f);
        auto square = squareLight(full.get(), 1.0f);
        auto triangle = create<LtAreaLight>(kLtAreaLightId, kLtAreaLightInterfaceId);
        const Frame f = frameFor(Quat(0, 0, 0, 1));
        triangle->setup(Rgb(1.0f), Rgb(1.0f), half.get(), f.flip, f.matrix, nullptr, true, false, false,
                        P3(-1, -1, 0), P3(1, -1, 0), P3(1, 1, 0));
        const P3 p(0, 0, 0.8f);
        const V3 n(0, 0, -1);
        EXPECT_NEAR(illuminance(*triangle, p, n), 0.5 * illuminance(*square, p, n), 1e-5);
    }
}

// Whatever the shape, an extended light sends exactly its flux through a
// sphere that encloses it.
TEST(AreaLight, FluxThroughEnclosingSphereIsEmitterFlux) {
    const float flux = 60.0f;
    const V3 axis = V3(0, 0, 1);
    LtCastablePtr<LtEmitter> emitters[] = {makeEmitter(kLtLambertianEmitterId, flux),
                                           makeEmitter(kLtIsotropicEmitterId, flux), makeSpot(flux, 2.0f, 1.0f)};
    for (auto& emitter : emitters) {
        auto light = squareLight(emitter.get(), 0.5f);
        EXPECT_NEAR(fluxThroughSphere(*light, P3(0, 0, 0), 4.0, axis, 100, 100), flux, 3e-3 * flux);
    }
}

TEST(AreaLight, AreaEvaluatorScalesAndPositionIsCentre) {
    auto emitter = makeEmitter(kLtLambertianEmitterId, 5.0f);
    auto light = squareLight(emitter.get(), 0.5f, P3(1, 2, 3));
    EXPECT_EQ(light->getPosition(), P3(1, 2, 3));
    const P3 p(1.2f, 2, 4);
    const V3 n(0, 0, -1);
    GeAlignedBox3<float> bounds(P3(0, 0, 4), P3(2, 4, 4));
    LtCastablePtr<LtEvaluator> e(light->createAreaEvaluator(bounds, 2.5f, LtPlane{n, 4.0f}));
    Rgb out;
    ASSERT_TRUE(e->evaluate(p, n, true, nullptr, nullptr, out));
    EXPECT_NEAR(out.r, 2.5 * illuminance(*light, p, n), 1e-6);
    EXPECT_NEAR(light->unshadowed(p, n).r, illuminance(*light, p, n), 1e-7);
}

// A uniform isotropic segment of intensity I = F / 4 pi: on its perpendicular
// bisector, E = I / (h sqrt(h^2 + l^2 / 4)).
TEST(LinearLight, IsotropicSegmentOnBisector) {
    const float flux = 30.0f;
    const double l = 2.0;
    auto emitter = makeEmitter(kLtIsotropicEmitterId, flux);
    auto light = lineLight(emitter.get(), Quat(0, 0, 0, 1), P3(-1, 0, 0), P3(1, 0, 0));
    EXPECT_EQ(light->getPosition(), P3(0, 0, 0));
    const double intensity = flux / (4 * kPi);
    for (const double h : {10.0, 1.0, 0.1, 0.005}) {
        const double expected = intensity / (h * std::sqrt(h * h + l * l / 4));
        EXPECT_NEAR(illuminance(*light, P3(0, float(h), 0), V3(0, -1, 0)), expected, 1e-5 * expected) << h;
        LtCastablePtr<LtEvaluator> e(light->createLinearEvaluator(0.5f, LtPlane{V3(0, -1, 0), float(h)}));
        Rgb out;
        e->evaluate(P3(0, float(h), 0), V3(0, -1, 0), false, nullptr, nullptr, out);
        EXPECT_NEAR(out.r, 0.5 * expected, 1e-5 * expected);
    }
}

// A Lambertian segment shining towards -z: per length (F / pi l) cos from its
// axis. On the bisector below it:
// E = (F / pi l) ((l/2) / (h^2 + l^2/4) + atan(l / 2h) / h).
TEST(LinearLight, LambertianSegmentOnBisector) {
    const float flux = 12.0f;
    const double l = 3.0;
    auto emitter = makeEmitter(kLtLambertianEmitterId, flux);
    auto light = lineLight(emitter.get(), aimZ(V3(0, 0, -1)), P3(-1.5f, 0, 0), P3(1.5f, 0, 0));
    for (const double h : {20.0, 1.0, 0.05}) {
        const double expected = flux / (kPi * l) * ((l / 2) / (h * h + l * l / 4) + std::atan(l / (2 * h)) / h);
        EXPECT_NEAR(illuminance(*light, P3(0, 0, -float(h)), V3(0, 0, 1)), expected, 1e-5 * expected) << h;
        EXPECT_EQ(illuminance(*light, P3(0, 0, float(h)), V3(0, 0, -1)), 0.0);
    }
}

TEST(LinearLight, FluxThroughEnclosingSphereIsEmitterFlux) {
    const float flux = 9.0f;
    auto emitter = makeEmitter(kLtIsotropicEmitterId, flux);
    auto light = lineLight(emitter.get(), Quat(0, 0, 0, 1), P3(-1, 0, 0), P3(1, 0, 0));
    EXPECT_NEAR(fluxThroughSphere(*light, P3(0, 0, 0), 3.0, V3(1, 0, 0), 100, 100), flux, 3e-3 * flux);
}

} // namespace

namespace {

using namespace XoLightTest;

// A receiver in the emitter's own plane sees it edge-on: a ceiling around a
// flush panel, the panel's own corners, edges and centre get exactly 0. A
// wall meeting the panel's plane at the panel's border gets at the common
// edge what it gets just above it.
TEST(AreaLight, ReceiverInTheEmittersPlane) {
    const float flux = 4.0f;  // a 1 m square: exitance 4
    auto emitter = makeEmitter(kLtLambertianEmitterId, flux);
    for (const bool down : {false, true}) {
        // The square at z = 0 facing +z, or the same square shining down.
        auto light = down ? downLight(emitter.get(), 0.5f, 0.0f) : squareLight(emitter.get(), 0.5f);
        const V3 axis(0, 0, down ? -1.0f : 1.0f);
        const P3 inPlane[] = {P3(0.75f, 0, 0), P3(0.75f, 0.75f, 0), P3(3, -2, 0), P3(0.5f, 0.5f, 0),
                              P3(0.5f, 0, 0),  P3(0, 0, 0),         P3(-0.5f, 0.2f, 0)};
        // Facing the way the emitter shines (the ceiling around a panel),
        // or away from it (the back of the panel's own face): nothing.
        for (const P3& p : inPlane)
            for (const V3& n : {axis, -axis})
                EXPECT_EQ(illuminance(*light, p, n), 0.0) << down << " " << p.x << " " << p.y << " " << n.z;

        // Walls through the border, facing the emitter's middle, taken to
        // rise from it straight towards the emitting side.
        struct Wall {
            P3 p;
            V3 n;
            V3 way;                // the way into the wall from p
            double exitanceShare;  // E / M at the common edge, when known
        };
        const Wall walls[] = {{P3(0.5f, 0, 0), V3(-1, 0, 0), axis, 0.5},
                              {P3(0.5f, 0.5f, 0), V3(-1, 0, 0), axis, 0.25},
                              {P3(0.5f, 0.2f, 0), V3(-1, -1, 0).getNormalized(), axis, -1.0},
                              {P3(-0.5f, -0.5f, 0), V3(1, 1, 0).getNormalized(), axis, -1.0}};
        for (const Wall& w : walls) {
            const double atEdge = illuminance(*light, w.p, w.n);
            const P3 inside(w.p.x + w.way.x * 1e-4f, w.p.y + w.way.y * 1e-4f, w.p.z + w.way.z * 1e-4f);
            EXPECT_GT(atEdge, 0.0) << w.p.x << " " << w.p.y;
            EXPECT_NEAR(atEdge, illuminance(*light, inside, w.n), 2e-3 * flux) << w.p.x << " " << w.p.y;
            if (w.exitanceShare > 0.0) {
                EXPECT_NEAR(atEdge, w.exitanceShare * flux, 1e-9) << w.p.x << " " << w.p.y;
            }
        }
        // Behind the emitting side nothing, even on the border.
        EXPECT_EQ(illuminance(*light, P3(0.5f, 0, 0), (V3(-1, 0, 0) - axis).getNormalized()), 0.0);
    }

    // An isotropic emitter sends light along its plane: a wall there is lit
    // as just beside it, while the plane itself still gets nothing.
    auto isotropic = makeEmitter(kLtIsotropicEmitterId, flux);
    auto square = squareLight(isotropic.get(), 0.5f);
    const double wall = illuminance(*square, P3(1.0f, 0, 0), V3(-1, 0, 0));
    EXPECT_GT(wall, 0.0);
    EXPECT_NEAR(wall, illuminance(*square, P3(1.0f, 0, 1e-4f), V3(-1, 0, 0)), 1e-3 * wall);
    EXPECT_EQ(illuminance(*square, P3(1.0f, 0, 0), V3(0, 0, 1)), 0.0);
    EXPECT_EQ(illuminance(*square, P3(0.5f, 0.5f, 0), V3(0, 0, -1)), 0.0);
}

} // namespace
