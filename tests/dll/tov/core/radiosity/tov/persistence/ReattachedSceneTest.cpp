// A solution reopened after the host lost one of its objects: the scene's
// objects keep the ids of the saved tables, so an id is left unused, and
// the engine must go on numbering patches by id through a reset, a shoot,
// a solve and a reconstruction.
#include <memory>

#include "PersistenceFixtures.h"
#include "dll/tov/core/radiosity/rf/RfReconstruction.h"
#include "platform/host/INode.h"

using namespace PersistenceTest;

namespace {

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

// A floor, a panel over it and a two-sided transmitting panel, each made
// from its own host node (a null node leaves the object out), and a lamp.
Xo::RCShdPtr<Xo::SdScene> roomOf(INode* floor, INode* panel, INode* pane) {
    EngineScene maker;
    std::vector<Quad> f, p, t;
    addPanel(f, P3(-1, -1, 0), P3(1, -1, 0), P3(1, 1, 0), P3(-1, 1, 0), 3);
    addPanel(p, P3(-0.9f, -0.9f, 0.5f), P3(-0.1f, -0.9f, 0.5f), P3(-0.1f, -0.1f, 0.6f), P3(-0.9f, -0.1f, 0.6f), 2);
    addPanel(t, P3(0.1f, 0.1f, 0.8f), P3(0.9f, 0.1f, 0.8f), P3(0.9f, 0.9f, 0.9f), P3(0.1f, 0.9f, 0.9f), 2);
    if (floor) maker.addObject(f, Spectrum(0.5f, 0.4f, 0.3f))->_node = floor;
    if (panel) maker.addObject(p, Spectrum(0.6f, 0.6f, 0.6f))->_node = panel;
    if (pane) maker.addObject(t, Spectrum(0.3f, 0.3f, 0.3f), Spectrum(0.2f, 0.2f, 0.2f), true)->_node = pane;
    maker.addPointLight(P3(0.1f, 0.2f, 1.5f), Spectrum(40, 40, 40));
    return maker.finish();
}

std::vector<float> reconstructedValues(const Xo::RCShdPtr<Xo::TovEngine>& engine, const Xo::SdScene& scene) {
    Xo::RfSimpleReconstructor r(Xo::RCShdPtr<Xo::RfEngine>(engine), 0, 0, false, nullptr);
    r.reconstructAll();
    std::vector<float> values;
    for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i)
        for (const Spectrum& v : scene.getObject(i)->_values) values.insert(values.end(), {v.r, v.g, v.b});
    return values;
}

void expectSamePatches(Xo::Engine& a, Xo::Engine& b) {
    ASSERT_EQ(a.getNbPatchRecords(), b.getNbPatchRecords());
    for (std::uint32_t i = 0; i < a.getNbPatchRecords(); ++i) {
        const Spectrum fa = received(a, i), fb = received(b, i);
        EXPECT_EQ(fa.r, fb.r) << "patch " << i;
        EXPECT_EQ(fa.g, fb.g) << "patch " << i;
        EXPECT_EQ(fa.b, fb.b) << "patch " << i;
        EXPECT_EQ(a.getPatch(i).flags, b.getPatch(i).flags) << "patch " << i;
    }
}

} // namespace

// Saved with the floor, the panel and the pane; reopened without the
// panel. The pane keeps its saved id 2. After a reset the engine numbers
// the patches as a fresh engine on the same two objects does, so one shoot
// and solve later the two hold the same flux, patch for patch, and give
// every object the same reconstructed values.
TEST(ReattachedScene, AfterAnObjectIsGoneAResetSolvesAsAFreshEngine) {
    INode root("root");
    INode* floor = root.CreateChild("floor");
    INode* panel = root.CreateChild("panel");
    INode* pane = root.CreateChild("pane");
    std::vector<std::uint8_t> bytes;
    std::vector<void*> refs;
    {
        EngineRig saved = makeRig(roomOf(floor, panel, pane));
        ASSERT_NO_FATAL_FAILURE(solveTiny(saved.imp(), 1));
        ChunkSaver saver;
        saved.engine->save(&saver, nullptr);
        bytes = saver.bytes();
        refs = saver.refObjects();
    }

    const Xo::RCShdPtr<Xo::SdScene> scene = roomOf(floor, nullptr, pane);
    Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
    {
        ChunkLoader loader(bytes);
        loader.setRefTable(refs);
        ASSERT_EQ(engine->load(&loader, false), IO_END);
        ASSERT_EQ(loader.finish(), IO_OK);
        Xo::SdGridIntersectorFactory factory;
        ASSERT_TRUE(engine->attachScene(scene, nullptr, factory, nullptr));
    }
    ASSERT_EQ(scene->getNbObjects(), 2u);
    EXPECT_EQ(scene->getObject(0)->_id, 0u);
    EXPECT_EQ(scene->getObject(1)->_id, 2u) << "the pane keeps its saved id";
    // Still attached to the saved solution, both objects fit it.
    EXPECT_EQ(scene->getObject(1)->_flags & Xo::SdObject::NoFaces, 0);

    Xo::Engine& imp = Xo::tovEngineImp(*engine);
    imp.reset();
    ASSERT_NO_FATAL_FAILURE(solveTiny(imp, 2));

    EngineRig fresh = makeRig(roomOf(floor, nullptr, pane));
    ASSERT_NO_FATAL_FAILURE(solveTiny(fresh.imp(), 2));
    ASSERT_NO_FATAL_FAILURE(expectSamePatches(imp, fresh.imp()));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(imp.getTotalFluxOut()[c], fresh.imp().getTotalFluxOut()[c]);

    const std::vector<float> values = reconstructedValues(engine, *scene);
    EXPECT_EQ(values, reconstructedValues(fresh.engine, *fresh.scene));
    ASSERT_FALSE(values.empty());
    // The pane, under the lamp, is lit on its upper (front) side.
    const Xo::SdObject& lit = *scene->getObject(1);
    ASSERT_FALSE(lit._values.empty());
    EXPECT_GT(lit._values[0].g, 0.0f);
}
