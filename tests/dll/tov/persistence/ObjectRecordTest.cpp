// One scene object's record: pooled and flat objects come back as they were
// saved (a second save writes the same bytes), every count and index of the
// record is checked against its chunk and what it indexes, and the oldest
// face form still loads.
#include <gtest/gtest.h>

#include "PersistenceFixtures.h"
#include "dll/tov/SdObjectBuilder.h"
#include "dll/tov/core/radiosity/scene/SdNodeRecords.h"
#include "dll/tov/core/radiosity/scene/SdPersistenceContext.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/HostChunkFormats.h"

namespace {

using namespace PersistenceTest;
using Xo::SdObject;

// This runs during static initialisation, before main, so the environment is registered by the
// time the tests start. GoogleTest owns the registered object and deletes it, so nothing here may.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PersistenceEnvironment);

// Lists the scene's materials as raw pointers in scene order, which makes an element's position
// the index a record stores for it. The scene keeps ownership and must outlive the list.
std::vector<Xo::SdMaterial*> materialsOf(const Xo::SdScene& scene) {
    std::vector<Xo::SdMaterial*> m;
    for (const auto& material : scene._materials) m.push_back(material.get());
    return m;
}

// The inverse of materialsOf: pointer to position. Saving with this map and loading with that list
// gives the same pointers back only when both come from the same scene.
Xo::SdMaterialIndexMap indexOf(const Xo::SdScene& scene) {
    Xo::SdMaterialIndexMap map;
    for (std::size_t i = 0; i < scene._materials.size(); ++i) map.emplace(scene._materials[i].get(), std::uint32_t(i));
    return map;
}

Bytes saveObject(SdObject& object, const Xo::SdScene& scene) {
    ChunkSaver s;
    Xo::SdObjectBuilder::saveObject(object, &s, indexOf(scene));
    EXPECT_TRUE(s.isBalanced());
    return s.bytes();
}

// The object, or the code of the failure.
std::unique_ptr<SdObject> loadObject(const Bytes& bytes, const Xo::SdScene& scene, std::uint32_t* code = nullptr) {
    ChunkLoader l(bytes);
    Xo::SdSceneBuilder builder(false);
    Xo::SdObjectBuilder record(&builder, nullptr, nullptr, 0, 0, 0, 1, 1e6f, 1e6f, 1.0f);
    std::vector<Xo::SdMaterial*> materials = materialsOf(scene);
    // An out parameter of the load; these tests do not examine it.
    std::int32_t nodeId = -2;
    try {
        auto object = Xo::SdObjectBuilder::loadObject(record, &l, materials.data(), std::uint32_t(materials.size()),
                                                      nodeId);
        // Balance is checked on the failure path too: a load that throws must still have closed
        // the chunks it opened.
        EXPECT_TRUE(l.isBalanced());
        // Zero stands for success, so a damaged record that loads by mistake also fails the
        // caller's comparison with IO_ERROR.
        if (code) *code = 0;
        return object;
    } catch (const Xo::IOErrorEx& e) {
        EXPECT_TRUE(l.isBalanced());
        if (code) *code = e.getCode();
        return nullptr;
    }
}

// Takes the saved object first and the loaded one second; the order matters for the flags and the
// face owner. Floats are compared exactly, since a round trip must not change a bit.
void expectSameObject(const SdObject& a, const SdObject& b) {
    EXPECT_EQ(a._name.str(), b._name.str());
    EXPECT_EQ(a._id, b._id);
    // NoFaces is masked on the saved side only, so the loaded object must come back without it
    // even if the saved one had it.
    EXPECT_EQ(a._flags & ~SdObject::NoFaces, b._flags);
    EXPECT_EQ(a._nbFaces, b._nbFaces);
    EXPECT_EQ(a._nbLeaves, b._nbLeaves);
    EXPECT_EQ(a._nbInteriors, b._nbInteriors);
    EXPECT_EQ(a._nbTriangles, b._nbTriangles);
    EXPECT_EQ(a._nbVertexIds, b._nbVertexIds);
    EXPECT_EQ(a._nbBackVertexIds, b._nbBackVertexIds);
    EXPECT_EQ(a._materials, b._materials);
    EXPECT_EQ(a._directValues.size(), b._directValues.size());
    EXPECT_EQ(a._meshPtr->verts, b._meshPtr->verts);
    EXPECT_EQ(a._meshPtr->faces, b._meshPtr->faces);
    EXPECT_EQ(a.getPreshootStamp(), b.getPreshootStamp());
    for (std::uint32_t f = 0; f < a._nbFaces; ++f) {
        EXPECT_EQ(a._faces[f]._flags, b._faces[f]._flags);
        EXPECT_EQ(a._faces[f]._material, b._faces[f]._material);
        EXPECT_EQ(a._faces[f]._area, b._faces[f]._area);
        // The back pointer must name the loaded object; one that still named the saved object
        // would dangle once that is gone.
        EXPECT_EQ(b._faces[f]._object, &b);
    }
}

// Locates the first chunk of that id at the record's top level, or inside
// its faces chunk.
ChunkSpan find(const Bytes& bytes, std::uint16_t id, bool inFaces = false) {
    std::vector<ChunkSpan> spans = topChunks(bytes);
    if (inFaces)
        for (const ChunkSpan s : spans)
            if (s.id == 0x6553) {
                // The assignment replaces the vector this loop is walking, so the break has to
                // follow at once. If there is no faces chunk, the search below stays at the top
                // level.
                spans = chunksAt(bytes, s.payload, std::size_t(s.payload + s.length));
                break;
            }
    for (const ChunkSpan& s : spans)
        if (s.id == id) return s;
    // A missing chunk marks the test as failed but does not stop it; the caller goes on with a
    // default span.
    ADD_FAILURE() << "no chunk " << std::hex << id;
    return {};
}

TEST(ObjectRecord, PooledAndFlatObjectsComeBackAsSaved) {
    Room room;
    room.solve();  // flat, split and lit by the solve
    std::map<std::int32_t, INode*> nodes{{0, room.room.geometry[0]}, {1, room.room.geometry[1]}};
    // The loop below holds raw scene pointers, so this reference keeps the pooled scene alive
    // through both passes.
    const Xo::RCShdPtr<Xo::SdScene> pooled = buildRoomScene(nodes, true);
    for (const Xo::SdScene* scene : {pooled.getPtr(), room.solution().GetScene().getPtr()}) {
        SdObject& object = *scene->getObject(1);
        const Bytes bytes = saveObject(object, *scene);
        EXPECT_EQ(saveObject(object, *scene), bytes) << "every vertex is written again";
        std::unique_ptr<SdObject> loaded = loadObject(bytes, *scene);
        ASSERT_TRUE(loaded);
        expectSameObject(object, *loaded);
        EXPECT_EQ(loaded->_node, nullptr);  // bound once the file's nodes exist
        // The saved object had its node, so the loaded one needs the same node before their bytes
        // can be compared.
        loaded->_node = object._node;
        // Comparing bytes also covers written values that expectSameObject does not look at.
        EXPECT_EQ(saveObject(*loaded, *scene), bytes);
    }
}

// The type of the value decides how many bytes are overwritten: a plain int replaces four,
// std::uint16_t(7) two. The copy works at unaligned offsets such as payload + 42. Sizes stay as
// they were, so chunk lengths remain right and only the poked value is wrong.
template <typename T> void poke(Bytes& bytes, std::size_t at, T value) { std::memcpy(&bytes[at], &value, sizeof value); }

TEST(ObjectRecord, CountsAndIndicesOutsideWhatTheyIndexFailWithTwo) {
    Room room;
    room.solve();
    const Xo::SdScene& scene = *room.solution().GetScene();
    const Bytes good = saveObject(*scene.getObject(0), scene);
    // The undamaged record must load, otherwise the failures below would prove nothing about the
    // damage.
    ASSERT_TRUE(loadObject(good, scene));
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const std::vector<Case> cases = {
        {"material index past the scene's", [](Bytes& b) { poke(b, find(b, 0x6549).payload + 4, 99); }},
        {"negative material index", [](Bytes& b) { poke(b, find(b, 0x6549).payload + 4, -1); }},
        {"material count past the chunk", [](Bytes& b) { poke(b, find(b, 0x6549).payload, 1000); }},
        {"face material past the object's table",
         [](Bytes& b) { poke(b, find(b, 0x6547, true).payload + 2, std::uint16_t(7)); }},
        {"value count past the chunk", [](Bytes& b) { poke(b, find(b, 0x655B).payload, 0x7FFFFFFF); }},
        {"negative value count", [](Bytes& b) { poke(b, find(b, 0x655B).payload + 4, -3); }},
        {"face count past the chunk", [](Bytes& b) { poke(b, find(b, 0x655A).payload + 42, 0x10000000); }},
        {"negative vertex count", [](Bytes& b) { poke(b, find(b, 0x655A).payload + 6, -1); }},
        {"flat leaf count past the chunk", [](Bytes& b) { poke(b, find(b, 0x655E).payload, 0x10000000); }},
        {"mesh vertex count past the chunk", [](Bytes& b) { poke(b, find(b, 0x6545).payload, 0x10000000); }},
        {"mesh face corner past the vertices",
         [](Bytes& b) {
             const std::size_t at = find(b, 0x6545).payload;
             std::uint32_t nbVerts = 0;
             std::memcpy(&nbVerts, &b[at], 4);
             // The faces follow 8 bytes of counts and 12 bytes per vertex. With 4 vertices the
             // first corner lies at 8 + 48 = 56 and is set to 4, one past the last valid index 3.
             poke(b, at + 8 + 12 * std::size_t(nbVerts), nbVerts);
         }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so exactly one value is wrong at a time.
        Bytes bad = good;
        c.damage(bad);
        std::uint32_t code = 0;
        EXPECT_FALSE(loadObject(bad, scene, &code)) << c.name;
        EXPECT_EQ(code, std::uint32_t(IO_ERROR)) << c.name;
    }
    // A name is bounded and ends at its zero byte.
    const Bytes longName = cat({chunk(0x6543, Bytes(Xo::kSdMaxNameBytes + 1, 'a')), good});
    EXPECT_FALSE(loadObject(longName, scene));
    // Copying from the 0x655A header onward drops whatever the good record has before it, so the
    // new name chunk takes that place. The name ends at the zero, and the 'c' after it is ignored.
    const Bytes unterminated = cat({chunk(0x6543, Bytes{'a', 'b', 0, 'c'}), Bytes(good.begin() + long(find(good, 0x655A).header), good.end())});
    std::unique_ptr<SdObject> named = loadObject(unterminated, scene);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->_name.str(), "ab");
}

// The oldest face form: one chunk per face with its single flat leaf.
TEST(ObjectRecord, OldFaceFormLoads) {
    Room room;
    room.solve();
    const Xo::SdScene& scene = *room.solution().GetScene();
    Mesh mesh;
    mesh.setNumVerts(3);
    mesh.verts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    mesh.setNumFaces(1);
    mesh.faces[0].setVerts(0, 1, 2);
    ChunkSaver meshSaver;
    meshSaver.BeginChunk(0x6545);
    ASSERT_EQ(SaveMeshChunk(&meshSaver, mesh), IO_OK);
    meshSaver.EndChunk();

    // The fields are packed without padding: 2 bytes, the id 7 at offset 2, the vertex count 3 at
    // 6, a float at 10, six floats from 14, then -1 at 38 and the face count 1 at 42. These are
    // the offsets the damage cases above poke for the vertex and face counts.
    const Bytes header = chunk(0x655A, cat({fields(std::uint16_t(0), 7, 3, 0.5f), fields(0.f, 0.f, 0.f, 1.f, 1.f, 0.f),
                                            fields(-1, 1)}));
    const Bytes counters = chunk(0x6556, fields(1, 0, 1));
    const Bytes face = chunk(0x6547, cat({fields(std::uint16_t(Xo::SdFace::Triangle | Xo::SdFace::TwoSided),
                                                 std::uint16_t(0), 0.5f),
                                          fields(0, 1, 2, 0), fields(0.5f, 0.5f, 0.5f, 0.f, 0.f, 0.f)}));
    // One material, index 0 in the scene's list; the face's own material index 0 refers to this
    // table.
    const Bytes materials = chunk(0x6549, fields(1, 0));
    // Only the faces chunk varies, so the failures at the end come from its contents alone.
    auto record = [&](const Bytes& faces) { return cat({header, counters, meshSaver.bytes(), faces, materials}); };

    std::uint32_t why = 0;
    std::unique_ptr<SdObject> object = loadObject(record(chunk(0x6546, face)), scene, &why);
    ASSERT_TRUE(object) << why;
    EXPECT_EQ(object->_id, 7u);
    ASSERT_EQ(object->_nbFaces, 1u);
    const Xo::SdFace& f = object->_faces[0];
    ASSERT_NE(f._root, nullptr);
    EXPECT_TRUE(f._root->isLeaf());
    EXPECT_TRUE(f._root->isTriangle());
    // The leaf's BackSide flag follows from the face being TwoSided.
    EXPECT_TRUE(f._root->_flags & Xo::SdShootingNode::BackSide);
    // With a single leaf, all four corner entries lead to the root, the fourth too although the
    // face is a triangle.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f._cornerNodes[k], f._root);
    EXPECT_EQ(Xo::SdFlatNode::from(f._root)->_reflectance.r, 0.5f);
    // The record holds no transform, so the object must end up with the identity.
    EXPECT_TRUE(object->_transform.IsIdentity());

    std::uint32_t code = 0;
    // The header declares one face; two face chunks must be refused instead of written past the
    // array.
    EXPECT_FALSE(loadObject(record(chunk(0x6546, cat({face, face}))), scene, &code));  // more faces than declared
    EXPECT_EQ(code, std::uint32_t(IO_ERROR));
    EXPECT_FALSE(loadObject(record(chunk(0x6546, Bytes{})), scene, &code));  // fewer
    EXPECT_EQ(code, std::uint32_t(IO_ERROR));
}

} // namespace
