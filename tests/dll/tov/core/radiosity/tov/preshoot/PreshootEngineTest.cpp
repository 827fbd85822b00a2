// The preshoot and conversion passes inside the engine: a stop right after
// an object finished, and the energy balance of closed rooms lit by preshot
// lights through shoot, solve, refinement, gathering and reconstruction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dll/tov/ReconstructionAbort.h"
#include "dll/tov/core/radiosity/distributions/WebDdf.h"
#include "dll/tov/core/radiosity/tov/TovPreshootPhases.h"
#include "dll/tov/core/radiosity/tov/preshoot/PreshootFixtures.h"

using namespace PreshootTest;

namespace {

const ::testing::Environment* const kWorkGroup =
    ::testing::AddGlobalTestEnvironment(new EngineTest::WorkGroupEnvironment);

EngineTest::EngineRig makePreshootRig(const Xo::RCShdPtr<Xo::SdScene>& scene,
                                      std::shared_ptr<Xo::TovPreshootPhases> phases = nullptr) {
    EngineTest::EngineRig rig = EngineTest::makeRig(scene);
    if (phases) rig.imp().setPhases(phases);
    return rig;
}

// Stops the engine right after the first object finished its preshoot.
class StopAfterFirstObject : public Xo::TovPreshootPhases {
protected:
    void objectPreshot(Xo::Engine& engine, Xo::SdObject&) override {
        if (!_done) engine.requestStop();
        _done = true;
    }

private:
    bool _done = false;
};

Xo::RCShdPtr<Xo::SdScene> twoPanelScene() {
    ShootingScene builder;
    MeshOptions options;
    options.minSize = 0.1f;
    builder.addObject(floorQuads(1.0f, 0.0f, 2), options);
    builder.addObject(floorQuads(1.0f, -1.0f, 2), options);
    builder.addPointLight(P3(0.2f, 0.1f, 1.0f), Spectrum(100.0f, 100.0f, 100.0f));
    return builder.finish();
}

// The walls of a closed test room: split to at most maxSize, shadow edges
// refined down to 10 cm.
MeshOptions closedRoomMeshing(float maxSize) {
    MeshOptions options;
    options.maxSize = maxSize;
    options.minSize = 0.1f;
    options.contrast = 0.3f;
    return options;
}

// Preshoots, then solves to the end with raysPerFirstStep rays in the first
// incremental step (the shoot sets the patches up, which resets the ray
// budgets). Callers wrap it in ASSERT_NO_FATAL_FAILURE.
void shootAndSolve(Xo::Engine& engine, std::uint32_t raysPerFirstStep) {
    ASSERT_TRUE(engine.shoot());
    engine.setNbRaysPerFirstIncrementalStep(raysPerFirstStep);
    std::uint32_t steps = 0;
    ASSERT_TRUE(engine.solve(200, steps));
}

} // namespace

TEST(PreshootEngine, ShootConvertsPreshotObjectsIntoFlatElements) {
    EngineTest::EngineRig rig = makePreshootRig(twoPanelScene());
    Xo::Engine& engine = rig.imp();
    ASSERT_TRUE(engine.shoot());
    EXPECT_TRUE(engine.isDirectLightShot());
    EXPECT_FALSE(engine.needsShooting());
    for (std::uint32_t i = 0; i < rig.scene->getNbObjects(); ++i) {
        Xo::SdObject* o = rig.scene->getObject(i);
        EXPECT_FALSE(o->hasShootingMesh());
        EXPECT_EQ(o->_directValues.size(), std::size_t(o->_nbVertexIds));
    }
    // The lower panel lies in the upper one's shadow.
    float lower = 0.0f;
    for (const Spectrum& s : rig.scene->getObject(1)->_directValues) lower = std::max(lower, s.g);
    EXPECT_EQ(lower, 0.0f);
    EXPECT_EQ(engine.getNbPatchRecords(), 8u);
}

TEST(PreshootEngine, StopRightAfterAnObjectFinishedDoesNotCountItTwice) {
    EngineTest::EngineRig reference = makePreshootRig(twoPanelScene());
    ASSERT_TRUE(reference.imp().shoot());

    auto phases = std::make_shared<StopAfterFirstObject>();
    EngineTest::EngineRig rig = makePreshootRig(twoPanelScene(), phases);
    Xo::Engine& engine = rig.imp();
    engine.setNbWorkers(1);
    EXPECT_FALSE(engine.shoot());
    EXPECT_TRUE(rig.scene->getObject(0)->isPreshootSkipped());
    EXPECT_FALSE(rig.scene->getObject(1)->isPreshootSkipped());
    engine.stop();  // clears the request
    ASSERT_TRUE(engine.shoot());

    const std::vector<Spectrum>& expected = reference.scene->getObject(0)->_directValues;
    const std::vector<Spectrum>& got = rig.scene->getObject(0)->_directValues;
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t v = 0; v < got.size(); ++v) EXPECT_FLOAT_EQ(got[v].g, expected[v].g) << v;
}

// Workers that each evaluate their own instances of the lights light every
// vertex as one worker evaluating the shared instances does, bit for bit,
// light for light: the tiles of a floor under two point lights (one counting
// in the second direct-light set) and an area light, split where the light
// varies.
TEST(PreshootEngine, EightWorkersLightTheVerticesAsOneDoes) {
    auto build = [] {
        ShootingScene builder;
        MeshOptions options;
        options.maxSize = 0.3f;
        options.minSize = 0.05f;
        options.contrast = 0.3f;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                std::vector<Quad> tile;
                const float x = -1.0f + 0.5f * float(i), y = -1.0f + 0.5f * float(j);
                EngineTest::addPanel(tile, P3(x, y, 0), P3(x + 0.5f, y, 0), P3(x + 0.5f, y + 0.5f, 0),
                                     P3(x, y + 0.5f, 0), 2);
                builder.addObject(tile, options);
            }
        builder.addObject(floorQuads(0.2f, 0.4f, 1), options);  // casts a shadow on the tiles
        builder.addPointLight(P3(0.2f, 0.1f, 1.0f), Spectrum(100.0f, 90.0f, 80.0f));
        builder.addPointLight(P3(-0.6f, 0.5f, 0.8f), Spectrum(40.0f, 50.0f, 60.0f), 0);
        builder.addCeilingLamp(Spectrum(200.0f, 200.0f, 200.0f));
        return builder.finish();
    };
    auto shoot = [&](std::uint32_t workers) {
        EngineTest::EngineRig rig = makePreshootRig(build());
        rig.imp().setNbWorkers(workers);
        EXPECT_TRUE(rig.imp().shoot());
        return rig;
    };
    EngineTest::EngineRig one = shoot(1);
    EngineTest::EngineRig eight = shoot(8);
    ASSERT_NO_FATAL_FAILURE(expectSameValues(*one.scene, *eight.scene));
    double lit = 0.0, second = 0.0;
    for (std::uint32_t i = 0; i < one.scene->getNbObjects(); ++i) {
        const Xo::SdObject& a = *one.scene->getObject(i);
        for (const Spectrum& s : a._directValues) lit += s.g;
        for (const Spectrum& s : a._directValues2) second += s.g;
    }
    EXPECT_GT(lit, 0.0);
    EXPECT_GT(second, 0.0);
    EXPECT_LT(second, lit);  // the second set holds only the light that counts there
}

// A change of units while the preshoot is stopped part way: the object
// already lit keeps its light per new area, the one still to light is lit
// where its vertices now stand, so the resumed shoot ends where a scale after
// a whole shoot does.
TEST(PreshootEngine, ScaleBetweenAStoppedAndAResumedShootMatchesAScaleAfterTheShoot) {
    // Two panels lit by one point light, the lower one beside the upper.
    auto scene = [] {
        ShootingScene builder;
        MeshOptions options;
        options.minSize = 0.1f;
        builder.addObject(floorQuads(1.0f, 0.0f, 2), options);
        std::vector<Quad> lower;
        EngineTest::addPanel(lower, P3(1.5f, -1, -1), P3(3.5f, -1, -1), P3(3.5f, 1, -1), P3(1.5f, 1, -1), 2);
        builder.addObject(lower, options);
        builder.addPointLight(P3(0.2f, 0.1f, 1.0f), Spectrum(100.0f, 100.0f, 100.0f));
        return builder.finish();
    };
    const float s = 2.0f;
    EngineTest::EngineRig reference = makePreshootRig(scene());
    ASSERT_TRUE(reference.imp().shoot());
    ASSERT_TRUE(reference.imp().scaleScene(s));

    EngineTest::EngineRig rig = makePreshootRig(scene(), std::make_shared<StopAfterFirstObject>());
    Xo::Engine& engine = rig.imp();
    engine.setNbWorkers(1);
    EXPECT_FALSE(engine.shoot());
    ASSERT_TRUE(engine.scaleScene(s));
    engine.stop();  // clears the request
    ASSERT_TRUE(engine.shoot());

    for (std::uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "object " << i);
        const std::vector<Spectrum>& expected = reference.scene->getObject(i)->_directValues;
        const std::vector<Spectrum>& got = rig.scene->getObject(i)->_directValues;
        ASSERT_EQ(got.size(), expected.size());
        float lit = 0.0f;
        for (std::size_t v = 0; v < got.size(); ++v) {
            EXPECT_NEAR(got[v].g, expected[v].g, 1e-4f * expected[v].g) << "vertex " << v;
            lit = std::max(lit, expected[v].g);
        }
        EXPECT_GT(lit, 0.0f);
    }
}

namespace {

// Area-weighted mean of the reconstructed set-0 values (total irradiance)
// over every leaf of the receiving faces, and their area.
void meanIrradiance(const Xo::SdScene& scene, double& mean, double& area) {
    double sum = 0.0;
    area = 0.0;
    for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i) {
        const Xo::SdObject& o = *scene.getObject(i);
        const std::size_t S = std::size_t(o.hasTwoSidedFaces() ? 2 : 1) * o._nbValueSets;
        for (std::uint32_t f = 0; f < o._nbFaces; ++f) {
            if (!(o._faces[f]._flags & Xo::SdFace::ReceivesLight)) continue;
            Xo::SdShootingNode::visitLeaves(o._faces[f]._root, [&](Xo::SdShootingNode* n) {
                const Xo::SdFlatNode* leaf = Xo::SdFlatNode::from(n);
                double e = 0.0;
                for (int k = 0; k < leaf->getNbCorners(); ++k) e += o._values[leaf->_vertexIds[k] * S].g;
                sum += leaf->_area * e / leaf->getNbCorners();
                area += leaf->_area;
                return 1;
            });
        }
    }
    mean = sum / area;
}

} // namespace

// Every watt the lights send lands on a wall, and each bounce returns rho of
// it: the mean irradiance of a closed room is Phi / (A (1 - rho)), direct
// light from the preshoot plus indirect light from the solve.
TEST(PreshootEngine, ClosedRoomLitByPreshotLightsBalancesEnergy) {
    ShootingScene builder;
    builder.addObject(EngineTest::roomQuads(P3(0, 0, 0), P3(3, 2, 2), 2), closedRoomMeshing(0.75f));
    const float phi1 = 300.0f, phi2 = 100.0f;
    builder.addPointLight(P3(1.0f, 1.1f, 1.5f), Spectrum(phi1, phi1, phi1));
    builder.addPointLight(P3(2.2f, 0.6f, 0.7f), Spectrum(phi2, phi2, phi2), 0);
    Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
    setReflectance(*scene, 0.5f);
    EngineTest::EngineRig rig = makePreshootRig(scene);
    Xo::Engine& engine = rig.imp();
    ASSERT_NO_FATAL_FAILURE(shootAndSolve(engine, 40000));
    EXPECT_TRUE(engine.isConverged());

    Xo::ReconstructionAbort abort(nullptr, 0);
    Xo::Reconstruct(rig.engine, 0, 0, false, &abort);
    EXPECT_FLOAT_EQ(abort.getProgress(), 1.0f);

    const Xo::SdObject& room = *rig.scene->getObject(0);
    EXPECT_TRUE(room._flags & Xo::SdObject::ValuesValid);
    float rho = 0.0f;
    Xo::SdShootingNode::visitLeaves(room._faces[0]._root, [&](Xo::SdShootingNode* n) {
        rho = Xo::SdFlatNode::from(n)->_reflectance.g;
        return 0;
    });
    ASSERT_NEAR(rho, 0.5f, 1e-5f);
    double mean = 0.0, area = 0.0;
    meanIrradiance(*rig.scene, mean, area);
    EXPECT_NEAR(area, 2.0 * (6.0 + 6.0 + 4.0), 1e-3);
    const double expected = (phi1 + phi2) / (area * (1.0 - rho));
    EXPECT_NEAR(mean, expected, 0.02 * expected);
}

// A photometric web light sends the flux its intensity gives, whether the
// preshoot lights the room with it or the solve shoots it. The web's own
// candelas integrate to its file's lumens (about 3142 for this downlight);
// counting them on top of the light's flux made the solve shoot a web light
// thousands of times too strongly, and, for a preshot one, left the bounces
// a ray budget of a few rays in all. In a closed room the direct light and
// the received light together make Phi / (1 - rho) either way.
TEST(PreshootEngine, ClosedRoomLitByAWebLightBalancesEnergy) {
    const Xo::RCShdPtr<Xo::WebDdf::WebData> web =
        Xo::WebDdf::loadWebData((std::string(XO_EXAMPLE_WEBS_DIR) + "/cosine.ies").c_str(), "");
    ASSERT_FALSE(web.isNull());
    ASSERT_GT(web->getIntegratedIntensity(), 1000.0f);
    const float rho = 0.5f, phi = 400.0f;
    for (const bool preshot : {true, false}) {
        ShootingScene builder;
        builder.addObject(EngineTest::roomQuads(P3(0, 0, 0), P3(3, 2, 2), 2), closedRoomMeshing(0.75f));
        builder.addPointLight(P3(1.0f, 1.1f, 1.5f), Spectrum(phi, phi, phi),
                              std::make_unique<Xo::WebDdf>(web, Xo::GeQuaternion3<float>(), Xo::GeQuaternion3<float>()),
                              preshot);
        Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
        setReflectance(*scene, rho);
        EngineTest::EngineRig rig = makePreshootRig(scene);
        Xo::Engine& engine = rig.imp();
        ASSERT_NO_FATAL_FAILURE(shootAndSolve(engine, 40000));
        EXPECT_TRUE(engine.isConverged());

        double direct = 0.0, received = 0.0;
        for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
            const Xo::TovPatch& p = engine.getPatch(i);
            direct += engine.computeElementVertexFlux(p.element, 0, !(p.flags & Xo::TovPatch::FrontSide)).g;
            received += EngineTest::received(engine, i).g;
        }
        EXPECT_NEAR(direct, preshot ? phi : 0.0, 0.015 * phi) << "preshot " << preshot;
        const double total = phi / (1.0 - rho);
        EXPECT_NEAR(direct + received, total, 0.01 * total) << "preshot " << preshot;
        // The bounces got rays: several steps, each shooting what was unshot.
        EXPECT_GT(engine.getTotalNbRaysShot(), 20000.0) << "preshot " << preshot;
    }
}

// A block standing on the floor of a closed room under a point light and a
// sky (which the closed room keeps out): nothing reaches the floor under the
// block or the block's bottom, by the preshoot or by the solve, and the room
// balances. From outside, a block without a bottom is the same block: it
// takes the same light, and so reflects the same light onto the floor
// beside it.
TEST(PreshootEngine, TheFloorUnderABlockStaysDarkWithOrWithoutTheBlocksBottom) {
    const float rho = 0.5f, phi = 400.0f;
    const float x0 = 1.8f, x1 = 2.6f, y0 = 0.6f, y1 = 1.4f;
    double blockLight[2] = {0.0, 0.0};
    for (const bool bottom : {true, false}) {
        ShootingScene builder;
        const MeshOptions walls = closedRoomMeshing(0.34f);
        builder.addObject(EngineTest::roomQuads(P3(0, 0, 0), P3(3, 2, 2), 2), walls);
        std::vector<Quad> block = EngineTest::boxQuads(P3(x0, y0, 0.0f), P3(x1, y1, 0.8f), 1, false);
        if (!bottom) block.erase(block.begin());  // the first wall is the bottom, facing down
        builder.addObject(block, walls);
        builder.addPointLight(P3(1.2f, 1.1f, 1.6f), Spectrum(phi, phi, phi));
        builder.setEnvironment(std::make_unique<UniformSky>(Spectrum(5, 5, 5), Spectrum(), 16));
        Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
        setReflectance(*scene, rho);
        EngineTest::EngineRig rig = makePreshootRig(scene);
        Xo::Engine& engine = rig.imp();
        ASSERT_NO_FATAL_FAILURE(shootAndSolve(engine, 60000));
        ASSERT_TRUE(engine.isConverged());

        const Xo::SdObject* room = scene->getObject(0);
        double direct = 0.0, received = 0.0;
        int underBlock = 0;
        for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
            const Xo::TovPatch& p = engine.getPatch(i);
            const Xo::SdFlatNode* e = p.element;
            const double d = engine.computeElementVertexFlux(e, 0, !(p.flags & Xo::TovPatch::FrontSide)).g;
            const double r = EngineTest::received(engine, i).g;
            direct += d;
            received += r;
            const bool onFloor = e->_face->_object == room && Xo::SdFace::getPlaneNormal(e->_face).z > 0.9f;
            const bool isBottom = e->_face->_object != room && Xo::SdFace::getPlaneNormal(e->_face).z < -0.9f;
            if (e->_face->_object != room) blockLight[bottom ? 0 : 1] += d + r;
            bool covered = onFloor;
            const int n = e->getNbCorners();
            const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1}, ut[3] = {0, 1, 0}, vt[3] = {0, 0, 1};
            for (int k = 0; k < n && covered; ++k) {
                const P3 q = Xo::SdShootingNode::evalPosition(e, n == 3 ? ut[k] : us[k], n == 3 ? vt[k] : vs[k]);
                covered = q.x >= x0 && q.x <= x1 && q.y >= y0 && q.y <= y1;
            }
            if (covered || isBottom) {
                underBlock += covered ? 1 : 0;
                EXPECT_EQ(d, 0.0) << (covered ? "floor patch " : "bottom patch ") << i << " bottom " << bottom;
                EXPECT_EQ(r, 0.0) << (covered ? "floor patch " : "bottom patch ") << i << " bottom " << bottom;
            }
        }
        EXPECT_GT(underBlock, 4) << "bottom " << bottom;
        // The point light's flux, none of the sky's.
        EXPECT_NEAR(direct, phi, 0.015 * phi) << "bottom " << bottom;
        const double total = phi / (1.0 - rho);
        EXPECT_NEAR(direct + received, total, 0.015 * total) << "bottom " << bottom;
    }
    EXPECT_NEAR(blockLight[1], blockLight[0], 0.02 * blockLight[0]);
}

namespace {

// A closed 3 x 2 x 2 m room with a block standing on its floor, lit by a
// point light and by a square area light just under the ceiling, both
// preshot; every surface reflects rho. Every watt sent lands on a
// receiving face: on average Phi / A direct light, and rho Phi / (A (1 -
// rho)) indirect light from the bounces.
class LitRoom : public ::testing::Test {
protected:
    static constexpr float kRho = 0.5f;
    static constexpr std::uint32_t kRays = 60000;

    // Green-channel flux totals over the receiving patches.
    struct Balance {
        double direct = 0.0;    // the preshoot's vertex light
        double indirect = 0.0;  // the accumulators of the solve
        double area = 0.0;
    };

    void SetUp() override {
        ShootingScene builder;
        const MeshOptions walls = closedRoomMeshing(0.34f);
        builder.addObject(EngineTest::roomQuads(P3(0, 0, 0), P3(3, 2, 2), 2), walls);
        builder.addObject(EngineTest::boxQuads(P3(1.8f, 0.6f, 0.0f), P3(2.6f, 1.4f, 0.8f), 1, false), walls);
        // The lamp only emits: rays pass through it and it takes no light.
        MeshOptions emitter;
        emitter.subdivide = false;
        emitter.faceFlags = 0;
        std::vector<Quad> lampQuads;
        EngineTest::addPanel(lampQuads, P3(0.8f, 0.7f, 1.95f), P3(0.8f, 1.3f, 1.95f), P3(1.4f, 1.3f, 1.95f),
                             P3(1.4f, 0.7f, 1.95f), 1);  // faces down
        Xo::SdObject* lamp = builder.addObject(lampQuads, emitter);
        const Spectrum point(300.0f, 270.0f, 210.0f), area(500.0f, 500.0f, 500.0f);
        builder.addPointLight(P3(2.2f, 1.6f, 1.5f), point);
        builder.addFaceLight(&lamp->_faces[0], area);
        _phi = double(point.g) + double(area.g);
        Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
        setReflectance(*scene, kRho);
        _rig = makePreshootRig(scene);
        Xo::Engine& engine = _rig.imp();
        ASSERT_TRUE(engine.shoot());
        ASSERT_TRUE(engine.isDirectLightShot());
        engine.setNbRaysPerFirstIncrementalStep(kRays);
        engine.setNbRaysPerRefinementStep(kRays);
    }

    Balance balance() {
        Xo::Engine& engine = _rig.imp();
        Balance b;
        for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
            const Xo::TovPatch& p = engine.getPatch(i);
            if (!(p.flags & Xo::TovPatch::Receiving)) continue;
            const bool back = !(p.flags & Xo::TovPatch::FrontSide);
            b.direct += engine.computeElementVertexFlux(p.element, 0, back).g;
            b.indirect += EngineTest::received(engine, i).g;
            b.area += p.element->_area;
        }
        return b;
    }

    // Direct light Phi within 1.5 % (the vertex sampling of the preshoot);
    // indirect light rho / (1 - rho) of the direct light within 1 % (the
    // solve loses nothing it shoots).
    // areaScale: the square of a scale applied to the scene.
    void expectBalanced(const char* stage, double areaScale = 1.0) {
        const Balance b = balance();
        EXPECT_NEAR(b.area, areaScale * (2.0 * (6.0 + 6.0 + 4.0) + 6.0 * 0.64), areaScale * 1e-3) << stage;
        EXPECT_NEAR(b.direct, _phi, 0.015 * _phi) << stage;
        const double indirect = kRho * b.direct / (1.0 - kRho);
        EXPECT_NEAR(b.indirect, indirect, 0.01 * indirect) << stage;
    }

    EngineTest::EngineRig _rig;
    double _phi = 0.0;
};

} // namespace

// Incremental steps shoot what is still unshot, so each step shoots one
// bounce: the unshot part of the source flux falls by rho per step, and the
// step's rays follow it, until less than one ray would be left.
TEST_F(LitRoom, SolveShootsOneBouncePerStepAndBalancesEnergy) {
    Xo::Engine& engine = _rig.imp();
    std::vector<float> unshot{engine.getUnshotFluxFraction()};
    std::vector<double> rays;
    EXPECT_FLOAT_EQ(unshot[0], 1.0f);
    while (!engine.isConverged() && rays.size() < 60) {
        std::uint32_t done = 0;
        const double before = engine.getTotalNbRaysShot();
        ASSERT_TRUE(engine.solve(1, done));
        ASSERT_EQ(done, 1u);
        rays.push_back(engine.getTotalNbRaysShot() - before);
        unshot.push_back(engine.getUnshotFluxFraction());
    }
    ASSERT_GT(rays.size(), 8u);
    // The preshoot lit the room: the first step shoots nothing and leaves the
    // first reflection, rho of the direct light, unshot.
    EXPECT_EQ(rays[0], 0.0);
    EXPECT_NEAR(unshot[1], kRho, 0.02 * kRho);
    for (std::size_t k = 2; k < unshot.size(); ++k) {
        EXPECT_NEAR(rays[k - 1], double(unshot[k - 1]) * kRays, 2.0) << "step " << k;
        // A few hundred rays estimate the next bounce well.
        if (rays[k - 1] >= 500.0) {
            EXPECT_NEAR(unshot[k] / unshot[k - 1], kRho, 0.05) << "step " << k;
        }
    }
    EXPECT_LT(unshot.back(), 1.0f / float(kRays));
    EXPECT_NEAR(double(rays.size()), double(engine.getNbExpectedIncrementalSteps()), 2.0);
    expectBalanced("after solve");

    Xo::ReconstructionAbort abort(nullptr, 0);
    Xo::Reconstruct(_rig.engine, 0, 0, false, &abort);
    double mean = 0.0, area = 0.0;
    meanIrradiance(*_rig.scene, mean, area);
    const double expected = _phi / (area * (1.0 - kRho));
    EXPECT_NEAR(mean, expected, 0.015 * expected);
}

// Refinement and gathering start each reflecting patch from everything it
// received, the preshot direct light included: the first regular step and
// the gather keep the balance, and further regular steps lower the measure.
TEST_F(LitRoom, RefinementAndGatheringKeepTheBalance) {
    Xo::Engine& engine = _rig.imp();
    std::uint32_t steps = 0;
    ASSERT_TRUE(engine.solve(100, steps));
    ASSERT_TRUE(engine.isConverged());

    std::vector<float> convergence;
    for (int k = 0; k < 4; ++k) {
        std::uint32_t done = 0;
        float measure = -1.0f;
        ASSERT_TRUE(engine.refine(1, done, measure, 0.0f));
        ASSERT_EQ(done, 1u);
        convergence.push_back(measure);
        if (k == 0) expectBalanced("after the first regular step");
    }
    expectBalanced("after four regular steps");
    EXPECT_GT(convergence[0], 0.0f);
    EXPECT_LT(convergence[3], 0.6f * convergence[0]);

    // Enough gathering rays for the gathered estimate to outweigh the
    // samples the patches already hold.
    engine.setNbRaysPerPatchPerGather(300);
    std::uint32_t receiving = 0;
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i)
        if (engine.getPatch(i).flags & Xo::TovPatch::Receiving) ++receiving;
    const double before = engine.getTotalNbRaysShot();
    ASSERT_TRUE(engine.gather());
    // Adaptive gathering spends about the budget of 300 rays per patch.
    EXPECT_NEAR(engine.getTotalNbRaysShot() - before, 300.0 * receiving, 0.03 * 300.0 * receiving);
    expectBalanced("after gathering");
}

namespace {

// Set-0 values (total irradiance) of every vertex side of the room and the block.
std::vector<float> receivedValues(const Xo::SdScene& scene) {
    std::vector<float> out;
    for (std::uint32_t i = 0; i < 2; ++i) {
        const Xo::SdObject& o = *scene.getObject(i);
        const std::size_t sets = o._nbValueSets;
        for (std::size_t k = 0; k < o._values.size(); k += sets) out.push_back(o._values[k].g);
    }
    return out;
}

} // namespace

// A change of units scales the scene by s: the lights send the same flux
// over s^2 the area, so every irradiance, the preshot direct light included,
// falls to 1 / s^2 and the room still balances, before and after more
// regular steps.
TEST_F(LitRoom, ScalingTheSceneKeepsTheFluxAndScalesTheIrradiance) {
    Xo::Engine& engine = _rig.imp();
    std::uint32_t steps = 0;
    ASSERT_TRUE(engine.solve(100, steps));
    ASSERT_TRUE(engine.isConverged());
    Xo::ReconstructionAbort abort(nullptr, 0);
    Xo::Reconstruct(_rig.engine, 0, 0, false, &abort);
    double mean = 0.0, area = 0.0;
    meanIrradiance(*_rig.scene, mean, area);
    const std::vector<float> before = receivedValues(*_rig.scene);
    // Each element's direct flux, as refinement and gathering take it.
    auto directFlux = [&engine] {
        std::vector<double> flux;
        for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
            const Xo::TovPatch& p = engine.getPatch(i);
            flux.push_back(engine.computeElementVertexFlux(p.element, 0, !(p.flags & Xo::TovPatch::FrontSide)).g);
        }
        return flux;
    };
    const std::vector<double> fluxBefore = directFlux();

    const float s = 2.0f;
    ASSERT_TRUE(engine.scaleScene(s));
    expectBalanced("after the scale", s * s);
    const std::vector<double> fluxAfter = directFlux();
    ASSERT_EQ(fluxAfter.size(), fluxBefore.size());
    for (std::size_t i = 0; i < fluxAfter.size(); ++i)
        EXPECT_NEAR(fluxAfter[i], fluxBefore[i], 1e-4 * fluxBefore[i] + 1e-9) << "patch " << i;
    Xo::Reconstruct(_rig.engine, 0, 0, false, &abort);
    double scaledMean = 0.0, scaledArea = 0.0;
    meanIrradiance(*_rig.scene, scaledMean, scaledArea);
    EXPECT_NEAR(scaledArea, s * s * area, 1e-3 * scaledArea);
    const double flux = mean * area;
    EXPECT_NEAR(scaledMean * scaledArea, flux, 0.01 * flux);
    EXPECT_NEAR(flux, _phi / (1.0 - kRho), 0.015 * flux);
    const std::vector<float> after = receivedValues(*_rig.scene);
    ASSERT_EQ(after.size(), before.size());
    std::size_t worst = 0;
    double worstError = 0.0;
    for (std::size_t k = 0; k < after.size(); ++k) {
        const double error = std::fabs(double(after[k]) * s * s - before[k]) / (double(before[k]) + 1e-6);
        if (error > worstError) worstError = error, worst = k;
    }
    EXPECT_LT(worstError, 1e-4) << "value " << worst << ": " << after[worst] << " after, " << before[worst]
                                << " before";

    std::uint32_t done = 0;
    float measure = -1.0f;
    ASSERT_TRUE(engine.refine(1, done, measure, 0.0f));
    expectBalanced("after a regular step on the scaled room", s * s);
}

// The engine numbers an object's patches from its id. An object whose id
// lies beyond the scene's objects (as a damaged record may give) gets no
// patches. The records the shoot counts for it must take part in nothing,
// whatever an earlier setup left in them: here the flat object's twin
// records of the first setup, which the converted stray object's twins
// take over after the shoot.
TEST(PreshootEngine, AnObjectWithAnIdBeyondTheSceneTakesNoPartInTheSolve) {
    ShootingScene builder;
    MeshOptions options;
    options.minSize = 0.1f;
    options.faceFlags |= Xo::SdFace::TwoSided;
    for (const bool pooled : {true, false}) {
        options.shootingMesh = pooled;
        Xo::SdObject* o = builder.addObject(floorQuads(1.0f, pooled ? 0.0f : -1.0f, 2), options);
        o->_flags |= Xo::SdObject::HasTwoSidedFaces;
    }
    builder.addPointLight(P3(0.2f, 0.1f, 1.0f), Spectrum(100.0f, 100.0f, 100.0f));
    Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
    setReflectance(*scene, 0.5f);
    scene->getObject(0)->_id = 59;
    EngineTest::EngineRig rig = makePreshootRig(scene);
    Xo::Engine& engine = rig.imp();
    engine.setNbWorkers(1);
    ASSERT_NO_FATAL_FAILURE(shootAndSolve(engine, 2000));
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(engine.getTotalFluxOut()[c]));
}
