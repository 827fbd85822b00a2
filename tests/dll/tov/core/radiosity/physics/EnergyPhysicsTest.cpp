// Physical checks of the direct light and the materials against analytic
// values: light a surface receives from lamps close to it, closed rooms
// whose energy must balance, the white furnace, and the albedo of a
// material's colour.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dll/tov/ReconstructionAbort.h"
#include "dll/tov/core/radiosity/tov/preshoot/PreshootFixtures.h"
#include "platform/host/Mtl.h"

using namespace PreshootTest;
using EngineTest::EngineRig;

namespace {

const ::testing::Environment* const kWorkGroup =
    ::testing::AddGlobalTestEnvironment(new EngineTest::WorkGroupEnvironment);

constexpr double kPi = 3.14159265358979323846;

// The one place where the tests make an engine: the factory's, over the
// scene's grid.
EngineRig makeEngine(const Xo::RCShdPtr<Xo::SdScene>& scene) { return EngineTest::makeRig(scene); }

// Green-channel flux totals over the receiving patches.
struct Balance {
    double direct = 0.0;    // the preshoot's direct light, as it enters the solution
    double indirect = 0.0;  // what the solve's rays brought
    double area = 0.0;
};

Balance balance(Xo::Engine& engine) {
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

// Runs the preshoot and incremental steps until the unshot flux is spent.
void shootAndSolve(Xo::Engine& engine, std::uint32_t rays) {
    ASSERT_TRUE(engine.shoot());
    ASSERT_TRUE(engine.isDirectLightShot());
    engine.setNbRaysPerFirstIncrementalStep(rays);
    std::uint32_t steps = 0;
    ASSERT_TRUE(engine.solve(200, steps));
    ASSERT_TRUE(engine.isConverged());
}

// Solid angle of the rectangle [0, a] x [0, b] from height h over its
// corner (0, 0).
double cornerSolidAngle(double a, double b, double h) {
    return std::atan(a * b / (h * std::sqrt(a * a + b * b + h * h)));
}

} // namespace

// Isotropic lamps of intensity I at heights h over vertices of a black
// floor: the floor takes I times its solid angle from each, however close
// the lamp. The corner mean alone gave the vertex under a lamp a quarter
// of each element around it: +30 % at 3 cm, more than five times the
// lamp's flux at 1 cm.
TEST(CloseLight, FloorTakesTheLampsFluxThroughItsSolidAngle) {
    const float phi = 100.0f, half = 2.0f;
    struct Lamp {
        float x, h;  // over the floor vertex (x, 0)
    };
    struct Case {
        std::vector<Lamp> lamps;
        bool triangles;  // a floor of triangles rather than quadrilaterals
    };
    const Case cases[] = {{{{0.0f, 1.0f}}, false},  {{{0.0f, 0.1f}}, false},
                          {{{0.0f, 0.03f}}, false}, {{{0.0f, 0.01f}}, false},
                          {{{0.0f, 0.01f}, {1.0f, 0.03f}}, false}, {{{0.0f, 0.01f}, {1.0f, 0.1f}}, true}};
    for (const Case& c : cases) {
        const std::vector<Lamp>& lamps = c.lamps;
        ShootingScene builder;
        MeshOptions options;
        options.maxSize = 0.5f;
        options.minSize = 0.02f;
        options.contrast = 0.5f;
        options.triangles = c.triangles;
        builder.addObject(floorQuads(half, 0.0f, 4), options);
        double expected = 0.0;
        for (const Lamp& l : lamps) {
            builder.addPointLight(P3(l.x, 0, l.h), Spectrum(phi, phi, phi));
            const double left = half + l.x, right = half - l.x;
            expected += phi / (4.0 * kPi) * 2.0 *
                        (cornerSolidAngle(left, half, l.h) + cornerSolidAngle(right, half, l.h));
        }
        Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
        setReflectance(*scene, 0.0f);
        EngineRig rig = makeEngine(scene);
        ASSERT_TRUE(rig.imp().shoot());
        if (c.triangles) {
            for (std::uint32_t i = 0; i < rig.imp().getNbPatchRecords(); ++i)
                ASSERT_EQ(rig.imp().getPatch(i).element->getNbCorners(), 3) << i;
        }
        EXPECT_NEAR(balance(rig.imp()).direct, expected, 0.01 * expected)
            << lamps.size() << " lamps, the first at h = " << lamps[0].h << (c.triangles ? ", triangles" : "");
    }
}

// A lamp far from every element leaves the direct flux what it always
// was: the element's area times its corner mean, bit for bit.
TEST(CloseLight, FarLampKeepsTheCornerMean) {
    ShootingScene builder;
    MeshOptions options;
    options.maxSize = 0.5f;
    builder.addObject(floorQuads(2.0f, 0.0f, 4), options);
    builder.addPointLight(P3(0.3f, 0.2f, 30.0f), Spectrum(1000.0f, 900.0f, 800.0f));
    Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
    EngineRig rig = makeEngine(scene);
    ASSERT_TRUE(rig.imp().shoot());
    const Xo::SdObject& floor = *rig.scene->getObject(0);
    ASSERT_GT(rig.imp().getNbPatchRecords(), 0u);
    for (std::uint32_t i = 0; i < rig.imp().getNbPatchRecords(); ++i) {
        const Xo::SdFlatNode* e = rig.imp().getPatch(i).element;
        Spectrum sum;
        for (int k = 0; k < e->getNbCorners(); ++k) sum += floor._directValues[e->_vertexIds[k]];
        const Spectrum plain = sum * (e->_area / float(e->getNbCorners()));
        const Spectrum flux = rig.imp().computeElementVertexFlux(e, 0, false);
        EXPECT_EQ(flux.r, plain.r) << i;
        EXPECT_EQ(flux.g, plain.g) << i;
        EXPECT_EQ(flux.b, plain.b) << i;
    }
}

// The same lamp 1 cm over the floor of a closed room that reflects rho:
// every watt lands on a wall and each bounce returns rho of it, so the
// room's mean irradiance is Phi / (A (1 - rho)).
TEST(CloseLight, ClosedRoomWithALampNearItsFloorBalances) {
    const float phi = 100.0f, rho = 0.5f;
    ShootingScene builder;
    MeshOptions options;
    options.maxSize = 0.5f;
    options.minSize = 0.02f;
    options.contrast = 0.5f;
    builder.addObject(EngineTest::roomQuads(P3(0, 0, 0), P3(2, 2, 2), 2), options);
    builder.addPointLight(P3(1.0f, 1.0f, 0.01f), Spectrum(phi, phi, phi));
    Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
    setReflectance(*scene, rho);
    EngineRig rig = makeEngine(scene);
    shootAndSolve(rig.imp(), 40000);
    const Balance b = balance(rig.imp());
    EXPECT_NEAR(b.area, 24.0, 1e-3);
    EXPECT_NEAR(b.direct, phi, 0.01 * phi);
    const double mean = (b.direct + b.indirect) / b.area;
    const double expected = phi / (b.area * (1.0 - rho));
    EXPECT_NEAR(mean, expected, 0.02 * expected);
}

namespace {

constexpr std::uint32_t kFurnaceRays = 8000000;

struct VertexValue {
    P3 p;
    float e;  // irradiance of value set 0, front side
};

// The reconstructed irradiance of every corner of every element of the
// box's walls, with where it is.
std::vector<VertexValue> vertexIrradiance(const Xo::SdScene& scene) {
    std::vector<VertexValue> out;
    const Xo::SdObject& o = *scene.getObject(0);
    const std::size_t S = std::size_t(o.hasTwoSidedFaces() ? 2 : 1) * o._nbValueSets;
    for (std::uint32_t f = 0; f < o._nbFaces; ++f) {
        const Xo::SdFace* face = &o._faces[f];
        Xo::SdShootingNode::visitLeafSquares(
            face->_root,
            [&](Xo::SdShootingNode* n, float uo, float vo, float size) {
                const Xo::SdFlatNode* leaf = Xo::SdFlatNode::from(n);
                const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (int k = 0; k < leaf->getNbCorners(); ++k) {
                    const P3 p = Xo::SdFace::evalPosition(face, uo + size * corners[k][0], vo + size * corners[k][1]);
                    out.push_back({p, o._values[leaf->_vertexIds[k] * S].g});
                }
                return 1;
            },
            0.0f, 0.0f, 1.0f);
    }
    return out;
}

} // namespace

// Walls that all emit exitance M: every point of the closed room, the
// walls' edges and the room's corners included, sees M from the walls
// around it, and nothing from its own wall's plane (its other faces, its
// own corners).
TEST(Furnace, EveryVertexSeesTheWallsExitance) {
    const float m = 2.0f, rho = 0.3f;
    ShootingScene builder;
    MeshOptions options;
    options.maxSize = 0.15f;
    options.minSize = 0.05f;
    options.contrast = 0.3f;
    Xo::SdObject* room = builder.addObject(EngineTest::roomQuads(P3(0, 0, 0), P3(1, 1, 1), 2), options);
    for (std::uint32_t f = 0; f < room->_nbFaces; ++f) {
        Xo::SdFace* face = &room->_faces[f];
        builder.addFaceLight(face, Spectrum(m * face->_area, m * face->_area, m * face->_area));
    }
    Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
    setReflectance(*scene, rho);
    EngineRig rig = makeEngine(scene);
    ASSERT_TRUE(rig.imp().shoot());

    const Xo::SdObject& shot = *rig.scene->getObject(0);
    ASSERT_GT(shot._directValues.size(), 50u);
    for (std::size_t i = 0; i < shot._directValues.size(); ++i)
        EXPECT_NEAR(shot._directValues[i].g, m, 0.01f * m) << "vertex " << i;
    const Balance b = balance(rig.imp());
    EXPECT_NEAR(b.direct, m * b.area, 0.01 * m * b.area);

    // With the bounces: M / (1 - rho) on every vertex.
    rig.imp().setNbRaysPerFirstIncrementalStep(kFurnaceRays);
    std::uint32_t steps = 0;
    ASSERT_TRUE(rig.imp().solve(200, steps));
    ASSERT_TRUE(rig.imp().isConverged());
    Xo::ReconstructionAbort abort(nullptr, 0);
    Xo::Reconstruct(rig.engine, 0, 0, false, &abort);
    const float total = m / (1.0f - rho);
    for (const VertexValue& v : vertexIrradiance(*rig.scene))
        EXPECT_NEAR(v.e, total, 0.01f * total) << v.p.x << " " << v.p.y << " " << v.p.z;
}

// The same furnace in flat mode, its walls' light shot by rays.
TEST(Furnace, FlatModeVerticesSeeExitanceOverAbsorption) {
    const float m = 2.0f, rho = 0.3f;
    EngineTest::EngineScene maker;
    Xo::SdObject* room = maker.addObject(EngineTest::roomQuads(P3(0, 0, 0), P3(1, 1, 1), 4), Spectrum(rho, rho, rho));
    maker.addFaceLights(room, m);
    EngineRig rig = makeEngine(maker.finish());
    ASSERT_TRUE(rig.imp().shoot());
    rig.imp().setNbRaysPerFirstIncrementalStep(kFurnaceRays);
    std::uint32_t steps = 0;
    ASSERT_TRUE(rig.imp().solve(200, steps));
    ASSERT_TRUE(rig.imp().isConverged());
    Xo::ReconstructionAbort abort(nullptr, 0);
    Xo::Reconstruct(rig.engine, 0, 0, false, &abort);
    const float total = m / (1.0f - rho);
    const std::vector<VertexValue> values = vertexIrradiance(*rig.scene);
    ASSERT_EQ(values.size(), 6u * 16u * 4u);
    for (const VertexValue& v : values) EXPECT_NEAR(v.e, total, 0.01f * total) << v.p.x << " " << v.p.y << " " << v.p.z;
}

// A 10 x 6 x 3 m room lit by a 0.5 m square panel flush with its ceiling,
// whose corners are ceiling vertices: the ceiling around the panel takes no
// direct light from it, every watt lands on the floor and walls, and the
// room's energy balances.
TEST(FlushPanel, RoomBalancesItsEnergy) {
    const float rho = 0.5f, phi = 1000.0f;
    ShootingScene builder;
    MeshOptions walls;
    walls.maxSize = 0.8f;
    walls.minSize = 0.05f;
    walls.contrast = 0.3f;
    // Floor and walls, facing into the room: the room's box without its top.
    std::vector<Quad> shell = EngineTest::roomQuads(P3(0, 0, 0), P3(10, 6, 3), 2);
    shell.erase(shell.begin() + 4, shell.begin() + 8);
    // The ceiling in 3 x 3 cells, facing down; the panel is the middle one.
    const float xs[4] = {0.0f, 4.75f, 5.25f, 10.0f}, ys[4] = {0.0f, 2.75f, 3.25f, 6.0f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != 1 || j != 1)
                shell.push_back({{P3(xs[i], ys[j], 3), P3(xs[i], ys[j + 1], 3), P3(xs[i + 1], ys[j + 1], 3),
                                  P3(xs[i + 1], ys[j], 3)}});
    builder.addObject(shell, walls);
    // The panel closes the ceiling: it blocks, takes and reflects light too.
    MeshOptions emitter = walls;
    emitter.subdivide = false;
    std::vector<Quad> panel{{{P3(4.75f, 2.75f, 3), P3(4.75f, 3.25f, 3), P3(5.25f, 3.25f, 3), P3(5.25f, 2.75f, 3)}}};
    Xo::SdObject* lamp = builder.addObject(panel, emitter);
    builder.addFaceLight(&lamp->_faces[0], Spectrum(phi, phi, phi));
    Xo::RCShdPtr<Xo::SdScene> scene = builder.finish();
    setReflectance(*scene, rho);
    EngineRig rig = makeEngine(scene);
    shootAndSolve(rig.imp(), 100000);

    const Balance b = balance(rig.imp());
    EXPECT_NEAR(b.area, 2.0 * (60.0 + 30.0 + 18.0), 1e-2);
    EXPECT_NEAR(b.direct, phi, 0.01 * phi);
    const double indirect = rho * b.direct / (1.0 - rho);
    EXPECT_NEAR(b.indirect, indirect, 0.01 * indirect);

    // No direct light on the ceiling.
    const Xo::SdObject& room = *rig.scene->getObject(0);
    for (std::uint32_t i = 0; i < rig.imp().getNbPatchRecords(); ++i) {
        const Xo::TovPatch& p = rig.imp().getPatch(i);
        if (p.element->_face->_object != &room && p.element->_face->_object != lamp) continue;
        const P3 c = Xo::SdFace::getCentroid(p.element->_face);
        if (c.z > 2.99f) {
            EXPECT_EQ(rig.imp().computeElementVertexFlux(p.element, 0, false).g, 0.0f) << i;
        }
    }
}

// A node without a material reflects its wire colour, a node with one its
// diffuse colour: the colour is the albedo, and a light grey stays below 1.
TEST(MaterialAlbedo, IsTheColour) {
    Xo::SdSceneBuilder sceneBuilder(false);
    Xo::SdObjectBuilder objectBuilder(&sceneBuilder, nullptr, nullptr, 0, 1, 0, 0, 1e6f, 1e6f, 1.0f);
    auto albedoOf = [](const Xo::SdMaterial* material) {
        return material->_brdf->reflectance(Xo::DiSurfPoint{}, nullptr);
    };
    Interval validity = FOREVER;
    for (const std::uint32_t level : {0u, 64u, 230u}) {
        const std::uint32_t word = level | (level << 8) | (level << 16);
        Xo::SdMaterial* material = objectBuilder.convertMaterial(0, nullptr, 0, word, 1.0f, validity);
        ASSERT_NE(material, nullptr);
        const Spectrum albedo = albedoOf(material);
        const float expected = float(level) / 255.0f;
        EXPECT_NEAR(albedo.r, expected, 1e-6f) << level;
        EXPECT_NEAR(albedo.g, expected, 1e-6f) << level;
        EXPECT_NEAR(albedo.b, expected, 1e-6f) << level;
        EXPECT_LT(albedo.g, 1.0f);
    }
    StdMtl host("grey");
    host.SetDiffuse(Color(0.8f, 0.5f, 0.2f));
    const Spectrum albedo = albedoOf(objectBuilder.convertMaterial(0, &host, 0, 0, 1.0f, validity));
    EXPECT_NEAR(albedo.r, 0.8f, 1e-6f);
    EXPECT_NEAR(albedo.g, 0.5f, 1e-6f);
    EXPECT_NEAR(albedo.b, 0.2f, 1e-6f);
}
