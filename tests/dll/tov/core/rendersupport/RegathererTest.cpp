// The regatherer over solved scenes installed through the solution: the
// closed room as a furnace (every surface shows the same exitance, so every
// point gathers it), an open floor under a uniform sky, the same rays on any
// number of workers, and workers that fail.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "dll/tov/core/rendersupport/RenderFixtures.h"
#include "dll/tov/core/rendersupport/VarnRegatherer.h"
#include "platform/host/SkyLight.h"

namespace {

using namespace RenderTest;
const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

// A furnace: with the same irradiance E everywhere and reflectance rho the
// room shows exitance rho E on every surface, so every point of it gathers
// rho E, on the caller's thread and on workers alike.
TEST_F(SolvedRoom, FurnaceGathersTheUniformExitanceEverywhere) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    Xo::RCShdPtr<Xo::SdScene> scene = solution().GetScene();
    UniformValueSet0 furnace(*scene, 8.0f);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        RenderSetup render(threads);
        VarnRegatherer r;
        r.Prepare(&render.sc);
        useSolution(r, solution(), 200);
        EXPECT_EQ(r.AreThreadsRunning(), threads > 1);
        for (const GatherPoint& g : kRoomPoints) {
            Color c;
            r.Regather(render.sc, 0, 10, 20, 0, 1.0f, 1.0f, g.p, g.n.Normalize(), g.n.Normalize(), c);
            EXPECT_NEAR(c.g, kRho * 8.0f, 1e-4f) << g.p.x << " " << g.p.y << " " << g.p.z;
            EXPECT_NEAR(c.r, c.g, 1e-5f);
            // Only the grazing directions below the threshold are skipped.
            EXPECT_GT(r.GetLastRayCount(), 190u);
            EXPECT_LE(r.GetLastRayCount(), 201u);
        }
    }
}

// With the clamp on, no ray brings more than the clamp value: a furnace
// brighter than it gathers exactly the clamp value.
TEST_F(SolvedRoom, ClampLimitsEveryRay) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    UniformValueSet0 furnace(*solution().GetScene(), 1.0e6f);
    RenderSetup render(1);
    VarnRegatherer r;
    useSolution(r, solution(), 100);
    const GatherPoint& g = kRoomPoints[0];
    Color c;
    r.Regather(render.sc, 0, 1, 1, 0, 1.0f, 1.0f, g.p, g.n, g.n, c);
    EXPECT_NEAR(c.g, kRho * 1.0e6f, 1.0f);
    r.SetClamp(true, 10000.0f);
    r.Regather(render.sc, 0, 1, 1, 0, 1.0f, 1.0f, g.p, g.n, g.n, c);
    EXPECT_NEAR(c.g, 10000.0f, 0.01f);
}

// The camera of the render at (2, 1.5, 2.4) looks down -z onto the floor
// (640 x 480 pixels).
void lookDown(VarnRegatherer& r, RenderSetup& render) {
    render.global.xscale = -400.0f;
    render.global.yscale = 400.0f;
    render.global.xc = 320.0f;
    render.global.yc = 240.0f;
    Matrix3 camToWorld;
    camToWorld.SetTrans(Point3(2.0f, 1.5f, 2.4f));
    r.SetRenderGlobalContext(&render.global);
    r.SetCameraToWorld(camToWorld);
}

// The same point regathered on 1, 2 and 8 workers (and for a renderer of 12
// threads) traces the same rays and gives the same result bit for bit (the
// rays' results are added in the same order whoever traced them), from one
// origin or from origins spread over the pixel; callers on slots past the
// eighth gather as slot 0.
TEST_F(SolvedRoom, SameRaysOnAnyNumberOfWorkers) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    for (int singleOrigin : {1, 0}) {
        SCOPED_TRACE(singleOrigin);
        Color reference[5];
        std::uint32_t rays[5];
        for (int threads : {1, 2, 8, 12}) {
            SCOPED_TRACE(threads);
            RenderSetup render(threads, singleOrigin);
            VarnRegatherer r;
            r.Prepare(&render.sc);
            useSolution(r, solution(), 500);
            lookDown(r, render);
            EXPECT_EQ(r.GetSlotCount(), std::min(threads, 8));
            for (int i = 0; i < 5; ++i) {
                // Camera-space points (the camera only translates).
                const GatherPoint& g = kRoomPoints[i];
                const Point3 p = g.p - Point3(2.0f, 1.5f, 2.4f);
                const int x = int(render.global.xscale * p.x / p.z + render.global.xc);
                const int y = int(render.global.yscale * p.y / p.z + render.global.yc);
                Color c;
                r.Regather(render.sc, threads == 12 ? 11 : 0, x, y, 0, 1.0f, 1.0f, p, g.n.Normalize(),
                           -p.Normalize(), c);
                // The floor, the wall and the box top are in view.
                if (singleOrigin || i == 0 || i == 1 || i == 3) {
                    EXPECT_EQ(r.GetOriginCount(), singleOrigin ? 1 : 16) << i;
                }
                if (threads == 1) {
                    reference[i] = c;
                    rays[i] = r.GetLastRayCount();
                    EXPECT_GT(c.g, 0.0f);
                    continue;
                }
                EXPECT_EQ(r.GetLastRayCount(), rays[i]);
                EXPECT_NE(c.g, reference[(i + 1) % 5].g);  // the points see different light
                EXPECT_EQ(c.g, reference[i].g);
                EXPECT_EQ(c.b, reference[i].b);
            }
        }
    }
}

// A worker whose gather throws still signals done: the caller does not
// hang, the exception reaches it, and the workers serve the next point.
TEST_F(SolvedRoom, FailingWorkersSignalAndTheCallerRethrows) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        RenderSetup render(threads);
        VarnRegatherer r;
        r.Prepare(&render.sc);
        r.SetScene(solution().GetScene());  // no intersectors: every ray throws
        r.SetRaysPerSample(100);
        const GatherPoint& g = kRoomPoints[0];
        Color c;
        render.sc.out.c = Color(0.25f, 0.5f, 0.75f);
        EXPECT_ANY_THROW(r.Regather(render.sc, 0, 1, 1, 0, 1.0f, 1.0f, g.p, g.n, g.n, c));
        EXPECT_EQ(render.sc.out.c.g, 0.5f);  // the renderer's output is put back
        EXPECT_ANY_THROW(r.Regather(render.sc, 0, 1, 1, 0, 1.0f, 1.0f, g.p, g.n, g.n, c));
        r.SetIntersectors(solution().GetIntersector());
        r.Regather(render.sc, 0, 1, 1, 0, 1.0f, 1.0f, g.p, g.n, g.n, c);
        EXPECT_GT(r.GetLastRayCount(), 90u);
        EXPECT_GT(c.g, 0.0f);
    }
}

// Release stops the workers and drops the scene; a later Prepare starts them
// again, and a renderer without the two-pass interface gathers inline.
TEST_F(SolvedRoom, PrepareAndReleaseThreads) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    RenderSetup render(4);
    VarnRegatherer r;
    r.Prepare(&render.sc);
    EXPECT_TRUE(r.AreThreadsRunning());
    EXPECT_EQ(r.GetSlotCount(), 4);
    render.renderer.data.threadCount = 2;
    r.Prepare(&render.sc);
    EXPECT_EQ(r.GetSlotCount(), 2);
    r.Release();
    EXPECT_FALSE(r.AreThreadsRunning());
    EXPECT_EQ(r.GetSlotCount(), 1);
    const GatherPoint& g = kRoomPoints[0];
    Color c;
    EXPECT_ANY_THROW(r.Regather(render.sc, 0, 1, 1, 0, 1.0f, 1.0f, g.p, g.n, g.n, c));
    r.Prepare(&render.sc);
    EXPECT_TRUE(r.AreThreadsRunning());
    Renderer plain;
    render.global.renderer = &plain;
    r.Prepare(&render.sc);
    EXPECT_FALSE(r.AreThreadsRunning());
}

// With one origin per pixel allowed, a primary point of 500 rays gathers
// from 16 points found along camera rays through its pixel, on the surface
// the point lies on; the furnace gives the same exitance from all.
TEST_F(SolvedRoom, PixelOriginsLieOnTheShadedSurface) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    Xo::RCShdPtr<Xo::SdScene> scene = solution().GetScene();
    UniformValueSet0 furnace(*scene, 8.0f);
    RenderSetup render(1, 0);
    VarnRegatherer r;
    r.Prepare(&render.sc);
    useSolution(r, solution(), 500);
    lookDown(r, render);
    const Point3 p(-0.5f, -0.3f, -2.4f);  // on the floor, in camera space
    const int x = int(render.global.xscale * p.x / p.z + render.global.xc);
    const int y = int(render.global.yscale * p.y / p.z + render.global.yc);
    Color c;
    r.Regather(render.sc, 0, x, y, 0, 1.0f, 1.0f, p, Point3(0, 0, 1), Point3(0, 0, 1), c);
    ASSERT_EQ(r.GetOriginCount(), 16);
    for (int i = 0; i < r.GetOriginCount(); ++i) {
        const VarnRegatherer::Origin& o = r.GetOrigin(i);
        EXPECT_NEAR(o.position.z, 0.03f, 1e-3f);  // pulled back towards the eye by the offset
        EXPECT_NEAR(o.position.x, 1.5f, 0.02f);
        EXPECT_NEAR(o.position.y, 1.2f, 0.02f);
        EXPECT_NEAR(o.normal.z, 1.0f, 1e-5f);
    }
    EXPECT_NEAR(c.g, kRho * 8.0f, 1e-4f);

    // A parallel projection of 100 pixels per metre: the camera rays run
    // along -z from the pixels' places and meet the floor there too.
    render.global.projType = PROJ_PARALLEL;
    render.global.xscale = render.global.yscale = 100.0f;
    const int px = int(100.0f * p.x + render.global.xc), py = int(100.0f * p.y + render.global.yc);
    r.Regather(render.sc, 0, px, py, 0, 1.0f, 1.0f, p, Point3(0, 0, 1), Point3(0, 0, 1), c);
    ASSERT_EQ(r.GetOriginCount(), 16);
    for (int i = 0; i < r.GetOriginCount(); ++i) {
        const VarnRegatherer::Origin& o = r.GetOrigin(i);
        EXPECT_NEAR(o.position.z, 0.03f, 1e-3f);
        EXPECT_NEAR(o.position.x, 1.5f, 0.02f);
        EXPECT_NEAR(o.position.y, 1.2f, 0.02f);
    }
}

// An open floor under a uniform sky of radiance L: every ray leaves the
// scene, so the floor gathers the irradiance pi L.
class SkyFloorConversion : public Xo::RadiositySceneConversion {
public:
    bool PrepareScene(Xo::RadiositySolution& solution, Xo::RadiosityEffectLink*, TimeValue) override {
        Xo::SdSceneBuilder builder(true);
        Xo::SdObjectBuilder objects(&builder, nullptr, nullptr, 0, 1, 1, 1, 0.5f, 0.04f, 0.4f);
        Mesh mesh;
        addPanel(mesh, Point3(0, 0, 0), Point3(4, 0, 0), Point3(4, 3, 0), Point3(0, 3, 0), 2);
        mesh.buildNormals();
        floor.SetObjectRef(std::make_shared<TriObject>(mesh));
        std::unique_ptr<Xo::SdObject> o =
            objects.buildFromNode(&floor, floor.GetObjectRef(), Matrix3(), nullptr, 0, 0, 1.0f, nullptr);
        if (!o) return false;
        builder.assignObjectId(o);
        auto sky = std::make_unique<Xo::SkyEnvironment>(0u, 1.0f, nullptr, std::uint8_t(0));
        sky->addSkyLight(skyNode.get(), 0);
        std::unique_ptr<Xo::SdEnvironment> environment = std::move(sky);
        builder.setEnvironment(environment);
        return solution.InstallScene(builder.finish(0, 0, 1.0f));
    }
    INode floor{"floor"};
    std::shared_ptr<SkyLightObject> skyObject = std::make_shared<SkyLightObject>(SkyModel::Uniform);
    std::unique_ptr<INode> skyNode = [this] {
        auto node = std::make_unique<INode>("sky");
        node->SetObjectRef(skyObject);
        return node;
    }();
};

TEST(SkyFloor, GathersPiTimesTheSkyRadiance) {
    TestEffect effect;
    Xo::LkRecLockGuard guard(effect.solution.GetLock());
    SkyFloorConversion conversion;
    ASSERT_TRUE(conversion.PrepareScene(effect.solution, &effect, 0));
    const Xo::SdEnvironment* sky = effect.solution.GetScene()->getEnvironment();
    ASSERT_NE(sky, nullptr);
    const Spectrum L = sky->evalRadiance(Xo::GePoint3<float>(1, 1, 0), Xo::GeVector3<float>(0, 0, 1), 0);
    ASSERT_GT(L.g, 0.0f);
    for (int threads : {1, 3}) {
        RenderSetup render(threads);
        VarnRegatherer r;
        r.Prepare(&render.sc);
        useSolution(r, effect.solution, 300);
        for (const Point3& p : {Point3(1.0f, 1.0f, 0.0f), Point3(3.9f, 0.1f, 0.0f)}) {
            Color c;
            r.Regather(render.sc, 0, 5, 6, 0, 1.0f, 1.0f, p, Point3(0, 0, 1), Point3(0, 0, 1), c);
            EXPECT_NEAR(c.g, kPi * L.g, 1e-5f * kPi * L.g);
            EXPECT_NEAR(c.r, kPi * L.r, 1e-5f * kPi * L.r);
        }
    }
}

// Rays per point from the rays per sample, the quality and the multiplier.
TEST(Regatherer, RayCounts) {
    struct Case {
        int perSample;
        float floor, q, multiplier;
        std::uint32_t rays;
    } cases[] = {
        {64, 1.0f, 1.0f, 1.0f, 65}, {64, 1.0f, 0.0f, 1.0f, 65}, {64, 1.0f, 0.3f, 2.0f, 130},
        {64, 0.5f, 0.0f, 1.0f, 33}, {64, 0.5f, 2.0f, 1.0f, 65},  {500, 0.0f, 0.0f, 1.0f, 1},
        {500, 1.0f, 1.0f, 0.0f, 1}, {500, 1.0f, 1.0f, -2.0f, 0}, {500, 1.0f, 1.0f, NAN, 0},
        {500, 1.0f, 0.5f, NAN, 1},  {500, 1.0f, 1.0f, 1e30f, VarnRegatherer::MaxRays},
    };
    for (const Case& c : cases) {
        VarnRegatherer r;
        r.SetRaysPerSample(c.perSample);
        r.SetRayFractionFloor(c.floor);
        EXPECT_EQ(r.RayCount(c.q, c.multiplier), c.rays) << c.perSample << " " << c.floor << " " << c.q;
    }
}

// The frame turns +z into the normal and stays a rotation.
TEST(Regatherer, FrameTakesZToTheNormal) {
    const Point3 normals[] = {Point3(0, 0, 1),  Point3(0, 0, -1), Point3(1, 0, 0),    Point3(0, 1, 0),
                              Point3(0, -1, 0), Point3(-1, 2, 3), Point3(0.3f, -0.9f, -0.1f)};
    for (const Point3& raw : normals) {
        const Point3 n = raw.Normalize();
        const Matrix3 f = VarnRegatherer::BuildFrameFromNormal(n);
        const Point3 z = f.VectorTransform(Point3(0, 0, 1));
        EXPECT_NEAR(z.x, n.x, 1e-6f);
        EXPECT_NEAR(z.y, n.y, 1e-6f);
        EXPECT_NEAR(z.z, n.z, 1e-6f);
        const Point3 x = f.VectorTransform(Point3(1, 0, 0)), y = f.VectorTransform(Point3(0, 1, 0));
        EXPECT_NEAR(DotProd(x, y), 0.0f, 1e-6f);
        EXPECT_NEAR(DotProd(x, z), 0.0f, 1e-6f);
        EXPECT_NEAR(x.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(DotProd(CrossProd(x, y), z), 1.0f, 1e-6f);
    }
}

} // namespace
