/*
 * Feeds hand-made, cut and fault-ridden records to the four distribution factories and checks what
 * comes back. The local load() reduces each attempt to an Outcome: an object, none, an I/O error
 * or an XML error. The first tests use tables of small records, while the damaged-stream tests
 * start from one real nested record, which they truncate at each byte or read with one stream call
 * failing at a time. The last test bounds how deeply records may nest. Tests that look at mapped
 * materials must call finish() first, because the host fills references at the end of loading.
 */
#include "dll/tov/core/radiosity/distributions/CombinedBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiEx.h"
#include "dll/tov/core/radiosity/distributions/DiFactories.h"
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiQorMappedSurfProp.h"
#include "dll/tov/core/radiosity/distributions/DiSimpleSpecularBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "dll/tov/core/radiosity/distributions/persistence/PersistenceTestUtil.h"
#include "dll/tov/core/radiosity/distributions/surfprops/ScriptedMtl.h"
#include "dll/tov/TovPersistenceContext.h"

#include "dll/tov/support/IOError.h"
#include "dll/tov/support/RadiosityShadeContext.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

using namespace Xo;
using namespace XoTest;

namespace {

using Spectrum = CoSpectrumT<float>;
using SurfProp = DiSurfProp<Spectrum>;

// None means that load returned null without throwing, as happens for an empty stream, and is not
// the same as an error.
enum class Outcome { Object, None, IoError2, XmlError };

const char* name(Outcome o)
{
    switch (o) {
    case Outcome::Object: return "object";
    case Outcome::None: return "none";
    case Outcome::IoError2: return "I/O code 2";
    case Outcome::XmlError: return "XML error";
    }
    return "?";
}

enum class Factory { Ddf, Brdf, Btdf, SurfProp };

// Loads bytes with one factory and reports what came of it. Any other
// exception, or an I/O code other than 2, fails the test.
Outcome load(Factory factory, const Bytes& bytes, DiPersistenceContext& context)
{
    ChunkLoader loader(bytes);
    try {
        // Each case keeps just whether an object came back. The object itself is a temporary that
        // dies at the end of its statement.
        bool made = false;
        switch (factory) {
        case Factory::Ddf: made = DiDdfFactory::load(context, &loader) != nullptr; break;
        case Factory::Brdf: made = DiBrdfFactory::load(context, &loader) != nullptr; break;
        case Factory::Btdf: made = DiBtdfFactory::load(context, &loader) != nullptr; break;
        case Factory::SurfProp: made = DiSpectrumSurfPropFactory::load(context, &loader) != nullptr; break;
        }
        EXPECT_TRUE(loader.isBalanced());
        // By now the loaded object has been destroyed, so finishing also exercises references that
        // were registered by an object no longer there.
        loader.finish();
        return made ? Outcome::Object : Outcome::None;
    } catch (const IOErrorEx& e) {
        // A different code marks the test as failed, but the outcome is still reported so that the
        // caller can go on.
        EXPECT_EQ(e.getCode(), std::uint32_t(IO_ERROR));
        return Outcome::IoError2;
    } catch (const DiEx::ExXmlError&) {
        return Outcome::XmlError;
    }
}

// An id of 0 picks the first entry of the table given to setRefTable. Records that need no
// material carry -1.
Bytes refId(std::int32_t id) { return raw(id); }
// One entry is 1 + 4 + 1 + 12 = 18 bytes, joined field by field so that no struct padding gets in.
Bytes entryBytes(std::uint8_t invert, std::int32_t mapId, std::uint8_t constant, float r, float g, float b)
{
    return cat({Bytes{invert}, raw(mapId), Bytes{constant}, f32s({r, g, b})});
}
// The count n is written as given and isn't compared with entries, which lets the tests make the
// two disagree. Around the entries lie 16 fixed bytes: two floats, the count and the material
// reference.
Bytes multiQor(std::int32_t n, const Bytes& entries)
{
    return surfPropRecord("MultiQorMappedSurfProp", chunk(0xB844, cat({f32s({1.0f, 0.0f}), raw(n), entries, refId(-1)})));
}

} // namespace

TEST(DistributionFactories, EdgeCasesOfTheWrapperLevel)
{
    TovPersistenceContext context;
    const Bytes spot = distributionRecord("spotDdf", chunk(0xB843, f32s({2.0f, 0.5f})));
    const Bytes iso = distributionRecord("isotropicDdf", {});

    // Two wrappers: the second wins.
    {
        ChunkLoader loader(cat({spot, iso}));
        auto ddf = DiDdfFactory::load(context, &loader);
        EXPECT_NE(dynamic_cast<DiIsotropicDdf*>(ddf.get()), nullptr);
    }
    // Chunks other than the wrapper, a stray tag chunk among them, are skipped.
    {
        ChunkLoader loader(cat({tagChunk("spotDdf"), chunk(0x1234, f32s({1})), iso, chunk(0x9444, {})}));
        auto ddf = DiDdfFactory::load(context, &loader);
        EXPECT_NE(dynamic_cast<DiIsotropicDdf*>(ddf.get()), nullptr);
        EXPECT_TRUE(loader.isBalanced());
    }
    // An empty level yields none; a later wrapper that gives none replaces
    // the earlier object.
    EXPECT_EQ(load(Factory::Ddf, {}, context), Outcome::None);
    // The tag is a valid one, but outside a wrapper it doesn't start a record.
    EXPECT_EQ(load(Factory::Ddf, tagChunk("spotDdf"), context), Outcome::None);
    // The unknown tag gives null under this context, and that null takes the place of the
    // isotropic object read before it.
    EXPECT_EQ(load(Factory::Ddf, cat({iso, distributionRecord("someoneElsesDdf", {})}), context), Outcome::None);
}

TEST(DistributionFactories, UnknownTagsUnderTheSolutionContext)
{
    TovPersistenceContext tov;
    DiPersistenceContext base;
    struct Case {
        Factory factory;
        Bytes bytes;
        Outcome underTov, underBase;
    };
    // The solution's context answers null for unknown emission and transmission tags, but unknown
    // reflection and property tags still end in the XML error. The base context throws for
    // whatever reaches it, including directional_ddf, which the solution's context builds even
    // from a record with no fields.
    const Case cases[] = {
        {Factory::Ddf, distributionRecord("fancyDdf", {}), Outcome::None, Outcome::XmlError},
        // A web record without a file name has no web to load.
        {Factory::Ddf, distributionRecord("web_ddf", chunk(0xB846, f32s({1}))), Outcome::IoError2, Outcome::XmlError},
        {Factory::Ddf, distributionRecord("directional_ddf", {}), Outcome::Object, Outcome::XmlError},
        {Factory::Btdf, distributionRecord("fancyBtdf", {}), Outcome::None, Outcome::XmlError},
        {Factory::Brdf, distributionRecord("fancyBrdf", {}), Outcome::XmlError, Outcome::XmlError},
        // A known tag of another factory is unknown here.
        {Factory::Brdf, distributionRecord("lambertianBtdf", chunk(0xB843, constantRecord(1, 1, 1))), Outcome::XmlError,
         Outcome::XmlError},
        {Factory::SurfProp, surfPropRecord("fancySurfProp", {}), Outcome::XmlError, Outcome::XmlError},
        // Tags are compared exactly.
        {Factory::Ddf, distributionRecord("SpotDdf", {}), Outcome::None, Outcome::XmlError},
    };
    // load() makes its own loader, so both contexts read the same bytes from the start. EXPECT_EQ
    // compares the pointers from name() here, which works because one outcome always answers the
    // same literal.
    for (const Case& c : cases) {
        EXPECT_EQ(name(load(c.factory, c.bytes, tov)), name(c.underTov));
        EXPECT_EQ(name(load(c.factory, c.bytes, base)), name(c.underBase));
    }
}

TEST(DistributionFactories, MalformedRecords)
{
    TovPersistenceContext context;
    const Bytes lambertBtdf = distributionRecord("lambertianBtdf", chunk(0xB843, constantRecord(0.5f, 0.5f, 0.5f)));
    struct Case {
        const char* name;
        Factory factory;
        Bytes bytes;
        Outcome expected;
    };
    // The two unknown tags inside combined_btdf end differently. An unknown part comes back as
    // null, which the combined record treats as missing and reports as I/O code 2, while an
    // unknown property makes the context throw the XML error, which passes through unchanged. In
    // the multi mapped rows the chunk has 16 + 18 = 34 bytes, so a count of 1 fits exactly and a
    // count of 2 would need 52.
    const Case cases[] = {
        // The wrapper level.
        {"empty wrapper", Factory::SurfProp, chunk(0x9444, {}), Outcome::IoError2},
        {"field chunk before the tag", Factory::Ddf, chunk(0xA534, cat({chunk(0xB843, f32s({1, 1})), tagChunk("spotDdf")})),
         Outcome::IoError2},
        {"tag longer than any chunk string", Factory::SurfProp, chunk(0x9444, chunk(0xB842, Bytes(5000, 'a'))),
         Outcome::IoError2},
        {"tag without its NUL", Factory::SurfProp,
         chunk(0x9444, cat({chunk(0xB842, text("constantSurfProp", false)), chunk(0xB843, f32s({1, 2, 3}))})),
         Outcome::Object},
        {"inner chunk runs past the wrapper", Factory::SurfProp,
         [] {
             Bytes b = constantRecord(1, 2, 3);
             // Skips the wrapper's 10-byte header and the tag chunk's two id bytes, so this sets
             // the low length byte. It was 17 and becomes 200, while only 39 bytes are left in the
             // wrapper after the tag's header.
             b[10 + 2] = 200;  // tag chunk length
             return b;
         }(),
         Outcome::IoError2},
        {"header cut inside the wrapper", Factory::SurfProp, chunk(0x9444, cat({tagChunk("constantSurfProp"), Bytes{0x43, 0xB8, 1}})),
         Outcome::IoError2},
        // Required chunks.
        {"constant without spectrum", Factory::SurfProp, surfPropRecord("constantSurfProp", {}), Outcome::IoError2},
        {"constant, spectrum in the wrong chunk", Factory::SurfProp,
         surfPropRecord("constantSurfProp", chunk(0xB844, f32s({1, 2, 3}))), Outcome::IoError2},
        {"constant, short spectrum", Factory::SurfProp, surfPropRecord("constantSurfProp", chunk(0xB843, f32s({1, 2}))),
         Outcome::IoError2},
        {"single mapped without fields", Factory::SurfProp, surfPropRecord("QorMappedSurfProp", {}), Outcome::IoError2},
        {"single mapped, short fields", Factory::SurfProp,
         surfPropRecord("QorMappedSurfProp", chunk(0xB843, cat({Bytes{1}, raw(std::int32_t(2))}))), Outcome::IoError2},
        {"product without second", Factory::SurfProp,
         surfPropRecord("MultiplicativeSurfProp", chunk(0xB843, constantRecord(1, 1, 1))), Outcome::IoError2},
        {"product, second holds no record", Factory::SurfProp,
         surfPropRecord("MultiplicativeSurfProp", cat({chunk(0xB843, constantRecord(1, 1, 1)), chunk(0xB844, {})})),
         Outcome::IoError2},
        {"colour product without property", Factory::SurfProp,
         surfPropRecord("MultiplicativeSurfProp_Float", chunk(0xB843, f32s({1, 1, 1}))), Outcome::IoError2},
        {"colour product without colour", Factory::SurfProp,
         surfPropRecord("MultiplicativeSurfProp_Float", chunk(0xB844, constantRecord(1, 1, 1))), Outcome::IoError2},
        {"inverted, property in 0xB843", Factory::SurfProp,
         surfPropRecord("InvertedSurfProp_Float", chunk(0xB843, constantRecord(1, 1, 1))), Outcome::IoError2},
        {"nested record of the wrong family", Factory::SurfProp,
         surfPropRecord("InvertedSurfProp_Float", chunk(0xB844, distributionRecord("constantSurfProp", {}))),
         Outcome::IoError2},
        {"multi mapped without fields", Factory::SurfProp, surfPropRecord("MultiQorMappedSurfProp", {}), Outcome::IoError2},
        {"multi mapped, one entry", Factory::SurfProp, multiQor(1, entryBytes(0, 1, 1, 1, 1, 1)), Outcome::Object},
        {"multi mapped, count past the chunk", Factory::SurfProp, multiQor(2, entryBytes(0, 1, 1, 1, 1, 1)),
         Outcome::IoError2},
        {"multi mapped, huge count", Factory::SurfProp, multiQor(0x7fffffff, entryBytes(0, 1, 1, 1, 1, 1)),
         Outcome::IoError2},
        {"multi mapped, negative count", Factory::SurfProp, multiQor(-1, {}), Outcome::IoError2},
        {"old multi mapped, count past the chunk", Factory::SurfProp,
         surfPropRecord("MultiQorMappedSurfProp", chunk(0xB843, cat({Bytes{1}, raw(std::int32_t(3)), refId(-1)}))),
         Outcome::IoError2},
        // Distributions.
        {"spot without fields", Factory::Ddf, distributionRecord("spotDdf", {}), Outcome::IoError2},
        {"lambertian btdf without property", Factory::Btdf, distributionRecord("lambertianBtdf", {}), Outcome::IoError2},
        {"specular btdf, empty property field", Factory::Btdf,
         distributionRecord("simpleSpecularBtdf", chunk(0xB843, {})), Outcome::IoError2},
        {"brdf without property", Factory::Brdf, distributionRecord("diffuseBrdf", {}), Outcome::IoError2},
        {"combined without second part", Factory::Btdf, distributionRecord("combined_btdf", chunk(0xB843, lambertBtdf)),
         Outcome::IoError2},
        {"combined, unknown part", Factory::Btdf,
         distributionRecord("combined_btdf", cat({chunk(0xB843, lambertBtdf), chunk(0xB844, distributionRecord("x", {}))})),
         Outcome::IoError2},
        {"combined, unknown property deep inside", Factory::Btdf,
         distributionRecord("combined_btdf",
                            cat({chunk(0xB843, lambertBtdf),
                                 chunk(0xB844, distributionRecord("lambertianBtdf", chunk(0xB843, surfPropRecord("x", {}))))})),
         Outcome::XmlError},
    };
    // Each row gets a fresh loader inside load(), so a failed record can't disturb the next one.
    // The context is shared by all rows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(name(load(c.factory, c.bytes, context)), name(c.expected));
    }
}

TEST(DistributionFactories, LaterFieldChunksReplaceEarlierOnes)
{
    TovPersistenceContext context;
    RadiosityShadeContext sc(0, 1);
    ChunkLoader constantLoader(surfPropRecord("constantSurfProp", cat({chunk(0xB843, f32s({1, 2, 3})),
                                                                       chunk(0xB843, f32s({4, 5, 6}))})));
    auto prop = DiSpectrumSurfPropFactory::load(context, &constantLoader);
    ASSERT_NE(prop, nullptr);
    // The second field chunk wins as a whole. Nothing of 1, 2, 3 is left or mixed in.
    EXPECT_EQ(prop->evaluate({}, &sc), Spectrum(4, 5, 6));

    // The replaced field comes back after the other one, so order between different fields doesn't
    // matter. The result is (2, 2, 2) times (1, 2, 3); had the first chunk stayed, it would be (9,
    // 18, 27).
    ChunkLoader productLoader(surfPropRecord("MultiplicativeSurfProp", cat({chunk(0xB843, constantRecord(9, 9, 9)),
                                                                            chunk(0xB844, constantRecord(1, 2, 3)),
                                                                            chunk(0xB843, constantRecord(2, 2, 2))})));
    prop = DiSpectrumSurfPropFactory::load(context, &productLoader);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->evaluate({}, &sc), Spectrum(2, 4, 6));
}

TEST(DistributionFactories, OldMultiMappedFormLoads)
{
    TovPersistenceContext context;
    ScriptedMtl mtl;
    mtl.colours[3] = Color(0.5f, 0.25f, 1.0f);
    for (bool divideByPi : {true, false}) {
        SCOPED_TRACE(divideByPi);
        // Entry 0 takes its colour from map 3 of the material. Entry 1 has its constant flag set
        // and uses 0.5 in each channel, so map 4 needs no colour in the scripted material.
        const Bytes entries = cat({entryBytes(0, 3, 0, 0, 0, 0), entryBytes(1, 4, 1, 0.5f, 0.5f, 0.5f)});
        const Bytes record = surfPropRecord(
            "MultiQorMappedSurfProp",
            chunk(0xB843, cat({Bytes{std::uint8_t(divideByPi)}, raw(std::int32_t(2)), entries, refId(0)})));
        ChunkLoader loader(record);
        // The table must be in place before finish(), which resolves the reference id 0 to mtl.
        loader.setRefTable({&mtl});
        auto prop = DiSpectrumSurfPropFactory::load(context, &loader);
        // Until this has run, the material pointer isn't filled in, so neither getMaterial() nor
        // evaluate() may be used earlier.
        ASSERT_EQ(loader.finish(), IO_OK);
        const auto* multi = dynamic_cast<const DiMultiQorMappedSurfProp*>(prop.get());
        ASSERT_NE(multi, nullptr);
        // The old form stores a flag where the newer one stores weight and offset. A set flag must
        // become a weight of 1/pi, a clear one a weight of 1, and the offset is 0 in both.
        const float weight = divideByPi ? 0.31830987f : 1.0f;
        EXPECT_EQ(multi->getWeight(), weight);
        EXPECT_EQ(multi->getOffset(), 0.0f);
        ASSERT_EQ(multi->getNbEntries(), 2);
        EXPECT_EQ(multi->getEntry(1).invert, 1);
        EXPECT_EQ(multi->getEntry(1).constant, 1);
        EXPECT_EQ(multi->getMaterial(), &mtl);
        RadiosityShadeContext sc(0, 1);
        const Spectrum value = multi->evaluate({}, &sc);
        // The entries are multiplied together: red is 0.5 * 0.5 = 0.25, green 0.25 * 0.5 = 0.125
        // and blue 1 * 0.5 = 0.5, each then scaled by the weight.
        EXPECT_FLOAT_EQ(value.r, weight * 0.25f);
        EXPECT_FLOAT_EQ(value.g, weight * 0.125f);
        EXPECT_FLOAT_EQ(value.b, weight * 0.5f);
    }
}

TEST(DistributionFactories, DroppedHostMappedPropertiesAreNeverPatched)
{
    // Properties read and then dropped (a replaced field, an earlier wrapper)
    // registered back-patches that the host fills only at the end of loading.
    TovPersistenceContext context;
    ScriptedMtl mtl;
    mtl.colours[1] = Color(0.5f, 0.5f, 0.5f);
    const Bytes single = surfPropRecord("QorMappedSurfProp", chunk(0xB843, cat({Bytes{0}, raw(std::int32_t(1)), refId(0)})));
    // Three mapped properties are read here and one survives. The first wrapper is replaced by the
    // second, and inside that the first 0xB844 field is replaced by the next.
    const Bytes bytes = cat({single, surfPropRecord("InvertedSurfProp_Float",
                                                    cat({chunk(0xB844, single), chunk(0xB844, single)}))});
    // The middle pass drops the surviving property too, so that finish() runs with none of the
    // three alive. The other passes keep it and check that it was still patched.
    for (int i = 0; i < 3; ++i) {
        ChunkLoader loader(bytes);
        loader.setRefTable({&mtl});
        auto prop = DiSpectrumSurfPropFactory::load(context, &loader);
        ASSERT_NE(prop, nullptr);
        if (i == 1)
            prop.reset();  // the caller drops the result before the end of loading
        EXPECT_EQ(loader.finish(), IO_OK);
        if (prop) {
            RadiosityShadeContext sc(0, 1);
            // The map gives 0.5 and the inversion turns it into 1 - 0.5, which is 0.5 again. The
            // pointer to mtl must have been filled in for this.
            EXPECT_EQ(prop->evaluate({}, &sc), Spectrum(0.5f, 0.5f, 0.5f));
        }
    }
}

// ---------------------------------------------------------------- damaged streams

namespace {

// Used by parseLevel to tell nested chunks from plain data, since the format itself doesn't mark
// which payloads hold chunks.
bool isKnownChunkId(std::uint16_t id)
{
    return id == 0xA534 || id == 0x9444 || (id >= 0xB842 && id <= 0xB848);
}

// Offsets into the whole stream: header is where the id starts, begin the first payload byte and
// end one past the last. Children lie between begin and end.
struct ChunkNode {
    std::size_t header, begin, end;
    std::vector<ChunkNode> children;
};

// Reads the eight length bytes after the id, low byte first. The caller must make sure that a full
// header is present at this offset.
std::uint64_t lengthAt(const Bytes& b, std::size_t at)
{
    std::uint64_t v = 0;
    // Each byte is widened before the shift, because shifting a plain int by 32 or more would be
    // undefined.
    for (int i = 0; i < 8; ++i)
        v |= std::uint64_t(b[at + 2 + i]) << (8 * i);
    return v;
}

// Parses [begin, end) as a sequence of chunks of the record format; false
// when it is plain data.
bool parseLevel(const Bytes& b, std::size_t begin, std::size_t end, std::vector<ChunkNode>& out)
{
    std::size_t pos = begin;
    while (pos < end) {
        // This test comes before the header is read, and it also keeps the subtraction in the
        // length check below from going under zero.
        if (end - pos < CHUNK_HEADER_SIZE)
            return false;
        std::uint16_t id = std::uint16_t(b[pos] | (b[pos + 1] << 8));
        std::uint64_t len = lengthAt(b, pos);
        // The length is compared with the bytes that remain rather than added to pos, so a huge
        // value can't wrap around and pass.
        if (!isKnownChunkId(id) || len > end - pos - CHUNK_HEADER_SIZE)
            return false;
        ChunkNode node{pos, pos + CHUNK_HEADER_SIZE, pos + CHUNK_HEADER_SIZE + std::size_t(len), {}};
        // Tag text is left unparsed. For other chunks a failed parse may already have stored some
        // children, and these are cleared so that the payload counts as plain data.
        if (id != 0xB842 && !parseLevel(b, node.begin, node.end, node.children))
            node.children.clear();
        pos = node.end;
        out.push_back(std::move(node));
    }
    // An empty range also ends here, as a level without chunks.
    return true;
}

// The stream cut at byte k, with every chunk that spans the cut shortened
// to end there: a well-formed stream that simply stops.
void shorten(Bytes& out, const std::vector<ChunkNode>& level, std::size_t k)
{
    // The level describes the full stream, while out already has just k bytes.
    for (const ChunkNode& n : level) {
        // Chunks that start at or after the cut are gone from out, and those that end by it are
        // complete. Neither kind needs a new length.
        if (n.header >= k || n.end <= k)
            continue;
        // The length bytes may be written only if the whole header is within out. With a header at
        // 10, a payload from 20 to 37 and a cut at 25, the new length is 5. A cut inside the
        // header leaves it partial.
        if (n.begin <= k) {
            std::uint64_t len = k - n.begin;
            for (int i = 0; i < 8; ++i)
                out[n.header + 2 + i] = std::uint8_t(len >> (8 * i));
        }
        // Nested chunks that span the same cut need shortening as well, or an inner one would run
        // past its parent.
        shorten(out, n.children, k);
    }
}

// A combined transmission nesting every surface-property kind.
Bytes nestedRecord()
{
    static ScriptedMtl mtl;
    DiMultiQorMappedSurfProp::Entry e;
    e.mapId = 1;
    Interval valid = FOREVER;
    // The specular part holds a product of two properties, the first of which is itself a colour
    // times a mapped property. The diffuse part below inverts a multi mapped one.
    auto specular = std::make_unique<DiSimpleSpecularBtdf>(std::make_unique<DiMultiplicativeSurfProp>(
        std::make_unique<DiMultiplicativeSurfProp2>(Spectrum(0.5f, 0.5f, 0.5f), std::make_unique<DiQorMappedSurfProp>(true, 1, &mtl)),
        std::make_unique<DiConstantSurfProp<Spectrum>>(Spectrum(0.9f, 0.8f, 0.7f))));
    auto diffuse = std::make_unique<DiLambertianBtdf>(std::make_unique<DiInvertedSurfProp>(
        std::make_unique<DiMultiQorMappedSurfProp>(0, &mtl, 1, &e, false, 0.5f, true, 0, valid)));
    // Both parts are moved in, so specular and diffuse are empty from here on.
    CombinedBtdf combined(std::move(specular), std::move(diffuse));
    ChunkSaver saver;
    DiBsdfFactory::save(combined, &saver);
    return saver.bytes();
}

} // namespace

TEST(DamagedStreams, ATruncationAtEveryByteIsAnErrorOrNone)
{
    TovPersistenceContext context;
    const Bytes full = nestedRecord();
    std::vector<ChunkNode> tree;
    // shorten() relies on this tree, so the test stops if the saved record can't be parsed as
    // chunks.
    ASSERT_TRUE(parseLevel(full, 0, full.size(), tree));
    // The whole record must load first. Otherwise the failures below could have a cause other than
    // the cut.
    ASSERT_EQ(load(Factory::Btdf, full, context), Outcome::Object);

    // Collects the outcomes of the shortened streams, to show at the end that the cuts really
    // reached all three ways of failing.
    std::set<Outcome> seen;
    for (std::size_t k = 0; k < full.size(); ++k) {
        Bytes cut(full.begin(), full.begin() + std::ptrdiff_t(k));
        // With the lengths corrected, the loader sees chunks that merely end early, so errors come
        // from missing content instead of from the chunk bounds.
        shorten(cut, tree, k);
        Outcome o = load(Factory::Btdf, cut, context);
        EXPECT_NE(o, Outcome::Object) << "cut at " << k;
        seen.insert(o);
        // The raw cut, lengths untouched, is a malformed stream.
        Bytes raw(full.begin(), full.begin() + std::ptrdiff_t(k));
        Outcome r = load(Factory::Btdf, raw, context);
        // A cut at 0 leaves an empty stream, which holds no record and is no error. At any other k
        // the outermost header is incomplete or its length runs past the end.
        EXPECT_TRUE(r == Outcome::IoError2 || (k == 0 && r == Outcome::None)) << "raw cut at " << k;
    }
    // Cuts inside tags give unknown tags, the others missing data.
    EXPECT_EQ(seen, (std::set<Outcome>{Outcome::None, Outcome::IoError2, Outcome::XmlError}));
}

TEST(DamagedStreams, EveryFailingStreamCallIsReportedWithItsCode)
{
    TovPersistenceContext context;
    const Bytes full = nestedRecord();
    // A run without faults counts the stream calls that a full load makes. A faulty run behaves
    // the same up to its fault, so each call number up to that count is reached.
    ChunkLoader counting(full);
    ASSERT_NE(DiBtdfFactory::load(context, &counting), nullptr);
    counting.finish();

    struct Plan {
        ChunkStreamOp op;
        IOResult result;
        ULONG nbMoved;
        std::uint32_t expectedCode;
    };
    // Codes such as 5, 6 and 7 must arrive unchanged, whichever call gave them. A transfer that
    // reports IO_OK but moves nothing has no failing code of its own and becomes IO_ERROR.
    const Plan plans[] = {
        {ChunkStreamOp::Transfer, IO_OK, 0, IO_ERROR},  // short transfer
        {ChunkStreamOp::Transfer, 7, 1000, 7},
        {ChunkStreamOp::OpenChunk, IO_ERROR, 0, IO_ERROR},
        {ChunkStreamOp::OpenChunk, 5, 0, 5},
        {ChunkStreamOp::CloseChunk, 6, 0, 6},
    };
    for (const Plan& p : plans) {
        const unsigned nbCalls = counting.faults().nbCalls(p.op);
        // Keeps the loop below from passing without having tested much, should the record become
        // tiny.
        ASSERT_GT(nbCalls, 5u);
        for (unsigned n = 1; n <= nbCalls; ++n) {
            // Each fault gets a new loader, because call numbers count from the loader's creation.
            ChunkLoader loader(full);
            loader.injectFault({p.op, n, p.result, p.nbMoved});
            try {
                DiBtdfFactory::load(context, &loader);
                ADD_FAILURE() << "call " << n << " of op " << int(p.op) << " failed silently";
            } catch (const IOErrorEx& e) {
                EXPECT_EQ(e.getCode(), p.expectedCode) << "call " << n;
            }
            // The chunks open at the moment of the fault must all be closed while the exception
            // passes, even when a close is what failed.
            EXPECT_TRUE(loader.isBalanced()) << "call " << n;
        }
    }
}

// Properties nest (a multiplicative property holds two others): a file
// nesting them 20,000 deep used to exhaust the stack. Up to 64 records deep
// load; deeper is a stream error, whatever the kinds that nest.
TEST(DistributionFactories, NestingIsLimited)
{
    // An inverted property around `inner`, n times; a Lambertian reflection
    // holds the outermost.
    auto nested = [](int n) {
        // Each level is the same prefix (wrapper header, tag chunk, field
        // chunk header) around the next, so the bytes are written from the
        // outside in, with each length known from the depth.
        const Bytes core = constantRecord(0.5f, 0.5f, 0.5f);
        // With its NUL the tag text has 23 bytes, so the tag chunk takes 33 and one level 2 * 10 +
        // 33 = 53. The core is 59 bytes, which makes nested(2) 165 bytes long.
        const Bytes tag = tagChunk("InvertedSurfProp_Float");
        const std::uint64_t header = 2 + 8;
        const std::uint64_t perLevel = 2 * header + tag.size();
        Bytes out;
        out.reserve(std::size_t(perLevel * std::uint64_t(n) + core.size()));
        auto putHeader = [&](std::uint16_t id, std::uint64_t length) {
            out.push_back(std::uint8_t(id));
            out.push_back(std::uint8_t(id >> 8));
            for (int k = 0; k < 8; ++k) out.push_back(std::uint8_t(length >> (8 * k)));
        };
        for (int level = 0; level < n; ++level) {
            // The bytes inside this level's field chunk are the remaining levels plus the core.
            // For n = 2 that is 53 + 59 = 112 at level 0 and 59 at level 1. The wrapper adds the
            // tag chunk and one header, giving 155 and 102.
            const std::uint64_t inner = perLevel * std::uint64_t(n - level - 1) + core.size();
            putHeader(0x9444, tag.size() + header + inner);
            out.insert(out.end(), tag.begin(), tag.end());
            putHeader(0xB844, inner);
        }
        // Chunks have no end marker, so nothing has to be written after the core to close the
        // levels.
        out.insert(out.end(), core.begin(), core.end());
        return out;
    };
    TovPersistenceContext context;
    // The constant at the core counts as a record too: 63 inversions and the core make 64, the
    // deepest that loads, and one more is refused.
    EXPECT_EQ(load(Factory::SurfProp, nested(63), context), Outcome::Object);
    EXPECT_EQ(load(Factory::SurfProp, nested(64), context), Outcome::IoError2);
    // Comes to 20000 * 53 + 59 = 1,060,059 bytes. Building it from the outside in avoids copying
    // the inner record again for each level.
    const Bytes deep = nested(20000);
    XoTestSeeds::writeFuzzRegression("fuzz_distributions", "nesting-20000", deep, 3);
    EXPECT_EQ(load(Factory::SurfProp, deep, context), Outcome::IoError2);
    // Through a reflection distribution the depth counts the same way.
    EXPECT_EQ(load(Factory::Brdf, distributionRecord("diffuseBrdf", chunk(0xB843, nested(62))), context),
              Outcome::Object);
    // The reflection wrapper takes one place of the 64, so 62 inversions and the core still fit
    // and 63 don't.
    EXPECT_EQ(load(Factory::Brdf, distributionRecord("diffuseBrdf", chunk(0xB843, nested(63))), context),
              Outcome::IoError2);
}
