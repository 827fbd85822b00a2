// The base tables' chunks: host nodes by reference id, xref records by
// index and name, and what loading makes of them.
#include <map>

#include "PersistenceFixtures.h"
#include "platform/host/INode.h"

using namespace PersistenceTest;

namespace {

class XrefByNode : public Xo::RfXrefIndex {
public:
    std::map<INode*, std::int32_t> indices;
    std::int32_t getXrefRecordIndex(INode* node) const override {
        auto it = indices.find(node);
        return it == indices.end() ? -1 : it->second;
    }
};

} // namespace

TEST(BaseTables, NodesAndXrefRecordsRoundTrip) {
    INode mainNode("floor"), xrefNode("lamp shade");
    Xo::RCShdPtr<Xo::SdScene> scene = tinyScene();
    scene->getObject(0)->_node = &mainNode;
    scene->getObject(1)->_node = &xrefNode;
    EngineRig rig = makeRig(scene);
    XrefByNode xref;
    xref.indices[&xrefNode] = 3;
    ChunkSaver saver;
    rig.engine->save(&saver, &xref);
    ASSERT_TRUE(saver.isBalanced());

    const std::vector<Chunk> base = splitChunks(findChunk(splitChunks(saver.bytes()), 0x3856)->payload);
    ASSERT_EQ(base.size(), 4u);  // tables, nodes, twins, one xref record
    const Chunk* nodes = findChunk(base, 0x64BF);
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(at<std::uint32_t>(nodes->payload, 0), 2u);
    EXPECT_EQ(at<std::int32_t>(nodes->payload, 4), saver.GetRefID(&mainNode));
    EXPECT_EQ(at<std::int32_t>(nodes->payload, 8), saver.GetRefID(&xrefNode));
    ASSERT_EQ(base[3].id, 0x64C0);
    const std::vector<Chunk> record = splitChunks(base[3].payload);
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(at<std::uint32_t>(record[0].payload, 0), 1u);
    EXPECT_EQ(at<std::uint32_t>(record[0].payload, 4), 3u);
    const std::string name(record[1].payload.begin(), record[1].payload.end());
    EXPECT_EQ(name, std::string("lamp shade", 11));  // with its zero byte

    Xo::RCShdPtr<Xo::TovEngine> loaded = Xo::TovEngine::create();
    ChunkLoader loader(saver.bytes());
    loader.setRefTable(saver.refObjects());
    ASSERT_EQ(loaded->load(&loader, false), IO_END);
    ASSERT_EQ(loader.finish(), IO_OK);
    EXPECT_EQ(loaded->getObjectNodes(), (std::vector<INode*>{&mainNode, &xrefNode}));
    EXPECT_EQ(loaded->getFirstPatchTable(), rig.engine->getFirstPatchTable());
    EXPECT_EQ(loaded->getFirstTwinPatchTable(), rig.engine->getFirstTwinPatchTable());
    EXPECT_EQ(loaded->getNbTotalPatches(), rig.engine->getNbTotalPatches());
    ASSERT_NE(loaded->getPendingObjects(), nullptr);
    ASSERT_EQ(loaded->getPendingObjects()->size(), 1u);
    const Xo::RfEngine::SavedObjectRecord& r = loaded->getPendingObjects()->front();
    EXPECT_EQ(r.objectIndex, 1u);
    EXPECT_EQ(r.xrefIndex, 3);
    EXPECT_EQ(r.nodeName, Xo::LiString("lamp shade"));
}

TEST(BaseTables, MalformedRecords) {
    auto tables = [](Writer& w) { w.begin(0x64BD).put(std::uint32_t(3)).put(std::uint32_t(1)).put(std::uint32_t(0)).end(); };

    // A name without its zero byte is the chunk's bytes; a record without
    // its index chunk names nothing.
    Writer named;
    tables(named);
    named.begin(0x64C0).begin(0x64C1).put(std::uint32_t(0)).put(std::uint32_t(2)).end().begin(0x64C2).bytes("abc", 3).end().end();
    named.begin(0x64C0).begin(0x64C2).bytes("lost", 5).end().end();
    {
        Xo::RCShdPtr<Xo::TovEngine> base = Xo::TovEngine::create();
        ChunkLoader loader(named.data());
        ASSERT_EQ(base->RfEngine::load(&loader, false), IO_END);
        ASSERT_NE(base->getPendingObjects(), nullptr);
        ASSERT_EQ(base->getPendingObjects()->size(), 1u);
        EXPECT_EQ(base->getPendingObjects()->front().nodeName, Xo::LiString("abc"));
        EXPECT_EQ(base->getPendingObjects()->front().xrefIndex, 2);
    }
    // Two node tables in one load would move the cells the stream fills.
    Writer twice;
    tables(twice);
    twice.begin(0x64BF).put(std::uint32_t(1)).put(std::int32_t(0)).end();
    twice.begin(0x64BF).put(std::uint32_t(1)).put(std::int32_t(0)).end();
    Xo::RCShdPtr<Xo::TovEngine> base = Xo::TovEngine::create();
    ChunkLoader loader(twice.data());
    EXPECT_EQ(ioCode([&] { base->RfEngine::load(&loader, false); }), 2u);

    // The front patches are part of the total: a twin table whose total is
    // below them (2 against 3) is refused.
    Writer fewer;
    tables(fewer);
    fewer.begin(0x64BE).put(std::uint32_t(2)).put(std::uint32_t(1)).put(std::uint32_t(2)).end();
    Xo::RCShdPtr<Xo::TovEngine> fewerTotal = Xo::TovEngine::create();
    ChunkLoader fewerLoader(fewer.data());
    EXPECT_EQ(ioCode([&] { fewerTotal->RfEngine::load(&fewerLoader, false); }), 2u);
}
