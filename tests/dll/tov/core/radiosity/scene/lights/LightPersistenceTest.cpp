// Saving and loading scene lights and their source geometries: round trips
// of every shape, the older fields chunks with their defaults, tags handed to
// the persistence context, and damaged records, which always fail with
// Xo::IOErrorEx (code 2 for bad data).
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LightFixtures.h"
#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiFactories.h"
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/distributions/DiSpotDdf.h"
#include "dll/tov/core/radiosity/scene/SdPersistenceContext.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/ChunkStream.h"
#include "support/FuzzSeeds.h"

using namespace Xo;
using namespace LightFixtures;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Counts the tags the light reader hands to the context.
class CountingContext : public SdPersistenceContext {
public:
    std::unique_ptr<SdSourceGeometry> createSourceGeometry(const char* tag, ILoad* load) override
    {
        // The tag is recorded before the base class acts, so one that yields no shape is counted
        // as well.
        tags.emplace_back(tag);
        return SdPersistenceContext::createSourceGeometry(tag, load);
    }
    std::vector<std::string> tags;
};

// Serialises through the real save path into memory. The balance check confirms that every chunk
// the writer began was also ended.
Bytes saveLight(const SdLight& light)
{
    SdPersistenceContext context;
    ChunkSaver saver;
    light.save(context, &saver);
    EXPECT_TRUE(saver.isBalanced());
    return saver.bytes();
}

// Takes the context by reference so that a derived one, such as CountingContext, still receives
// the virtual call. The balance check is reached only when the load returns; a load that throws
// leaves before it.
std::unique_ptr<SdLight> loadLight(const Bytes& bytes, SdPersistenceContext& context)
{
    ChunkLoader loader(bytes);
    auto light = SdLight::load(context, &loader);
    EXPECT_TRUE(loader.isBalanced());
    return light;
}

std::unique_ptr<SdLight> loadLight(const Bytes& bytes)
{
    SdPersistenceContext context;
    return loadLight(bytes, context);
}

// Expects the load to fail with IOErrorEx of the given code.
void expectLoadFails(const Bytes& bytes, const std::string& what, std::uint32_t code = IO_ERROR)
{
    // Only IOErrorEx is caught here, so a different exception type escapes the helper and fails
    // the calling test. The failure recorded after a successful load is non-fatal, which lets
    // callers that loop go on to their next case.
    try {
        loadLight(bytes);
        ADD_FAILURE() << what << ": loaded";
    } catch (const IOErrorEx& e) {
        EXPECT_EQ(e.getCode(), code) << what;
    }
}

// ---- hand-made chunks

void chunk(ChunkSaver& s, USHORT id, const void* data, std::size_t n)
{
    s.BeginChunk(id);
    // With n equal to 0 nothing is written and data may be null; the result is a chunk with an
    // empty body, as the empty distribution case needs.
    if (n) s.Write(data, ULONG(n), nullptr);
    s.EndChunk();
}

// The extra byte is the terminating zero, which the stored strings include: "old" gives a body of
// 4 bytes.
void chunk(ChunkSaver& s, USHORT id, const std::string& text) { chunk(s, id, text.c_str(), text.size() + 1); }

// Appends the raw bytes of v with no padding between values. memcpy is needed because offsets can
// be unaligned: in the newest form the 16-bit sample count starts at byte 53.
template <typename T> void append(Bytes& b, T v)
{
    const std::size_t at = b.size();
    b.resize(at + sizeof(T));
    std::memcpy(b.data() + at, &v, sizeof(T));
}

// A fields record of the given chunk id: id 9 (when the form has one),
// position (1, 2, 3), orientation (0, 0, 0, 1), intensity (4, 5, 6), source,
// componentFlag 1, lightGroup 1, then preshoot 1 and reservedValue 0.25, then
// pointSource 1 and 100 samples.
Bytes fieldsRecord(USHORT id)
{
    // The forms differ only in length: 43 bytes for V0, 47 with the id in V1, 52 with preshoot and
    // reservedValue in V2, and 55 with pointSource and the sample count in V3. The sizes follow
    // from the types passed to append, so each literal needs its exact type.
    Bytes b;
    if (id != SdLightChunk::FieldsV0) append<std::uint32_t>(b, 9);
    for (float f : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f, 4.0f, 5.0f, 6.0f}) append(b, f);
    for (std::uint8_t u : {1, 1, 1}) append(b, u);
    if (id == SdLightChunk::FieldsV2 || id == SdLightChunk::FieldsV3) {
        append<std::uint8_t>(b, 1);
        append(b, 0.25f);
    }
    if (id == SdLightChunk::FieldsV3) {
        append<std::uint8_t>(b, 1);
        append<std::uint16_t>(b, 100);
    }
    return b;
}

void distributionChunk(ChunkSaver& s)
{
    s.BeginChunk(SdLightChunk::Distribution);
    DiDdfFactory::save(DiIsotropicDdf(), &s);
    s.EndChunk();
}

// name, one fields chunk of the given form, optional extra chunks, distribution.
Bytes lightRecord(USHORT fieldsId, const std::function<void(ChunkSaver&)>& extra = nullptr)
{
    ChunkSaver s;
    chunk(s, SdLightChunk::Name, std::string("old"));
    const Bytes f = fieldsRecord(fieldsId);
    chunk(s, fieldsId, f.data(), f.size());
    // The default nullptr makes an empty std::function, and calling that would throw, hence the
    // test. Extras land after the fields chunk and before the distribution, so a fields or
    // geometry chunk added here is the later one.
    if (extra) extra(s);
    distributionChunk(s);
    return s.bytes();
}

// A geometry chunk holding a tag chunk and a data chunk of n floats.
std::function<void(ChunkSaver&)> geometry(const std::string& tag, USHORT dataId, int nFloats)
{
    // Captures by value because the returned function runs after geometry() has returned and its
    // parameters are gone.
    return [=](ChunkSaver& s) {
        s.BeginChunk(SdLightChunk::Geometry);
        chunk(s, SdGeometryChunk::Tag, tag);
        // All floats are equal, so the shapes are degenerate: six of them give a line whose two
        // ends are both (1.5, 1.5, 1.5). That is enough for tests that look at the kind of shape
        // or at the record length.
        std::vector<float> data(std::size_t(nFloats), 1.5f);
        chunk(s, dataId, data.data(), data.size() * sizeof(float));
        s.EndChunk();
    };
}

std::unique_ptr<SdLight> richLight(std::unique_ptr<SdSourceGeometry> geometry, std::unique_ptr<DiDdf> ddf)
{
    // Field values are chosen to differ from the defaults of the older forms: preshoot and
    // pointSource are 1, reservedValue is 0.75 and the sample count is 300, which also does not
    // fit in one byte. The quaternion has unit length (4 x 0.25 = 1) with one negative component.
    // pointSource has to be 1 for the sphere, since a sphere that is not a point source is refused
    // on loading.
    auto light = std::make_unique<SdLight>(LiString("lamp \xC3\xA9"), GePoint3<float>(1, -2, 3.5f),
                                           GeQuaternion3<float>(0.5f, 0.5f, -0.5f, 0.5f), std::move(geometry),
                                           std::move(ddf), Rgb(10, 20, 30), 1, 0.75f, 1, 1, 0, 1, 300);
    // The constructor call above takes no id, so it is set afterwards; 7 differs from the 0 that a
    // record without an id would give.
    light->_id = 7;
    return light;
}

} // namespace

TEST(LightPersistence, RoundTripOfEveryShape)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<SdSourceGeometry>()> make;
        int nbPoints;
    } cases[] = {
        {"no shape", [] { return nullptr; }, 0},
        {"triangle",
         [] { return std::make_unique<SdTriangularSourceGeometry>(GePoint3<float>(0, 0, 1), GePoint3<float>(2, 0, 1),
                                                                  GePoint3<float>(0, 3, 1)); },
         3},
        {"quadrilateral",
         [] {
             return std::make_unique<SdQuadrilateralSourceGeometry>(GePoint3<float>(0, 0, 1), GePoint3<float>(2, 0, 1),
                                                                    GePoint3<float>(2, 3, 1),
                                                                    GePoint3<float>(0, 3, 1));
         },
         4},
        {"sphere", [] { return std::make_unique<SdSphericalSourceGeometry>(GePoint3<float>(4, 5, 6), 0.5f); }, 0},
        {"line",
         [] { return std::make_unique<LineSourceGeometry>(GePoint3<float>(-1, 0, 2), GePoint3<float>(1, 0, 2)); }, 2},
    };
    for (const Case& c : cases) {
        auto original = richLight(c.make(), std::make_unique<DiSpotDdf>(4.0f, 0.6f));
        const Bytes bytes = saveLight(*original);
        // The saved bytes also become a seed for the light fuzzer. Spaces are replaced to form the
        // name, so "no shape" becomes "light-no-shape".
        std::string seedName = std::string("light-") + c.what;
        std::replace(seedName.begin(), seedName.end(), ' ', '-');
        XoTestSeeds::writeFuzzSeed("fuzz_lights", seedName, bytes);
        // A fresh context for each case, so the tag count further down belongs to this shape
        // alone.
        CountingContext context;
        auto loaded = loadLight(bytes, context);
        ASSERT_TRUE(loaded) << c.what;

        EXPECT_EQ(loaded->_name.str(), "lamp \xC3\xA9") << c.what;
        EXPECT_EQ(loaded->_id, 7u) << c.what;
        EXPECT_EQ(loaded->_position, original->_position) << c.what;
        EXPECT_EQ(loaded->_orientation.x, 0.5f);
        EXPECT_EQ(loaded->_orientation.z, -0.5f);
        // The 55 bytes of fields hold the quaternion but no matrix, so the loaded rotation has to
        // be rebuilt from the orientation and must come out equal to the original one.
        EXPECT_EQ(loaded->_rotation, original->_rotation) << c.what;
        EXPECT_EQ(loaded->_intensity, Rgb(10, 20, 30)) << c.what;
        EXPECT_EQ(loaded->_isSource, 1);
        EXPECT_EQ(loaded->_componentFlag, 1);
        EXPECT_EQ(loaded->_lightGroup, 0);
        EXPECT_EQ(loaded->_inPreshoot, 1);
        EXPECT_EQ(loaded->_pointSource, 1);
        EXPECT_EQ(loaded->_nbSamples, 300);
        EXPECT_EQ(loaded->_reservedValue, 0.75f);
        EXPECT_EQ(loaded->_face, nullptr);
        ASSERT_NE(dynamic_cast<const DiSpotDdf*>(loaded->getDistribution()), nullptr) << c.what;

        // Both lights must have a shape or both must lack one. This has to be fatal, because the
        // block below dereferences both geometries after testing only the original.
        ASSERT_EQ(loaded->getGeometry() == nullptr, original->getGeometry() == nullptr) << c.what;
        if (original->getGeometry()) {
            EXPECT_EQ(loaded->getType(), original->getType()) << c.what;
            EXPECT_EQ(loaded->getGeometry()->getArea(), original->getGeometry()->getArea()) << c.what;
            EXPECT_EQ(loaded->getGeometry()->getBounds().getMin(), original->getGeometry()->getBounds().getMin());
            EXPECT_EQ(loaded->getGeometry()->getBounds().getMax(), original->getGeometry()->getBounds().getMax());
            for (float u : {0.0f, 0.3f, 1.0f})
                for (float v : {0.0f, 0.6f})
                    EXPECT_EQ(loaded->getPosition(u, v), original->getPosition(u, v)) << c.what;
        }
        // Only the line's tag is left to the context.
        EXPECT_EQ(context.tags.size(), std::string(c.what) == "line" ? 1u : 0u) << c.what;
        // Comparing the bytes of a second save covers state that is not checked one by one above,
        // such as the two parameters of the spot distribution.
        EXPECT_EQ(saveLight(*loaded), bytes) << c.what << ": saving again changed the bytes";
    }
}

TEST(LightPersistence, SavedRecordLayout)
{
    auto light = richLight(nullptr, std::make_unique<DiLambertianDdf>());
    ChunkLoader loader(saveLight(*light));
    std::vector<std::pair<USHORT, ULONGLONG>> chunks;
    // The loop reads only the top level: id and length are taken while the chunk is open, and
    // closing it moves on past the body without reading it.
    while (loader.OpenChunk() == IO_OK) {
        chunks.emplace_back(loader.CurChunkID(), loader.CurChunkLength());
        loader.CloseChunk();
    }
    // The name takes 8 bytes: five ASCII characters, two for the UTF-8 letter and the terminator.
    // The fields take 4 (id) + 40 (ten floats) + 3 (flags) + 1 (preshoot) + 4 (reservedValue) + 1
    // (pointSource) + 2 (samples) = 55. Changing either sum changes the file format.
    const std::vector<std::pair<USHORT, ULONGLONG>> want = {
        {SdLightChunk::Name, std::strlen("lamp \xC3\xA9") + 1}, {SdLightChunk::FieldsV3, 55}};
    // Three chunks means that a light without a shape writes no geometry chunk at all. The check
    // is fatal because the entries are indexed next.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0], want[0]);
    EXPECT_EQ(chunks[1], want[1]);
    EXPECT_EQ(chunks[2].first, SdLightChunk::Distribution);
}

TEST(LightPersistence, OlderFieldsChunksGetDefaults)
{
    struct Case {
        USHORT id;
        std::uint32_t lightId;
        bool inPreshoot;
        float reserved;
        std::uint8_t pointSource;
        std::uint16_t samples;
    } cases[] = {
        {SdLightChunk::FieldsV0, 0, false, 0.0f, 0, 32},
        {SdLightChunk::FieldsV1, 9, false, 0.0f, 0, 32},
        {SdLightChunk::FieldsV2, 9, true, 0.25f, 0, 32},
        {SdLightChunk::FieldsV3, 9, true, 0.25f, 1, 100},
    };
    // Each record is built by fieldsRecord with the same values, so a difference between rows
    // comes from what the form can store. V2, for example, brings back preshoot 1 and 0.25 but
    // falls back to pointSource 0 and 32 samples.
    for (const Case& c : cases) {
        auto light = loadLight(lightRecord(c.id));
        ASSERT_TRUE(light) << std::hex << c.id;
        EXPECT_EQ(light->_name.str(), "old");
        EXPECT_EQ(light->_id, c.lightId) << std::hex << c.id;
        EXPECT_EQ(light->_position, GePoint3<float>(1, 2, 3));
        EXPECT_EQ(light->_intensity, Rgb(4, 5, 6));
        EXPECT_EQ(light->_isSource, 1);
        EXPECT_EQ(light->_lightGroup, 1);
        EXPECT_EQ(light->isInPreshoot(), c.inPreshoot) << std::hex << c.id;
        EXPECT_EQ(light->_reservedValue, c.reserved) << std::hex << c.id;
        EXPECT_EQ(light->_pointSource, c.pointSource) << std::hex << c.id;
        EXPECT_EQ(light->_nbSamples, c.samples) << std::hex << c.id;
        EXPECT_EQ(light->getGeometry(), nullptr);
    }
}

TEST(LightPersistence, LaterChunksReplaceEarlierOnesAndUnknownChunksAreSkipped)
{
    const Bytes bytes = lightRecord(SdLightChunk::FieldsV3, [](ChunkSaver& s) {
        chunk(s, 0x7777, std::string("ignored"));
        // The older form has no id or sample count. The light must end with 0 and 32 rather than
        // keep the 9 and 100 of the V3 chunk, so a fields chunk replaces the whole set of fields,
        // including those it does not store.
        const Bytes old = fieldsRecord(SdLightChunk::FieldsV0);
        chunk(s, SdLightChunk::FieldsV0, old.data(), old.size());
        // The V0 chunk has put pointSource back to 0, and a sphere is refused for such a light.
        // The load still succeeds because the line replaces the sphere, so the check has to apply
        // to the shape the light ends up with and not to each chunk as it is read.
        geometry("sphericalSourceGeometry", SdGeometryChunk::Data, 4)(s);
        geometry("line_source", SdGeometryChunk::LineData, 6)(s);
    });
    auto light = loadLight(bytes);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->_id, 0u);           // from the later, older-form chunk
    EXPECT_EQ(light->_nbSamples, 32);
    EXPECT_EQ(light->getType(), SdLight::TypeLine);
}

TEST(LightPersistence, GeometryTagsOutsideTheFactoryGoToTheContext)
{
    // The line's tag and an unknown tag reach the context; an unknown tag
    // leaves the light without a shape.
    CountingContext context;
    auto line = loadLight(lightRecord(SdLightChunk::FieldsV3, geometry("line_source", SdGeometryChunk::LineData, 6)),
                          context);
    ASSERT_TRUE(line && line->getGeometry());
    EXPECT_EQ(line->getGeometry()->getKind(), SdSourceGeometry::KindLine);
    // The light's own position in the record is (1, 2, 3), so 1.5 in each coordinate shows that
    // the point comes from the segment, even though pointSource is 1.
    EXPECT_EQ(line->getPosition(0.5f, 0), GePoint3<float>(1.5f, 1.5f, 1.5f));

    // Nobody reads the five floats of the unknown shape. The reader must still step over them and
    // go on to the distribution, or the load would fail.
    auto other = loadLight(
        lightRecord(SdLightChunk::FieldsV3, geometry("torusSourceGeometry", SdGeometryChunk::Data, 5)), context);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->getGeometry(), nullptr);
    EXPECT_EQ(other->getType(), SdLight::TypePoint);
    // Both loads used the same context, so the list holds their tags in order. The direct calls
    // below add to it as well, which is why the comparison comes before them.
    EXPECT_EQ(context.tags, (std::vector<std::string>{"line_source", "torusSourceGeometry"}));

    // The context also makes the factory's own shapes.
    ChunkSaver s;
    // Nine floats make the 36 bytes of a triangle. The temporary vector lives until the end of the
    // full expression, so its data is valid throughout the call.
    chunk(s, SdGeometryChunk::Data, std::vector<float>(9, 2.0f).data(), 36);
    ChunkLoader loader(s.bytes());
    // The tag is passed as an argument, so the stream holds just the data chunk, the position a
    // caller would be at after reading the tag.
    auto triangle = context.createSourceGeometry("triangularSourceGeometry", &loader);
    ASSERT_TRUE(triangle);
    EXPECT_EQ(triangle->getKind(), SdSourceGeometry::KindArea);
    // An unknown tag gives a null pointer, not an exception; it is up to the caller to go on
    // without a shape.
    EXPECT_EQ(context.createSourceGeometry("nothing", &loader), nullptr);
}

TEST(LightPersistence, DamagedRecordsFailWithIOError)
{
    const USHORT V3 = SdLightChunk::FieldsV3;
    auto shortFields = [](USHORT id) {
        ChunkSaver s;
        Bytes f = fieldsRecord(id);
        // Dropping one byte cuts the last field of the form: a flag in V0 and V1, part of
        // reservedValue in V2, half of the sample count in V3. The distribution still follows, so
        // the short chunk is the only difference from a complete record.
        f.pop_back();
        chunk(s, id, f.data(), f.size());
        distributionChunk(s);
        return s.bytes();
    };
    auto onlyFields = [] {
        ChunkSaver s;
        const Bytes f = fieldsRecord(SdLightChunk::FieldsV3);
        chunk(s, SdLightChunk::FieldsV3, f.data(), f.size());
        return s.bytes();
    };
    auto onlyDistribution = [] {
        ChunkSaver s;
        chunk(s, SdLightChunk::Name, std::string("x"));
        distributionChunk(s);
        return s.bytes();
    };
    auto geometryChunk = [](const std::function<void(ChunkSaver&)>& body) {
        // Wraps the given body in a geometry chunk inside an otherwise complete record, so that
        // only the body can make the load fail.
        return lightRecord(SdLightChunk::FieldsV3, [=](ChunkSaver& s) {
            s.BeginChunk(SdLightChunk::Geometry);
            body(s);
            s.EndChunk();
        });
    };
    // A 0x3B04 record with one field changed (offsets in the 55 bytes).
    auto changed = [](std::size_t offset, const void* value, std::size_t n,
                      const std::function<void(ChunkSaver&)>& extra = nullptr) {
        ChunkSaver s;
        Bytes f = fieldsRecord(SdLightChunk::FieldsV3);
        // Offsets in the V3 form: id 0, position 4, orientation 16, intensity 32, three flags from
        // 44, preshoot 47, reservedValue 48, pointSource 52, samples 53. So 8 is the y of the
        // position and 36 the second channel of the intensity. offset + n must not exceed 55.
        std::memcpy(f.data() + offset, value, n);
        chunk(s, SdLightChunk::FieldsV3, f.data(), f.size());
        if (extra) extra(s);
        distributionChunk(s);
        return s.bytes();
    };
    const float nan = std::nanf(""), inf = INFINITY;
    const float zeroRotation[4] = {0, 0, 0, 0};
    // fieldsRecord writes pointSource as 1; overwriting that byte with 0 is what makes the sphere
    // unacceptable.
    const std::uint8_t notPoint = 0;
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty stream", {}},
        // Values the solver or the light library would fail on later.
        {"position not a number", changed(8, &nan, 4)},
        {"infinite intensity", changed(36, &inf, 4)},
        {"orientation of length 0", changed(16, zeroRotation, 16)},
        {"sphere that is not a point source",
         changed(52, &notPoint, 1, geometry("sphericalSourceGeometry", SdGeometryChunk::Data, 4))},
        {"triangle with an infinite corner", [&] {
             return lightRecord(V3, [&](ChunkSaver& s) {
                 s.BeginChunk(SdLightChunk::Geometry);
                 chunk(s, SdGeometryChunk::Tag, std::string("triangularSourceGeometry"));
                 // The corners are (0, 0, 0), (1, 0, 0) and (0, infinity, 0). The length of the
                 // data is right, so it is the value that has to be refused.
                 const float p[9] = {0, 0, 0, 1, 0, 0, 0, inf, 0};
                 chunk(s, SdGeometryChunk::Data, p, sizeof p);
                 s.EndChunk();
             });
         }()},
        {"no fields chunk", onlyDistribution()},
        {"no distribution", onlyFields()},
        {"0x3AFF one byte short", shortFields(SdLightChunk::FieldsV0)},
        {"0x3B02 one byte short", shortFields(SdLightChunk::FieldsV1)},
        {"0x3B03 one byte short", shortFields(SdLightChunk::FieldsV2)},
        {"0x3B04 one byte short", shortFields(SdLightChunk::FieldsV3)},
        {"geometry without chunks", geometryChunk([](ChunkSaver&) {})},
        {"geometry data before its tag", geometryChunk([](ChunkSaver& s) {
             // The data has the right size for a triangle and only the order is wrong: until the
             // tag has been read, the reader cannot know which shape the floats describe.
             chunk(s, SdGeometryChunk::Data, std::vector<float>(9).data(), 36);
             chunk(s, SdGeometryChunk::Tag, std::string("triangularSourceGeometry"));
         })},
        {"triangle without data", geometryChunk([](ChunkSaver& s) {
             chunk(s, SdGeometryChunk::Tag, std::string("triangularSourceGeometry"));
         })},
        {"triangle data short", lightRecord(V3, geometry("triangularSourceGeometry", SdGeometryChunk::Data, 8))},
        {"quadrilateral data short",
         lightRecord(V3, geometry("quadrilateralSourceGeometry", SdGeometryChunk::Data, 11))},
        {"sphere data short", lightRecord(V3, geometry("sphericalSourceGeometry", SdGeometryChunk::Data, 3))},
        {"line data short", lightRecord(V3, geometry("line_source", SdGeometryChunk::LineData, 5))},
        {"line data under the area chunk id", lightRecord(V3, geometry("line_source", SdGeometryChunk::Data, 6))},
        {"tag without terminator, too long",
         lightRecord(V3, geometry(std::string(5000, 'q'), SdGeometryChunk::Data, 9))},
        {"distribution chunk empty", [] {
             ChunkSaver s;
             const Bytes f = fieldsRecord(SdLightChunk::FieldsV3);
             chunk(s, SdLightChunk::FieldsV3, f.data(), f.size());
             chunk(s, SdLightChunk::Distribution, nullptr, 0);
             return s.bytes();
         }()},
    };
    for (const Case& c : cases) {
        // Matched by its text, so the entry in the table and this string must change together. The
        // regression input is written before the load is tried, so it exists even if that load
        // goes wrong.
        if (std::string(c.what) == "sphere that is not a point source")
            XoTestSeeds::writeFuzzRegression("fuzz_lights", "sphere-not-a-point-source", c.bytes);
        expectLoadFails(c.bytes, c.what);
    }
}

TEST(LightPersistence, EveryTruncationFails)
{
    auto light = richLight(std::make_unique<SdQuadrilateralSourceGeometry>(GePoint3<float>(0, 0, 0),
                                                                           GePoint3<float>(1, 0, 0),
                                                                           GePoint3<float>(1, 1, 0),
                                                                           GePoint3<float>(0, 1, 0)),
                           std::make_unique<DiSpotDdf>(2.0f, 0.5f));
    // The shape and the distribution both have nested contents, so the cuts fall inside chunk
    // headers, inside nested chunks and exactly between chunks.
    const Bytes bytes = saveLight(*light);
    // The full length is left out because it loads. A cut exactly between two top-level chunks
    // leaves a well-formed stream; it still fails because what is missing includes the required
    // distribution.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        expectLoadFails(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)), "cut at " + std::to_string(n));
}

TEST(LightPersistence, StreamFaults)
{
    auto light = richLight(std::make_unique<LineSourceGeometry>(GePoint3<float>(0, 0, 0), GePoint3<float>(1, 0, 0)),
                           std::make_unique<DiLambertianDdf>());
    const Bytes bytes = saveLight(*light);

    // A short record read fails even when the stream answers "end"; transfers
    // are name (1), fields (2), tag (3), line data (4).
    for (unsigned nth : {2u, 4u}) {
        ChunkLoader loader(bytes);
        // The fields need 55 bytes and the line data 24, but the transfer delivers 3. IO_END is
        // also the ordinary answer when there are no more chunks, so the reader has to compare
        // byte counts, and it must report IO_ERROR rather than pass IO_END on.
        loader.injectFault({ChunkStreamOp::Transfer, nth, IO_END, 3});
        SdPersistenceContext context;
        try {
            SdLight::load(context, &loader);
            ADD_FAILURE() << "transfer " << nth << " cut short was accepted";
        } catch (const IOErrorEx& e) {
            EXPECT_EQ(e.getCode(), std::uint32_t(IO_ERROR));
        }
    }
    // A stream error keeps its own code.
    {
        ChunkLoader loader(bytes);
        // The stream answers 7 and delivers no bytes. The transfer is short as well, so the
        // stream's code has to be looked at before the count, or the caller would see IO_ERROR
        // instead of 7.
        loader.injectFault({ChunkStreamOp::Transfer, 2, 7, 0});
        SdPersistenceContext context;
        try {
            SdLight::load(context, &loader);
            ADD_FAILURE() << "a stream error was accepted";
        } catch (const IOErrorEx& e) {
            EXPECT_EQ(e.getCode(), 7u);
        }
    }
    // A short write at any transfer of the save.
    ChunkSaver counting;
    SdPersistenceContext context;
    // A first save without faults counts the transfers, so the loop below reaches each of them
    // without a fixed number that would go stale when the format grows.
    light->save(context, &counting);
    const unsigned nbTransfers = counting.faults().nbCalls(ChunkStreamOp::Transfer);
    // Name, fields, tag, line data and at least one for the distribution. Without a lower bound, a
    // count of 0 would let the loop pass without testing anything.
    ASSERT_GE(nbTransfers, 5u);
    for (unsigned nth = 1; nth <= nbTransfers; ++nth) {
        ChunkSaver saver;
        // The stream reports IO_OK but takes one byte, so the writer can notice only by comparing
        // counts. This relies on each write asking for more than one byte; a one-byte write added
        // to the format would complete normally here and the loop would report it.
        saver.injectFault({ChunkStreamOp::Transfer, nth, IO_OK, 1});
        try {
            light->save(context, &saver);
            ADD_FAILURE() << "short write " << nth << " was accepted";
        } catch (const IOErrorEx& e) {
            EXPECT_EQ(e.getCode(), std::uint32_t(IO_ERROR)) << nth;
        }
        // Checked after the exception: chunks that were open when the write failed must be closed
        // while the stack unwinds, not only on the normal path.
        EXPECT_TRUE(saver.isBalanced()) << nth;
    }
}

TEST(LightPersistence, SavingWithoutDistributionIsAnAssertion)
{
    auto light = richLight(nullptr, std::make_unique<DiLambertianDdf>());
    // The light is built with a valid distribution, which is then taken away, so the assertion is
    // met in save and not in the constructor.
    light->_distribution.reset();
    SdPersistenceContext context;
    ChunkSaver saver;
    try {
        light->save(context, &saver);
        ADD_FAILURE() << "saved";
    } catch (const Assertions::ExAssertionFailed& e) {
        // The condition is compared as text, so renaming the member or rewording the assertion in
        // save requires the same change here.
        EXPECT_EQ(e.getCondition(), "!_distribution.isNull()");
    }
}
