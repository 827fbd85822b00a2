// The regather context: its kernel and sample weight, the pre-pass
// recording, the final pass over one pixel or a filter over its neighbours
// in the solved room (a furnace where the exact answer is known), the slot
// of a renderer thread, and host notifications that arrive mid-render.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "dll/tov/core/rendersupport/RegatherContext.h"
#include "dll/tov/core/rendersupport/RenderFixtures.h"
#include "platform/host/Notifications.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/ExposureControl.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/ToneOperator.h"

namespace {

using namespace RenderTest;
using Xo::RegatherContext;

void aimAtFloor(ShadeContext& sc, INode* node, int x, int y, float px, float py);

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

TEST(RegatherKernel, HalfWidthWeightsAndCutOff) {
    struct Case {
        float radius;
        int R;
    } cases[] = {{0.05f, 0}, {0.5f, 0}, {0.5001f, 1}, {1.5f, 1}, {2.0f, 2}, {5.0f, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const RegatherContext::FilterKernel k = RegatherContext::BuildFilterKernel(c.radius);
        ASSERT_EQ(k.halfWidth, c.R);
        EXPECT_FLOAT_EQ(k.Centre(), 1.0f);
        float sum = 0.0f;
        for (int dy = -c.R; dy <= c.R; ++dy)
            for (int dx = -c.R; dx <= c.R; ++dx) {
                sum += k.At(dx, dy);
                EXPECT_EQ(k.At(dx, dy), k.At(-dy, dx));
                if (std::abs(dx) > k.spans[std::size_t(dy + c.R)]) {
                    EXPECT_EQ(k.At(dx, dy), 0.0f);
                }
            }
        EXPECT_NEAR(k.sum, sum, 1e-5f);
    }
    // At radius 5 the corners lie beyond the cut-off (2/9) 5 + 5.5.
    const RegatherContext::FilterKernel k = RegatherContext::BuildFilterKernel(5.0f);
    EXPECT_EQ(k.At(5, 5), 0.0f);
    EXPECT_GT(k.At(5, 0), 0.0f);
    EXPECT_EQ(k.spans[0], 4);  // row dy = -5 reaches |dx| <= 4: sqrt(41) < 6.61 < sqrt(50)
}

TEST(RegatherSampleWeight, NormalsAndTangentPlane) {
    const Point3 P(1, 1, 0), N(0, 0, 1);
    const float c60 = 0.5f, s60 = std::sqrt(0.75f);
    struct Case {
        Point3 Q, M;
        float weight;
    } cases[] = {
        {P, N, 1.0f},                                         // the same point
        {P, Point3(s60, 0, c60), std::pow(0.5f, 8.0f)},        // 60 degrees: c^8
        {P, Point3(0, 0, -1), 0.0f},                          // facing away
        {Point3(1.1f, 1.0f, 0.0f), N, 1.0f},                  // in the tangent plane
        {Point3(1.0f, 1.0f, 0.1f), N, 0.0f},                  // straight above
        {Point3(1.1f, 1.0f, 0.1f), N, std::pow(0.5f, 32.0f)}, // 45 degrees out of the plane
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RegatherContext::SampleWeight(P, N, c.Q, c.M), c.weight, 1e-6f)
            << c.Q.x << " " << c.Q.z << " " << c.M.z;
}

TEST(RegatherContextSlots, SlotOfARendererThread) {
    RenderSetup render(4);
    VarnRegatherer regatherer;
    RegatherContext context(nullptr, &regatherer);
    context.SetRenderGlobalContext(&render.global);
    struct Case {
        int shadeId, y, slot;
    } cases[] = {
        {0, 6, 2}, {0, 3, 3}, {int(0x80003000u), 6, 3}, {int(0x80009000u), 6, 0}, {int(0x8000F000u), 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(context.SlotIndexFor(c.shadeId, c.y), c.slot) << std::hex << c.shadeId;
    render.renderer.data.multithreaded = 0;
    EXPECT_EQ(context.SlotIndexFor(0, 7), 0);
}

TEST(RegatherContextSpacing, LevelsAndFields) {
    RenderSetup render(1);
    VarnRegatherer regatherer;
    RegatherContext context(nullptr, &regatherer);
    context.SetRenderGlobalContext(&render.global);
    context.SetSampleSpacing(7);
    EXPECT_EQ(context.GetSpacingLevel(), 5);
    render.global.fieldRender = true;
    context.SetSampleSpacing(5);
    EXPECT_EQ(context.GetSpacingLevel(), 4);
    context.SetSampleSpacing(3);
    EXPECT_EQ(context.GetSpacingLevel(), 3);
}

// A shade point on the floor of the room (the camera is the world).
RegatherContext::ShadePoint floorPoint(ShadeContext& sc, int x, int y, float px, float py) {
    RegatherContext::ShadePoint p;
    p.sc = &sc;
    p.x = x;
    p.y = y;
    p.position = Point3(px, py, 0.0f);
    p.normal = p.geometricNormal = p.view = Point3(0, 0, 1);
    return p;
}

TEST(RegatherContextRecording, OneSamplePerSurfaceOfAPixel) {
    RenderSetup render(1);
    VarnRegatherer regatherer;
    RegatherContext context(nullptr, &regatherer);
    ASSERT_TRUE(context.Reset(8, 4, 0.5f));
    RegatherContext::ShadePoint p = floorPoint(render.sc, 2, 1, 1.0f, 1.0f);
    EXPECT_TRUE(context.RecordSample(p));
    // A second point of the same pixel and surface is absorbed, keeping the
    // larger ray multiplier.
    RegatherContext::ShadePoint q = floorPoint(render.sc, 2, 1, 1.001f, 1.0f);
    q.rayMultiplier = 3.0f;
    EXPECT_TRUE(context.RecordSample(q));
    RegatherContext::Sample* s = context.GetBucket(2, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->next, nullptr);
    EXPECT_EQ(s->rayMultiplier, 3.0f);
    // Another side, another ray level or a wall in the same pixel: new samples.
    RegatherContext::ShadePoint back = p, reflected = p, wall = p;
    back.backFace = true;
    reflected.rayLevel = 1;
    wall.normal = Point3(1, 0, 0);
    for (const auto* point : {&back, &reflected, &wall}) EXPECT_TRUE(context.RecordSample(*point));
    int n = 0;
    for (s = context.GetBucket(2, 1); s; s = s->next) ++n;
    EXPECT_EQ(n, 4);
    EXPECT_FALSE(context.RecordSample(floorPoint(render.sc, 8, 1, 1.0f, 1.0f)));
    EXPECT_FALSE(context.RecordSample(floorPoint(render.sc, 0, 4, 1.0f, 1.0f)));
    EXPECT_FALSE(context.Reset(0, 4, 0.5f));
    EXPECT_FALSE(context.RecordSample(p));
}

using RegatherContextRoom = SolvedRoom;

// Without a filter a pixel's own sample is regathered once and its result
// reused; a point no sample stands for is regathered itself; pixels
// outside the image are not regathered.
TEST_F(RegatherContextRoom, OwnPixelSampleAndRecentCache) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    RenderSetup render(1);
    VarnRegatherer regatherer;
    useSolution(regatherer, solution(), 100);
    RegatherContext context(&solution(), &regatherer);
    ASSERT_TRUE(context.Reset(16, 16, 0.5f));
    RegatherContext::ShadePoint recorded = floorPoint(render.sc, 5, 5, 1.0f, 1.0f);
    ASSERT_TRUE(context.RecordSample(recorded));

    Color direct;
    regatherer.Regather(render.sc, 0, 5, 5, 0, 1.0f, 1.0f, recorded.position, recorded.normal, recorded.view,
                        direct);
    ASSERT_GT(direct.g, 0.0f);

    RegatherContext::ShadePoint p = floorPoint(render.sc, 5, 5, 1.0005f, 1.0f);
    Color c;
    EXPECT_EQ(context.RegatherPixel(p, c), 1);
    EXPECT_EQ(c.g, direct.g);  // the sample's own regather, same pixel, same rays
    EXPECT_EQ(context.GetNbRegathers(), 1u);
    EXPECT_EQ(context.RegatherPixel(p, c), 1);
    EXPECT_EQ(context.GetNbRegathers(), 1u);  // from the slot's recent cache

    RegatherContext::ShadePoint elsewhere = floorPoint(render.sc, 6, 5, 2.0f, 2.0f);
    EXPECT_EQ(context.RegatherPixel(elsewhere, c), 1);
    EXPECT_EQ(context.GetNbRegathers(), 2u);
    EXPECT_GT(c.g, 0.0f);

    RegatherContext::ShadePoint outside = floorPoint(render.sc, 16, 5, 1.0f, 1.0f);
    EXPECT_EQ(context.RegatherPixel(outside, c), 0);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(context.GetNbRegathers(), 2u);
}

// A furnace seen through the filter: every recorded sample around the pixel
// gathers the same exitance, so their weighted mean is that exitance; each
// sample is regathered once however many pixels read it.
TEST_F(RegatherContextRoom, FilterKeepsAUniformFieldAndRegathersEachSampleOnce) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    UniformValueSet0 furnace(*solution().GetScene(), 8.0f);
    RenderSetup render(1);
    VarnRegatherer regatherer;
    useSolution(regatherer, solution(), 64);
    RegatherContext context(&solution(), &regatherer);
    ASSERT_TRUE(context.Reset(20, 20, 1.5f));
    ASSERT_EQ(context.GetKernel().halfWidth, 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_TRUE(context.RecordSample(floorPoint(render.sc, x, y, 0.5f + 0.1f * x, 0.5f + 0.1f * y)));
    for (int y = 8; y < 12; ++y)
        for (int x = 8; x < 12; ++x) {
            RegatherContext::ShadePoint p = floorPoint(render.sc, x, y, 0.5f + 0.1f * x, 0.5f + 0.1f * y);
            Color c;
            ASSERT_EQ(context.RegatherPixel(p, c), 1);
            EXPECT_NEAR(c.g, kRho * 8.0f, 1e-4f);
        }
    // The 4 x 4 pixels read the 6 x 6 samples around them.
    EXPECT_EQ(context.GetNbRegathers(), 36u);
}

TEST(RegatherContrast, ThresholdsPerChannel) {
    struct Case {
        Color a, b;
        float threshold;
        bool contrasts;
    } cases[] = {
        {Color(0.1f, 0.1f, 0.1f), Color(0.2f, 0.2f, 0.2f), 0.05f, true},  // m = 0.1 / 0.76
        {Color(0.1f, 0.1f, 0.1f), Color(0.2f, 0.2f, 0.2f), 0.13f, true},
        {Color(0.1f, 0.1f, 0.1f), Color(0.2f, 0.2f, 0.2f), 0.14f, false},
        {Color(0.1f, 0.5f, 0.1f), Color(0.1f, 0.5f, 0.2f), 0.05f, true},  // one channel is enough
        {Color(0.0f, 0.0f, 0.0f), Color(1e6f, 1e6f, 1e6f), 5.0f, false},  // 5 never contrasts
    };
    for (const Case& c : cases) {
        const float t[3] = {c.threshold, c.threshold, c.threshold};
        EXPECT_EQ(RegatherContext::Contrasts(c.a, c.b, t), c.contrasts) << c.a.b << " " << c.b.b << " " << c.threshold;
        EXPECT_EQ(RegatherContext::Contrasts(c.b, c.a, t), c.contrasts);
    }
}

// Records a floor sample at every pixel of a 20 x 20 image, 0.1 apart.
void recordFloor(RegatherContext& context, ShadeContext& sc) {
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_TRUE(context.RecordSample(floorPoint(sc, x, y, 0.5f + 0.1f * x, 0.5f + 0.1f * y)));
}

// Adaptive subdivision over cells of 4 pixels: without contrast only the
// cell's corners are regathered and the rest interpolated (exact in the
// furnace); where every edge contrasts every point on the edges of the
// cell and its quarters is regathered (20 of 25), the centres still taken
// from their corners; the cell's other pixels then cost nothing more. The
// five cells after it (left, right, below and the two lower corners) are
// settled with it: without contrast that regathers their 8 other corners.
TEST_F(RegatherContextRoom, AdaptiveCellsFollowTheContrast) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    RenderSetup render(1);
    VarnRegatherer regatherer;
    useSolution(regatherer, solution(), 64);
    struct Case {
        float contrast;
        bool furnace;
        int inCell;
        std::uint32_t regathers;  // 0: not checked
    } cases[] = {{5.0f, true, 4, 12}, {5.0f, false, 4, 12}, {-1.0f, false, 20, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contrast);
        std::unique_ptr<UniformValueSet0> furnace;
        if (c.furnace) furnace = std::make_unique<UniformValueSet0>(*solution().GetScene(), 8.0f);
        RegatherContext context(&solution(), &regatherer);
        ASSERT_TRUE(context.Reset(20, 20, 0.5f));
        context.SetSampleSpacing(2);
        context.SetAdaptive(true);
        context.SetContrast(c.contrast);
        recordFloor(context, render.sc);
        RegatherContext::ShadePoint p = floorPoint(render.sc, 5, 6, 0.5f + 0.5f, 0.5f + 0.6f);
        Color colour;
        ASSERT_EQ(context.RegatherPixel(p, colour), 1);
        if (c.regathers) {
            EXPECT_EQ(context.GetNbRegathers(), c.regathers);
        }
        const std::uint32_t regathers = context.GetNbRegathers();
        int inCell = 0;
        for (int y = 4; y <= 8; ++y)
            for (int x = 4; x <= 8; ++x) {
                EXPECT_TRUE(context.GetBucket(x, y)->flags & RegatherContext::Finished);
                if (context.GetBucket(x, y)->flags & RegatherContext::Regathered) ++inCell;
            }
        EXPECT_EQ(inCell, c.inCell);
        if (c.furnace) {
            EXPECT_NEAR(colour.g, kRho * 8.0f, 1e-4f);
        }
        if (c.contrast > 1.0f && !c.furnace) {
            // Interpolated from the corners: within their range.
            float lo = 1e30f, hi = 0.0f;
            for (int y : {4, 8})
                for (int x : {4, 8}) {
                    lo = std::min(lo, context.GetBucket(x, y)->colour.g);
                    hi = std::max(hi, context.GetBucket(x, y)->colour.g);
                }
            EXPECT_GE(colour.g, lo);
            EXPECT_LE(colour.g, hi);
            EXPECT_TRUE(context.GetBucket(5, 6)->flags & RegatherContext::Interpolated);
        }
        RegatherContext::ShadePoint q = floorPoint(render.sc, 7, 7, 0.5f + 0.7f, 0.5f + 0.7f);
        ASSERT_EQ(context.RegatherPixel(q, colour), 1);
        EXPECT_EQ(context.GetNbRegathers(), regathers);
    }
}

// A regatherer that answers a known field of the point's position: a shadow
// edge along a line, bright on one side and dark on the other. It counts
// its regathers per pixel and keeps the ray multiplier it was given.
class ShadowEdgeRegatherer : public Xo::RegathererBase {
public:
    // Dark where y > y0 + slope x (positions of floorPoint).
    ShadowEdgeRegatherer(float y0, float slope) : _y0(y0), _slope(slope) {}
    void Prepare(ShadeContext*) override {}
    void Release() override {}
    void Regather(ShadeContext&, int, int x, int y, int, float, float rayMultiplier, const Point3& p, const Point3&,
                  const Point3&, Color& out) override {
        out = Field(p);
        lastMultiplier = rayMultiplier;
        ++perPixel[{x, y}];
    }
    Color Field(const Point3& p) const {
        return p.y > _y0 + _slope * p.x ? Color(0.05f, 0.05f, 0.05f) : Color(1.0f, 1.0f, 1.0f);
    }
    std::map<std::pair<int, int>, int> perPixel;
    float lastMultiplier = 0.0f;

private:
    float _y0, _slope;
};

// Shades every pixel of a W x H floor image in the renderer's order with
// cells of 4 pixels subdivided down to single pixels; the results by pixel.
std::vector<Color> renderCells(RegatherContext& context, ShadeContext& sc, int W, int H, bool fresh = true) {
    if (fresh) {
        EXPECT_TRUE(context.Reset(W, H, 0.5f));
        context.SetSampleSpacing(2);
        context.SetMinSpacingLevel(0);
        context.SetAdaptive(true);
        context.SetContrast(0.05f);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                EXPECT_TRUE(context.RecordSample(floorPoint(sc, x, y, 0.5f + 0.1f * x, 0.5f + 0.1f * y)));
    }
    std::vector<Color> shown;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            RegatherContext::ShadePoint p = floorPoint(sc, x, y, 0.5f + 0.1f * x, 0.5f + 0.1f * y);
            Color c;
            EXPECT_EQ(context.RegatherPixel(p, c), 1);
            shown.push_back(c);
        }
    return shown;
}

// A shadow edge that crosses from one cell into the next. The cell shaded
// first settles the points it shares with the cells still to come by their
// passes too, so that the edge is refined on both sides of the border; no
// sample shown is changed afterwards; and once every cell is done another
// pass over any cell changes nothing. Each sample is regathered at most
// once, with its own pixel's rays.
TEST(RegatherContextCells, AShadowEdgeAcrossCellBordersIsRefinedOnBothSides) {
    struct Case {
        float y0, slope;
    };
    // Lines at many heights and slopes, across borders and through corners.
    std::vector<Case> cases;
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 15; ++b) cases.push_back({0.3f + 0.09f * float(a), -2.0f + 0.29f * float(b)});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.y0 << " + " << c.slope << " x");
        RenderSetup render(1);
        ShadowEdgeRegatherer field(c.y0, c.slope);
        RegatherContext context(nullptr, &field);
        const int W = 16, H = 12;
        const std::vector<Color> shown = renderCells(context, render.sc, W, H);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const RegatherContext::Sample* s = context.GetBucket(x, y);
                ASSERT_NE(s, nullptr);
                EXPECT_TRUE(s->flags & RegatherContext::Finished);
                // What a pixel showed is what its sample holds at the end.
                EXPECT_EQ(shown[std::size_t(y * W + x)].g, s->colour.g) << x << " " << y;
                if (x % 4 == 0 || y % 4 == 0) {
                    EXPECT_EQ(context.CountCellChanges(x, y), 0) << x << " " << y;
                }
                // Off the edge's own pixels the interpolation is exact.
                const Color exact = field.Field(s->position);
                if (std::fabs(s->colour.g - exact.g) > 1e-6f) ++wrong;
            }
        for (const auto& [pixel, n] : field.perPixel) EXPECT_EQ(n, 1) << pixel.first << " " << pixel.second;
        // The only pixels that are not exact are centres of the finest
        // squares the edge crosses (the mean of their corners).
        EXPECT_LE(wrong, W * H / 8);
        const int regathered = int(field.perPixel.size());
        EXPECT_LT(regathered, W * H);
        // A second render over the same samples shows the same and
        // regathers nothing.
        const std::vector<Color> again = renderCells(context, render.sc, W, H, false);
        for (std::size_t k = 0; k < shown.size(); ++k) EXPECT_EQ(again[k].g, shown[k].g);
        EXPECT_EQ(int(field.perPixel.size()), regathered);
    }
}

// The node's ray multiplier reaches the regatherer with every point of the
// node, recorded or regathered at once, and scales the rays of the real
// regatherer: trunc(64 m + 1) for q = 1.
TEST_F(RegatherContextRoom, TheNodesRayMultiplierScalesItsGatherRays) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    INode* floor = room->geometry[0];
    for (float m : {1.0f, 3.0f, 0.5f, 2.25f}) {
        SCOPED_TRACE(m);
        floor->GetRadiosityProperties()->SetRayMultiplier(m);
        RenderSetup render(1);
        RenderGlobalContext plain;
        VarnRegatherer regatherer;
        useSolution(regatherer, solution(), 64);
        RegatherContext context(&solution(), &regatherer);
        ASSERT_TRUE(context.Reset(16, 16, 0.5f));
        context.SetRenderGlobalContext(&plain);
        render.sc.globContext = &plain;
        aimAtFloor(render.sc, floor, 4, 5, 1.0f, 1.0f);
        EXPECT_EQ(context.MakeShadePoint(render.sc).rayMultiplier, m);
        Color c;
        ASSERT_EQ(context.Illuminate(render.sc, c), 1);
        EXPECT_EQ(regatherer.GetLastRayCount(), std::uint32_t(std::trunc(64.0f * m + 1.0f)));

        // Recorded in a pre-pass, the sample is regathered with it.
        ShadowEdgeRegatherer field(10.0f, 0.0f);
        RegatherContext twoPass(&solution(), &field);
        ASSERT_TRUE(twoPass.Reset(16, 16, 0.5f));
        twoPass.SetRenderGlobalContext(&render.global);
        render.sc.globContext = &render.global;
        render.renderer.data.pass = 1;
        EXPECT_EQ(twoPass.Illuminate(render.sc, c), 0);
        render.renderer.data.pass = 0;
        EXPECT_EQ(twoPass.Illuminate(render.sc, c), 1);
        EXPECT_EQ(field.lastMultiplier, m);
    }
    floor->GetRadiosityProperties()->SetRayMultiplier(1.0f);
}

// Notifications arrive on another thread while points are regathered on
// four workers: they wait for the solution's lock, then free the rows, and
// 23 also stops the regatherer's threads; later points are not regathered.
TEST_F(RegatherContextRoom, NotificationsMidRender) {
    RenderSetup render(4);
    VarnRegatherer regatherer;
    std::unique_ptr<RegatherContext> context;
    {
        Xo::LkRecLockGuard guard(solution().GetLock());
        regatherer.Prepare(&render.sc);
        useSolution(regatherer, solution(), 64);
        context = std::make_unique<RegatherContext>(&solution(), &regatherer);
        ASSERT_TRUE(context->Reset(64, 64, 1.5f));
    }
    std::atomic<int> shaded{0};
    std::atomic<bool> stop{false};
    std::thread renderer([&] {
        for (int i = 0; !stop.load(); ++i) {
            Xo::LkRecLockGuard guard(solution().GetLock());
            if (context->GetWidth() == 0) break;
            RegatherContext::ShadePoint p = floorPoint(render.sc, i % 64, (i / 64) % 64, 0.5f + 0.01f * float(i % 64),
                                                       1.0f);
            context->RecordSample(p);
            Color c;
            context->RegatherPixel(p, c);
            ++shaded;
        }
    });
    spinUntil([&] { return shaded.load() > 20; });
    BroadcastNotification(95);
    BroadcastNotification(23);
    renderer.join();
    stop = true;
    Xo::LkRecLockGuard guard(solution().GetLock());
    EXPECT_EQ(context->GetWidth(), 0);
    EXPECT_FALSE(regatherer.AreThreadsRunning());
    RegatherContext::ShadePoint p = floorPoint(render.sc, 1, 1, 1.0f, 1.0f);
    Color c;
    const std::uint32_t before = context->GetNbRegathers();
    EXPECT_EQ(context->RegatherPixel(p, c), 0);
    EXPECT_EQ(context->GetNbRegathers(), before);
}

} // namespace

namespace {

// A shade context of a floor point of the furnace at pixel (x, y).
void aimAtFloor(ShadeContext& sc, INode* node, int x, int y, float px, float py) {
    sc.SetNode(node);
    sc.SetScreenCoord(x, y);
    sc.SetPoint(Point3(px, py, 0.0f));
    sc.SetShadingNormal(Point3(0, 0, 1));
    sc.SetGeometricNormal(Point3(0, 0, 1));
    sc.SetView(Point3(0, 0, -1));
}

// What a shaded point gets by the renderer's passes: recorded and not
// regathered in the pre-pass, regathered in the final pass; every point
// regathered directly without the two-pass interface; black on a busy slot
// or for a node that receives no light. The shade id is left as found.
TEST_F(RegatherContextRoom, IlluminateFollowsTheRenderersPasses) {
    Xo::LkRecLockGuard guard(solution().GetLock());
    UniformValueSet0 furnace(*solution().GetScene(), 8.0f);
    INode* floor = room->geometry[0];
    for (bool twoPass : {true, false}) {
        SCOPED_TRACE(twoPass);
        RenderSetup render(1);
        RenderGlobalContext plain;
        VarnRegatherer regatherer;
        useSolution(regatherer, solution(), 64);
        RegatherContext context(&solution(), &regatherer);
        ASSERT_TRUE(context.Reset(16, 16, 0.5f));
        context.SetRenderGlobalContext(twoPass ? &render.global : &plain);
        render.sc.globContext = twoPass ? &render.global : &plain;
        render.sc.xshadeID = 0x123;
        aimAtFloor(render.sc, floor, 4, 5, 1.0f, 1.0f);
        Color c(9, 9, 9);
        if (twoPass) {
            render.renderer.data.pass = 1;
            EXPECT_EQ(context.Illuminate(render.sc, c), 0);
            EXPECT_EQ(c.g, 0.0f);
            EXPECT_NE(context.GetBucket(4, 5), nullptr);
            EXPECT_EQ(context.GetNbRegathers(), 0u);
            render.renderer.data.pass = 0;
        }
        EXPECT_EQ(context.Illuminate(render.sc, c), 1);
        EXPECT_NEAR(c.g, kRho * 8.0f, 1e-4f);
        EXPECT_EQ(context.GetNbRegathers(), 1u);
        EXPECT_EQ(render.sc.xshadeID, 0x123);
        EXPECT_EQ(context.GetLastColour().g, 0.0f);
        if (!twoPass) EXPECT_EQ(context.GetBucket(4, 5), nullptr);

        context.GetSlot(0).busy = 1;
        EXPECT_EQ(context.Illuminate(render.sc, c), 1);
        EXPECT_EQ(c.g, 0.0f);
        context.GetSlot(0).busy = 0;
        floor->GetRadiosityProperties()->SetReceiveIllumination(false);
        EXPECT_EQ(context.Illuminate(render.sc, c), 1);
        EXPECT_EQ(c.g, 0.0f);
        floor->GetRadiosityProperties()->SetReceiveIllumination(true);
        EXPECT_EQ(context.GetNbRegathers(), 1u);
    }
}

// Contrast is judged on what the tone operator makes of the colours: two
// results 0.1 and 0.2 apart in physical units contrast at 0.05, and after
// an operator that maps them 1500 times darker they no longer do.
TEST(RegatherContrast, AfterTheToneOperator) {
    VarnRegatherer regatherer;
    RegatherContext context(nullptr, &regatherer);
    context.SetContrast(0.05f);
    const Color a(0.1f, 0.1f, 0.1f), b(0.2f, 0.2f, 0.2f);
    EXPECT_TRUE(context.ContrastsMapped(a, b));
    RenderGlobalContext rgc;
    ToneOperator tone(1500.0f);
    rgc.toneOp = &tone;
    context.SetToneOperator(&rgc);
    EXPECT_FALSE(context.ContrastsMapped(a, b));
    EXPECT_TRUE(context.ContrastsMapped(a * 1500.0f, b * 1500.0f));

    // Without one of the render's, the scene's exposure control maps them.
    ExposureControlManager manager;
    GetCOREInterface()->RegisterInterface(&manager);
    ExposureControl exposure;
    exposure.SetScale(1.0f / 1500.0f);
    manager.SetExposureControl(&exposure);
    rgc.toneOp = nullptr;
    context.SetToneOperator(&rgc);
    EXPECT_FALSE(context.ContrastsMapped(a, b));
    manager.SetExposureControl(nullptr);
    context.SetToneOperator(&rgc);
    EXPECT_TRUE(context.ContrastsMapped(a, b));
    GetCOREInterface()->UnregisterInterface(EXPOSURE_CONTROL_MANAGER_INTERFACE);
}

} // namespace
