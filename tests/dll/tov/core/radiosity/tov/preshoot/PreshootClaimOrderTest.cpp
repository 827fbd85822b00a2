// The order the workers claim the objects of the preshoot in: the costliest
// first with several workers, scene order with one. The order decides only
// who lights an object when: the values stay those of one worker going
// through the scene in order, through a stop and a resume as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "dll/tov/core/radiosity/distributions/WebDdf.h"
#include "dll/tov/core/radiosity/scene/SdSourceGeometry.h"
#include "dll/tov/core/radiosity/tov/TovPreshootPhases.h"
#include "dll/tov/core/radiosity/tov/preshoot/PreshootFixtures.h"

using namespace PreshootTest;

namespace {

const ::testing::Environment* const kWorkGroup =
    ::testing::AddGlobalTestEnvironment(new EngineTest::WorkGroupEnvironment);

using ClaimOrder = Xo::TovPreshootPhases::ClaimOrder;

// Light instances as the host makes them: lights with a shape (the line
// light) get the shape's own kind of instance.
Xo::LtLightInstance* hostInstance(const Xo::SdLight& light) { return light.createLightInstance(); }

MeshOptions fineMeshing() {
    MeshOptions options;
    options.maxSize = 0.25f;
    options.minSize = 0.04f;
    options.contrast = 0.3f;
    return options;
}

// One big floor object, last in scene order (where it would hold up the end
// of the pass), beside a ring of small wall tiles and a hovering block whose
// shadow makes the floor split, lit by each kind of light the preshoot
// evaluates.
enum Lights { PointLights, AreaLight, LineLight, WebLight };

Xo::RCShdPtr<Xo::SdScene> bigFloorAmongTiles(Lights lights) {
    ShootingScene builder;
    const MeshOptions options = fineMeshing();
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 3; ++k) {
            std::vector<Quad> tile;
            const float a = -1.5f + float(k), b = a + 1.0f;
            const P3 c[4][4] = {{P3(a, -1.5f, 0), P3(b, -1.5f, 0), P3(b, -1.5f, 1), P3(a, -1.5f, 1)},
                                {P3(1.5f, a, 0), P3(1.5f, b, 0), P3(1.5f, b, 1), P3(1.5f, a, 1)},
                                {P3(b, 1.5f, 0), P3(a, 1.5f, 0), P3(a, 1.5f, 1), P3(b, 1.5f, 1)},
                                {P3(-1.5f, b, 0), P3(-1.5f, a, 0), P3(-1.5f, a, 1), P3(-1.5f, b, 1)}};
            EngineTest::addPanel(tile, c[side][3], c[side][2], c[side][1], c[side][0], 1);  // facing in
            builder.addObject(tile, options);
        }
    builder.addObject(floorQuads(0.3f, 0.5f, 1), options);  // the block's shadow falls on the floor
    builder.addObject(floorQuads(1.5f, 0.0f, 6), options);  // the big floor, last in scene order
    switch (lights) {
    case PointLights:
        builder.addPointLight(P3(0.2f, 0.1f, 1.4f), Spectrum(1000.0f, 900.0f, 800.0f));
        builder.addPointLight(P3(-0.6f, 0.5f, 0.8f), Spectrum(400.0f, 500.0f, 600.0f), 0);
        break;
    case AreaLight: builder.addCeilingLamp(Spectrum(2000.0f, 2000.0f, 2000.0f)); break;
    case LineLight: {
        auto light = std::make_unique<Xo::SdLight>(
            Xo::LiString("line"), P3(0.0f, 0.0f, 1.3f), Xo::GeQuaternion3<float>(),
            std::make_unique<Xo::LineSourceGeometry>(P3(-0.5f, 0.2f, 1.3f), P3(0.5f, 0.2f, 1.3f)),
            std::make_unique<Xo::DiIsotropicDdf>(), Spectrum(1500.0f, 1500.0f, 1500.0f), 1, 0.0f, 1, 1, 1, 0, 16);
        builder.addLight(std::move(light));
        break;
    }
    case WebLight: {
        const Xo::RCShdPtr<Xo::WebDdf::WebData> web =
            Xo::WebDdf::loadWebData((std::string(XO_EXAMPLE_WEBS_DIR) + "/cosine.ies").c_str(), "");
        EXPECT_FALSE(web.isNull());
        // Turned half a turn about x, so that the downlight shines down.
        std::unique_ptr<Xo::DiDdf> ddf =
            std::make_unique<Xo::WebDdf>(web, Xo::GeQuaternion3<float>(), Xo::GeQuaternion3<float>());
        builder.addLight(std::make_unique<Xo::SdLight>(Xo::LiString("web"), P3(0.1f, -0.2f, 1.4f),
                                                       Xo::GeQuaternion3<float>(1.0f, 0.0f, 0.0f, 0.0f), ddf,
                                                       Spectrum(1200.0f, 1200.0f, 1200.0f), 1, 0.0f, 1, 1, 1, 1, 16));
        break;
    }
    }
    return builder.finish();
}

constexpr std::uint32_t kBigFloor = 13;

// Stops the engine once `after` objects are preshot; the other workers are
// then usually in the middle of theirs.
class StopAfterObjects : public Xo::TovPreshootPhases {
public:
    explicit StopAfterObjects(int after) : _left(after) {}

protected:
    void objectPreshot(Xo::Engine& engine, Xo::SdObject&) override {
        if (--_left == 0) engine.requestStop();
    }

private:
    std::atomic<int> _left;
};

struct Shot {
    EngineTest::EngineRig rig;
    bool stopped = false;
    std::uint32_t doneAtStop = 0;     // objects marked done when the stop came
    std::uint32_t stoppedInside = 0;  // objects left with vertices shot in a pass not yet added
};

Shot preshoot(Lights lights, std::uint32_t workers, ClaimOrder order, int stopAfter = 0) {
    std::shared_ptr<Xo::TovPreshootPhases> phases;
    if (stopAfter > 0)
        phases = std::make_shared<StopAfterObjects>(stopAfter);
    else
        phases = std::make_shared<Xo::TovPreshootPhases>();
    phases->setInstanceFactory(&hostInstance);
    phases->setClaimOrder(order);
    Shot shot{EngineTest::makeRig(bigFloorAmongTiles(lights))};
    Xo::Engine& engine = shot.rig.imp();
    engine.setPhases(phases);
    engine.setNbWorkers(workers);
    if (!engine.shoot()) {
        shot.stopped = true;
        for (std::uint32_t i = 0; i < shot.rig.scene->getNbObjects(); ++i) {
            Xo::SdObject& o = *shot.rig.scene->getObject(i);
            if (o.isPreshootSkipped()) {
                ++shot.doneAtStop;
                continue;
            }
            for (const Xo::SdShootingVertex* v : vertices(o))
                if ((v->_flags & Xo::SdShootingVertex::Shot) && !(v->_flags & Xo::SdShootingVertex::Accumulated)) {
                    ++shot.stoppedInside;
                    break;
                }
        }
        engine.stop();  // clears the request
        EXPECT_TRUE(engine.shoot());
    }
    return shot;
}

double litSum(const Xo::SdObject& o) {
    double sum = 0.0;
    for (const Spectrum& s : o._directValues) sum += s.g;
    return sum;
}

} // namespace

TEST(PreshootClaimOrder, TheBigObjectIsClaimedFirstAndDoneObjectsLast) {
    Xo::RCShdPtr<Xo::SdScene> scene = bigFloorAmongTiles(PointLights);
    scene->getObject(0)->setPreshootSkipped(true);
    Xo::TovDirectLights lights(scene, nullptr, nullptr);
    lights.collectLights(&hostInstance);
    const std::vector<std::uint32_t> order = lights.claimOrder();
    ASSERT_EQ(order.size(), std::size_t(scene->getNbObjects()));
    EXPECT_EQ(order.front(), kBigFloor);
    EXPECT_EQ(order.back(), 0u);
    EXPECT_EQ(lights.estimateObjectWork(*scene->getObject(0)), 0.0);
    std::vector<std::uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (std::uint32_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i) << "not a permutation";
}

// Two equal tiles, one turned towards the light and one away from it: the
// lit one costs shadow rays at every vertex and comes first; with every
// pass of the object already done (its stamp past the lights) it costs only
// what a pass that finds no light costs.
TEST(PreshootClaimOrder, LitTilesAreEstimatedCostlierThanUnlitOnes) {
    ShootingScene builder;
    builder.addObject(floorQuads(0.5f, 0.0f, 2), fineMeshing());  // faces up, away from the light below
    std::vector<Quad> down;
    EngineTest::addPanel(down, P3(-0.5f, -0.5f, 1.0f), P3(-0.5f, 0.5f, 1.0f), P3(0.5f, 0.5f, 1.0f),
                         P3(0.5f, -0.5f, 1.0f), 2);
    builder.addObject(down, fineMeshing());  // faces down, towards it
    builder.addPointLight(P3(0.0f, 0.0f, -1.0f), Spectrum(10.0f, 10.0f, 10.0f));
    Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
    Xo::TovDirectLights lights(scene, nullptr, nullptr);
    lights.collectLights();
    const double unlit = lights.estimateObjectWork(*scene->getObject(0));
    const double lit = lights.estimateObjectWork(*scene->getObject(1));
    EXPECT_GT(unlit, 0.0);
    EXPECT_GT(lit, 4.0 * unlit);
    EXPECT_EQ(lights.claimOrder(), (std::vector<std::uint32_t>{1, 0}));
}

// Every light kind: eight workers claiming the costliest object first, or in
// scene order, light every vertex as one worker does, bit for bit.
TEST(PreshootClaimOrder, EightWorkersInEitherOrderLightTheVerticesAsOneDoes) {
    for (const Lights lights : {PointLights, AreaLight, LineLight, WebLight}) {
        SCOPED_TRACE(testing::Message() << "lights " << int(lights));
        const Shot one = preshoot(lights, 1, ClaimOrder::CostliestFirst);
        EXPECT_GT(litSum(*one.rig.scene->getObject(kBigFloor)), 0.0);
        for (const ClaimOrder order : {ClaimOrder::CostliestFirst, ClaimOrder::SceneOrder}) {
            const Shot eight = preshoot(lights, 8, order);
            ASSERT_NO_FATAL_FAILURE(expectSameValues(*one.rig.scene, *eight.rig.scene));
        }
    }
}

// A stop while the big floor and other objects are in the middle of a pass:
// the done objects keep their mark, the others resume their pass from its
// stamp, and the values end where an uninterrupted shoot puts them.
TEST(PreshootClaimOrder, AStopInTheMiddleOfObjectsResumesToTheSameValues) {
    const Shot reference = preshoot(PointLights, 1, ClaimOrder::SceneOrder);
    // Whether another worker is inside an object when the stop comes is up
    // to the scheduler: on a loaded machine a few workers may do every
    // object before the others start. Every round checks the values; the
    // rounds repeat (a few times at most) until one caught a worker inside.
    std::uint32_t stoppedInside = 0;
    for (int round = 0; round < 8 && stoppedInside == 0; ++round)
        for (const int stopAfter : {1, 5}) {
            SCOPED_TRACE(testing::Message() << "stop after " << stopAfter << " objects, round " << round);
            const Shot resumed = preshoot(PointLights, 8, ClaimOrder::CostliestFirst, stopAfter);
            EXPECT_TRUE(resumed.stopped);
            EXPECT_GE(resumed.doneAtStop, std::uint32_t(stopAfter));
            if (resumed.doneAtStop < resumed.rig.scene->getNbObjects()) stoppedInside += resumed.stoppedInside;
            ASSERT_NO_FATAL_FAILURE(expectSameValues(*reference.rig.scene, *resumed.rig.scene));
        }
    if (stoppedInside == 0) GTEST_SKIP() << "no stop fell inside an object on this run (the machine is loaded)";
}
