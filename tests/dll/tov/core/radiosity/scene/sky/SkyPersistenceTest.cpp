// Sky environment chunks: save and load round trip through the persistence
// context, the older chunk forms, and truncated, corrupt or failing streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SkyFixtures.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/scene/SdPersistenceContext.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/ChunkStream.h"
#include "support/FuzzSeeds.h"

using namespace Xo;
using namespace SkyFixtures;

namespace {

// The system's context as far as environments go.
class SystemContext : public SdPersistenceContext {
public:
    // Without this override the base hook would run, and it throws code 2 for the known sky tag as
    // well, as ContextHooks checks.
    std::unique_ptr<SdEnvironment> createEnvironment(const char* tag, ILoad* load) override
    {
        return createKnownEnvironment(tag, load);
    }
};

// What the scene reader does with the chunks of its environment chunk: the
// tag chunk first, then the context reads the rest.
std::unique_ptr<SdEnvironment> readEnvironment(ILoad* load)
{
    // The reading order is fixed. The tag chunk must come first and be closed before the context
    // opens the chunks after it. A stream with no chunk, or whose first chunk has another id,
    // throws here before the context is asked.
    SystemContext context;
    if (!diOpenNextChunk(load))
        throwIOError(IO_ERROR);
    // Declared outside the chunk's scope, since the tag is still needed after that scope has
    // ended.
    std::string tag;
    {
        DiLoadChunk chunk(load);
        if (chunk.id() != SkyChunk::Tag)
            throwIOError(IO_ERROR);
        tag = diReadChunkString(load);
    }
    return context.createEnvironment(tag.c_str(), load);
}

// Little-endian payload builder.
struct Bytes {
    std::vector<std::uint8_t> data;
    // Appends the bytes of v as they lie in memory, so the type of the argument sets the field's
    // width. Callers cast their literals for that reason: a plain 2 would add an int where a
    // one-byte kind is meant. Fields are put one by one, so no struct padding gets in, and the
    // layout is little-endian only on a little-endian host.
    template <typename T> Bytes& put(T v)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        data.insert(data.end(), p, p + sizeof(T));
        return *this;
    }
};

// Writes chunks by hand, so that tests can produce older, misordered or damaged streams that
// SkyEnvironment::save would not give. Calls chain, and chunks land in call order.
struct RawFile {
    ChunkSaver saver;
    RawFile& chunk(USHORT id, const std::vector<std::uint8_t>& payload)
    {
        saver.BeginChunk(id);
        ULONG n = 0;
        // An empty payload still leaves a chunk of length 0, as the chunk is opened and closed
        // either way.
        if (!payload.empty()) saver.Write(payload.data(), ULONG(payload.size()), &n);
        saver.EndChunk();
        return *this;
    }
    // The 14 bytes are the 13 characters of "SkyEnviroment" and the closing zero, the same length
    // the round trip expects of a saved tag chunk.
    RawFile& tag() { return chunk(SkyChunk::Tag, std::vector<std::uint8_t>(SkyEnvironment::TypeTag,
                                                                           SkyEnvironment::TypeTag + 14)); }
};

// The current header form: 4 + 4 + 2 + 1 = 11 bytes. The order of the put calls is the stream's
// order.
std::vector<std::uint8_t> header(float scale, std::uint32_t time, std::uint16_t maxSamples, std::uint8_t mode)
{
    // put returns a reference to the temporary, so data is copied into the result before the
    // temporary dies.
    return Bytes().put(scale).put(time).put(maxSamples).put(mode).data;
}

struct ChunkInfo {
    USHORT id;
    ULONGLONG length;
};

// Lists ids and payload lengths without reading any payload. Each chunk is closed unread, which
// moves the loader on to the next one, and the loop ends at the first answer other than IO_OK.
std::vector<ChunkInfo> topLevelChunks(const std::vector<std::uint8_t>& bytes)
{
    ChunkLoader loader(bytes);
    std::vector<ChunkInfo> out;
    while (loader.OpenChunk() == IO_OK) {
        out.push_back({loader.CurChunkID(), loader.CurChunkLength()});
        loader.CloseChunk();
    }
    return out;
}

// Loads; on failure returns the I/O code (0 on success).
std::uint32_t loadCode(const std::vector<std::uint8_t>& bytes, std::unique_ptr<SdEnvironment>* out = nullptr,
                       std::vector<void*> refs = {})
{
    ChunkLoader loader(bytes);
    loader.setRefTable(std::move(refs));
    std::uint32_t code = 0;
    try {
        auto env = readEnvironment(&loader);
        if (out) *out = std::move(env);
    } catch (const IOErrorEx& e) {
        code = e.getCode();
    }
    loader.finish();
    return code;
}

// Gives a borrowed pointer, valid as long as env holds the object; null if env is empty or holds
// another type.
SkyEnvironment* asSky(const std::unique_ptr<SdEnvironment>& env) { return dynamic_cast<SkyEnvironment*>(env.get()); }

} // namespace

TEST(SkyPersistence, RoundTripKeepsHeaderAndRecordsAndRemakesEvaluators)
{
    // The ray settings differ so that the sample counts do too: 10 rays give 10 * 16 = 160, while
    // 0 rays give the least count, 2.
    SkyNode a(SkyModel::Uniform, 10), b(SkyModel::Uniform, 0);
    a.sky->SetColor(Color(0.5f, 0.25f, 1.0f));
    b.sky->SetColor(Color(3.0f, 0.0f, 0.0f));
    const Matrix3 frame = RotateXMatrix(0.3f);
    SkyEnvironment env(1234, 2.5f, &frame, 1);
    env.addSkyLight(a.node.get(), 0);
    env.addSkyLight(b.node.get(), 1);
    const GeVector3<float> up(0, 0, 1);
    // Taken before saving, as the reference for the loaded environment. The colours differ between
    // the two kinds, so swapped records would show.
    const Spectrum before0 = env.evalRadiance(GePoint3<float>(), up, 0);
    const Spectrum before1 = env.evalRadiance(GePoint3<float>(), up, 1);

    ChunkSaver saver;
    env.save(nullptr, &saver);
    ASSERT_TRUE(saver.isBalanced());
    XoTestSeeds::writeFuzzSeed("fuzz_sky", "two-records", saver.bytes());
    const auto chunks = topLevelChunks(saver.bytes());
    ASSERT_EQ(chunks.size(), 3u);
    // The tag takes 14 bytes and the header 11. The records chunk has a 4-byte count, then 7 bytes
    // a record: node reference 4, kind 1, sample count 2, so 4 + 14 = 18 here.
    const ChunkInfo expected[] = {{0xC146, 14}, {0xC149, 11}, {0xC14A, 4 + 2 * 7}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chunks[i].id, expected[i].id);
        EXPECT_EQ(chunks[i].length, expected[i].length);
    }

    std::unique_ptr<SdEnvironment> loaded;
    // Handing over the saver's own reference table lets the loaded records find the very same
    // nodes.
    ASSERT_EQ(loadCode(saver.bytes(), &loaded, saver.refObjects()), 0u);
    SkyEnvironment* sky = asSky(loaded);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->getRadianceScale(), 2.5f);
    EXPECT_EQ(sky->getTime(), 1234u);
    // The largest sample count among the records, from the node with 10 rays.
    EXPECT_EQ(sky->getSampleCount(), 160);
    EXPECT_EQ(sky->getMode(), 1);
    // The header has no field for the frame, so the rotation given to the original does not
    // survive. The radiance below can still match exactly because both skies are uniform.
    EXPECT_TRUE(sky->getFrame().IsIdentity());
    EXPECT_FALSE(sky->hasNoFlaggedRecord());
    ASSERT_EQ(sky->getNbRecords(), 2u);
    const INode* nodes[] = {a.node.get(), b.node.get()};
    const std::uint16_t samples[] = {160, 2};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sky->getRecord(i).node(), nodes[i]);
        EXPECT_EQ(sky->getRecord(i)._kind, i);
        EXPECT_EQ(sky->getRecord(i)._nbSamples, samples[i]);
        // Must be checked before the loaded environment is asked for radiance.
        EXPECT_FALSE(sky->getRecord(i).isEvaluated());
    }
    EXPECT_EQ(sky->evalRadiance(GePoint3<float>(), up, 0), before0);
    EXPECT_EQ(sky->evalRadiance(GePoint3<float>(), up, 1), before1);
    EXPECT_EQ(a.sky->GetNbLiveEvaluators(), 2);  // the original's and the loaded one's
}

TEST(SkyPersistence, WithoutRecordsNoRecordChunkIsWritten)
{
    SkyEnvironment env(5, 1.0f, nullptr, 0);
    ChunkSaver saver;
    env.save(nullptr, &saver);
    const auto chunks = topLevelChunks(saver.bytes());
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].id, 0xC146);
    EXPECT_EQ(chunks[1].id, 0xC149);

    std::unique_ptr<SdEnvironment> loaded;
    ASSERT_EQ(loadCode(saver.bytes(), &loaded), 0u);
    ASSERT_NE(asSky(loaded), nullptr);
    EXPECT_EQ(asSky(loaded)->getNbRecords(), 0u);
    EXPECT_EQ(loaded->getSampleCount(), 0);
    EXPECT_TRUE(loaded->hasNoFlaggedRecord());
    EXPECT_TRUE(loaded->evalRadiance(GePoint3<float>(), GeVector3<float>(0, 0, 1), 0).isZero());
}

TEST(SkyPersistence, OlderChunksAndLaterChunksReplacingEarlierOnes)
{
    SkyNode a, b;
    // Old records have 5 bytes, with no sample count. The references are 1 then 0, against table
    // order, so record 0 must find b and record 1 must find a.
    const auto oldRecords = Bytes().put(std::uint32_t(2)).put(std::int32_t(1)).put(std::uint8_t(0))
                                .put(std::int32_t(0)).put(std::uint8_t(1)).data;
    RawFile file;
    file.tag()
        .chunk(0x1234, {1, 2, 3})                                         // unknown: skipped
        .chunk(SkyChunk::OldHeader, Bytes().put(0.75f).put(std::uint32_t(99)).data)
        .chunk(SkyChunk::OldRecords, oldRecords);
    std::unique_ptr<SdEnvironment> loaded;
    ASSERT_EQ(loadCode(file.saver.bytes(), &loaded, {a.node.get(), b.node.get()}), 0u);
    SkyEnvironment* sky = asSky(loaded);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->getRadianceScale(), 0.75f);
    EXPECT_EQ(sky->getTime(), 99u);
    // The old header is only scale and time, 8 bytes, so this count cannot come from the stream.
    EXPECT_EQ(sky->getSampleCount(), 256);
    EXPECT_EQ(sky->getMode(), 0);
    EXPECT_FALSE(sky->hasNoFlaggedRecord());
    ASSERT_EQ(sky->getNbRecords(), 2u);
    EXPECT_EQ(sky->getRecord(0).node(), b.node.get());
    EXPECT_EQ(sky->getRecord(1).node(), a.node.get());
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(sky->getRecord(i)._nbSamples, 256);

    // A later header starts a new environment: the records before it are gone.
    RawFile again;
    // The record has reference -1, so no reference table is needed for this stream.
    again.tag()
        .chunk(SkyChunk::Header, header(1.0f, 1, 64, 1))
        .chunk(SkyChunk::Records, Bytes().put(std::uint32_t(1)).put(std::int32_t(-1)).put(std::uint8_t(1))
                                      .put(std::uint16_t(64)).data)
        .chunk(SkyChunk::Header, header(2.0f, 2, 0, 0));
    ASSERT_EQ(loadCode(again.saver.bytes(), &loaded), 0u);
    ASSERT_NE(asSky(loaded), nullptr);
    EXPECT_EQ(asSky(loaded)->getNbRecords(), 0u);
    EXPECT_EQ(asSky(loaded)->getRadianceScale(), 2.0f);
    EXPECT_TRUE(loaded->hasNoFlaggedRecord());
}

TEST(SkyPersistence, CorruptOrTruncatedChunksFailWithCodeTwo)
{
    auto record = [](std::int32_t ref, std::uint8_t kind, std::uint16_t samples) {
        return Bytes().put(ref).put(kind).put(samples).data;
    };
    // The count is passed apart from the records, so that a case can claim more than it holds: 3
    // claimed with 2 present needs 21 bytes where only 14 follow.
    auto records = [&](std::uint32_t count, std::vector<std::vector<std::uint8_t>> recs) {
        Bytes b;
        b.put(count);
        for (const auto& r : recs) b.data.insert(b.data.end(), r.begin(), r.end());
        return b.data;
    };
    const auto goodHeader = header(1.0f, 0, 256, 0);
    // Each case has one defect after a valid tag chunk, and all must give the same code. Sample
    // counts 0 and 1 are refused, whereas 2 loads in the round trip.
    struct Case {
        const char* what;
        std::vector<std::pair<USHORT, std::vector<std::uint8_t>>> chunks;
    } cases[] = {
        {"no header at all", {}},
        {"records before the header", {{0xC14A, records(1, {record(0, 0, 256)})}, {0xC149, goodHeader}}},
        {"old records before the old header", {{0xC148, Bytes().put(std::uint32_t(0)).data}}},
        {"short header", {{0xC149, std::vector<std::uint8_t>(goodHeader.begin(), goodHeader.end() - 1)}}},
        {"short old header", {{0xC147, std::vector<std::uint8_t>(7, 0)}}},
        {"header with too many samples", {{0xC149, header(1.0f, 0, 5000, 0)}}},
        {"truncated count", {{0xC149, goodHeader}, {0xC14A, {1, 0}}}},
        {"count beyond the chunk", {{0xC149, goodHeader}, {0xC14A, records(3, {record(0, 0, 256), record(0, 0, 256)})}}},
        {"huge count", {{0xC149, goodHeader}, {0xC14A, records(0xFFFFFFFFu, {record(0, 0, 256)})}}},
        {"old count beyond the chunk", {{0xC149, goodHeader}, {0xC148, records(2, {{0, 0, 0, 0, 1}})}}},
        {"unknown kind", {{0xC149, goodHeader}, {0xC14A, records(1, {record(0, 2, 256)})}}},
        {"zero samples", {{0xC149, goodHeader}, {0xC14A, records(1, {record(0, 0, 0)})}}},
        {"one sample", {{0xC149, goodHeader}, {0xC14A, records(1, {record(0, 0, 1)})}}},
        {"too many samples", {{0xC149, goodHeader}, {0xC14A, records(1, {record(0, 1, 1025)})}}},
    };
    for (const Case& c : cases) {
        RawFile file;
        file.tag();
        for (const auto& [id, payload] : c.chunks) file.chunk(id, payload);
        EXPECT_EQ(loadCode(file.saver.bytes()), 2u) << c.what;
    }
}

TEST(SkyPersistence, StreamFailuresArePassedOnAndShortTransfersAreCodeTwo)
{
    SkyNode a;
    SkyEnvironment env(3, 1.0f, nullptr, 0);
    env.addSkyLight(a.node.get(), 1);
    ChunkSaver good;
    env.save(nullptr, &good);

    // A fault strikes the nth operation of its kind, counted over the whole stream. On loading,
    // opening and closing number 2 belong to the header, since the tag is number 1; transfer 2 is
    // the header and transfer 4 the record, after the count. A failing stream's own code, such as
    // 7, 9 or 11, must come out unchanged, while too few bytes give 2 even if the stream answers
    // IO_OK or IO_END.
    struct Case {
        ChunkStreamFault fault;
        std::uint32_t code;
    } loadCases[] = {
        {{ChunkStreamOp::OpenChunk, 2, 7, 0}, 7},       // opening the header chunk
        {{ChunkStreamOp::Transfer, 2, IO_OK, 2}, 2},    // short read of the header
        {{ChunkStreamOp::Transfer, 2, IO_END, 10}, 2},  // header cut short, the stream answering "end"
        {{ChunkStreamOp::Transfer, 4, IO_END, 6}, 2},   // record cut short, the stream answering "end"
        {{ChunkStreamOp::Transfer, 4, 9, 0}, 9},        // failing read inside the records
        {{ChunkStreamOp::CloseChunk, 2, 11, 0}, 11},    // closing the header chunk
    };
    for (const Case& c : loadCases) {
        // A new loader for each case, so that the operation count starts again. loadCode cannot be
        // used, as it makes its own loader and leaves no place to inject the fault.
        ChunkLoader loader(good.bytes());
        loader.injectFault(c.fault);
        std::uint32_t code = 0;
        try {
            readEnvironment(&loader);
        } catch (const IOErrorEx& e) {
            code = e.getCode();
        }
        loader.finish();
        EXPECT_EQ(code, c.code) << "load fault " << int(c.fault.op) << " #" << c.fault.nth;
    }

    // Saving writes the header field by field, so the numbers differ from loading: the tag is
    // transfer 1, scale 2, time 3 and the maximum sample count 4.
    Case saveCases[] = {
        {{ChunkStreamOp::Transfer, 1, IO_OK, 3}, 2},    // short tag
        {{ChunkStreamOp::Transfer, 4, IO_OK, 0}, 2},    // short maximum sample count
        {{ChunkStreamOp::Transfer, 8, 9, 0}, 9},        // failing record write
    };
    for (const Case& c : saveCases) {
        ChunkSaver saver;
        saver.injectFault(c.fault);
        std::uint32_t code = 0;
        try {
            env.save(nullptr, &saver);
        } catch (const IOErrorEx& e) {
            code = e.getCode();
        }
        EXPECT_EQ(code, c.code) << "save fault #" << c.fault.nth;
        // Chunks opened before the failure must be closed while the exception unwinds.
        EXPECT_TRUE(saver.isBalanced()) << "save fault #" << c.fault.nth;
    }
}

TEST(SkyPersistence, ContextHooks)
{
    SdPersistenceContext base;
    ChunkLoader loader;
    try {
        base.createEnvironment("SkyEnviroment", &loader);
        ADD_FAILURE() << "the default hook refuses";
    } catch (const IOErrorEx& e) {
        EXPECT_EQ(e.getCode(), 2u);
    }
    // An unknown or null tag is no error: the answer is null and nothing is thrown. The stream's
    // spelling lacks an "n", and the usual spelling is not recognised, so changing the tag would
    // make saved scenes unreadable.
    EXPECT_EQ(SdPersistenceContext::createKnownEnvironment("SkyEnvironment", &loader), nullptr);
    EXPECT_EQ(SdPersistenceContext::createKnownEnvironment(nullptr, &loader), nullptr);
    // The known tag reads what follows: here nothing, so no header came.
    try {
        SdPersistenceContext::createKnownEnvironment("SkyEnviroment", &loader);
        ADD_FAILURE() << "an environment without header";
    } catch (const IOErrorEx& e) {
        EXPECT_EQ(e.getCode(), 2u);
    }
}
