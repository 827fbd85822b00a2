// Nodes of xref files are named by their xref file and their name: the
// table of xref files written with the solution, matched against the
// reopened scene, binds them again; a name two nodes hold, and an xref file
// that was renamed, bind nothing.
#include <gtest/gtest.h>

#include "PersistenceFixtures.h"
#include "dll/tov/XrefHierarchy.h"
#include "platform/host/XrefScenes.h"

namespace {

using namespace PersistenceTest;

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PersistenceEnvironment);

// Two xref files of the scene ("lamps" and "props"), the second with one of
// its own ("vases"); "lamps" holds two nodes named "twin".
struct XrefScene {
    INode* lamp = nullptr;
    INode* twins[2] = {nullptr, nullptr};
    INode* chair = nullptr;
    INode* vase = nullptr;

    XrefScene(INode* sceneRoot, const std::string& lampsName = "lamps.max") {
        INode* lamps = AddXRefFile(sceneRoot, lampsName, std::make_unique<INode>("lamps root"));
        lamp = lamps->CreateChild("lamp");
        twins[0] = lamps->CreateChild("twin");
        twins[1] = lamps->CreateChild("twin");
        INode* props = AddXRefFile(sceneRoot, "props.max", std::make_unique<INode>("props root"));
        chair = props->CreateChild("chair");
        props->CreateChild("stool");  // no record
        INode* vases = AddXRefFile(props, "vases.max", std::make_unique<INode>("vases root"));
        vase = vases->CreateChild("vase");
    }
};

class XrefTable : public ::testing::Test {
protected:
    void TearDown() override {
        ClearXRefFiles(saved.room.root.get());
        ClearXRefFiles(loaded.room.root.get());
        GetCOREInterface()->SetRootNode(nullptr);
    }

    Bytes saveWithXrefRecords() {
        GetCOREInterface()->SetRootNode(saved.room.root.get());
        XrefScene xref(saved.room.root.get());
        saved.solve();
        for (INode* node : {xref.lamp, xref.twins[0], xref.chair, xref.vase})
            saved.solution().AddBuiltObjectRecord(&saved.effect, node, nullptr, -1);
        return saved.save();
    }

    Room saved;
    Room loaded;
};

TEST_F(XrefTable, RecordsOfXrefNodesBindByFileAndName) {
    const Bytes bytes = saveWithXrefRecords();
    ASSERT_TRUE(hasId(topIds(bytes), 0xD51E));

    // The table in the file: depth first, siblings in decreasing xref number,
    // each entry with its parent's index.
    Xo::LoadedXrefTable table;
    ChunkLoader l(bytes);
    while (l.OpenChunk() == IO_OK) {
        if (l.CurChunkID() == 0xD51E) Xo::XrefHierarchy::Load(table, &l);
        l.CloseChunk();
    }
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.entries[0].name, "props.max");
    EXPECT_EQ(table.entries[0].parent, -1);
    EXPECT_EQ(table.entries[0].xrefNumber, 1);
    EXPECT_EQ(table.entries[1].name, "vases.max");
    EXPECT_EQ(table.entries[1].parent, 0);
    EXPECT_EQ(table.entries[2].name, "lamps.max");
    EXPECT_EQ(table.entries[2].parent, -1);

    GetCOREInterface()->SetRootNode(loaded.room.root.get());
    XrefScene reopened(loaded.room.root.get(), "LAMPS.MAX");  // names compare without case
    ASSERT_TRUE(loaded.reload(bytes));
    const auto& records = loaded.solution().GetObjectRecords();
    EXPECT_EQ(records.size(), 3u + 3u);
    for (INode* node : {reopened.lamp, reopened.chair, reopened.vase}) EXPECT_TRUE(records.count(node)) << node->GetName();
    for (INode* twin : reopened.twins) EXPECT_FALSE(records.count(twin));
}

TEST_F(XrefTable, RenamedXrefFileStaysUnbound) {
    const Bytes bytes = saveWithXrefRecords();
    GetCOREInterface()->SetRootNode(loaded.room.root.get());
    XrefScene reopened(loaded.room.root.get(), "lights.max");
    ASSERT_TRUE(loaded.reload(bytes));
    const auto& records = loaded.solution().GetObjectRecords();
    EXPECT_FALSE(records.count(reopened.lamp));
    EXPECT_TRUE(records.count(reopened.chair));
    EXPECT_TRUE(records.count(reopened.vase));
}

} // namespace
