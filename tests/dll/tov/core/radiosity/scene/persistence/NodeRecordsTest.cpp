// Quadtree node records: round trips of pooled and flat trees (geometry and
// links restored from the host mesh), the vertex record versions, and damaged
// records, which must always end in Xo::IOErrorEx.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include "dll/tov/core/radiosity/scene/SdOutputTemplates.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/objects/ObjectFixture.h"
#include "dll/tov/core/radiosity/scene/persistence/PersistenceFixture.h"

using namespace Xo;
using namespace Xo::test;

namespace {

using Spectrum = CoSpectrumT<float>;

// Saves split sample objects into chunk bytes, loads them back against the object's host mesh, and
// compares the two trees node by node. Most tests go through saveObject and loadObject, which wrap
// the fixture's record in one outer chunk; the comparison then runs from object to face to tree.
// The damage tests parse the saved bytes into a ChunkNode list, edit or cut it, and serialise it
// again with corrected lengths, so that the loader meets well-formed chunks with wrong content.
// Two tests build their record by hand instead, to reach old vertex versions and extreme nesting
// that a normal save does not give.
std::vector<std::uint8_t> saveObject(SdObject& o) {
    ChunkSaver saver;
    // The same id wraps the hand-built files below; loadObject opens this chunk first and
    // loadTestObject then reads its children.
    saver.BeginChunk(0x4434);
    // A null material index leaves the materials chunk out, so a loaded object has an empty
    // material list and loadTestObject needs no material table.
    saveTestObject(o, &saver, nullptr);
    saver.EndChunk();
    return saver.bytes();
}

std::unique_ptr<SdObject> loadObject(const std::vector<std::uint8_t>& bytes, const Mesh& mesh) {
    ChunkLoader loader(bytes);
    if (loader.OpenChunk() != IO_OK) throwIOError(IO_ERROR);
    // The lookup ignores the name and hands out the one mesh. loadTestObject copies it into the
    // new object, so the caller's mesh is neither changed nor kept.
    auto o = loadTestObject(&loader, [&mesh](const std::string&) { return &mesh; });
    loader.CloseChunk();
    return o;
}

// Exact equality is right here: these values travel through the file as raw floats and are not
// computed again.
void expectSame(const Spectrum& a, const Spectrum& b) {
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
}

// Positions are not in the vertex record but rebuilt from the host mesh on load, hence a tolerance
// instead of equality.
void expectNear(const GePoint3<float>& a, const GePoint3<float>& b) {
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
}

// Walks two trees in step and compares what the file must carry and what a
// load must restore.
void expectSameTree(SdShootingNode* a, SdShootingNode* b) {
    // This must be an ASSERT: the code below picks the node type from a's flags and casts b the
    // same way. It leaves just this call, so siblings are still compared.
    ASSERT_EQ(a->_flags, b->_flags);
    EXPECT_EQ(a->_hostFace, b->_hostFace);
    // Flat nodes are handled here and return before partOf, which is used for pooled nodes alone.
    // A flat interior has nothing more to compare than its four children.
    if (!a->isPooled()) {
        if (a->isLeaf()) {
            const SdFlatNode* fa = SdFlatNode::from(a);
            const SdFlatNode* fb = SdFlatNode::from(b);
            EXPECT_EQ(0, std::memcmp(fa->_vertexIds, fb->_vertexIds, sizeof(fa->_vertexIds)));
            EXPECT_EQ(0, std::memcmp(fa->_midVertexIds, fb->_midVertexIds, sizeof(fa->_midVertexIds)));
            EXPECT_EQ(fa->_index, fb->_index);
            EXPECT_EQ(fa->_area, fb->_area);
            expectSame(fa->_reflectance, fb->_reflectance);
            expectSame(fa->_transmittance, fb->_transmittance);
        } else {
            for (int k = 0; k < 4; ++k) expectSameTree(SdShootingNode::getChild(a, k), SdShootingNode::getChild(b, k));
        }
        return;
    }
    const SdShootingNodePart& pa = SdShootingNode::partOf(a);
    const SdShootingNodePart& pb = SdShootingNode::partOf(b);
    // The parent pointers lead into two different trees and can't be equal, so the tag and whether
    // there is a parent stand in for them.
    EXPECT_EQ(pa._parent.tag(), pb._parent.tag());
    EXPECT_EQ(pa._parent.isNull(), pb._parent.isNull());
    for (int k = 0; k < a->getNbCorners(); ++k) {
        const SdShootingVertex* va = pa._corners[k];
        const SdShootingVertex* vb = pb._corners[k];
        ASSERT_NE(vb, nullptr);
        // Saving leaves the Written mark on a's vertices, and a fresh load has none. The mask is
        // applied to a's side alone, so b must not have been saved before this comparison.
        EXPECT_EQ(va->_flags & ~SdShootingVertex::Written, vb->_flags);
        expectNear(va->_position, vb->_position);
        EXPECT_NEAR((va->_normal - vb->_normal).length(), 0.0f, 1e-6f);
        for (int s = 0; s < 2; ++s) {
            expectSame(va->_front[s], vb->_front[s]);
            expectSame(va->readBack(s), vb->readBack(s));
            // The shot values are in the file just for vertices with bit 1 set and bit 8 clear.
            // makeSplitObject fills them on the other vertices too: its first vertex (n = 1) has
            // no Shot flag but a _frontShot[0] of (2, 0, 0), which a load can't bring back.
            if ((va->_flags & 9) == 1) {
                expectSame(va->_frontShot[s], vb->_frontShot[s]);
                expectSame(va->readBackShot(s), vb->readBackShot(s));
            }
        }
    }
    if (a->isLeaf()) {
        EXPECT_NEAR(pa._size, pb._size, 1e-6f);
        // 16 bytes are the four 32-bit vertex ids, including the spare fourth one of a triangle.
        EXPECT_EQ(0, std::memcmp(SdShootingLeafNode::from(a)->_vertexIds, SdShootingLeafNode::from(b)->_vertexIds,
                                 16));
        // Same neighbours across every edge, within the face and across faces.
        EXPECT_EQ(sdComputeSplitEdgeMask(SdShootingLeafNode::from(a)),
                  sdComputeSplitEdgeMask(SdShootingLeafNode::from(b)));
    } else {
        for (int k = 0; k < 4; ++k) expectSameTree(SdShootingNode::getChild(a, k), SdShootingNode::getChild(b, k));
    }
}

void expectSameObject(SdObject& a, SdObject& b) {
    ASSERT_EQ(a._nbFaces, b._nbFaces);
    for (std::uint32_t f = 0; f < a._nbFaces; ++f) {
        SCOPED_TRACE("face " + std::to_string(f));
        // Runs before the corner check below, so a wrong tree shape is reported here first.
        expectSameTree(a._faces[f]._root, b._faces[f]._root);
        EXPECT_EQ(a._faces[f]._hostFace, b._faces[f]._hostFace);
        for (int k = 0; k < 4; ++k) {
            // Corner nodes are the leaves reached through child k.
            SdShootingNode* n = b._faces[f]._root;
            while (!n->isLeaf()) n = SdShootingNode::getChild(n, k);
            EXPECT_EQ(b._faces[f]._cornerNodes[k], n);
        }
    }
}

// Sums the payloads of every chunk with one of the ids, at any depth.
std::size_t payloadOf(const std::vector<ChunkNode>& nodes, const std::set<USHORT>& ids, std::size_t* count = nullptr) {
    std::size_t total = 0;
    for (const ChunkNode& n : nodes) {
        if (ids.count(n.id)) {
            total += n.data.size();
            if (count) ++*count;
        }
        total += payloadOf(n.children, ids, count);
    }
    return total;
}

} // namespace

TEST(NodeRecords, PooledTreesRoundTripWithGeometryLinksAndValues) {
    auto original = makeSplitObject(nullptr);
    const std::vector<std::uint8_t> bytes = saveObject(*original);
    auto loaded = loadObject(bytes, *original->_meshPtr);
    // Has to come before the loaded object is saved below: that save would put Written marks on
    // its vertices, which expectSameTree does not accept on the second tree.
    expectSameObject(*original, *loaded);
    // 7 is the stamp makeSplitObject sets; it travels as the last field of the record header.
    EXPECT_EQ(loaded->getPreshootStamp(), 7u);
    // The pools were counted again as vertices were read.
    EXPECT_EQ(loaded->_pools->_nbVertices[0] + loaded->_pools->_nbVertices[1],
              original->_pools->_nbVertices[0] + original->_pools->_nbVertices[1]);
    // Entry 1 counts the two-sided vertices. Checked apart from the sum, it catches a vertex that
    // was counted in the wrong pool.
    EXPECT_EQ(loaded->_pools->_nbVertices[1], original->_pools->_nbVertices[1]);
    // Saving again (marks cleared first) gives the same bytes, twice.
    EXPECT_EQ(saveObject(*loaded), bytes);
    EXPECT_EQ(saveObject(*loaded), bytes);
}

// An object saved while it did not fit the solution (NoFaces) comes back
// with the links between its faces: they decide its output templates once
// the flag is cleared or the object is converted.
TEST(NodeRecords, AnObjectWithNoFacesIsLinkedAcrossItsFaces) {
    auto original = makeSplitObject(nullptr);
    // Set after the object is built, so the original already has its links across faces. The
    // loader has to make the same links although the flag is on.
    original->_flags |= SdObject::NoFaces;
    auto loaded = loadObject(saveObject(*original), *original->_meshPtr);
    ASSERT_TRUE(loaded->_flags & SdObject::NoFaces);
    // Links are compared through the split edge masks of the leaves, which depend on the
    // neighbours found across each edge.
    expectSameObject(*original, *loaded);
}

TEST(NodeRecords, EachSharedVertexIsWrittenOnce) {
    auto o = makeSplitObject(nullptr);
    const auto nodes = parseChunks(saveObject(*o));
    std::size_t nbLeaves = 0;
    // Gives the total payload of the pooled leaves and, through nbLeaves, how many there are. Both
    // are checked against a walk over the live tree.
    const std::size_t leafBytes = payloadOf(nodes, {SdNodeChunk::PooledLeaf}, &nbLeaves);
    std::set<const SdShootingVertex*> distinct;
    std::size_t vertexBytes = 0;
    std::size_t leaves = 0;
    for (std::uint32_t f = 0; f < o->_nbFaces; ++f)
        SdShootingNode::visitLeaves(o->_faces[f]._root, [&](SdShootingNode* leaf) {
            ++leaves;
            for (int k = 0; k < leaf->getNbCorners(); ++k) {
                const SdShootingVertex* v = SdShootingNode::partOf(leaf)._corners[k];
                // A corner shared by several leaves is the same vertex object, so its size counts
                // at the first visit alone. A second copy in the file would make leafBytes too
                // large.
                if (!distinct.insert(v).second) continue;
                const bool shot = (v->_flags & 9) == 1;
                // Flags take 2 bytes and two spectra of three floats take 24. A one-sided vertex
                // that is not shot thus needs 26 bytes, and a shot two-sided one 2 + 24 + 24 + 24
                // + 24 = 98.
                vertexBytes += 2 + 24 + (shot ? 24 : 0) + (v->isTwoSided() ? 24 + (shot ? 24 : 0) : 0);
            }
            return 1;
        });
    EXPECT_EQ(nbLeaves, leaves);
    EXPECT_EQ(leafBytes, leaves * kSdLeafHeaderSize + vertexBytes);
}

TEST(NodeRecords, FlatTreesOfAConvertedObjectRoundTrip) {
    // The object keeps a raw pointer to the material, so the material is declared first and
    // outlives it.
    auto material = makeMaterial("grey", 0.5f, false, false);
    auto o = makeSplitObject(material.get());
    SdScene scene(true);
    o->convertToHostMesh(scene);
    // Without a real conversion the test would quietly repeat the pooled round trip. The next
    // check makes sure that interior nodes are part of it as well.
    ASSERT_FALSE(o->hasShootingMesh());
    ASSERT_GT(o->_nbInteriors, 0u);
    const std::vector<std::uint8_t> bytes = saveObject(*o);
    auto loaded = loadObject(bytes, *o->_meshPtr);
    expectSameObject(*o, *loaded);
    EXPECT_EQ(saveObject(*loaded), bytes);
}

// One pooled triangle whose leaf record is written by hand: a shot two-sided
// vertex, a plain one and a shot-and-done one.
TEST(NodeRecords, VertexRecordVersionsReadWhatTheyHold) {
    const std::vector<Point3> verts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    const Mesh mesh = makeMesh(verts, {{{0, 1, 2}}});
    struct Case {
        USHORT chunk;
        int version;
    };
    // Version 0 holds no shot values, version 1 holds one per side and version 2 holds two per
    // side. The chunk id alone tells the reader which layout follows.
    for (const Case c : {Case{SdNodeChunk::PooledLeaf, 2}, Case{SdNodeChunk::PooledLeafV1, 1},
                         Case{SdNodeChunk::PooledLeafV0, 0}}) {
        SCOPED_TRACE(c.version);
        Bytes leaf;
        leaf.put(std::uint16_t(SdShootingNode::Leaf | SdShootingNode::Pooled | SdShootingNode::Triangle |
                               SdShootingNode::BackSide))
            .put(std::uint32_t(0));
        // A leaf has four id slots whatever its shape; the triangle fills the last one with 0.
        // With the flags and the host face this makes 2 + 4 + 16 = 22 bytes before the first
        // vertex.
        for (std::uint32_t id : {0u, 1u, 2u, 0u}) leaf.put(id);
        // Corner 0 has the full set: front values 1 and 2, front shot values 3 and 4, back values
        // 5 and 6, back shot values 7 and 8. Each number is used once, so a value read from the
        // wrong place shows up.
        leaf.put(std::uint16_t(SdShootingVertex::Shot | SdShootingVertex::TwoSided)).rgb(1, 1, 1).rgb(2, 2, 2);
        if (c.version >= 1) leaf.rgb(3, 3, 3);
        if (c.version >= 2) leaf.rgb(4, 4, 4);
        leaf.rgb(5, 5, 5).rgb(6, 6, 6);
        if (c.version >= 1) leaf.rgb(7, 7, 7);
        if (c.version >= 2) leaf.rgb(8, 8, 8);
        // No flags means front values alone, in each version. The next vertex is Shot but also
        // Done, so it has no shot values either. The whole payload is 172 bytes for version 2, 148
        // for version 1 and 124 for version 0.
        leaf.put(std::uint16_t(0)).rgb(9, 9, 9).rgb(10, 10, 10);
        leaf.put(std::uint16_t(SdShootingVertex::Shot | SdShootingVertex::Done)).rgb(11, 11, 11).rgb(12, 12, 12);

        // In order: flags, id 0, three vertex ids, one face, one triangle, one leaf, no interior,
        // stamp 0. The counts must agree with the single leaf built above.
        const RecordHeader h{SdObject::ShootingMesh, 0, 3, 1, 1, 1, 0, 0};
        Bytes header;
        // Written field by field because the struct has padding after its 16-bit flags, while the
        // loader reads 2 bytes and then seven 32-bit values.
        header.put(h.flags);
        for (std::uint32_t v : {h.id, h.nbVertexIds, h.nbFaces, h.nbTriangles, h.nbLeaves, h.nbInteriors, h.stamp})
            header.put(v);
        Bytes face;
        face.put(std::uint16_t(SdFace::Triangle | SdFace::TwoSided)).put(std::uint16_t(0)).put(0.5f);
        // The order matters: loadTestObject creates its tree reader at the header, and a tree goes
        // to the face read just before it.
        const auto file = serialise({listChunk(0x4434, {dataChunk(kRecordName, {0}), dataChunk(kRecordHeader, header.data),
                                                         dataChunk(kRecordFace, face.data),
                                                         dataChunk(c.chunk, leaf.data)})});
        auto o = loadObject(file, mesh);
        const SdShootingNodePart& part = SdShootingNode::partOf(o->_faces[0]._root);
        const SdShootingVertex* v0 = part._corners[0];
        expectSame(v0->_front[1], Spectrum(2.0f));
        // Shot values that an older version does not hold must come back as zero, not as leftovers
        // or as the values that follow them.
        expectSame(v0->_frontShot[0], Spectrum(c.version >= 1 ? 3.0f : 0.0f));
        expectSame(v0->_frontShot[1], Spectrum(c.version >= 2 ? 4.0f : 0.0f));
        expectSame(v0->readBack(1), Spectrum(6.0f));
        expectSame(v0->readBackShot(0), Spectrum(c.version >= 1 ? 7.0f : 0.0f));
        expectSame(v0->readBackShot(1), Spectrum(c.version >= 2 ? 8.0f : 0.0f));
        expectSame(part._corners[1]->_front[0], Spectrum(9.0f));
        expectSame(part._corners[2]->_front[1], Spectrum(12.0f));
        // Corners 1 and 2 are one-sided and corner 0 is two-sided, so the pools count 2 and 1.
        EXPECT_EQ(o->_pools->_nbVertices[0], 2u);
        EXPECT_EQ(o->_pools->_nbVertices[1], 1u);
        // Geometry comes from the host mesh: corner 2 at (0, 1, 0), edge 1 the longest.
        expectNear(part._corners[2]->_position, GePoint3<float>(0, 1, 0));
        EXPECT_NEAR(part._size, std::sqrt(2.0f), 1e-6f);
    }
}

namespace {

// Finds the first chunk with the id, depth first.
ChunkNode* findChunk(std::vector<ChunkNode>& nodes, USHORT id) {
    for (ChunkNode& n : nodes) {
        if (n.id == id) return &n;
        if (ChunkNode* c = findChunk(n.children, id)) return c;
    }
    return nullptr;
}

// Overwrites bytes in place and leaves the payload size alone. T decides how many bytes are
// written, which is why callers cast their values to an exact width. memcpy is needed because
// fields lie at unaligned offsets such as 6 or 22.
template <typename T> void patch(ChunkNode& n, std::size_t offset, T value) {
    ASSERT_GE(n.data.size(), offset + sizeof(T));
    std::memcpy(n.data.data() + offset, &value, sizeof(T));
}

template <typename T> T peek(const ChunkNode& n, std::size_t offset) {
    T v;
    std::memcpy(&v, n.data.data() + offset, sizeof(T));
    return v;
}

struct Damage {
    const char* what;
    bool flat;  // damage the converted object's record
    // Edits a private copy of the parsed chunks, so one case can't affect the next.
    std::function<void(std::vector<ChunkNode>&)> apply;
};

} // namespace

TEST(NodeRecords, DamagedRecordsFailWithCode2) {
    auto material = makeMaterial("grey", 0.5f, false, false);
    auto pooled = makeSplitObject(nullptr);
    auto flat = makeSplitObject(material.get());
    SdScene scene(true);
    flat->convertToHostMesh(scene);
    // Parsed once here; the loop below copies these lists for its cases.
    const auto pooledNodes = parseChunks(saveObject(*pooled));
    const auto flatNodes = parseChunks(saveObject(*flat));

    // In a pooled leaf, offset 2 is the host face and offset 6 the first vertex id, after the
    // 16-bit flags.
    const auto leafField = [](USHORT id, std::size_t offset, auto value) {
        return [=](std::vector<ChunkNode>& n) { patch(*findChunk(n, id), offset, value); };
    };
    const auto flipLeafFlags = [](USHORT id, std::uint16_t bits) {
        return [=](std::vector<ChunkNode>& n) {
            ChunkNode& c = *findChunk(n, id);
            // XOR toggles the bit whichever way it stands, and the other flags keep their values.
            patch(c, 0, std::uint16_t(peek<std::uint16_t>(c, 0) ^ bits));
        };
    };
    const std::vector<Damage> cases = {
        {"vertex id past the count", false, leafField(SdNodeChunk::PooledLeaf, 6, std::uint32_t(1000))},
        {"leaf without its leaf bit", false, flipLeafFlags(SdNodeChunk::PooledLeaf, SdShootingNode::Leaf)},
        {"pooled leaf without its pooled bit", false, flipLeafFlags(SdNodeChunk::PooledLeaf, SdShootingNode::Pooled)},
        {"quad leaf turned triangle", false, flipLeafFlags(SdNodeChunk::PooledLeaf, SdShootingNode::Triangle)},
        {"host face outside the mesh", false, leafField(SdNodeChunk::PooledLeaf, 2, std::uint32_t(1000))},
        {"interior with three children", false,
         [](std::vector<ChunkNode>& n) { findChunk(n, SdNodeChunk::PooledInterior)->children.pop_back(); }},
        {"interior with five children", false,
         [](std::vector<ChunkNode>& n) {
             ChunkNode& c = *findChunk(n, SdNodeChunk::PooledInterior);
             // An interior's list is its header followed by four children. Copying the last one
             // gives a fifth that is a well-formed node in itself.
             c.children.push_back(c.children.back());
         }},
        {"interior without header", false,
         [](std::vector<ChunkNode>& n) {
             ChunkNode& c = *findChunk(n, SdNodeChunk::PooledInterior);
             c.children.erase(c.children.begin());
         }},
        {"interior header of a leaf", false,
         [](std::vector<ChunkNode>& n) {
             ChunkNode& h = *findChunk(n, SdNodeChunk::PooledHeader);
             patch(h, 0, std::uint16_t(peek<std::uint16_t>(h, 0) | SdShootingNode::Leaf));
         }},
        {"flat leaf in a pooled tree", false,
         [](std::vector<ChunkNode>& n) { findChunk(n, SdNodeChunk::PooledLeaf)->id = SdNodeChunk::FlatLeaf; }},
        {"face without a tree", false,
         [](std::vector<ChunkNode>& n) {
             // n[0] is the outer object chunk; its children are the name, the header, and then a
             // face chunk and a tree chunk for each face.
             auto& top = n[0].children;
             for (std::size_t i = 0; i < top.size(); ++i)
                 if (SdTreeReader::isNodeChunk(top[i].id)) {
                     // Both face chunks remain, so loadTestObject's own face count still adds up
                     // and the tree reader has to notice the missing root. The return must follow
                     // at once, as the erase shifts the list being walked.
                     top.erase(top.begin() + std::ptrdiff_t(i));
                     return;
                 }
         }},
        {"flat leaf number past the count", true, leafField(SdNodeChunk::FlatLeaf, 22, std::uint32_t(1000))},
        {"flat vertex id past the count", true, leafField(SdNodeChunk::FlatLeaf, 10, std::uint32_t(1000))},
        {"flat midpoint id past the count", true,
         [](std::vector<ChunkNode>& n) {
             ChunkNode& c = *findChunk(n, SdNodeChunk::FlatLeaf);
             // Mask bit 0 is set together with the midpoint id, so the case does not depend on
             // whether this leaf had that edge split already.
             patch(c, 0, std::uint16_t(peek<std::uint16_t>(c, 0) | 1));
             patch(c, 30, std::uint32_t(1000));
         }},
        {"triangle template with mask bit 3", true,
         [](std::vector<ChunkNode>& n) {
             // The first flat leaf belongs to the triangle (triangles come first).
             ChunkNode& c = *findChunk(n, SdNodeChunk::FlatLeaf);
             // Checks what the case relies on. If it fails, just this lambda ends, and the
             // undamaged record then loads and is reported as well.
             ASSERT_TRUE(peek<std::uint16_t>(c, 0) & SdShootingNode::Triangle);
             // 8 is mask bit 3, the fourth edge, which a triangle does not have.
             patch(c, 0, std::uint16_t(peek<std::uint16_t>(c, 0) | 8));
         }},
        {"pooled leaf in a flat tree", true,
         [](std::vector<ChunkNode>& n) { findChunk(n, SdNodeChunk::FlatLeaf)->id = SdNodeChunk::PooledLeaf; }},
        {"more flat leaves than counted", true,
         [](std::vector<ChunkNode>& n) {
             ChunkNode& h = *findChunk(n, kRecordHeader);
             // The header holds 2 bytes of flags and then 32-bit fields: id at 2 + 0, vertex ids
             // at 2 + 4, faces at 2 + 8, triangles at 2 + 12, leaves at 2 + 16 and interiors at 2
             // + 20.
             patch(h, 2 + 16, std::uint32_t(peek<std::uint32_t>(h, 2 + 16) - 1));
         }},
        // A pooled object's counts size the flat tables it is converted into
        // later: a count far beyond its trees used to allocate gigabytes.
        {"pooled leaf count beyond the trees", false,
         [](std::vector<ChunkNode>& n) { patch(*findChunk(n, kRecordHeader), 2 + 16, std::uint32_t(0x7FFFFFFF)); }},
        {"pooled interior count beyond the trees", false,
         [](std::vector<ChunkNode>& n) { patch(*findChunk(n, kRecordHeader), 2 + 20, std::uint32_t(0x7FFFFFFF)); }},
        {"pooled leaf count short of the trees", false,
         [](std::vector<ChunkNode>& n) {
             ChunkNode& h = *findChunk(n, kRecordHeader);
             // One too few is the smallest possible mismatch, so a check against a rough upper
             // limit would not be enough to catch it.
             patch(h, 2 + 16, std::uint32_t(peek<std::uint32_t>(h, 2 + 16) - 1));
         }},
        {"flat leaf count beyond the record", true,
         [](std::vector<ChunkNode>& n) { patch(*findChunk(n, kRecordHeader), 2 + 16, std::uint32_t(0x7FFFFFFF)); }},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::vector<ChunkNode> nodes = d.flat ? flatNodes : pooledNodes;
        d.apply(nodes);
        const Mesh& mesh = d.flat ? *flat->_meshPtr : *pooled->_meshPtr;
        try {
            // serialise writes the chunk lengths anew from the edited lists, so added or removed
            // chunks leave the framing correct and the refusal has to come from the content.
            loadObject(serialise(nodes), mesh);
            ADD_FAILURE() << "loaded";
        } catch (const IOErrorEx& e) {
            // An exception of another type is not caught here and ends the whole test as a
            // failure.
            EXPECT_EQ(e.getCode(), 2u);
        }
    }
}

TEST(NodeRecords, NestingDeeperThanAnyTreeIsRefused) {
    const Mesh mesh = makeMesh(kVerts, {{{0, 1, 2, 3}}});
    Bytes header;
    header.put(std::uint16_t(SdObject::ShootingMesh));
    // After the flags: id 0, four vertex ids, one face, and zero triangles, leaves, interiors and
    // stamp.
    for (std::uint32_t v : {0u, 4u, 1u, 0u, 0u, 0u, 0u}) header.put(v);
    Bytes face;
    face.put(std::uint16_t(0)).put(std::uint16_t(0)).put(1.0f);
    Bytes interior;
    interior.put(std::uint16_t(SdShootingNode::Pooled)).put(std::uint32_t(0));
    ChunkNode node = listChunk(SdNodeChunk::PooledInterior, {dataChunk(SdNodeChunk::PooledHeader, interior.data)});
    // Starts from an interior that has a header and no children, and wraps it 200 times, giving
    // 201 levels. A level adds just 26 bytes (two chunk headers of 10 and a payload of 6), so a
    // file of a few kilobytes can ask for very deep recursion.
    for (int i = 0; i < 200; ++i)
        node = listChunk(SdNodeChunk::PooledInterior, {dataChunk(SdNodeChunk::PooledHeader, interior.data), node});
    const auto file = serialise({listChunk(0x4434, {dataChunk(kRecordName, {0}), dataChunk(kRecordHeader, header.data),
                                                     dataChunk(kRecordFace, face.data), node})});
    EXPECT_THROW(loadObject(file, mesh), IOErrorEx);
}

TEST(NodeRecords, ShortRecordFailsEvenWhenTheStreamAnswersEnd) {
    auto o = makeSplitObject(nullptr);
    const std::vector<std::uint8_t> bytes = saveObject(*o);
    // Count the transfers of a clean load, then cut each one short with "end".
    ChunkLoader probe(bytes);
    probe.OpenChunk();
    loadTestObject(&probe, [&](const std::string&) { return o->_meshPtr.get(); });
    // Has to be taken after a load that ran to its end, so that the numbers up to nbTransfers name
    // transfers that really happen.
    const unsigned nbTransfers = probe.faults().nbCalls(ChunkStreamOp::Transfer);
    ASSERT_GT(nbTransfers, 10u);
    // Transfer 1 is the name, a string whose chunk may end anywhere.
    for (unsigned k = 2; k <= nbTransfers; ++k) {
        ChunkLoader loader(bytes);
        // Set before OpenChunk on a fresh loader, so that transfers are numbered as in the probe.
        // IO_END is a status and not an error code, so a reader that checks for errors alone would
        // go on with a half-filled record.
        loader.injectFault({ChunkStreamOp::Transfer, k, IO_END, 1});
        loader.OpenChunk();
        EXPECT_THROW(loadTestObject(&loader, [&](const std::string&) { return o->_meshPtr.get(); }), IOErrorEx)
            << "transfer " << k;
    }
}

TEST(NodeRecords, TruncationAtEveryByteFailsCleanly) {
    auto material = makeMaterial("grey", 0.5f, false, false);
    auto pooled = makeSplitObject(nullptr);
    auto flat = makeSplitObject(material.get());
    SdScene scene(true);
    flat->convertToHostMesh(scene);
    // Both kinds are cut because pooled and flat trees use different node records.
    for (SdObject* o : {pooled.get(), flat.get()}) {
        const std::vector<std::uint8_t> bytes = saveObject(*o);
        const auto nodes = parseChunks(bytes);
        // Every cut inside the object chunk leaves a record, a face or a tree short.
        for (std::size_t cut = CHUNK_HEADER_SIZE; cut < bytes.size(); ++cut)
            EXPECT_THROW(loadObject(cutAt(nodes, cut), *o->_meshPtr), IOErrorEx) << "cut at " << cut;
    }
}
