// Light through panes and off mirrors: a diffusely transmitting two-sided
// pane in a closed box, a specular pane between a point source and a floor,
// and a mirror floor that lights a ceiling as the image source would.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "EngineFixtures.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"
#include "dll/tov/core/radiosity/distributions/DiSimpleSpecularBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"

using namespace EngineTest;

namespace {

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

constexpr float kPi = 3.14159265f;
constexpr std::uint16_t kSpecularPane = Xo::SdFace::BlocksRays | Xo::SdFace::ScattersSpecular;

// An ideal mirror of reflectance R: the incoming direction reflected about
// the normal, with value R / cos and density 1.
class MirrorBrdf : public Xo::DiBrdf {
public:
    explicit MirrorBrdf(const Spectrum& r) : _r(r) {}
    Spectrum diffuseReflectance(const Xo::DiSurfPoint&, ShadeContext*) const override { return Spectrum(); }
    Spectrum specularReflectance(const Xo::DiSurfPoint&, ShadeContext*) const override { return _r; }
    Spectrum reflectance(const Xo::DiSurfPoint&, ShadeContext*) const override { return _r; }
    Spectrum evaluateDiffuse(const Xo::DiSurfPoint&, const Vector&, const Vector&, const Vector&,
                             ShadeContext*) const override {
        return Spectrum();
    }
    Spectrum evaluateSpecular(const Xo::DiSurfPoint&, const Vector&, const Vector&, const Vector&,
                              ShadeContext*) const override {
        return Spectrum();
    }
    Spectrum evaluateDiffuseLocal(const Xo::DiSurfPoint&, const Vector&, const Vector&, ShadeContext*) const override {
        return Spectrum();
    }
    Spectrum evaluateSpecularLocal(const Xo::DiSurfPoint&, const Vector&, const Vector&, ShadeContext*) const override {
        return Spectrum();
    }
    Vector sampleDiffuse(Xo::RnBiRng<float>&, const Xo::DiSurfPoint&, const Vector& normal, const Vector&,
                         const Vector&, ShadeContext*, Spectrum& value, float& density) const override {
        value = Spectrum();
        density = 1.0f;
        return normal;
    }
    Vector sampleSpecular(Xo::RnBiRng<float>&, const Xo::DiSurfPoint&, const Vector& normal, const Vector&,
                          const Vector& incoming, ShadeContext*, Spectrum& value, float& density) const override {
        const float c = incoming.dot(normal);
        density = 1.0f;
        if (!(c > 0.0f)) {
            value = Spectrum();
            return normal;
        }
        value = _r / c;
        return normal * (2.0f * c) - incoming;
    }
    Vector sample(Xo::RnBiRng<float>& generator, const Xo::DiSurfPoint& point, const Vector& normal,
                  const Vector& normal2, const Vector& incoming, ShadeContext* sc, Spectrum& value,
                  float& density) const override {
        return sampleSpecular(generator, point, normal, normal2, incoming, sc, value, density);
    }
    void* queryProperty(unsigned int) const override { return nullptr; }
    void save(ISave*) const override {}

private:
    Spectrum _r;
};

std::unique_ptr<Xo::DiBrdf> blackBrdf() {
    return std::make_unique<Xo::DiLambertianBrdf>(std::make_unique<Xo::DiConstantSpectrumSurfProp>(Spectrum()));
}

std::unique_ptr<Xo::DiBtdf> straightThrough(const Spectrum& t) {
    return std::make_unique<Xo::DiSimpleSpecularBtdf>(std::make_unique<Xo::DiConstantSpectrumSurfProp>(t));
}

// Mean over a face of f(point), by the midpoint rule on a k x k grid.
double faceMean(const Xo::SdFace* face, const std::function<double(const P3&)>& f, int k = 40) {
    double sum = 0.0;
    for (int a = 0; a < k; ++a)
        for (int b = 0; b < k; ++b) sum += f(Xo::SdFace::evalPosition(face, (a + 0.5f) / k, (b + 0.5f) / k));
    return sum / (k * k);
}

// Irradiance from an isotropic source of intensity I at the light point on
// a plane at distance h from it, at a point of that plane.
double pointIrradiance(const P3& light, double intensity, double h, const P3& q) {
    const double dx = q.x - light.x, dy = q.y - light.y, dz = q.z - light.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    return intensity * h / (d * d * d);
}

// Received flux (all components) summed over the patches [first, end).
Spectrum receivedIn(Xo::Engine& engine, std::uint32_t first, std::uint32_t end) {
    Spectrum sum;
    for (std::uint32_t i = first; i < end; ++i) sum += received(engine, i);
    return sum;
}

} // namespace

// A closed 2 m box split at mid-height by a two-sided pane that reflects
// rho_p and diffusely transmits t; the walls are black. A point source under
// the pane sends Phi_p onto it (the integral of I h / d^3 over the pane):
// the pane's lower side receives Phi_p, the upper half of the box t Phi_p
// per channel, the lower half the rest plus rho_p Phi_p, and the pane's
// upper side nothing.
//
// The pane's two sides are patches far apart in the patch order. With a
// finely split pane and eight workers, the merges after each pass run in
// blocks over the workers, and a side's transmitted flux comes from a twin
// in another block: that twin's deposits must be in before it is read, in
// the incremental steps and in the regular steps that follow.
struct PaneCase {
    int paneSplit, wallSplit;
    std::uint32_t workers;  // 0: the engine's default
    std::uint32_t refineSteps;
};

class TransmittingPane : public ::testing::TestWithParam<PaneCase> {};

TEST_P(TransmittingPane, DiffuselyTransmittingPanePassesItsTransmittance) {
    const PaneCase k = GetParam();
    const float phi = 100.0f, rhoPane = 0.2f;
    const Spectrum t(0.6f, 0.4f, 0.2f);
    EngineScene maker;
    std::vector<Quad> lower, upper, pane;
    const P3 c[8] = {P3(0, 0, 0), P3(2, 0, 0), P3(2, 2, 0), P3(0, 2, 0),
                     P3(0, 0, 1), P3(2, 0, 1), P3(2, 2, 1), P3(0, 2, 1)};
    auto up = [](const P3& p) { return P3(p.x, p.y, p.z + 1.0f); };
    addPanel(lower, c[0], c[1], c[2], c[3], k.wallSplit);  // floor, facing up
    const int sides[4][4] = {{0, 4, 5, 1}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}};
    for (const auto& s : sides) {
        addPanel(lower, c[s[0]], c[s[1]], c[s[2]], c[s[3]], k.wallSplit);
        addPanel(upper, up(c[s[0]]), up(c[s[1]]), up(c[s[2]]), up(c[s[3]]), k.wallSplit);
    }
    addPanel(upper, up(c[4]), up(c[7]), up(c[6]), up(c[5]), k.wallSplit);  // ceiling, facing down
    addPanel(pane, c[4], c[5], c[6], c[7], k.paneSplit);                     // front side up
    maker.addObject(lower, Spectrum());
    maker.addObject(upper, Spectrum());
    Xo::SdObject* paneObject = maker.addObject(pane, Spectrum(rhoPane, rhoPane, rhoPane), t, true);
    const P3 light(0.7f, 1.1f, 0.4f);
    maker.addPointLight(light, Spectrum(phi, phi, phi));
    EngineRig rig = makeRig(maker.finish());
    Xo::Engine& engine = rig.imp();
    if (k.workers) engine.setNbWorkers(k.workers);
    if (k.workers > 1) {
        ASSERT_GE(engine.getNbPatchRecords(), 5000u);
    }
    engine.setNbRaysPerFirstIncrementalStep(200000);
    ASSERT_TRUE(engine.shoot());
    std::uint32_t steps = 0;
    ASSERT_TRUE(engine.solve(20, steps));
    ASSERT_TRUE(engine.isConverged());
    if (k.refineSteps) {
        engine.setNbRaysPerRefinementStep(400000);
        engine.setShootingWeightSource([] { return 0.5f; });
        float convergence = 0.0f;
        ASSERT_TRUE(engine.refine(k.refineSteps - 1, steps, convergence, 0.0f));
        // Each regular step adds its outgoing flux, the patches' own summed
        // in patch order, to the total; each patch draws the rays that its
        // flux gets from the step's allocation.
        const Spectrum fluxOutBefore = engine.getTotalFluxOut();
        const std::vector<Xo::TovPatch> before = patchesNow(engine);
        ASSERT_TRUE(engine.refine(1, steps, convergence, 0.0f));
        ASSERT_EQ(engine.getNbRefinementSteps(), k.refineSteps);
        EXPECT_EQ(checkPatchDraws(engine, before, 0.5f).wrong, 0u);
        const double shot = double(engine.getNbRaysShot(0)) + double(engine.getNbRaysShot(1)) +
                            double(engine.getNbRaysShot(2));
        EXPECT_NEAR(shot, 400000.0, 400.0);
        EXPECT_EQ(engine.getTotalFluxOut(), reflectedFluxOut(engine, fluxOutBefore));
    }

    const double intensity = phi / (4.0 * kPi);
    double phiPane = 0.0;
    for (std::uint32_t f = 0; f < paneObject->_nbFaces; ++f)
        phiPane += paneObject->_faces[f]._area *
                   faceMean(&paneObject->_faces[f],
                            [&](const P3& q) { return pointIrradiance(light, intensity, 0.6, q); });

    const std::vector<std::uint32_t>& first = engine.getFirstPatchTable();
    const std::uint32_t paneFront = first.at(2), paneEnd = engine.getNbPatches();
    const std::uint32_t paneTwin = engine.getPatch(paneFront).twinIndex;
    ASSERT_EQ(paneTwin, paneEnd);
    const Spectrum lowerSide = receivedIn(engine, paneTwin, engine.getNbPatchRecords());
    const Spectrum upperSide = receivedIn(engine, paneFront, paneEnd);
    const Spectrum lowerHalf = receivedIn(engine, 0, first.at(1));
    const Spectrum upperHalf = receivedIn(engine, first.at(1), paneFront);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(lowerSide[ch], phiPane, 0.01 * phiPane) << "channel " << ch;
        EXPECT_NEAR(upperHalf[ch], t[ch] * phiPane, 0.01 * t[ch] * phiPane) << "channel " << ch;
        const double rest = phi - phiPane + rhoPane * phiPane;
        EXPECT_NEAR(lowerHalf[ch], rest, 0.01 * rest) << "channel " << ch;
        EXPECT_EQ(upperSide[ch], 0.0f) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(EngineScattering, TransmittingPane,
                         ::testing::Values(PaneCase{2, 2, 0, 0}, PaneCase{48, 8, 8, 0}, PaneCase{48, 8, 8, 2}));

// A point source over a black floor with a straight-through pane of
// transmittance t between them: each floor patch receives t times the mean
// of I h / d^3 over its area, whichever side of the pane faces the source;
// without scattering the pane is opaque.
TEST(EngineScattering, SpecularPaneFiltersThePointSourcePerChannel) {
    const Spectrum t(0.8f, 0.5f, 0.2f);
    struct Case {
        const char* name;
        bool paneFacesLight;
        bool scatter;
        Spectrum factor;
    } cases[] = {{"facing the light", true, true, t},
                 {"facing the floor", false, true, t},
                 {"no scattering", true, false, Spectrum()}};
    const float phi = 4.0f * kPi * 10.0f, h = 1.5f;
    const P3 light(0.3f, -0.2f, h);
    for (const Case& c : cases) {
        EngineScene maker;
        std::vector<Quad> floor, pane;
        addPanel(floor, P3(-2, -2, 0), P3(2, -2, 0), P3(2, 2, 0), P3(-2, 2, 0), 4);
        if (c.paneFacesLight)
            addPanel(pane, P3(-1.5f, -1.5f, 1), P3(1.5f, -1.5f, 1), P3(1.5f, 1.5f, 1), P3(-1.5f, 1.5f, 1), 1);
        else
            addPanel(pane, P3(-1.5f, -1.5f, 1), P3(-1.5f, 1.5f, 1), P3(1.5f, 1.5f, 1), P3(1.5f, -1.5f, 1), 1);
        maker.addObject(floor, Spectrum());
        Xo::SdObject* paneObject = maker.addObject(pane, Spectrum(), Spectrum(), false, kSpecularPane);
        maker.addPointLight(light, Spectrum(phi, phi, phi));
        EngineRig rig = makeRig(maker.finish());
        giveMaterial(*rig.scene, *paneObject, blackBrdf(), straightThrough(t));
        Xo::Engine& engine = rig.imp();
        engine.setScatterAtFlaggedFaces(c.scatter);
        engine.setNbRaysPerFirstIncrementalStep(400000);
        ASSERT_TRUE(engine.shoot());
        std::uint32_t steps = 0;
        ASSERT_TRUE(engine.solve(1, steps));
        const std::uint32_t floorPatches = engine.getFirstPatchTable().at(1);
        ASSERT_EQ(floorPatches, 16u);
        for (std::uint32_t i = 0; i < floorPatches; ++i) {
            const double open = faceMean(engine.getPatch(i).element->_face,
                                         [&](const P3& q) { return pointIrradiance(light, phi / (4.0 * kPi), h, q); });
            Spectrum e;
            engine.getPatchRadiance(i, &e, nullptr, nullptr, false);
            for (int ch = 0; ch < 3; ++ch) {
                const double expected = c.factor[ch] * open;
                EXPECT_NEAR(e[ch], expected, 0.02 * expected + 1e-4) << c.name << " patch " << i << " channel " << ch;
            }
        }
    }
}

// A point source at height h over a mirror floor of reflectance R and a
// black ceiling at height H facing down: the ceiling sees the source
// directly and its mirror image at -h dimmed by R, so a ceiling point gets
// I (H - h) / d^3 + R I (H + h) / d'^3. With scattering off, or with the
// one-sided mirror turned away from the source, only the direct term is left.
TEST(EngineScattering, MirrorFloorLightsTheCeilingAsTheImageSource) {
    const Spectrum r(0.9f, 0.6f, 0.3f);
    const float phi = 4.0f * kPi * 10.0f, h = 0.5f, ceiling = 2.0f;
    const P3 light(0.3f, -0.2f, h), image(0.3f, -0.2f, -h);
    struct Case {
        const char* name;
        bool facesUp, scatter, mirrors;
    } cases[] = {{"mirror", true, true, true},
                 {"no scattering", true, false, false},
                 {"turned away", false, true, false}};
    for (const Case& c : cases) {
        EngineScene maker;
        std::vector<Quad> mirror, top;
        if (c.facesUp)
            addPanel(mirror, P3(-4, -4, 0), P3(4, -4, 0), P3(4, 4, 0), P3(-4, 4, 0), 1);
        else
            addPanel(mirror, P3(-4, -4, 0), P3(-4, 4, 0), P3(4, 4, 0), P3(4, -4, 0), 1);
        addPanel(top, P3(-1, -1, ceiling), P3(-1, 1, ceiling), P3(1, 1, ceiling), P3(1, -1, ceiling), 4);
        Xo::SdObject* mirrorObject = maker.addObject(mirror, Spectrum(), Spectrum(), false, kSpecularPane);
        maker.addObject(top, Spectrum());
        maker.addPointLight(light, Spectrum(phi, phi, phi));
        EngineRig rig = makeRig(maker.finish());
        giveMaterial(*rig.scene, *mirrorObject, std::make_unique<MirrorBrdf>(r));
        Xo::Engine& engine = rig.imp();
        engine.setScatterAtFlaggedFaces(c.scatter);
        engine.setNbRaysPerFirstIncrementalStep(800000);
        ASSERT_TRUE(engine.shoot());
        std::uint32_t steps = 0;
        ASSERT_TRUE(engine.solve(1, steps));
        const double intensity = phi / (4.0 * kPi);
        Spectrum got, want;
        for (std::uint32_t i = 1; i < engine.getNbPatchRecords(); ++i) {
            const Xo::SdFace* face = engine.getPatch(i).element->_face;
            const double direct =
                faceMean(face, [&](const P3& q) { return pointIrradiance(light, intensity, ceiling - h, q); });
            const double mirrored =
                faceMean(face, [&](const P3& q) { return pointIrradiance(image, intensity, ceiling + h, q); });
            Spectrum e;
            engine.getPatchRadiance(i, &e, nullptr, nullptr, false);
            for (int ch = 0; ch < 3; ++ch) {
                const double expected = direct + (c.mirrors ? r[ch] * mirrored : 0.0);
                EXPECT_NEAR(e[ch], expected, 0.02 * expected) << c.name << " patch " << i << " channel " << ch;
                got[ch] += e[ch];
                want[ch] += float(expected);
            }
        }
        // Over the whole ceiling the statistical error is far smaller.
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want[ch], 0.005 * want[ch]) << c.name;
    }
}

// A lossless specular surface keeps a uniform radiance field uniform. In a
// furnace (walls emitting M and reflecting rho) a panel that is a perfect
// two-sided mirror, or a perfectly clear pane, leaves every wall at
// M / (1 - rho) after the solve, and gathering through it still finds the
// indirect irradiance rho M / (1 - rho).
TEST(EngineScattering, LosslessSpecularPanelKeepsTheFurnaceUniform) {
    const float rho = 0.6f, m = 2.0f;
    const double total = m / (1.0 - rho), indirect = rho * m / (1.0 - rho);
    for (bool mirror : {true, false}) {
        const char* name = mirror ? "mirror" : "clear pane";
        EngineScene maker;
        Xo::SdObject* room = maker.addObject(roomQuads(P3(0, 0, 0), P3(1, 1, 1), 2), Spectrum(rho, rho, rho));
        maker.addFaceLights(room, m);
        std::vector<Quad> panel;
        addPanel(panel, P3(0.1f, 0.2f, 0.4f), P3(0.9f, 0.2f, 0.6f), P3(0.9f, 0.8f, 0.6f), P3(0.1f, 0.8f, 0.4f), 1);
        Xo::SdObject* panelObject = maker.addObject(panel, Spectrum(), Spectrum(), mirror, kSpecularPane);
        EngineRig rig = makeRig(maker.finish());
        if (mirror)
            giveMaterial(*rig.scene, *panelObject, std::make_unique<MirrorBrdf>(Spectrum(1, 1, 1)), nullptr, true);
        else
            giveMaterial(*rig.scene, *panelObject, blackBrdf(), straightThrough(Spectrum(1, 1, 1)));
        Xo::Engine& engine = rig.imp();
        engine.setNbRaysPerFirstIncrementalStep(60000);
        engine.setShootingWeightSource([] { return 0.5f; });
        ASSERT_TRUE(engine.shoot());
        std::uint32_t steps = 0;
        ASSERT_TRUE(engine.solve(200, steps));
        const std::uint32_t walls = engine.getFirstPatchTable().at(1);
        ASSERT_EQ(walls, 24u);
        for (std::uint32_t i = 0; i < walls; ++i) {
            Spectrum e;
            engine.getPatchRadiance(i, &e, nullptr, nullptr, false);
            EXPECT_NEAR(e.g, total, 0.03 * total) << name << " patch " << i;
        }

        engine.setNbRaysPerRefinementStep(2000);
        float convergence = 1.0f;
        steps = 0;
        ASSERT_TRUE(engine.refine(1, steps, convergence, 0.0f));
        engine.setAdaptiveGathering(false);
        engine.setNbRaysPerPatchPerGather(4000);
        ASSERT_TRUE(engine.gather());
        double flux = 0.0, area = 0.0;
        for (std::uint32_t i = 0; i < walls; ++i) {
            flux += engine.getPatch(i).flux2.g;
            area += engine.getPatch(i).element->_area;
        }
        EXPECT_NEAR(flux / area, indirect, 0.02 * indirect) << name;
    }
}
