// Per-object patch tables of the engine base: numbering, twin ranges,
// object validation and scene attachment with renumbering.
#include <gtest/gtest.h>

#include "../tov/EngineFixtures.h"
#include "dll/tov/core/radiosity/rf/RfEngine.h"
#include "platform/host/INode.h"

using namespace EngineTest;

namespace {

// The base alone, with the engine's two abstract queries stubbed.
class TablesOnly : public Xo::RfEngine {
public:
    using Xo::RfEngine::RfEngine;
    void computeLuminanceStatistics(Xo::LuminanceHistogram&) override {}
    void getPatchRadiance(std::uint32_t, Spectrum*, Spectrum*, Spectrum*, bool) override {}
    bool hasTwinPatch(std::uint32_t) const override { return false; }
    std::vector<INode*>& nodes() { return _objectNodes; }
    // Front tables as a document load leaves them: no twin or node table.
    void takeFrontTables(std::vector<std::uint32_t> first, std::uint32_t nbPatches) {
        _firstPatch = std::move(first);
        _nbPatches = _nbTotalPatches = nbPatches;
        _firstTwinPatch.clear();
        _objectNodes.clear();
    }
};

std::vector<Quad> panel(int n) {
    std::vector<Quad> quads;
    addPanel(quads, P3(0, 0, 0), P3(1, 0, 0), P3(1, 1, 0), P3(0, 1, 0), n);
    return quads;
}

} // namespace

TEST(RfEngineTables, FrontThenTwinRangesPerObject) {
    EngineScene maker;
    maker.addObject(panel(2), Spectrum(0.5f, 0.5f, 0.5f));                  // 4 leaves, no twins
    maker.addObject(panel(1), Spectrum(0.5f, 0.5f, 0.5f), Spectrum(), true);  // 1 leaf, 1 twin
    maker.addObject(panel(3), Spectrum(0.5f, 0.5f, 0.5f), Spectrum(), true);  // 9 leaves, 9 twins
    Xo::RCShdPtr<Xo::SdScene> scene = maker.finish();
    Xo::RCShdPtr<TablesOnly> tables(new TablesOnly(scene));
    EXPECT_EQ(tables->getFirstPatchTable(), (std::vector<std::uint32_t>{0, 4, 5}));
    EXPECT_EQ(tables->getFirstTwinPatchTable(), (std::vector<std::uint32_t>{14, 14, 15}));
    EXPECT_EQ(tables->getNbPatches(), 14u);
    EXPECT_EQ(tables->getNbTotalPatches(), 24u);
    const Xo::SdObject* third = scene->getObject(2);
    EXPECT_EQ(tables->getFacePatchIndex(&third->_faces[0]), 5u);
    EXPECT_EQ(tables->getPatchIndex(Xo::SdFlatNode::from(third->_faces[4]._root)), 9u);

    // NoFaces empties an object's ranges.
    scene->getObject(1)->_flags |= Xo::SdObject::NoFaces;
    tables->buildIndexTables();
    EXPECT_EQ(tables->getFirstPatchTable(), (std::vector<std::uint32_t>{0, 4, 4}));
    EXPECT_EQ(tables->getNbTotalPatches(), 22u);
}

TEST(RfEngineTables, ValidateObjectTogglesNoFaces) {
    INode root("root");
    INode* a = root.CreateChild("a");
    INode* b = root.CreateChild("b");
    EngineScene maker;
    Xo::SdObject* first = maker.addObject(panel(2), Spectrum(0.5f, 0.5f, 0.5f));
    Xo::SdObject* second = maker.addObject(panel(1), Spectrum(0.5f, 0.5f, 0.5f));
    first->_node = a;
    second->_node = b;
    Xo::RCShdPtr<Xo::SdScene> scene = maker.finish();
    Xo::RCShdPtr<TablesOnly> tables(new TablesOnly(scene));
    ASSERT_TRUE(tables->setScene(scene, nullptr));  // node table rebuilt from the scene
    EXPECT_EQ(tables->getObjectNodes(), (std::vector<INode*>{a, b}));

    first->_values.assign(4, Spectrum(1, 1, 1));
    tables->validateObject(*first);  // fits: unchanged
    EXPECT_EQ(first->_flags & Xo::SdObject::NoFaces, 0);
    EXPECT_EQ(first->_values.size(), 4u);

    tables->nodes()[0] = b;  // the table names another node: the object drops out
    tables->validateObject(*first);
    EXPECT_NE(first->_flags & Xo::SdObject::NoFaces, 0);
    EXPECT_TRUE(first->_values.empty());
    // Tables rebuilt while it had no faces give it an empty range, which
    // matches: the flag is cleared.
    tables->nodes()[0] = a;
    tables->buildIndexTables();
    tables->validateObject(*first);
    EXPECT_EQ(first->_flags & Xo::SdObject::NoFaces, 0);
}

TEST(RfEngineTables, SetSceneRenumbersObjectsByNode) {
    INode root("root");
    INode* a = root.CreateChild("a");
    INode* b = root.CreateChild("b");
    INode* c = root.CreateChild("c");
    EngineScene maker;
    Xo::SdObject* oa = maker.addObject(panel(1), Spectrum(0.5f, 0.5f, 0.5f));
    Xo::SdObject* ob = maker.addObject(panel(1), Spectrum(0.5f, 0.5f, 0.5f));
    Xo::SdObject* oc = maker.addObject(panel(1), Spectrum(0.5f, 0.5f, 0.5f));
    oa->_node = a;
    ob->_node = b;
    oc->_node = c;
    Xo::RCShdPtr<Xo::SdScene> scene = maker.finish();
    Xo::RCShdPtr<TablesOnly> tables(new TablesOnly(scene));
    tables->nodes() = {b, a, nullptr};  // as saved: b first, then a, a third unknown
    ASSERT_TRUE(tables->setScene(scene, nullptr));
    EXPECT_EQ(ob->_id, 0u);
    EXPECT_EQ(oa->_id, 1u);
    EXPECT_EQ(oc->_id, 2u);  // unmatched: after the last match
    EXPECT_EQ(scene->getObject(0), ob);
    EXPECT_EQ(scene->getObject(1), oa);
    EXPECT_TRUE(tables->setScene(Xo::RCShdPtr<Xo::SdScene>(), nullptr));
}

// The tables are read by object id, so they are built by id: an id no
// object carries (a saved object the host lost) keeps an empty range and
// the others keep theirs. An id beyond anything an attachment gives, or one
// a second object holds already, can only come from a damaged file: that
// object gets no range and drops out (NoFaces, values freed), and nothing
// is allocated for the id.
TEST(RfEngineTables, TablesFollowObjectIds) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> ids;  // of three objects of 4, 1 and 9 leaves, in scene order
        std::vector<std::uint32_t> firstPatch;
        std::vector<bool> dropped;
    };
    const Case cases[] = {
        {"in order", {0, 1, 2}, {0, 4, 5}, {false, false, false}},
        {"an unused id", {0, 2, 3}, {0, 4, 4, 5}, {false, false, false}},
        {"an id held twice", {0, 1, 1}, {0, 4, 5}, {false, false, true}},
        {"an id far beyond", {0, 1, 4000000000u}, {0, 4, 5}, {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineScene maker;
        maker.addObject(panel(2), Spectrum(0.5f, 0.5f, 0.5f));
        maker.addObject(panel(1), Spectrum(0.5f, 0.5f, 0.5f));
        maker.addObject(panel(3), Spectrum(0.5f, 0.5f, 0.5f));
        Xo::RCShdPtr<Xo::SdScene> scene = maker.finish();
        Xo::RCShdPtr<TablesOnly> tables(new TablesOnly(scene));
        for (std::uint32_t i = 0; i < 3; ++i) {
            scene->getObject(i)->_id = c.ids[i];
            scene->getObject(i)->_values.assign(2, Spectrum(1, 1, 1));
        }
        tables->buildIndexTables();
        EXPECT_EQ(tables->getFirstPatchTable(), c.firstPatch);
        EXPECT_EQ(tables->getFirstTwinPatchTable().size(), c.firstPatch.size());
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < 3; ++i) {
            const Xo::SdObject& o = *scene->getObject(i);
            EXPECT_EQ((o._flags & Xo::SdObject::NoFaces) != 0, bool(c.dropped[i])) << "object " << i;
            EXPECT_EQ(o._values.empty(), bool(c.dropped[i])) << "object " << i;
            if (c.dropped[i]) continue;
            kept += o._nbLeaves;
            const Xo::SdFlatNode* first = Xo::SdFlatNode::from(o._faces[0]._root);
            EXPECT_EQ(tables->getPatchIndex(first), c.firstPatch[o._id]) << "object " << i;
        }
        EXPECT_EQ(tables->getNbPatches(), kept);
    }
}

// Front tables read without their twin table (a document load) from a
// solution of three objects, the middle one now gone: the twin table is
// rebuilt at the ids, so the two-sided object at id 2 still fits.
TEST(RfEngineTables, TwinTableRebuiltAtTheObjectIds) {
    INode root("root");
    EngineScene maker;
    Xo::SdObject* flat = maker.addObject(panel(2), Spectrum(0.5f, 0.5f, 0.5f));
    Xo::SdObject* pane = maker.addObject(panel(1), Spectrum(0.5f, 0.5f, 0.5f), Spectrum(), true);
    flat->_node = root.CreateChild("flat");
    pane->_node = root.CreateChild("pane");
    Xo::RCShdPtr<Xo::SdScene> scene = maker.finish();
    Xo::RCShdPtr<TablesOnly> tables(new TablesOnly(scene));
    tables->takeFrontTables({0, 4, 4}, 5);
    pane->_id = 2;
    ASSERT_TRUE(tables->setScene(scene, nullptr));
    EXPECT_EQ(tables->getFirstTwinPatchTable(), (std::vector<std::uint32_t>{5, 5, 5}));
    EXPECT_EQ(tables->getNbTotalPatches(), 6u);
    for (Xo::SdObject* o : {flat, pane}) {
        tables->validateObject(*o);
        EXPECT_EQ(o->_flags & Xo::SdObject::NoFaces, 0) << "object " << o->_id;
    }

    // A front count that leaves no room for the pane's twin: the total
    // would wrap to 0, so the tables are refused.
    tables->takeFrontTables({0, 4, 4}, 0xFFFFFFFFu);
    EXPECT_FALSE(tables->setScene(scene, nullptr));
}
