// Passes trace rays that cannot scatter a block at a time: drawn, then
// cast, then deposited. That must give exactly what tracing them one by one
// gives: the same draws, the same hits, the deposits in the same order.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EngineFixtures.h"
#include "dll/tov/core/radiosity/scene/SdEnvironment.h"
#include "dll/tov/core/radiosity/tov/preshoot/PreshootFixtures.h"

using namespace EngineTest;
using Xo::Engine;

namespace {

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

// Emits only into its upper half space, with twice the isotropic weight:
// half of its draws give no ray, so the shooting loops redraw and a light
// cut into blocks makes up for them after its blocks.
class UpperHalfDdf : public Xo::DiIsotropicDdf {
public:
    Xo::GeVector3<float> sampleLocal(float u1, float u2, float& value, float& density) const override {
        const Xo::GeVector3<float> d = DiIsotropicDdf::sampleLocal(u1, u2, value, density);
        value = d.z > 0.0f ? 2.0f * value : 0.0f;
        return d;
    }
    bool isNormalized() const override { return false; }
};

class PlainSky : public Xo::SdEnvironment {
public:
    bool hasNoFlaggedRecord() const override { return false; }
};

// A sky of uniform radiance of both kinds.
class UniformSkyAccess : public Xo::TovSkyAccess {
public:
    Spectrum evalRadiance(const Xo::SdEnvironment&, const P3&, const Xo::GeVector3<float>&, int kind) const override {
        return kind == 0 ? Spectrum(0.3f, 0.2f, 0.1f) : Spectrum(0.05f, 0.1f, 0.15f);
    }
    Spectrum sampleDirections(const Xo::SdEnvironment&, const Xo::SdScene&) const override {
        return Spectrum(1.0f, 1.0f, 1.0f);
    }
};

constexpr std::uint16_t kPassesRays = Xo::SdFace::ReceivesLight | Xo::SdFace::ReflectsLight;

// A room (or, open, a floor under a sky) with a block on its floor and a
// two-sided pane across it that lets rays through (they deposit on both of
// its sides and go on), lit by lights of both groups, one of them emitting
// into a half space only.
EngineRig scene(bool open) {
    EngineScene maker;
    std::vector<Quad> walls = roomQuads(P3(0, 0, 0), P3(1, 1, 1), 6);
    if (open) {
        // The floor alone (y = 0).
        std::vector<Quad> floor;
        for (const Quad& q : walls)
            if (q.c[0].y == 0.0f && q.c[1].y == 0.0f && q.c[2].y == 0.0f && q.c[3].y == 0.0f) floor.push_back(q);
        walls = floor;
    }
    maker.addObject(walls, Spectrum(0.7f, 0.6f, 0.5f));
    maker.addObject(boxQuads(P3(0.3f, 0.0f, 0.3f), P3(0.6f, 0.3f, 0.6f), 2, false), Spectrum(0.5f, 0.5f, 0.5f));
    std::vector<Quad> pane;
    addPanel(pane, P3(0.05f, 0.5f, 0.05f), P3(0.95f, 0.5f, 0.05f), P3(0.95f, 0.5f, 0.95f), P3(0.05f, 0.5f, 0.95f), 4);
    maker.addObject(pane, Spectrum(0.3f, 0.3f, 0.3f), Spectrum(0.4f, 0.4f, 0.4f), true, kPassesRays);
    maker.addPointLight(P3(0.45f, 0.7f, 0.5f), Spectrum(10, 20, 30), 1);
    maker.addPointLight(P3(0.5f, 0.35f, 0.45f), Spectrum(6, 5, 4), std::make_unique<UpperHalfDdf>(), 0);
    Xo::RCShdPtr<Xo::SdScene> s = maker.finish();
    if (open) s->_environment = std::make_unique<PlainSky>();
    EngineRig rig = makeRig(s);
    if (open) {
        rig.imp().setSkyAccess(std::make_shared<UniformSkyAccess>());
        rig.imp().reset();  // the sky's flux is taken with the set-up of the patches
    }
    return rig;
}

// A room whose walls the preshoot cuts into elements (so a hit's patch
// depends on where it hits the face), with a block of one element per face
// and a light that the solve shoots.
EngineRig splitRoom() {
    PreshootTest::ShootingScene maker;
    PreshootTest::MeshOptions walls;
    walls.maxSize = 0.3f;
    walls.minSize = 0.1f;
    walls.contrast = 0.3f;
    maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), 2), walls);
    PreshootTest::MeshOptions block;
    block.subdivide = false;
    maker.addObject(boxQuads(P3(0.3f, 0.0f, 0.3f), P3(0.6f, 0.3f, 0.6f), 2, false), block);
    maker.addPointLight(P3(0.45f, 0.7f, 0.5f), Spectrum(10, 20, 30), std::make_unique<Xo::DiIsotropicDdf>(), false);
    Xo::RCShdPtr<Xo::SdScene> s = maker.finish();
    PreshootTest::setReflectance(*s, 0.6f);
    return makeRig(s);
}

struct Solution {
    std::vector<Spectrum> flux1, flux2, flux3, radiosity, stepSky;
    std::vector<std::uint32_t> sampleIndex;
    std::vector<double> rays;
};

// Three incremental steps, then two regular ones (shooting from the
// patches, with the reverse shares and the sky light of regular passes);
// or the first step alone.
Solution solve(EngineRig rig, std::uint32_t workers, bool blocks, bool firstStepOnly) {
    Engine& engine = rig.imp();
    engine.setNbWorkers(workers);
    engine.useShotBlocks(blocks);
    EXPECT_TRUE(engine.shoot());
    engine.setNbRaysPerFirstIncrementalStep(30000);
    engine.setNbRaysPerRefinementStep(30000);
    engine.setShootingWeightSource([] { return 0.5f; });
    std::uint32_t steps = 0;
    float convergence = 0.0f;
    EXPECT_TRUE(engine.solve(firstStepOnly ? 1 : 3, steps));
    if (!firstStepOnly) {
        EXPECT_TRUE(engine.refine(2, steps, convergence, 0.0f));
    }
    Solution s;
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) {
        const Xo::TovPatch& p = engine.getPatch(i);
        s.flux1.push_back(p.flux1);
        s.flux2.push_back(p.flux2);
        s.flux3.push_back(p.flux3);
        s.radiosity.push_back(p.radiosity);
        s.stepSky.push_back(p.stepSkyFlux);
        s.sampleIndex.push_back(p.sampleIndex);
    }
    for (std::uint32_t j = 0; j < engine.getNbSources(); ++j) s.sampleIndex.push_back(engine.getSource(j).sampleIndex);
    for (int c = 0; c < 3; ++c) s.rays.push_back(engine.getTotalNbRaysShot(c));
    return s;
}

bool same(const Spectrum& a, const Spectrum& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Equal up to the order of the sums: a patch here sums at most a few
// hundred deposits, whose sums in another order may differ by some float
// roundings each, while one ray more or less would change it by a few
// thousandths at least.
bool close(const Spectrum& a, const Spectrum& b) {
    for (int c = 0; c < 3; ++c)
        if (std::fabs(a[c] - b[c]) > 1e-4f * std::max(std::fabs(a[c]), 1e-3f)) return false;
    return true;
}

void compare(const Solution& blocks, const Solution& oneByOne, bool exact) {
    ASSERT_EQ(blocks.flux1.size(), oneByOne.flux1.size());
    double received = 0.0;
    const auto equal = exact ? same : close;
    for (std::size_t i = 0; i < blocks.flux1.size(); ++i) {
        EXPECT_TRUE(equal(blocks.flux1[i], oneByOne.flux1[i])) << "patch " << i;
        EXPECT_TRUE(equal(blocks.flux2[i], oneByOne.flux2[i])) << "patch " << i;
        EXPECT_TRUE(equal(blocks.flux3[i], oneByOne.flux3[i])) << "patch " << i;
        EXPECT_TRUE(equal(blocks.radiosity[i], oneByOne.radiosity[i])) << "patch " << i;
        EXPECT_TRUE(equal(blocks.stepSky[i], oneByOne.stepSky[i])) << "patch " << i;
        received += blocks.flux1[i].g + blocks.flux2[i].g + blocks.flux3[i].g;
    }
    EXPECT_GT(received, 1.0);
    EXPECT_EQ(blocks.sampleIndex, oneByOne.sampleIndex);
    EXPECT_EQ(blocks.rays, oneByOne.rays);
}

} // namespace

// One worker: bit for bit over incremental and regular steps, closed and
// open under a sky. Eight workers, the first step (the lights cut into
// blocks of draws, and the last block making up for the draws that gave no
// ray): equal up to the order of the sums, since which worker claims which
// block changes from run to run. (Later steps would then share their rays
// out by fluxes that differ in their last bits.)
TEST(EngineShotBlocks, BlocksGiveWhatOneByOneGives) {
    for (const bool open : {false, true})
        for (const std::uint32_t workers : {1u, 8u}) {
            SCOPED_TRACE(testing::Message() << (open ? "open" : "closed") << ", " << workers << " workers");
            const bool exact = workers == 1;
            const Solution blocks = solve(scene(open), workers, true, !exact);
            const Solution oneByOne = solve(scene(open), workers, false, !exact);
            compare(blocks, oneByOne, exact);
        }
}

// Faces cut into elements are looked up from the hit's parameters while the
// intersector still holds them, beside faces that are one element each.
TEST(EngineShotBlocks, BlocksFindTheElementsOfFacesCutIntoElements) {
    const Solution blocks = solve(splitRoom(), 1, true, false);
    const Solution oneByOne = solve(splitRoom(), 1, false, false);
    EXPECT_GT(blocks.flux1.size(), 6u * 4u * 4u);
    compare(blocks, oneByOne, true);
}
