// Saved engines written to break the loader: node tables patched after the
// engine is gone, patch values that would make a refine run forever, counts
// that disagree with the records. Each must fail at load with code 2 (or
// load cleanly), and nothing may be written through a freed address.
#include <cmath>
#include <limits>

#include "PersistenceFixtures.h"
#include "dll/tov/core/radiosity/rf/RfChunkIO.h"
#include "platform/host/INode.h"
#include "support/FuzzSeeds.h"

using namespace PersistenceTest;

namespace {

// A base level with an empty table and a node table naming reference id 0.
void baseWithNodeTable(Writer& w, std::uint32_t nbEntries) {
    w.begin(0x3856);
    w.begin(0x64BD).put(std::uint32_t(0)).put(nbEntries);
    for (std::uint32_t k = 0; k < nbEntries; ++k) w.put(std::uint32_t(0));
    w.end();
    w.begin(0x64BF).put(nbEntries);
    for (std::uint32_t k = 0; k < nbEntries; ++k) w.put(std::int32_t(0));
    w.end();
    w.end();
}

void rayCalcAndFields(Writer& w) {
    w.begin(0x3857).begin(0x13EF).put(std::uint32_t(5)).put(std::uint32_t(6)).zeros(12).put(0.25f);
    w.put(std::uint32_t(9)).end().end();
    w.begin(0x385C).zeros(81).end();
}

// Offset of patch record i's field inside the saved stream.
std::size_t patchFieldOffset(const std::vector<std::uint8_t>& bytes, std::uint32_t i, std::size_t field) {
    std::size_t at = 0;
    while (at + CHUNK_HEADER_SIZE <= bytes.size()) {
        const USHORT id = USHORT(bytes[at] | (bytes[at + 1] << 8));
        std::uint64_t length = 0;
        std::memcpy(&length, bytes.data() + at + 2, 8);
        if (id == 0x385A) return at + CHUNK_HEADER_SIZE + 4 + 52 * std::size_t(i) + field;
        at += CHUNK_HEADER_SIZE + length;
    }
    ADD_FAILURE() << "no patch chunk";
    return 0;
}

} // namespace

// The stream fills node entries once every host object exists, after the
// load returned: a second node table, or an engine gone before the stream
// finishes, must leave the stream nothing freed to write through.
TEST(HostileEngineFiles, NodeTablesArePatchedThroughCellsThatOutliveTheEngine) {
    INode node("floor");
    {
        // Two base levels, each with its node table: one table per load.
        Writer w;
        baseWithNodeTable(w, 3);
        baseWithNodeTable(w, 40);
        rayCalcAndFields(w);
        XoTestSeeds::writeFuzzRegression("fuzz_engine_chunks", "two-node-tables", w.data());
        Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
        ChunkLoader loader(w.data());
        loader.setRefTable({&node});
        EXPECT_EQ(ioCode([&] { engine->load(&loader, false); }), 2u);
        engine = Xo::RCShdPtr<Xo::TovEngine>();
        EXPECT_EQ(loader.finish(), IO_OK);
    }
    {
        // A load that fails after its node table; the engine is released
        // before the host finishes the stream.
        Writer w;
        baseWithNodeTable(w, 2);
        XoTestSeeds::writeFuzzRegression("fuzz_engine_chunks", "node-table-of-a-failed-load", w.data());
        Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
        ChunkLoader loader(w.data());
        loader.setRefTable({&node});
        EXPECT_EQ(ioCode([&] { engine->load(&loader, false); }), 2u);  // no ray calculator, no fields
        engine = Xo::RCShdPtr<Xo::TovEngine>();
        EXPECT_EQ(loader.finish(), IO_OK);
    }
    {
        // The normal order: the node arrives once the stream has finished.
        Writer w;
        baseWithNodeTable(w, 2);
        rayCalcAndFields(w);
        Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
        ChunkLoader loader(w.data());
        loader.setRefTable({&node});
        ASSERT_EQ(engine->load(&loader, false), IO_END);
        ASSERT_EQ(loader.finish(), IO_OK);
        EXPECT_EQ(engine->getObjectNodes(), (std::vector<INode*>{&node, &node}));
    }
}

// One changed float of a valid file used to make the next refine hand a
// shooter up to 2^32 - 1 rays. Patch values must be finite, non-negative
// amounts of light; anything else is refused at load.
TEST(HostileEngineFiles, PatchValuesThatAreNotAmountsOfLightAreCodeTwo) {
    EngineRig rig = makeRig(tinyScene());
    solveTiny(rig.imp(), 1);
    const std::vector<std::uint8_t> saved = saveEngine(*rig.engine);
    const float bad[] = {-1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), -1e-30f};
    for (std::size_t field : {0u, 12u, 24u, 36u})  // flux1, flux2, flux3, radiosity
        for (float value : bad) {
            std::vector<std::uint8_t> bytes = saved;
            std::memcpy(bytes.data() + patchFieldOffset(bytes, 1, field + 4), &value, 4);  // the green channel
            if (field == 36 && value == -1.0f)
                XoTestSeeds::writeFuzzRegression("fuzz_engine_chunks", "negative-radiosity", bytes);
            Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
            ChunkLoader loader(bytes);
            EXPECT_EQ(ioCode([&] { engine->load(&loader, false); }), 2u) << "field " << field << " value " << value;
        }
    // A huge but finite radiosity is a valid amount: it loads, and the next
    // refine still shoots the step's budget, not billions of rays.
    std::vector<std::uint8_t> bytes = saved;
    const float huge = 3e38f;
    std::memcpy(bytes.data() + patchFieldOffset(bytes, 1, 36), &huge, 4);
    XoTestSeeds::writeFuzzRegression("fuzz_engine_chunks", "huge-radiosity", bytes);
    Xo::RCShdPtr<Xo::TovEngine> loaded = loadAndAttach(bytes, rig.scene);
    Xo::Engine& engine = static_cast<Xo::Engine&>(*loaded);
    engine.setShootingWeightSource([] { return 0.5f; });
    engine.setNbRaysPerRefinementStep(500);
    const double before = engine.getTotalNbRaysShot();
    std::uint32_t done = 0;
    float convergence = 1.0f;
    ASSERT_TRUE(engine.refine(1, done, convergence, 0.0f));
    // Three passes of at most the budget and its rounding ray each.
    EXPECT_LE(engine.getTotalNbRaysShot() - before, 3.0 * 501.0);
}

// Ray totals are counts: a negative or infinite total in the fields is a
// corrupt file (it would weigh merges and gathers); a huge finite one loads,
// and a gather over it stays within its budget.
TEST(HostileEngineFiles, RayTotalsAreCountsAndBoundNoGather) {
    EngineRig rig = makeRig(tinyScene());
    solveTiny(rig.imp(), 1);
    const std::vector<std::uint8_t> saved = saveEngine(*rig.engine);
    // The field chunk's payload: flux (12 bytes), then the three totals.
    std::size_t fields = 0;
    for (std::size_t at = 0; at + CHUNK_HEADER_SIZE <= saved.size();) {
        std::uint64_t length = 0;
        std::memcpy(&length, saved.data() + at + 2, 8);
        if (saved[at] == 0x5C && saved[at + 1] == 0x38) fields = at + CHUNK_HEADER_SIZE;
        at += CHUNK_HEADER_SIZE + length;
    }
    ASSERT_GT(fields, 0u);
    for (double bad : {-1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        std::vector<std::uint8_t> bytes = saved;
        std::memcpy(bytes.data() + fields + 12 + 8, &bad, 8);
        Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
        ChunkLoader loader(bytes);
        EXPECT_EQ(ioCode([&] { engine->load(&loader, false); }), 2u) << bad;
    }
    std::vector<std::uint8_t> bytes = saved;
    const double huge = 1e30;
    std::memcpy(bytes.data() + fields + 12 + 8, &huge, 8);
    XoTestSeeds::writeFuzzRegression("fuzz_engine_chunks", "huge-ray-total", bytes);
    Xo::RCShdPtr<Xo::TovEngine> loaded = loadAndAttach(bytes, rig.scene);
    Xo::Engine& engine = static_cast<Xo::Engine&>(*loaded);
    engine.setShootingWeightSource([] { return 0.5f; });
    engine.setNbRaysPerPatchPerGather(4);
    ASSERT_TRUE(engine.gather());
    // The pass's budget is what the gather shares out (the total itself is
    // too large to show the rays added); at such credits it may be none.
    EXPECT_LE(double(engine.getRayCalc().getTotalNbRays()), 4.0 * 1.025 * engine.getNbPatchRecords());
}

// The base tables' patch count must not exceed the records read: a table
// counting 838,860,805 patches over 6 records is corrupt.
TEST(HostileEngineFiles, TablesCountingMorePatchesThanRecordsAreCodeTwo) {
    Writer w;
    w.begin(0x3856).begin(0x64BD).put(std::uint32_t(838860805)).put(std::uint32_t(1)).put(std::uint32_t(0));
    w.end().end();
    rayCalcAndFields(w);
    w.begin(0x385A).put(std::uint32_t(6)).zeros(6 * 52).end();
    XoTestSeeds::writeFuzzRegression("fuzz_engine_chunks", "tables-counting-more-patches", w.data());
    Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
    ChunkLoader loader(w.data());
    EXPECT_EQ(ioCode([&] { engine->load(&loader, false); }), 2u);
}

// Chunk sizes are counted in 64 bits: 2^30 four-byte entries do not fit
// one transfer and are refused instead of wrapping to a small size.
TEST(HostileEngineFiles, ByteCountsThatDoNotFitATransferAreCodeTwo) {
    EXPECT_EQ(Xo::rfByteCount(1000, 4), 4000u);
    EXPECT_EQ(Xo::rfByteCount(0x3FFFFFFFu, 4), 0xFFFFFFFCu);
    EXPECT_EQ(ioCode([] { Xo::rfByteCount(0x40000000u, 4); }), 2u);
    EXPECT_EQ(ioCode([] { Xo::rfByteCount(0xFFFFFFFFull, 52); }), 2u);
}
