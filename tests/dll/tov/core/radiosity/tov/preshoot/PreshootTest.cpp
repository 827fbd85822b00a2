// Direct-light preshoot on shooting meshes: analytic illuminance, shadows
// and the subdivision they cause, the size and contrast rules, the sky
// integral, the shortcuts, and stop and resume.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "dll/tov/core/radiosity/tov/preshoot/PreshootFixtures.h"
#include "dll/tov/core/radiosity/distributions/DiSimpleSpecularBtdf.h"
#include "dll/tov/core/radiosity/tov/TovLightSamplers.h"

using namespace PreshootTest;
using Xo::SdShootingVertex;
using Xo::TovDirectLights;

namespace {

constexpr float kPi = 3.14159265f;

// One worker's preshoot over a scene.
struct PreshootRun {
    explicit PreshootRun(const Xo::RCShdPtr<Xo::SdScene>& s,
                 const TovDirectLights::InstanceFactory& factory = &Xo::tovCreateLightInstance)
        : scene(s), ix(makeIntersector(s)), lights(std::make_unique<TovDirectLights>(s, &stop, &progress)) {
        lights->collectLights(factory);
    }
    bool shoot(Xo::SdObject& object, bool lastOccluder = true, std::uint32_t countA = 3, std::uint32_t countB = 3) {
        TovDirectLights::Preshoot preshoot(*lights, *ix, countA, countB, 2, 11);
        preshoot.setUseLastOccluder(lastOccluder);
        const bool shot = preshoot(object);
        completed = preshoot.lastCompleted();
        rays += preshoot.getNbShadowRays();
        return shot;
    }
    Xo::RCShdPtr<Xo::SdScene> scene;
    Xo::RCShdPtr<Xo::SdIntersector> ix;
    std::atomic<bool> stop{false};
    Xo::LkCounterWindows<long int> progress{0};
    std::unique_ptr<TovDirectLights> lights;
    bool completed = false;
    std::uint64_t rays = 0;
};

float pointIlluminance(const P3& light, float intensity, const SdShootingVertex& v) {
    const Xo::GeVector3<float> d = light - v._position;
    const float d2 = d.lengthSquared();
    const float c = std::max(0.0f, v._normal.dot(d) / std::sqrt(d2));
    return intensity * c / d2;
}

float minLeafSize(Xo::SdObject& object) {
    float s = std::numeric_limits<float>::max();
    forEachLeaf(object, [&](Xo::SdShootingLeafNode* leaf) { s = std::min(s, leaf->_size); });
    return s;
}

std::uint32_t countLeaves(Xo::SdObject& object) {
    std::uint32_t n = 0;
    forEachLeaf(object, [&](Xo::SdShootingLeafNode*) { ++n; });
    return n;
}

} // namespace

TEST(PreshootCriteria, ContrastThresholdTable) {
    struct Case {
        float c, expected;
    };
    const Case cases[] = {{0.0f, 0.02f}, {1.0f, 1000.0f}, {2.0f, 1000.0f}, {-1.0f, 0.02f},
                          {std::nanf(""), 0.02f}, {0.5f, 30.66f}};
    for (const Case& c : cases) EXPECT_NEAR(Xo::tovContrastThreshold(c.c), c.expected, 0.01f) << c.c;
}

TEST(PreshootCriteria, SizeComparisonsAreStrict) {
    // One 1 x 1 quad without lights: only the size rule splits.
    struct Case {
        float maxSize, minSize;
        bool splits;
    };
    const Case cases[] = {
        {1.0f, 0.01f, false},   // exactly the maximum size is not too large
        {0.999f, 0.01f, true},  // just above it is
        {0.1f, 0.5f, false},    // exactly twice the minimum size is never split
        {0.1f, 0.499f, true},
        // Without a positive minimum size (an object whose record left its
        // meshing parameters unset) nothing bounds the splits: none is made.
        {0.0f, 0.0f, false},
        {0.1f, -1.0f, false},
        {0.1f, std::nanf(""), false},
    };
    for (const Case& c : cases) {
        ShootingScene builder;
        MeshOptions options;
        options.maxSize = c.maxSize;
        options.minSize = c.minSize;
        Xo::SdObject* floor = builder.addObject(floorQuads(0.5f, 0.0f, 1), options);
        PreshootRun run(builder.finish());
        ASSERT_EQ(floor->_faces[0]._root ? Xo::SdShootingNode::partOf(floor->_faces[0]._root)._size : 0.0f, 1.0f);
        EXPECT_FALSE(run.shoot(*floor));
        EXPECT_EQ(countLeaves(*floor) > 1, c.splits) << c.maxSize << " " << c.minSize;
        for (SdShootingVertex* v : vertices(*floor)) {
            EXPECT_TRUE(v->_front[0].isZero());
            EXPECT_TRUE(v->isDone());
        }
    }
}

TEST(PreshootLight, VertexIlluminanceIsInverseSquareCosine) {
    // Second set: a light with its group flag clear counts there as well.
    for (std::uint8_t group : {std::uint8_t(1), std::uint8_t(0)}) {
        ShootingScene builder;
        MeshOptions options;
        options.subdivide = false;
        Xo::SdObject* floor = builder.addObject(floorQuads(2.0f, 0.0f, 4), options);
        const P3 light(0.3f, -0.2f, 1.5f);
        const float phi = 1000.0f;
        builder.addPointLight(light, Spectrum(phi, phi, phi), group);
        PreshootRun run(builder.finish());
        EXPECT_TRUE(run.shoot(*floor));
        EXPECT_TRUE(run.completed);
        const float intensity = phi / (4.0f * kPi);
        const auto vs = vertices(*floor);
        ASSERT_EQ(vs.size(), 64u);  // four corners of each of the 16 quads
        for (SdShootingVertex* v : vs) {
            const float e = pointIlluminance(light, intensity, *v);
            EXPECT_NEAR(v->_front[0].g, e, 1e-3f * e) << v->_position.x << " " << v->_position.y;
            EXPECT_FLOAT_EQ(v->_front[1].g, group ? 0.0f : v->_front[0].g);
        }
        // One progress unit per face of the pass.
        EXPECT_EQ(run.progress.getValue(), 16);
    }
}

namespace {

// A floor under a point light with a square plate halfway up.
struct ShadowScene {
    explicit ShadowScene(bool subdivide = true) {
        MeshOptions options;
        options.minSize = 0.05f;
        options.contrast = 0.5f;  // threshold about 30.7
        options.subdivide = subdivide;
        floor = builder.addObject(floorQuads(2.0f, 0.0f, 4), options);
        MeshOptions plateOptions;
        plateOptions.subdivide = false;
        plate = builder.addObject(floorQuads(0.3f, 2.0f, 1), plateOptions);
        builder.addPointLight(light, Spectrum(phi, phi, phi));
        scene = builder.finish();
    }
    ShootingScene builder;
    Xo::SdObject* floor;
    Xo::SdObject* plate;
    const P3 light{0.0f, 0.0f, 4.0f};
    const float phi = 4.0f * kPi * 1600.0f;  // 100 lx right below the light
    Xo::RCShdPtr<Xo::SdScene> scene;
};

} // namespace

TEST(PreshootLight, OccluderShadowIsSubdividedDownToTheMinimumSize) {
    ShadowScene s;
    PreshootRun run(s.scene);
    EXPECT_TRUE(run.shoot(*s.floor));
    // The plate casts the shadow [-0.6, 0.6]^2 on the floor.
    for (SdShootingVertex* v : vertices(*s.floor)) {
        const float x = std::fabs(v->_position.x), y = std::fabs(v->_position.y);
        if (x < 0.58f && y < 0.58f) {
            EXPECT_EQ(v->_front[0].g, 0.0f) << x << " " << y;
        } else if (x > 0.62f || y > 0.62f) {
            // Vertices of low-contrast nodes are interpolated.
            const float e = pointIlluminance(s.light, 1600.0f, *v);
            EXPECT_NEAR(v->_front[0].g, e, 0.01f * e) << x << " " << y;
        }
    }
    // Leaves of 1, 0.5, 0.25 and 0.125 are split while larger than twice
    // the minimum size; the finest ones sit on the shadow's edge.
    EXPECT_FLOAT_EQ(minLeafSize(*s.floor), 0.0625f);
    forEachLeaf(*s.floor, [&](Xo::SdShootingLeafNode* leaf) {
        if (leaf->_size > 0.07f) return;
        bool nearEdge = false;
        for (int k = 0; k < 4; ++k) {
            const P3& p = leaf->_corners[k]->_position;
            const float m = std::max(std::fabs(p.x), std::fabs(p.y));
            nearEdge = nearEdge || std::fabs(m - 0.6f) < 0.2f;
        }
        EXPECT_TRUE(nearEdge) << leaf->_corners[0]->_position.x << " " << leaf->_corners[0]->_position.y;
    });
    // Far from the shadow the light varies slowly: no subdivision there.
    std::uint32_t coarse = 0;
    forEachLeaf(*s.floor, [&](Xo::SdShootingLeafNode* leaf) { coarse += leaf->_size == 1.0f; });
    EXPECT_GT(coarse, 0u);
}

TEST(PreshootLight, LastOccluderShortcutKeepsResults) {
    std::vector<Spectrum> values[2];
    std::uint64_t rays[2];
    for (int shortcut = 0; shortcut < 2; ++shortcut) {
        ShadowScene s;
        PreshootRun run(s.scene);
        run.shoot(*s.floor, shortcut == 1);
        for (SdShootingVertex* v : vertices(*s.floor)) values[shortcut].push_back(v->_front[0]);
        rays[shortcut] = run.rays;
    }
    ASSERT_EQ(values[0].size(), values[1].size());
    for (std::size_t i = 0; i < values[0].size(); ++i) EXPECT_EQ(values[0][i], values[1][i]) << i;
    EXPECT_LT(rays[1], rays[0]);
}

TEST(PreshootLight, CoherenceCountsKeepResultsWhereVisibilityDoesNotChange) {
    // No occluder: every shadow query repeats the same answer.
    std::vector<Spectrum> values[2];
    const std::uint32_t counts[2] = {1000000, 3};
    for (int i = 0; i < 2; ++i) {
        ShadowScene s(false);
        s.plate->_faces[0]._flags &= std::uint16_t(~Xo::SdFace::BlocksRays);
        PreshootRun run(s.scene);
        run.shoot(*s.floor, true, counts[i], counts[i]);
        for (SdShootingVertex* v : vertices(*s.floor)) values[i].push_back(v->_front[0]);
    }
    for (std::size_t i = 0; i < values[0].size(); ++i) EXPECT_EQ(values[0][i], values[1][i]) << i;
}

// A straight-through pane of transmittance t between a floor and a point or
// an area light: every floor vertex gets t times its unobstructed direct
// light, channel by channel (for the point light, t I cos / d^2). The floor
// is one face split by size alone into 25 vertices that share one cached
// evaluator, so the coherence shortcut of the area visibility is reached:
// it must not take the filtered answers for unobstructed ones.
TEST(PreshootLight, TintedPaneFiltersTheDirectLightPerChannel) {
    const Spectrum t(0.8f, 0.5f, 0.2f);
    const P3 light(0.2f, 0.1f, 1.0f);
    const float phi = 1000.0f;
    for (bool area : {false, true}) {
        std::vector<Spectrum> values[2];  // without and with the pane
        std::vector<float> pointValues;
        for (int withPane = 0; withPane < 2; ++withPane) {
            ShootingScene builder;
            MeshOptions floorOptions;
            floorOptions.maxSize = 0.5f;
            floorOptions.minSize = 0.01f;
            floorOptions.contrast = 1.0f;  // threshold 1000: size alone splits
            Xo::SdObject* floor = builder.addObject(floorQuads(1.0f, 0.0f, 1), floorOptions);
            floor->_faces[0]._flags |= Xo::SdFace::KeepsOutputNormals;
            MeshOptions options;
            options.subdivide = false;
            MeshOptions paneOptions = options;
            paneOptions.faceFlags = withPane ? std::uint16_t(Xo::SdFace::BlocksRays | Xo::SdFace::ScattersSpecular) : 0;
            Xo::SdObject* pane = builder.addObject(floorQuads(2.0f, 0.5f, 1), paneOptions);
            if (area) {
                MeshOptions emitter = options;
                emitter.faceFlags = 0;
                std::vector<Quad> lampQuads;
                EngineTest::addPanel(lampQuads, P3(-0.3f, -0.3f, 1.0f), P3(-0.3f, 0.3f, 1.0f), P3(0.3f, 0.3f, 1.0f),
                                     P3(0.3f, -0.3f, 1.0f), 1);  // faces down
                Xo::SdObject* lamp = builder.addObject(lampQuads, emitter);
                builder.addFaceLight(&lamp->_faces[0], Spectrum(phi, phi, phi));
            } else {
                builder.addPointLight(light, Spectrum(phi, phi, phi));
            }
            Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
            EngineTest::giveMaterial(
                *scene, *pane,
                std::make_unique<Xo::DiLambertianBrdf>(std::make_unique<Xo::DiConstantSpectrumSurfProp>(Spectrum())),
                std::make_unique<Xo::DiSimpleSpecularBtdf>(std::make_unique<Xo::DiConstantSpectrumSurfProp>(t)));
            PreshootRun run(scene);
            EXPECT_TRUE(run.shoot(*floor));
            for (SdShootingVertex* v : vertices(*floor)) {
                values[withPane].push_back(v->_front[0]);
                if (withPane) pointValues.push_back(pointIlluminance(light, phi / (4.0f * kPi), *v));
            }
        }
        ASSERT_EQ(values[0].size(), 25u);
        ASSERT_EQ(values[1].size(), 25u);
        for (std::size_t i = 0; i < values[0].size(); ++i) {
            ASSERT_GT(values[0][i].g, 0.0f) << i;
            for (int c = 0; c < 3; ++c) {
                const float open = area ? values[0][i][c] : pointValues[i];
                EXPECT_NEAR(values[1][i][c], t[c] * open, 1e-3f * open) << (area ? "area" : "point") << " vertex " << i
                                                                         << " channel " << c;
            }
        }
    }
}

// The first accumulated set is the total: it holds both record kinds, the
// second only the kind that counts there.
TEST(PreshootSky, UniformSkyOverOpenPlaneGivesPiL) {
    ShootingScene builder;
    MeshOptions options;
    options.subdivide = false;
    Xo::SdObject* floor = builder.addObject(floorQuads(1.0f, 0.0f, 2), options);
    const Spectrum l0(2.0f, 3.0f, 4.0f), l1(1.0f, 1.0f, 1.0f);
    builder.setEnvironment(std::make_unique<UniformSky>(l0, l1, 256));
    PreshootRun run(builder.finish());
    EXPECT_TRUE(run.shoot(*floor));
    for (SdShootingVertex* v : vertices(*floor)) {
        for (int c = 0; c < 3; ++c) {
            const float total = l0[c] + l1[c];
            EXPECT_NEAR(v->_front[0][c], kPi * total, 0.01f * kPi * total);
            EXPECT_NEAR(v->_front[1][c], kPi * l1[c], 0.01f * kPi * l1[c]);
        }
    }
}

TEST(PreshootSky, StrataCoverAtLeastTheSampleCount) {
    struct Case {
        std::uint16_t samples;
        std::uint32_t polar;
    };
    const Case cases[] = {{2, 1}, {256, 8}, {1000, 16}, {1024, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(Xo::TovSkySampler::polarStrata(c.samples), c.polar);
        ShootingScene builder;
        MeshOptions options;
        options.subdivide = false;
        Xo::SdObject* floor = builder.addObject(floorQuads(0.5f, 0.0f, 1), options);
        auto sky = std::make_unique<UniformSky>(Spectrum(1.0f, 1.0f, 1.0f), Spectrum(), c.samples);
        UniformSky* raw = sky.get();
        builder.setEnvironment(std::move(sky));
        PreshootRun run(builder.finish());
        run.shoot(*floor);
        // Two record kinds per stratum, 4 n^2 strata per vertex.
        EXPECT_EQ(raw->calls.load(), long(4 * 2 * 4 * c.polar * c.polar)) << c.samples;
    }
}

TEST(PreshootSky, SkyRaysRejectTheReceivingFaceNotAStaleOne) {
    ShootingScene builder;
    MeshOptions options;
    options.subdivide = false;
    Xo::SdObject* floor = builder.addObject(floorQuads(1.0f, 0.0f, 1), options);
    Xo::SdObject* roof = builder.addObject(floorQuads(50.0f, 0.5f, 1), options);
    builder.setEnvironment(std::make_unique<UniformSky>(Spectrum(1.0f, 1.0f, 1.0f), Spectrum(), 64));
    PreshootRun run(builder.finish());
    // What an earlier light pass of the worker could have left behind.
    run.ix->_rejectFace0 = &roof->_faces[0];
    run.ix->_rejectFace1 = &roof->_faces[0];
    run.shoot(*floor);
    // Only light grazing under the roof's edge gets in.
    for (SdShootingVertex* v : vertices(*floor)) EXPECT_LT(v->_front[0].g, 0.05f * kPi);
}

namespace {

// Irradiance from a sky of radiance L through the rectangle [0, a] x [0, b]
// of a plane h above a point under its corner, per unit of pi L: the
// point-to-parallel-rectangle view factor.
double cornerViewFactor(double a, double b, double h) {
    if (a <= 0.0 || b <= 0.0) return 0.0;
    const double x = a / h, y = b / h;
    const double sx = std::sqrt(1.0 + x * x), sy = std::sqrt(1.0 + y * y);
    return (x / sx * std::atan(y / sx) + y / sy * std::atan(x / sy)) / (2.0 * 3.14159265358979);
}

// The walls of the box [0, w] x [0, w] x [0, h] facing in, each an object of
// its own as the host's walls are (0 floor, 1 ceiling, 2..5 the sides).
std::vector<std::vector<Quad>> boxPanels(float w, float h, int n) {
    const std::vector<Quad> all = EngineTest::roomQuads(P3(0.0f, 0.0f, 0.0f), P3(w, w, h), n);
    std::vector<std::vector<Quad>> panels(6);
    for (std::size_t q = 0; q < all.size(); ++q) panels[q / std::size_t(n * n)].push_back(all[q]);
    return panels;
}

} // namespace

// Vertices on a room's edges lie in the plane of the wall beside them: a ray
// that leaves such a vertex through that wall must be blocked by it, or every
// inside corner sees what is outside through the walls. In a closed box no
// vertex gets any light from outside: the sky, or a point light beside a
// wall or over the ceiling.
TEST(PreshootEdges, NothingOutsideAClosedBoxReachesItsEdges) {
    struct Case {
        const char* name;
        bool sky;
        P3 light;
    };
    const Case cases[] = {{"sky", true, P3()},
                          {"light beside the wall x = 0", false, P3(-1.0f, 0.5f, 0.25f)},
                          {"light over the ceiling", false, P3(0.3f, -0.2f, 2.0f)}};
    for (const Case& c : cases) {
        ShootingScene builder;
        MeshOptions options;
        options.subdivide = false;
        std::vector<Xo::SdObject*> walls;
        for (const std::vector<Quad>& panel : boxPanels(1.0f, 0.5f, 2)) walls.push_back(builder.addObject(panel, options));
        if (c.sky)
            builder.setEnvironment(std::make_unique<UniformSky>(Spectrum(1.0f, 1.0f, 1.0f), Spectrum(), 1024));
        else
            builder.addPointLight(c.light, Spectrum(10.0f, 10.0f, 10.0f));
        PreshootRun run(builder.finish());
        for (std::size_t i = 0; i < walls.size(); ++i) {
            ASSERT_TRUE(run.shoot(*walls[i]));
            for (SdShootingVertex* v : vertices(*walls[i]))
                EXPECT_EQ(v->_front[0].g, 0.0f) << c.name << ", object " << i << " vertex (" << v->_position.x << ", "
                                                << v->_position.y << ", " << v->_position.z << ")";
        }
    }
}

// In a box open at the top each floor vertex, corners and edges included,
// gets pi L times its view factor of the opening.
TEST(PreshootEdges, FloorOfAnOpenBoxSeesTheSkyThroughTheOpeningOnly) {
    const float w = 1.0f, h = 0.5f;
    ShootingScene builder;
    MeshOptions options;
    options.subdivide = false;
    const std::vector<std::vector<Quad>> panels = boxPanels(w, h, 2);
    std::vector<Xo::SdObject*> walls;
    for (std::size_t i = 0; i < panels.size(); ++i)
        if (i != 1) walls.push_back(builder.addObject(panels[i], options));
    builder.setEnvironment(std::make_unique<UniformSky>(Spectrum(1.0f, 1.0f, 1.0f), Spectrum(), 1024));
    PreshootRun run(builder.finish());
    for (Xo::SdObject* wall : walls) ASSERT_TRUE(run.shoot(*wall));
    for (SdShootingVertex* v : vertices(*walls[0])) {
        const double x = v->_position.x, y = v->_position.y;
        const double f = cornerViewFactor(x, y, h) + cornerViewFactor(w - x, y, h) + cornerViewFactor(x, w - y, h) +
                         cornerViewFactor(w - x, w - y, h);
        EXPECT_NEAR(v->_front[0].g, kPi * f, 0.02 * kPi) << "floor vertex (" << x << ", " << y << ")";
    }
}

// A block standing on the floor: its bottom lies in the floor's plane, so
// its rays start nearer to the floor than the minimum hit distance. They
// must not pass the floor and bring the sky below it (a sky's ground) onto a
// face that no light reaches, which the block would then reflect into the
// room. Its top, made of coplanar faces turned the same way, still sees the
// whole sky, its shared edges included.
TEST(PreshootSky, FaceLyingOnAnotherFaceSeesNoSky) {
    ShootingScene builder;
    MeshOptions options;
    options.subdivide = false;
    builder.addObject(floorQuads(1.0f, 0.0f, 2), options);
    const std::vector<Quad> block = EngineTest::boxQuads(P3(-0.3f, -0.3f, 0.0f), P3(0.3f, 0.3f, 0.5f), 2, false);
    // The boxes' walls come bottom first, then the top, n x n quads each.
    Xo::SdObject* bottom = builder.addObject(std::vector<Quad>(block.begin(), block.begin() + 4), options);
    Xo::SdObject* top = builder.addObject(std::vector<Quad>(block.begin() + 4, block.begin() + 8), options);
    builder.addObject(std::vector<Quad>(block.begin() + 8, block.end()), options);
    builder.setEnvironment(std::make_unique<UniformSky>(Spectrum(1.0f, 1.0f, 1.0f), Spectrum(), 256));
    PreshootRun run(builder.finish());
    ASSERT_TRUE(run.shoot(*bottom));
    ASSERT_TRUE(run.shoot(*top));
    for (SdShootingVertex* v : vertices(*bottom)) {
        ASSERT_LT(v->_normal.z, -0.9f);
        EXPECT_EQ(v->_front[0].g, 0.0f) << "bottom vertex (" << v->_position.x << ", " << v->_position.y << ")";
    }
    for (SdShootingVertex* v : vertices(*top))
        EXPECT_NEAR(v->_front[0].g, kPi, 0.01f * kPi) << "top vertex (" << v->_position.x << ", " << v->_position.y << ")";
}

TEST(PreshootSky, SkyWithModeOffRunsNoPassAndNoSizeOnlySplit) {
    ShootingScene builder;
    MeshOptions options;
    options.maxSize = 0.3f;
    Xo::SdObject* floor = builder.addObject(floorQuads(0.5f, 0.0f, 1), options);
    builder.addPointLight(P3(0.0f, 0.0f, 2.0f), Spectrum(10.0f, 10.0f, 10.0f));
    builder.setEnvironment(std::make_unique<UniformSky>(Spectrum(1.0f, 1.0f, 1.0f), Spectrum(), 64, 0));
    PreshootRun run(builder.finish());
    EXPECT_TRUE(run.shoot(*floor));
    EXPECT_EQ(run.progress.getValue(), long(floor->_nbFaces));
}

namespace {

// A light instance that counts its evaluations and raises the stop request
// at one chosen evaluation.
class CountingInstance : public Xo::LtLightInstance {
public:
    CountingInstance(Xo::LtLightInstance* inner, std::atomic<long>& count, std::function<void()> onEvaluate)
        : _inner(inner), _count(count), _onEvaluate(std::move(onEvaluate)) {}
    Xo::LtCastable* cast(const Xo::LtInterfaceId& id) override {
        return id == Xo::kLtLightInstanceInterfaceId ? (newReference(), this) : nullptr;
    }
    void newReference() override { ++_refs; }
    void release() override {
        if (--_refs == 0) {
            _inner->release();
            delete this;
        }
    }
    P3 getPosition() const override { return _inner->getPosition(); }
    Xo::LtEvaluator* createEvaluator(const Xo::LtPlane& plane) override;
    bool getSamplingFlag() const override { return _inner->getSamplingFlag(); }
    bool getGroupFlag() const override { return _inner->getGroupFlag(); }
    bool countsInSecondSet() const override { return _inner->countsInSecondSet(); }
    Spectrum unshadowed(const P3& p, const Xo::GeVector3<float>& n) const override { return _inner->unshadowed(p, n); }

    Xo::LtLightInstance* _inner;
    std::atomic<long>& _count;
    std::function<void()> _onEvaluate;
    std::atomic<int> _refs{1};
};

class CountingEvaluator : public Xo::LtEvaluator {
public:
    CountingEvaluator(Xo::LtEvaluator* inner, CountingInstance& owner) : _inner(inner), _owner(owner) {}
    Xo::LtCastable* cast(const Xo::LtInterfaceId&) override { return nullptr; }
    void newReference() override { ++_refs; }
    void release() override {
        if (--_refs == 0) {
            _inner->release();
            delete this;
        }
    }
    bool evaluate(const P3& p, const Xo::GeVector3<float>& n, bool sampling, Xo::LtVisibility* visibility,
                  Xo::LtLightInstanceLighting* lighting, Spectrum& out) override {
        ++_owner._count;
        if (_owner._onEvaluate) _owner._onEvaluate();
        return _inner->evaluate(p, n, sampling, visibility, lighting, out);
    }
    Xo::LtEvaluator* _inner;
    CountingInstance& _owner;
    std::atomic<int> _refs{1};
};

Xo::LtEvaluator* CountingInstance::createEvaluator(const Xo::LtPlane& plane) {
    return new CountingEvaluator(_inner->createEvaluator(plane), *this);
}

// Four point lights over a floor.
Xo::RCShdPtr<Xo::SdScene> fourLightScene(Xo::SdObject*& floor) {
    ShootingScene builder;
    MeshOptions options;
    options.minSize = 0.05f;
    options.contrast = 0.0f;
    floor = builder.addObject(floorQuads(1.0f, 0.0f, 2), options);
    builder.addPointLight(P3(0.5f, 0.5f, 1.0f), Spectrum(100.0f, 100.0f, 100.0f));
    builder.addPointLight(P3(-0.5f, 0.5f, 1.5f), Spectrum(50.0f, 60.0f, 70.0f), 0);
    builder.addPointLight(P3(0.2f, -0.7f, 0.8f), Spectrum(80.0f, 80.0f, 80.0f));
    builder.addPointLight(P3(-0.6f, -0.4f, 2.0f), Spectrum(30.0f, 30.0f, 30.0f));
    return builder.finish();
}

} // namespace

TEST(PreshootStop, StopDuringThirdLightResumesWithoutDoubleCounting) {
    Xo::SdObject* reference = nullptr;
    Xo::RCShdPtr<Xo::SdScene> refScene = fourLightScene(reference);
    PreshootRun refRun(refScene);
    ASSERT_TRUE(refRun.shoot(*reference));
    const auto refVertices = vertices(*reference);

    Xo::SdObject* floor = nullptr;
    Xo::RCShdPtr<Xo::SdScene> scene = fourLightScene(floor);
    std::atomic<long> counts[4] = {0, 0, 0, 0};
    std::atomic<bool>* stop = nullptr;
    int made = 0;
    auto factory = [&](const Xo::SdLight& light) -> Xo::LtLightInstance* {
        const int index = made++;
        std::function<void()> onEvaluate;
        if (index == 2)
            onEvaluate = [&, index] {
                if (counts[index].load() == 5) stop->store(true);
            };
        return new CountingInstance(Xo::tovCreateLightInstance(light), counts[index], onEvaluate);
    };
    PreshootRun run(scene, factory);
    stop = &run.stop;
    EXPECT_TRUE(run.shoot(*floor));  // lights 0 and 1 completed
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(floor->getPreshootStamp(), 2u);
    const long before0 = counts[0], before1 = counts[1];
    EXPECT_GT(before0, 0);

    run.stop.store(false);
    EXPECT_TRUE(run.shoot(*floor));
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(counts[0].load(), before0);  // completed passes are not repeated
    EXPECT_EQ(counts[1].load(), before1);

    const auto resumed = vertices(*floor);
    ASSERT_EQ(resumed.size(), refVertices.size());
    for (std::size_t i = 0; i < resumed.size(); ++i)
        for (int set = 0; set < 2; ++set)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(resumed[i]->_front[set][c], refVertices[i]->_front[set][c],
                            1e-5f * (1.0f + refVertices[i]->_front[set][c]))
                    << i;
}
