// Materials and the scene's chunks: round trips (a second save gives the same
// bytes), the older chunk forms with their defaults, and damaged or cut files,
// which must end in Xo::IOErrorEx (or the documented exception).
#include <gtest/gtest.h>

#include <set>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiEx.h"
#include "dll/tov/core/radiosity/scene/SdEx.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "dll/tov/core/radiosity/scene/persistence/PersistenceFixture.h"
#include "platform/host/Mtl.h"

using namespace Xo;
using namespace Xo::test;

namespace {

// The saver belongs to the caller because it holds more than the bytes:
// HostMaterialIsResolvedOnceTheLoadFinishes reads its reference table after the save. The
// persistence context lives for this one call, so nothing carries over between two saves through
// it.
std::vector<std::uint8_t> saveMaterial(const SdMaterial& m, ChunkSaver& saver) {
    TovPersistenceContext context;
    m.save(&context, &saver);
    return saver.bytes();
}

// Does not call finish() on the loader. References to host objects are still pending on return,
// and a caller that needs them must finish the loader while the returned material is alive.
std::unique_ptr<SdMaterial> loadMaterial(ChunkLoader& loader) {
    TovPersistenceContext context;
    return SdMaterial::createForLoad(&context, &loader);
}

// Lists one level only, in file order. Children of a container chunk are not visited, so the
// expected lists in the tests name top-level chunks.
std::vector<USHORT> ids(const std::vector<ChunkNode>& nodes) {
    std::vector<USHORT> out;
    for (const ChunkNode& n : nodes) out.push_back(n.id);
    return out;
}

// Passes only if f throws an IOErrorEx with code 2. ADD_FAILURE records the failure without
// throwing, so the handler does not see it; an exception of another type leaves this function and
// fails the calling test.
void expectIOError2(const std::function<void()>& f) {
    try {
        f();
        ADD_FAILURE() << "no failure";
    } catch (const IOErrorEx& e) {
        EXPECT_EQ(e.getCode(), 2u);
    }
}

} // namespace

// ---------------------------------------------------------------- materials

TEST(MaterialPersistence, ChunksFollowWhatTheMaterialHas) {
    struct Case {
        bool twoSided, transmits;
        std::vector<USHORT> chunks;
    };
    // The order counts as well as the set: name, flags, reflection, then the two chunks that come
    // with transmission. The damaged-material test below relies on it when it picks nodes by
    // index.
    for (const Case& c : {Case{false, false, {0x46E0, 0x46E6, 0x46E2}},
                          Case{true, true, {0x46E0, 0x46E6, 0x46E2, 0x46E3, 0x46E5}}}) {
        auto m = makeMaterial("wall", 0.5f, c.twoSided, c.transmits);
        ChunkSaver saver;
        const auto bytes = saveMaterial(*m, saver);
        EXPECT_EQ(ids(parseChunks(bytes)), c.chunks);
        ChunkLoader loader(bytes);
        auto loaded = loadMaterial(loader);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->getName().str(), "wall");
        EXPECT_EQ(loaded->isTwoSided(), c.twoSided);
        EXPECT_EQ(loaded->getBtdf() != nullptr, c.transmits);
        EXPECT_EQ(loaded->getLimit() != nullptr, c.transmits);
        ChunkSaver again;
        // Comparing the bytes of a second save also covers the saved data that the getters above
        // do not look at.
        EXPECT_EQ(saveMaterial(*loaded, again), bytes);
    }
}

TEST(MaterialPersistence, HostMaterialIsResolvedOnceTheLoadFinishes) {
    StdMtl host("brick");
    auto m = makeMaterial("brick", 0.5f, false, false);
    m->_hostMaterial = &host;
    ChunkSaver saver;
    const auto bytes = saveMaterial(*m, saver);
    ChunkLoader loader(bytes);
    // The file holds only an index for the host material, so the loader must be given the table in
    // the order the saver built it.
    loader.setRefTable(saver.refObjects());
    auto loaded = loadMaterial(loader);
    // Still null here: loading only notes where the pointer belongs, and finish() fills it in.
    EXPECT_EQ(loaded->getHostMaterial(), nullptr);
    ASSERT_EQ(loader.finish(), IO_OK);
    EXPECT_EQ(loaded->getHostMaterial(), &host);

    // Without a host material the reference is -1 and nothing is patched.
    auto bare = makeMaterial("bare", 0.5f, false, false);
    ChunkSaver bareSaver;
    ChunkLoader bareLoader(saveMaterial(*bare, bareSaver));
    auto bareLoaded = loadMaterial(bareLoader);
    bareLoader.finish();
    EXPECT_EQ(bareLoaded->getHostMaterial(), nullptr);
}

TEST(MaterialPersistence, OlderFlagsChunkAndDamagedMaterials) {
    auto m = makeMaterial("old", 0.5f, false, false);
    ChunkSaver saver;
    const auto nodes = parseChunks(saveMaterial(*m, saver));
    const ChunkNode& name = nodes[0];
    const ChunkNode& brdf = nodes[2];

    // The older flags chunk 0x46E4 has two bytes and no reference id. With {1, 0} the material
    // loads as two-sided and without a host material, whereas 0x46E6 cut down to its flags is an
    // error in the list below.
    ChunkLoader old(serialise({name, dataChunk(0x46E4, {1, 0}), brdf}));
    auto loaded = loadMaterial(old);
    EXPECT_TRUE(loaded->isTwoSided());
    EXPECT_EQ(loaded->getHostMaterial(), nullptr);

    const std::vector<std::pair<const char*, std::vector<ChunkNode>>> damaged = {
        {"no reflection", {name, nodes[1]}},
        {"no flags", {name, brdf}},
        {"short flags", {name, dataChunk(0x46E6, {1}), brdf}},
        {"flags without the reference id", {name, dataChunk(0x46E6, {1, 0, 0}), brdf}},
        {"transmission that yields none", {name, nodes[1], brdf, dataChunk(0x46E3, {})}},
    };
    for (const auto& [what, chunks] : damaged) {
        SCOPED_TRACE(what);
        ChunkLoader loader(serialise(chunks));
        expectIOError2([&] { loadMaterial(loader); });
    }

    std::unique_ptr<DiBrdf> none;
    std::unique_ptr<DiBtdf> noBtdf;
    std::unique_ptr<SdMaterial::LimitProp> noLimit;
    SdMaterial empty(LiString("empty"), none, noBtdf, 0, noLimit, nullptr);
    ChunkSaver s;
    // Saving insists on a reflection distribution by assertion, so it never gets as far as a file
    // that loading would refuse, as in the "no reflection" case.
    EXPECT_THROW(saveMaterial(empty, s), Assertions::ExAssertionFailed);
}

// ---------------------------------------------------------------- scenes

TEST(ScenePersistence, RoundTripKeepsOrderIdsAndGivesTheSameBytes) {
    SceneFixture f;
    const auto bytes = f.save();
    // Name, materials, objects, lights, environment. The other scene tests index the parsed nodes
    // by these positions, 0 to 4.
    EXPECT_EQ(ids(parseChunks(bytes)), (std::vector<USHORT>{0x4430, 0x4431, 0x4433, 0x4435, 0x4437}));

    RecordContext context;
    auto loaded = f.load(bytes, context);
    SdScene& a = f.builder.getScene();
    SdScene& b = loaded->getScene();
    ASSERT_EQ(b.getNbMaterials(), 2u);
    EXPECT_EQ(b.getMaterial(1)->getName().str(), "glass");
    ASSERT_EQ(b.getNbObjects(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(b.getObject(i)->_id, a.getObject(i)->_id);
        EXPECT_EQ(b.getObject(i)->_name.str(), a.getObject(i)->_name.str());
    }
    // Faces name the loaded scene's materials.
    EXPECT_EQ(b.getObject(0)->_materials[0], b.getMaterial(1));
    EXPECT_EQ(b.getNbShootingMeshObjects(), 1);
    ASSERT_EQ(b.getNbLights(), 2u);
    EXPECT_EQ(b.getLight(0)->getId(), 0u);
    // A light without an id keeps that state through the file; it is not given a number on
    // loading, unlike the older records tested below.
    EXPECT_EQ(b.getLight(1)->getId(), SdLight::NoId);
    ASSERT_NE(b.getEnvironment(), nullptr);
    EXPECT_EQ(b.getEnvironment()->getMode(), 1);
    std::uint32_t id = 0;
    EXPECT_TRUE(loaded->findObjectId(LiString("plain"), id));
    EXPECT_EQ(id, 2u);

    RecordContext again;
    // The second save has a context of its own, and takes over the fixture's meshes so that both
    // saves work from the same ones.
    again.meshes = f.context.meshes;
    ChunkSaver saver;
    SdSceneBuilder::saveScene(again, b, &saver);
    EXPECT_EQ(saver.bytes(), bytes);
}

TEST(ScenePersistence, EmptyNameAndNoEnvironment) {
    SceneFixture f(false);
    const auto bytes = f.save();
    const auto nodes = parseChunks(bytes);
    EXPECT_EQ(ids(nodes), (std::vector<USHORT>{0x4430, 0x4431, 0x4433, 0x4435}));
    // An empty name is still written, as its terminator alone, so the positions of the chunks
    // after it do not shift.
    EXPECT_EQ(nodes[0].data, std::vector<std::uint8_t>{0});
    RecordContext context;
    auto loaded = f.load(bytes, context);
    EXPECT_TRUE(loaded->getScene().getName().str().empty());
    EXPECT_EQ(loaded->getScene().getEnvironment(), nullptr);
}

TEST(ScenePersistence, OlderLightRecordsAreNumberedAnew) {
    SceneFixture f(false);
    auto nodes = parseChunks(f.save());
    ChunkNode& lights = nodes[3];
    const ChunkNode lamp = lights.children[0];
    // Works on a copy, since the untouched lamp is needed again for the next two records. The id
    // is the first four bytes of chunk 0x3B04, low byte first, so 05 00 00 00 reads as 5.
    ChunkNode kept = lamp;
    // The kept light claims id 5.
    for (ChunkNode& c : kept.children)
        if (c.id == 0x3B04) std::memcpy(c.data.data(), "\x05\x00\x00\x00", 4);
    ChunkNode renumbered = lamp;
    // The record id alone selects the old treatment: the content is still the lamp's, but the id
    // stored in it is ignored.
    renumbered.id = 0x4436;
    // An old light with the first fields chunk form: position, orientation,
    // intensity and three flags.
    Bytes fields;
    fields.put(1.0f).put(2.0f).put(3.0f).put(0.0f).put(0.0f).put(0.0f).put(1.0f).rgb(1, 1, 1);
    fields.put(std::uint8_t(1)).put(std::uint8_t(1)).put(std::uint8_t(0));
    // Ten floats (3 + 4 + 3) make 40 bytes and the flags add 3. A value put with a wider type
    // would shift the fields after it, and this catches it before the load.
    ASSERT_EQ(fields.data.size(), 43u);
    ChunkNode old = listChunk(0x4436, {dataChunk(0x3AFE, {'o', 0}), dataChunk(0x3AFF, fields.data)});
    for (const ChunkNode& c : lamp.children)
        if (c.id == 0x3B01) old.children.push_back(c);
    lights.children = {kept, renumbered, old};

    RecordContext context;
    auto loaded = f.load(serialise(nodes), context);
    const SdScene& s = loaded->getScene();
    ASSERT_EQ(s.getNbLights(), 3u);
    EXPECT_EQ(s.getLight(0)->getId(), 5u);
    // New numbers start from 0 and not after the highest id kept: beside the light with id 5, the
    // two old records get 0 and 1.
    EXPECT_EQ(s.getLight(1)->getId(), 0u);
    EXPECT_EQ(s.getLight(2)->getId(), 1u);
    EXPECT_FALSE(s.getLight(2)->isInPreshoot());
    // The 43 bytes written above hold no sample count, so 32 is the default for this form.
    EXPECT_EQ(s.getLight(2)->_nbSamples, 32u);
}

TEST(ScenePersistence, DamagedScenesFail) {
    SceneFixture f;
    const auto nodes = parseChunks(f.save());
    // Each call changes its own copy of the nodes, so the damage of one case does not reach the
    // next. Index 4 is the environment, present because the fixture is built with its default
    // argument.
    const auto withEnvironment = [&](std::vector<ChunkNode> env) {
        auto n = nodes;
        n[4].children = std::move(env);
        return serialise(n);
    };
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"environment without chunks", withEnvironment({})},
        {"environment without its tag first", withEnvironment({dataChunk(0xC147, {0})})},
        {"environment of an unknown kind", withEnvironment({dataChunk(0xC146, {'f', 'o', 'g', 0})})},
        {"material chunk without a material", [&] {
             auto n = nodes;
             n[1].children[0].children.clear();
             n[1].children[0].container = false;
             return serialise(n);
         }()},
        {"object naming a material past the list", [&] {
             // Drops the last of the two materials. The first object has a face that uses material
             // 1, and with one material left only index 0 is valid.
             auto n = nodes;
             n[1].children.pop_back();
             return serialise(n);
         }()},
        {"two objects with one id", [&] {
             // Overwrites the second object instead of appending a copy, so the number of objects
             // stays the same and only the repeated id is wrong.
             auto n = nodes;
             n[2].children[1] = n[2].children[0];
             return serialise(n);
         }()},
        {"two lights with one id", [&] {
             auto n = nodes;
             n[3].children[1] = n[3].children[0];
             return serialise(n);
         }()},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        RecordContext context;
        expectIOError2([&] { f.load(bytes, context); });
    }

    auto n = nodes;
    // The copy goes to the end, so material indices 0 and 1 in the objects still hold and the
    // repeated material is the only damage. It has its own exception type, hence no expectIOError2
    // here.
    n[1].children.push_back(n[1].children[0]);
    RecordContext context;
    EXPECT_THROW(f.load(serialise(n), context), SdEx::ExDuplicateMaterial);

    // A context without object records cannot save objects.
    SdPersistenceContext plain;
    ChunkSaver saver;
    expectIOError2([&] { SdSceneBuilder::saveScene(plain, f.builder.getScene(), &saver); });
    // The failed save must still have closed each chunk it opened, although the exception cut it
    // short.
    EXPECT_TRUE(saver.isBalanced());
}

TEST(ScenePersistence, CutFilesFailCleanly) {
    SceneFixture f;
    const auto bytes = f.save();
    // A cut object record always lacks a record, a face or a tree part; a cut
    // material or light may just lose an optional trailing chunk or a
    // string's terminator, and then loads.
    const std::size_t failures = loadEveryCut(bytes, {0x4434}, [&](const std::vector<std::uint8_t>& cut) {
        // A context for each cut, so that whatever a failed load left in it cannot affect the next
        // one.
        RecordContext context;
        f.load(cut, context);
    });
    // Some cuts may load, as said above, so the count has no exact value. The lower bound keeps
    // the test from passing when the loader accepts nearly everything.
    EXPECT_GT(failures, bytes.size() / 2);
}
