// Older forms of the solution tree as files from earlier versions hold them:
// every record form with the defaults of what it lacks, records that name
// nodes by handle, the step counters by format version, counts checked
// against their chunk, and the engine in its legacy compressed form.
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

#include "PersistenceFixtures.h"
#include "dll/tov/core/radiosity/tov/TovEngine.h"

namespace {

using namespace PersistenceTest;
using Xo::RadiositySolution;

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PersistenceEnvironment);

constexpr std::int32_t kNoTime = std::int32_t(0x80000000u);

class LegacyForms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Room saved;
        saved.solve();
        engineChunk = new Bytes(topChunk(saved.save(), 0xD50D));
    }
    static void TearDownTestSuite() { delete engineChunk; }
    void SetUp() override { GetCOREInterface()->SetRootNode(loaded.room.root.get()); }
    void TearDown() override { GetCOREInterface()->SetRootNode(nullptr); }

    // Loads the chunks after the saved engine; runs the host's end of the load.
    IOResult load(const Bytes& chunks) {
        ChunkLoader l = loaded.loader(cat({*engineChunk, chunks}));
        const IOResult r = loaded.solution().Load(&loaded.effect, &l);
        l.finish();
        return r;
    }
    const Xo::ObjectRecord& object(int i) { return loaded.solution().GetObjectRecords().at(loaded.room.geometry[std::size_t(i)]); }
    const Xo::LightRecord& light() { return loaded.solution().GetLightRecords().at(loaded.room.light); }
    std::int32_t handle(INode* node) { return std::int32_t(node->GetHandle()); }

    static Bytes* engineChunk;
    Room loaded;
};
Bytes* LegacyForms::engineChunk = nullptr;

TEST_F(LegacyForms, ObjectRecordFormsTakeDefaultsForWhatTheyLack) {
    const Xo::MeshingParameters global;
    // Packed arrays at the top level (a remainder that is not a whole record
    // is ignored) and a container without its record (dropped).
    ASSERT_EQ(load(cat({chunk(0xD508, cat({fields(0, 0), Bytes{1, 2, 3}})), chunk(0xD50B, fields(1, 1, 12.5f)),
                        chunk(0xD515, Bytes{})})),
              IO_OK);
    ASSERT_EQ(loaded.solution().GetObjectRecords().size(), 2u);
    EXPECT_EQ(object(0).index, 0);
    EXPECT_TRUE(object(0).validity.Empty());
    EXPECT_EQ(object(0).invalidFlags, 0);
    EXPECT_EQ(object(0).meshingSize, global.meshingSize);
    EXPECT_EQ(object(0).minimumMeshSize, global.minimumMeshSize);
    EXPECT_EQ((object(0).stateFlags & Xo::ObjectRecord::AdaptiveMeshing) != 0, global.useAdaptiveMeshing);
    EXPECT_EQ(object(1).meshingSize, 12.5f);
    EXPECT_EQ(object(1).initialMeshSize, global.initialMeshSize);
    EXPECT_FALSE(loaded.solution().IsLoadedPending());

    // A second record of the same node leaves the first as it was.
    ASSERT_EQ(load(chunk(0xD508, fields(0, 0, 0, 9))), IO_OK);
    ASSERT_EQ(loaded.solution().GetObjectRecords().size(), 1u);
    EXPECT_EQ(object(0).index, 0);

    // The oldest form names its nodes by handle.
    ASSERT_EQ(load(chunk(0xD500, fields(handle(loaded.room.geometry[2]), 2))), IO_OK);
    ASSERT_EQ(loaded.solution().GetObjectRecords().size(), 1u);
    EXPECT_EQ(object(2).index, 2);

    ASSERT_EQ(load(cat({chunk(0xD50F, fields(0, 4, 0.0f, 10, 20)),
                        chunk(0xD515, chunk(0xD518, cat({fields(1, 5, 2.0f, 30, 40), Bytes{3}}))),
                        chunk(0xD515, chunk(0xD527, cat({fields(2, 6, 1.0f, 2.0f, 3.0f, 0.5f), Bytes{1},
                                                          fields(50, 60), Bytes{2}})))})),
              IO_OK);
    EXPECT_EQ(object(0).index, 4);
    EXPECT_EQ(object(0).validity.Start(), 10);
    EXPECT_EQ(object(0).validity.End(), 20);
    EXPECT_EQ(object(1).validity.Start(), 30);
    EXPECT_EQ(object(1).invalidFlags, 3);
    EXPECT_EQ(object(1).meshingSize, 2.0f);
    // The current form's floats stand in the meshing record's order.
    EXPECT_EQ(object(2).meshingSize, 1.0f);
    EXPECT_EQ(object(2).minimumMeshSize, 2.0f);
    EXPECT_EQ(object(2).initialMeshSize, 3.0f);
    EXPECT_EQ(object(2).contrastThreshold, 0.5f);
    EXPECT_TRUE(object(2).stateFlags & Xo::ObjectRecord::AdaptiveMeshing);
    EXPECT_EQ(object(2).invalidFlags, 2);
}

TEST_F(LegacyForms, LightRecordFormsTakeDefaultsForWhatTheyLack) {
    struct Case {
        const char* name;
        Bytes chunks;
        std::int32_t start;
        std::uint8_t flags;
        std::uint16_t kind, secondKind;
    };
    const std::int32_t id = 3;  // the light's reference id
    const std::vector<Case> cases = {
        {"8 bytes", chunk(0xD509, fields(id, 0)), kNoTime, 0, 0, 16},
        {"16 bytes", chunk(0xD511, fields(id, 0, 5, 6)), 5, 0, 0, 16},
        {"20 bytes", chunk(0xD513, fields(id, 0, 5, 6, 0x12345)), 5, 0, 0x2345, 16},
        {"19 bytes", chunk(0xD521, chunk(0xD519, cat({fields(id, 0, 5, 6), Bytes{4}, fields(std::uint16_t(9))}))),
         5, 4, 9, 16},
        {"21 bytes", chunk(0xD521, chunk(0xD528, cat({fields(id, 0, 5, 6), Bytes{4},
                                                       fields(std::uint16_t(9), std::uint16_t(7))}))),
         5, 4, 9, 7},
        {"by handle", chunk(0xD502, fields(handle(loaded.room.light), 0)), kNoTime, 0, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(c.chunks), IO_OK);
        ASSERT_EQ(loaded.solution().GetLightRecords().size(), 1u);
        EXPECT_EQ(light().validity.Start(), c.start);
        EXPECT_EQ(light().invalidFlags, c.flags);
        EXPECT_EQ(light().kind, c.kind);
        EXPECT_EQ(light().secondKind, c.secondKind);
    }
}

// The step counters hold as many fields as the version read before them.
TEST_F(LegacyForms, StepCountersByVersion) {
    struct Case {
        Bytes chunks;
        std::uint32_t gather, objectRefine;
    };
    const std::vector<Case> cases = {
        {chunk(0xD503, fields(7)), 7, 0},                                   // no version chunk: version 0
        {cat({chunk(0xD504, fields(0)), chunk(0xD503, fields(7, 8, 9))}), 7, 0},
        {cat({chunk(0xD504, fields(1)), chunk(0xD503, fields(7, 8))}), 7, 8},
        {cat({chunk(0xD504, fields(2)), chunk(0xD503, fields(7, 8, 9))}), 7, 8},
        // A version that comes after the counters does not apply to them.
        {cat({chunk(0xD503, fields(7, 8, 9)), chunk(0xD504, fields(2))}), 7, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(load(cases[i].chunks), IO_OK);
        EXPECT_EQ(loaded.solution().GetNbGatherStepsDone(), cases[i].gather);
        EXPECT_EQ(loaded.solution().GetNbObjectRefineStepsDone(), cases[i].objectRefine);
    }
    // Version 1 with only the first counter present: the second is short.
    EXPECT_EQ(load(cat({chunk(0xD504, fields(1)), chunk(0xD503, fields(7))})), IO_ERROR);
}

// Counts of the node tables are checked against their chunk; property
// flags are 64 bits in the file, of which the defined ones are kept; both
// tables keep file order.
TEST_F(LegacyForms, NodeTablesAndTheirCounts) {
    INode* room = loaded.room.geometry[0];
    INode* boxA = loaded.room.geometry[1];
    ASSERT_EQ(load(cat({chunk(0xD505, fields(2, 0, 1)),
                        chunk(0xD50A, fields(2, 0, std::uint64_t(0xFFFF000000000005ull), 0, std::uint64_t(2)))})),
              IO_OK);
    EXPECT_EQ(loaded.solution().GetHiddenNodes(), (std::unordered_set<INode*>{room, boxA}));
    EXPECT_EQ(loaded.solution().GetPropertyChanges().at(room), 7u);

    for (const Bytes& bad : {chunk(0xD505, fields(3, 0, 1)), chunk(0xD505, fields(-1)),
                             chunk(0xD505, fields(0x40000000, 0)), chunk(0xD50A, fields(2, 0, std::uint64_t(1))),
                             chunk(0xD50A, fields(-5)), chunk(0xD51E, chunk(0xD51A, fields(1000)))}) {
        EXPECT_EQ(load(bad), IO_ERROR);
        EXPECT_TRUE(loaded.solution().GetEngine().isNull());
        EXPECT_EQ(loaded.solution().GetPendingPostLoad(), nullptr);
    }
    // An xref entry's parent must stand before it.
    const Bytes entry = chunk(0xD51B, cat({chunk(0xD51C, fields(0, 0)), chunk(0xD51D, Bytes{'a', 0})}));
    EXPECT_EQ(load(chunk(0xD51E, cat({chunk(0xD51A, fields(1)), entry}))), IO_ERROR);
}

// The legacy engine: the engine's XML document deflated with zlib straight
// into chunk 0xD4FF.
TEST_F(LegacyForms, CompressedEngineDocument) {
    const std::string doc =
        "<tov_engine><base_engine><tables nbPatches=\"2\" nbObjects=\"2\"> 0 1 </tables></base_engine>"
        "<total_flux_out v=\"1.5 2.5 3.5\"/><ray_calc_builder><prob_rng seed1=\"12\" seed2=\"34\"/>"
        "<cum_flux_factor value=\"1 2 3\"/><prob_rnd value=\"0.75\"/><total_nb_rays value=\"1000\"/>"
        "</ray_calc_builder><total_nb_rays_shot v0=\"10\" v1=\"20\" v2=\"30\"/>"
        "<fractional_unshot_flux_threshold v=\"0.01\"/><nb_rays_per_first_incremental_step v=\"100\"/>"
        "<max_nb_rays_per_incremental_step v=\"200\"/><nb_rays_per_refinement_step v=\"300\"/>"
        "<nb_incremental_steps v=\"3\"/><nb_refinement_steps v=\"2\"/><nb_rays_per_patch_per_gather v=\"7\"/>"
        "<state v=\"4\"/><sources nb=\"1\"><source r=\"5\"/></sources><patches nb=\"2\">"
        "<patch f1=\"1 2 3\" f2=\"4 5 6\" f3=\"7 8 9\" o1=\"0.5 0.5 0.5\" o2=\"x\" r=\"11\"/>"
        "<patch r=\"22\" o2=\"\" f3=\"9 9 9\" f1=\"1 1 1\" f2=\"2 2 2\"/></patches></tov_engine>";
    uLongf size = compressBound(uLong(doc.size()));
    Bytes deflated(size);
    ASSERT_EQ(compress(deflated.data(), &size, reinterpret_cast<const Bytef*>(doc.data()), uLong(doc.size())), Z_OK);
    deflated.resize(size);

    ChunkLoader l = loaded.loader(chunk(0xD4FF, deflated));
    ASSERT_EQ(loaded.solution().Load(&loaded.effect, &l), IO_OK);
    ASSERT_FALSE(loaded.solution().GetEngine().isNull());
    EXPECT_EQ(loaded.solution().GetEngine()->getNbIncrementalSteps(), 3u);
    EXPECT_EQ(loaded.solution().GetEngine()->getNbRefinementSteps(), 2u);
    EXPECT_NE(loaded.solution().GetPendingPostLoad(), nullptr);
    l.finish();

    // Cut short, the document fails the load; so does a stream that is no zlib at all.
    for (const Bytes& bad : {Bytes(deflated.begin(), deflated.begin() + long(deflated.size() / 2)),
                             Bytes{'<', 't', 'o', 'v'}}) {
        ChunkLoader b = loaded.loader(chunk(0xD4FF, bad));
        EXPECT_EQ(loaded.solution().Load(&loaded.effect, &b), IO_ERROR);
        EXPECT_TRUE(loaded.solution().GetEngine().isNull());
        EXPECT_EQ(loaded.solution().GetPendingPostLoad(), nullptr);
        b.finish();
    }
}

} // namespace

namespace {

// Saved object indices go through a sorted map when the scene is rebuilt:
// two records with one index fail the rebuild; a gap is no table.
TEST_F(LegacyForms, DuplicateSavedIndicesFailTheRebuild) {
    auto record = [](std::int32_t refId, std::int32_t index) {
        return chunk(0xD515, chunk(0xD527, cat({fields(refId, index, 0.f, 0.f, 0.f, 0.f), Bytes{255},
                                                 fields(0, 0), Bytes{0}})));
    };
    ASSERT_EQ(load(cat({record(0, 0), record(1, 0)})), IO_OK);
    EXPECT_FALSE(loaded.solution().RebuildAfterLoad(&loaded.effect));
    EXPECT_EQ(loaded.conversion->rebuilds, 0);
    EXPECT_EQ(loaded.solution().GetPendingPostLoad(), nullptr);
}

} // namespace
