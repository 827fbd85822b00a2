// Shared pieces of the persistence tests: a minimal object record built on
// the tree writer and reader (the solution's full object record adds value
// arrays and the transform), a context that uses it, scene parts and a
// sample scene, and chunk-level helpers to inspect, damage and cut saved
// bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ExBase.h"
#include "dll/tov/TovPersistenceContext.h"
#include "dll/tov/core/radiosity/distributions/DiEx.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdNodeRecords.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingPools.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "dll/tov/core/radiosity/scene/objects/ObjectFixture.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/ChunkStream.h"
#include "platform/host/Mesh.h"

namespace Xo::test {

inline constexpr USHORT kRecordName = 0x7A00;
inline constexpr USHORT kRecordHeader = 0x7A01;
inline constexpr USHORT kRecordFace = 0x7A02;
inline constexpr USHORT kRecordMaterials = 0x7A03;
// The object's host mesh: u32 vertex count, u32 face count, the vertices
// (3 f32 each), the faces (u32 v[3], smGroup, flags each). The solution's
// record carries the mesh in its own form; this one is enough for a file
// that is read back by a process that never saw the objects.
inline constexpr USHORT kRecordMesh = 0x7A04;

inline void saveTestMesh(const Mesh& mesh, ISave* save) {
    DiSaveChunk c(save, kRecordMesh);
    diWriteValue(save, std::uint32_t(mesh.getNumVerts()));
    diWriteValue(save, std::uint32_t(mesh.getNumFaces()));
    for (int i = 0; i < mesh.getNumVerts(); ++i)
        for (float x : {mesh.getVert(i).x, mesh.getVert(i).y, mesh.getVert(i).z}) diWriteValue(save, x);
    for (const Face& f : mesh.faces)
        for (std::uint32_t x : {f.v[0], f.v[1], f.v[2], f.smGroup, f.flags}) diWriteValue(save, x);
}

inline void loadTestMesh(ILoad* load, Mesh& mesh) {
    std::uint32_t n[2];
    sdReadRecord(load, n, sizeof(n));
    diCheckCountFits(load, std::int64_t(n[0]) * 3 + std::int64_t(n[1]) * 5, 4, sizeof(n));
    mesh.setNumVerts(int(n[0]));
    for (std::uint32_t i = 0; i < n[0]; ++i) {
        float p[3];
        sdReadRecord(load, p, sizeof(p));
        mesh.setVert(int(i), Point3(p[0], p[1], p[2]));
    }
    mesh.setNumFaces(int(n[1]));
    for (Face& f : mesh.faces) {
        std::uint32_t v[5];
        sdReadRecord(load, v, sizeof(v));
        for (std::uint32_t k : {v[0], v[1], v[2]})
            if (k >= n[0]) throwIOError(IO_ERROR);
        f.setVerts(v);
        f.smGroup = v[3];
        f.flags = v[4];
    }
    mesh.buildNormals();
}

struct RecordHeader {
    std::uint16_t flags;
    std::uint32_t id, nbVertexIds, nbFaces, nbTriangles, nbLeaves, nbInteriors, stamp;
};

inline void saveTestObject(SdObject& o, ISave* save, const SdMaterialIndexMap* materialIndex,
                           bool withMesh = false) {
    {
        DiSaveChunk c(save, kRecordName);
        diWrite(save, o._name.getChars(), ULONG(o._name.str().size() + 1));
    }
    if (withMesh) saveTestMesh(*o._meshPtr, save);
    {
        DiSaveChunk c(save, kRecordHeader);
        const RecordHeader h{o._flags, o._id, o._nbVertexIds, o._nbFaces, o._nbTriangles,
                             o._nbLeaves, o._nbInteriors, o.getPreshootStamp()};
        diWriteValue(save, h.flags);
        for (std::uint32_t v : {h.id, h.nbVertexIds, h.nbFaces, h.nbTriangles, h.nbLeaves, h.nbInteriors, h.stamp})
            diWriteValue(save, v);
    }
    if (materialIndex) {
        DiSaveChunk c(save, kRecordMaterials);
        diWriteValue(save, std::uint32_t(o._materials.size()));
        for (SdMaterial* m : o._materials) {
            const auto it = materialIndex->find(m);
            if (it == materialIndex->end()) throwIOError(IO_ERROR);
            diWriteValue(save, it->second);
        }
    }
    SdTreeWriter::clearSavedMarks(o);
    for (std::uint32_t f = 0; f < o._nbFaces; ++f) {
        const SdFace& face = o._faces[f];
        {
            DiSaveChunk c(save, kRecordFace);
            diWriteValue(save, face._flags);
            diWriteValue(save, face._material);
            diWriteValue(save, face._area);
        }
        SdTreeWriter::saveTree(face._root, save);
    }
}

// meshOf gives the host mesh of an object by name (the real record carries it).
inline std::unique_ptr<SdObject> loadTestObject(ILoad* load, const std::function<const Mesh*(const std::string&)>& meshOf,
                                                SdMaterial* const* materials = nullptr, std::uint32_t nbMaterials = 0) {
    const ULONGLONG available = load->CurChunkLength();
    auto o = std::make_unique<SdObject>();
    std::optional<SdTreeReader> reader;
    std::uint32_t nextFace = 0;
    std::uint32_t stamp = 0;
    while (diOpenNextChunk(load)) {
        DiLoadChunk c(load);
        if (c.id() == kRecordName) {
            o->_name = LiString(diReadChunkString(load));
            if (const Mesh* mesh = meshOf(o->_name.str())) *o->_meshPtr = *mesh;
        } else if (c.id() == kRecordMesh) {
            loadTestMesh(load, *o->_meshPtr);
        } else if (c.id() == kRecordHeader) {
            std::uint16_t flags;
            sdReadRecord(load, &flags, 2);
            std::uint32_t v[7];
            sdReadRecord(load, v, sizeof(v));
            o->_flags = flags;
            o->_nbValueSets = (flags & SdObject::ThreeValueSets) ? 3 : 2;
            o->_id = v[0];
            o->_nbVertexIds = v[1];
            if (v[2] > available / 16) throwIOError(IO_ERROR);
            o->_nbFaces = v[2];
            o->_nbTriangles = v[3];
            o->_nbLeaves = v[4];
            o->_nbInteriors = v[5];
            stamp = v[6];
            o->_faces = std::make_unique<SdFace[]>(o->_nbFaces);
            reader.emplace(*o, available);
        } else if (c.id() == kRecordMaterials) {
            std::uint32_t n;
            sdReadRecord(load, &n, 4);
            diCheckCountFits(load, n, 4, 4);
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint32_t index;
                sdReadRecord(load, &index, 4);
                if (index >= nbMaterials) throwIOError(IO_ERROR);
                o->_materials.push_back(materials[index]);
            }
            o->_nbMaterials = std::uint16_t(n);
        } else if (c.id() == kRecordFace) {
            if (!reader || nextFace >= o->_nbFaces) throwIOError(IO_ERROR);
            SdFace& face = o->_faces[nextFace++];
            sdReadRecord(load, &face._flags, 2);
            sdReadRecord(load, &face._material, 2);
            sdReadRecord(load, &face._area, 4);
            face._object = o.get();
        } else if (SdTreeReader::isNodeChunk(c.id())) {
            if (!reader || nextFace == 0) throwIOError(IO_ERROR);
            reader->readRoot(c.id(), load, o->_faces[nextFace - 1]);
        }
        c.close();
    }
    if (!reader || nextFace != o->_nbFaces) throwIOError(IO_ERROR);
    reader->finish();
    o->setPreshootStamp(stamp);
    return o;
}

// The solution's context with the test object record; meshes are kept by
// object name at save time, as the real record keeps them in the file, or,
// with meshInRecord, written into the record itself.
class RecordContext : public TovPersistenceContext {
public:
    std::map<std::string, Mesh> meshes;
    bool meshInRecord = false;

    void saveObject(SdObject& object, ISave* save, const SdMaterialIndexMap& materialIndex) override {
        if (!meshInRecord) meshes[object._name.str()] = *object._meshPtr;
        saveTestObject(object, save, &materialIndex, meshInRecord);
    }
    std::unique_ptr<SdObject> loadObject(SdSceneBuilder&, ILoad* load, SdMaterial* const* materials,
                                         std::uint32_t nbMaterials) override {
        return loadTestObject(
            load,
            [this](const std::string& name) -> const Mesh* {
                const auto it = meshes.find(name);
                return it == meshes.end() ? nullptr : &it->second;
            },
            materials, nbMaterials);
    }
};

inline std::unique_ptr<SdMaterial> makeMaterial(const std::string& name, float albedo, bool twoSided,
                                                bool transmits) {
    std::unique_ptr<DiBrdf> brdf = std::make_unique<DiLambertianBrdf>(
        std::make_unique<DiConstantSurfProp<CoSpectrumT<float>>>(CoSpectrumT<float>(albedo, albedo * 0.5f, 0.25f)));
    std::unique_ptr<DiBtdf> btdf;
    std::unique_ptr<SdMaterial::LimitProp> limit;
    if (transmits) {
        btdf = std::make_unique<DiLambertianBtdf>(
            std::make_unique<DiConstantSurfProp<CoSpectrumT<float>>>(CoSpectrumT<float>(0.1f, 0.2f, 0.3f)));
        limit = std::make_unique<DiConstantSurfProp<CoSpectrumT<float>>>(CoSpectrumT<float>(0.9f, 0.8f, 0.7f));
    }
    return std::make_unique<SdMaterial>(LiString(name.c_str()), brdf, btdf, std::uint8_t(twoSided ? 1 : 0), limit,
                                        nullptr);
}

// A unit quad and a two-sided triangle on its right edge.
inline const std::vector<Point3> kVerts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0),
                                    Point3(2, 0, 0)};

inline std::unique_ptr<SdObject> makeSplitObject(SdMaterial* material) {
    std::vector<FixtureFace> faces = {{{0, 1, 2, 3}}, {{1, 4, 2}, SdFace::TwoSided}};
    auto o = makeObject(kVerts, faces, true);
    o->_flags |= SdObject::LinkFaceEdges;
    o->linkFaceEdges();
    if (material) {
        o->_materials = {material};
        o->_nbMaterials = 1;
    }
    // Quad (face 1) split twice, the triangle (face 0) once.
    auto split = [&](SdShootingNode* leaf) {
        SdShootingSplitter splitter(*o);
        return SdShootingLeafNode::split(splitter, SdShootingLeafNode::from(leaf));
    };
    SdShootingNode* quad = split(o->_faces[1]._root);
    split(SdShootingNode::getChild(quad, 1));
    // The balancing may have split the triangle already.
    SdShootingNode* triangle = o->_faces[0]._root;
    split(triangle->isLeaf() ? triangle : SdShootingNode::getChild(triangle, 2));
    // Distinct values and every flag combination the record distinguishes.
    int n = 0;
    for (std::uint32_t f = 0; f < o->_nbFaces; ++f)
        SdShootingNode::visitLeaves(o->_faces[f]._root, [&](SdShootingNode* leaf) {
            SdShootingVertex** corners = SdShootingNode::partOf(leaf)._corners;
            for (int k = 0; k < leaf->getNbCorners(); ++k) {
                SdShootingVertex* v = corners[k];
                if (v->_front[0].r != 0) continue;
                const float b = float(++n);
                v->_flags = std::uint16_t((v->_flags & SdShootingVertex::TwoSided) |
                                          (n % 3 == 0 ? SdShootingVertex::Shot : 0) |
                                          (n % 5 == 0 ? SdShootingVertex::Shot | SdShootingVertex::Done : 0));
                v->_front[0] = CoSpectrumT<float>(b, b + 0.1f, b + 0.2f);
                v->_front[1] = CoSpectrumT<float>(-b, 0, 1);
                v->_frontShot[0] = CoSpectrumT<float>(2 * b, 0, 0);
                v->_frontShot[1] = CoSpectrumT<float>(3 * b, 0, 0);
                v->writeBack(0, CoSpectrumT<float>(0, b, 0));
                v->writeBack(1, CoSpectrumT<float>(0, 2 * b, 0));
                v->writeBackShot(0, CoSpectrumT<float>(0, 0, b));
                v->writeBackShot(1, CoSpectrumT<float>(0, 0, 2 * b));
            }
            return 1;
        });
    o->setPreshootStamp(7);
    return o;
}

inline std::unique_ptr<SdLight> makeFixtureLight(const char* name, bool source) {
    std::unique_ptr<DiDdf> ddf = std::make_unique<DiLambertianDdf>();
    return std::make_unique<SdLight>(LiString(name), GePoint3<float>(1, 2, 3), GeQuaternion3<float>(),
                                     ddf, CoSpectrumT<float>(10, 20, 30), 1, 0.0f, std::uint8_t(source), 1, 1, 0,
                                     16);
}

// A scene with a pooled split object, a flat object converted from one, a
// plain flat object, two materials, two lights and a sky.
struct SceneFixture {
    SdSceneBuilder builder{true};
    RecordContext context;

    explicit SceneFixture(bool withSky = true) {
        std::unique_ptr<SdMaterial> grey = makeMaterial("grey", 0.5f, false, false);
        std::unique_ptr<SdMaterial> glass = makeMaterial("glass", 0.2f, true, true);
        SdMaterial* greyPtr = grey.get();
        SdMaterial* glassPtr = glass.get();
        builder.addMaterial(grey);
        builder.addMaterial(glass);

        auto pooled = makeSplitObject(glassPtr);
        pooled->_name = LiString("pooled");
        auto converted = makeSplitObject(greyPtr);
        converted->_name = LiString("converted");
        SdScene scratch(true);
        converted->convertToHostMesh(scratch);
        std::vector<FixtureFace> faces = {{{0, 1, 2, 3}}};
        auto plain = makeObject(kVerts, faces, false);
        plain->_name = LiString("plain");
        plain->_materials = {greyPtr};
        plain->_nbMaterials = 1;
        for (std::unique_ptr<SdObject>* o : {&pooled, &converted, &plain}) builder.assignObjectId(*o);

        std::unique_ptr<SdLight> lamp = makeFixtureLight("lamp", true);
        std::unique_ptr<SdLight> fill = makeFixtureLight("fill", false);
        builder.addLight(lamp);
        builder.addLight(fill);
        if (withSky) {
            std::unique_ptr<SdEnvironment> sky = std::make_unique<SkyEnvironment>(0, 1.5f, nullptr, std::uint8_t(1));
            builder.setEnvironment(sky);
        }
    }

    std::vector<std::uint8_t> save() {
        ChunkSaver saver;
        SdSceneBuilder::saveScene(context, builder.getScene(), &saver);
        EXPECT_TRUE(saver.isBalanced());
        return saver.bytes();
    }

    // Loads into a fresh builder with this fixture's meshes.
    std::unique_ptr<SdSceneBuilder> load(const std::vector<std::uint8_t>& bytes, RecordContext& into) {
        into.meshes = context.meshes;
        auto loaded = std::make_unique<SdSceneBuilder>(true);
        ChunkLoader loader(bytes);
        loaded->loadScene(into, &loader);
        return loaded;
    }
};

// ---- chunk helpers

struct ChunkNode {
    USHORT id = 0;
    std::vector<std::uint8_t> data;   // payload when it is not a list of chunks
    std::vector<ChunkNode> children;  // payload parsed as chunks
    bool container = false;
};

// Parses bytes as a list of chunks; false when they are not exactly that.
inline bool parseChunks(const std::uint8_t* p, std::size_t n, std::vector<ChunkNode>& out) {
    std::size_t at = 0;
    while (at < n) {
        if (n - at < CHUNK_HEADER_SIZE) return false;
        ChunkNode node;
        std::memcpy(&node.id, p + at, 2);
        std::uint64_t len;
        std::memcpy(&len, p + at + 2, 8);
        at += CHUNK_HEADER_SIZE;
        if (len > n - at) return false;
        if (len >= CHUNK_HEADER_SIZE && parseChunks(p + at, len, node.children))
            node.container = true;
        else {
            node.children.clear();
            node.data.assign(p + at, p + at + len);
        }
        at += len;
        out.push_back(std::move(node));
    }
    return true;
}

inline std::vector<ChunkNode> parseChunks(const std::vector<std::uint8_t>& bytes) {
    std::vector<ChunkNode> out;
    if (!parseChunks(bytes.data(), bytes.size(), out)) throw std::runtime_error("not a chunk list");
    return out;
}

// Serialises the chunks, keeping only the first `budget` bytes in file order
// and fixing every enclosing length, so that the result is a well-formed file
// cut at that point.
inline void writeCut(const std::vector<ChunkNode>& nodes, std::size_t& budget, std::vector<std::uint8_t>& out) {
    for (const ChunkNode& node : nodes) {
        if (budget < CHUNK_HEADER_SIZE) {
            budget = 0;
            return;
        }
        budget -= CHUNK_HEADER_SIZE;
        std::vector<std::uint8_t> payload;
        if (node.container) {
            writeCut(node.children, budget, payload);
        } else {
            const std::size_t n = std::min(budget, node.data.size());
            payload.assign(node.data.begin(), node.data.begin() + std::ptrdiff_t(n));
            budget -= n;
        }
        const std::uint64_t len = payload.size();
        out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&node.id),
                   reinterpret_cast<const std::uint8_t*>(&node.id) + 2);
        out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&len), reinterpret_cast<const std::uint8_t*>(&len) + 8);
        out.insert(out.end(), payload.begin(), payload.end());
        if (budget == 0) return;
    }
}

inline std::vector<std::uint8_t> cutAt(const std::vector<ChunkNode>& nodes, std::size_t budget) {
    std::vector<std::uint8_t> out;
    writeCut(nodes, budget, out);
    return out;
}

inline std::vector<std::uint8_t> serialise(const std::vector<ChunkNode>& nodes) {
    return cutAt(nodes, std::size_t(-1) / 2);
}

// Payload ranges [begin, end) of the chunks with the given ids, as offsets in
// the serialised file.
inline void payloadRanges(const std::vector<ChunkNode>& nodes, std::size_t& at, const std::set<USHORT>& wanted,
                   std::vector<std::pair<std::size_t, std::size_t>>& out) {
    for (const ChunkNode& n : nodes) {
        at += CHUNK_HEADER_SIZE;
        const std::size_t begin = at;
        if (n.container)
            payloadRanges(n.children, at, wanted, out);
        else
            at += n.data.size();
        if (wanted.count(n.id)) out.emplace_back(begin, at);
    }
}

// Loads every well-formed cut of a saved file (cutAt, at each byte offset).
// Each cut must load or fail with Xo::IOErrorEx, or with the distributions'
// XML error (a distribution's type tag cut short names a kind nobody knows,
// and that is the distributions' own answer to an unknown tag); anything
// else is a failure of the test. A cut strictly inside the payload of a
// chunk whose id is in mustFail must not load. Returns the number of cuts
// that failed to load.
inline std::size_t loadEveryCut(const std::vector<std::uint8_t>& bytes, const std::set<USHORT>& mustFail,
                                const std::function<void(const std::vector<std::uint8_t>&)>& load) {
    const std::vector<ChunkNode> nodes = parseChunks(bytes);
    std::vector<std::pair<std::size_t, std::size_t>> mustFailRanges;
    std::size_t at = 0;
    payloadRanges(nodes, at, mustFail, mustFailRanges);
    EXPECT_EQ(at, bytes.size());
    std::size_t failures = 0;
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        bool inside = false;
        for (const auto& [begin, end] : mustFailRanges) inside = inside || (begin < cut && cut < end);
        try {
            load(cutAt(nodes, cut));
            EXPECT_FALSE(inside) << "cut at " << cut << " loaded";
        } catch (const IOErrorEx&) {
            ++failures;
        } catch (const DiEx::ExXmlError&) {
            ++failures;
        } catch (const ExBase& e) {
            ADD_FAILURE() << "cut at " << cut << ": " << e.what();
        } catch (...) {
            ADD_FAILURE() << "cut at " << cut << ": other exception";
        }
    }
    return failures;
}

// Little-endian payload builder.
struct Bytes {
    std::vector<std::uint8_t> data;
    template <typename T> Bytes& put(T v) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        data.insert(data.end(), p, p + sizeof(T));
        return *this;
    }
    Bytes& rgb(float r, float g, float b) { return put(r).put(g).put(b); }
};

inline ChunkNode dataChunk(USHORT id, std::vector<std::uint8_t> data) {
    ChunkNode n;
    n.id = id;
    n.data = std::move(data);
    return n;
}
inline ChunkNode listChunk(USHORT id, std::vector<ChunkNode> children) {
    ChunkNode n;
    n.id = id;
    n.children = std::move(children);
    n.container = true;
    return n;
}

} // namespace Xo::test
