// A solved room for the persistence tests, saved through a chunk stream
// whose reference ids are the room's nodes in a fixed order (so that a
// fresh process can resolve them against a room of its own), and helpers
// to take a saved tree apart and put hand-made ones together.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../solution/SolutionFixtures.h"
#include "dll/tov/MeshQuality.h"
#include "dll/tov/RadiosityPostLoad.h"
#include "dll/tov/RadiositySolution.h"
#include "dll/tov/SdObjectBuilder.h"
#include "platform/host/ChunkStream.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/RadiosityCore.h"
#include "platform/win/WindowMessages.h"

namespace PersistenceTest {

using namespace SolutionTest;
using Bytes = std::vector<std::uint8_t>;

// ---- chunk trees by hand
inline void putBytes(Bytes& out, const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
template <typename T> void put(Bytes& out, const T& v) { putBytes(out, &v, sizeof(T)); }

inline Bytes chunk(std::uint16_t id, const Bytes& payload) {
    Bytes out;
    put(out, id);
    put(out, std::uint64_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
template <typename... T> Bytes fields(const T&... v) {
    Bytes out;
    (put(out, v), ...);
    return out;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct ChunkSpan {
    std::uint16_t id;
    std::size_t header;   // offset of the chunk header
    std::size_t payload;  // offset of the payload
    std::uint64_t length;
};

// The chunks of one level of a well-formed tree.
inline std::vector<ChunkSpan> chunksAt(const Bytes& bytes, std::size_t begin, std::size_t end) {
    std::vector<ChunkSpan> spans;
    std::size_t at = begin;
    while (at + CHUNK_HEADER_SIZE <= end) {
        ChunkSpan s{};
        std::memcpy(&s.id, &bytes[at], 2);
        std::memcpy(&s.length, &bytes[at + 2], 8);
        s.header = at;
        s.payload = at + CHUNK_HEADER_SIZE;
        spans.push_back(s);
        at = s.payload + std::size_t(s.length);
    }
    return spans;
}
inline std::vector<ChunkSpan> topChunks(const Bytes& bytes) { return chunksAt(bytes, 0, bytes.size()); }
inline std::vector<std::uint16_t> topIds(const Bytes& bytes) {
    std::vector<std::uint16_t> ids;
    for (const ChunkSpan& s : topChunks(bytes)) ids.push_back(s.id);
    return ids;
}
// The whole top-level chunk (header included) of that id; empty when none.
inline Bytes topChunk(const Bytes& bytes, std::uint16_t id) {
    for (const ChunkSpan& s : topChunks(bytes))
        if (s.id == id) return Bytes(bytes.begin() + long(s.header), bytes.begin() + long(s.payload + s.length));
    return {};
}
inline bool hasId(const std::vector<std::uint16_t>& ids, std::uint16_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// ---- the solved room
class PersistenceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!Xo::InSingleton<Xo::TsWorkGroup>::isAlive()) Xo::InSingleton<Xo::TsWorkGroup>::create(4);
        // The room's scene is saved with the solution.
        SetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY, true);
    }
};

// The room's nodes in reference-id order.
inline std::vector<void*> refTable(HostRoom& room) {
    std::vector<void*> table(room.geometry.begin(), room.geometry.end());
    table.push_back(room.light);
    return table;
}

// The room's engine scene: the nodes' objects in the given order of ids
// (pooled objects refine adaptively; flat ones keep one leaf per face),
// the point light, every surface Lambertian with rho.
inline Xo::RCShdPtr<Xo::SdScene> buildRoomScene(const std::map<std::int32_t, INode*>& objects, bool pooled) {
    Xo::SdSceneBuilder builder(pooled);
    // Meshed without dividing anything, so that the panels are the mesher's
    // quadrilaterals (a smaller file than one face per host triangle).
    Xo::AdaptiveMeshQuality quality(1.0e6f);
    Xo::SdObjectBuilder maker(&builder, &quality, nullptr, 0, 0, 1, 1, 0.5f, 0.04f, 0.4f);
    for (const auto& [index, node] : objects) {
        if (!builder.reserveObjectId(std::uint32_t(index))) return Xo::RCShdPtr<Xo::SdScene>();
        std::unique_ptr<Xo::SdObject> o =
            maker.buildFromNode(node, node->GetObjectRef(), Matrix3(), nullptr, 0, 0, 1.0f, nullptr);
        if (!o) return Xo::RCShdPtr<Xo::SdScene>();
        builder.assignObjectId(o);
    }
    std::unique_ptr<Xo::DiDdf> ddf = std::make_unique<Xo::DiIsotropicDdf>();
    auto light = std::make_unique<Xo::SdLight>(Xo::LiString("point"), Xo::GePoint3<float>(0.9f, 1.2f, 1.7f),
                                               Xo::GeQuaternion3<float>(), ddf, Spectrum(kFlux, kFlux, kFlux), 1,
                                               0.0f, 1, 1, 1, 1, 32);
    builder.addLight(light);
    Xo::RCShdPtr<Xo::SdScene> scene = builder.finish(0, 0, 1.0f);
    for (auto& material : scene->_materials)
        material->_brdf = std::make_unique<Xo::DiLambertianBrdf>(
            std::make_unique<Xo::DiConstantSurfProp<Spectrum>>(Spectrum(kRho / 3.1415927f)));
    return scene;
}

// Builds the room once per solution; rebuilds it after a load from the
// saved indices.
class PersistenceConversion : public Xo::RadiositySceneConversion {
public:
    PersistenceConversion(HostRoom& room, bool pooled) : _room(room), _pooled(pooled) {}

    bool PrepareScene(Xo::RadiositySolution& solution, Xo::RadiosityEffectLink* effect, TimeValue) override {
        ++prepareCalls;
        if (solution.HasScene()) return true;
        std::map<std::int32_t, INode*> objects;
        for (std::size_t i = 0; i < _room.geometry.size(); ++i) objects[std::int32_t(i)] = _room.geometry[i];
        Xo::RCShdPtr<Xo::SdScene> scene = buildRoomScene(objects, _pooled);
        if (scene.isNull() || !solution.InstallScene(scene)) return false;
        for (std::uint32_t i = 0; i < scene->getNbObjects(); ++i)
            solution.AddBuiltObjectRecord(effect, _room.geometry[i], scene->getObject(i), std::int32_t(i));
        solution.AddBuiltLightRecord(_room.light, scene->getLight(0), 0);
        solution.MarkValid(FOREVER);
        return true;
    }

    int ClassifyNode(INode* node) override {
        return node == _room.light ? Light : RadiositySceneConversion::ClassifyNode(node);
    }

    Xo::RCShdPtr<Xo::SdScene> RebuildSceneAfterLoad(Xo::RadiositySolution& solution, Xo::RadiosityEffectLink* effect,
                                                    const std::map<std::int32_t, INode*>& objects,
                                                    const std::map<std::int32_t, INode*>& lights, TimeValue,
                                                    bool) override {
        ++rebuilds;
        objectsSeen = objects;
        lightsSeen = lights;
        Xo::RCShdPtr<Xo::SdScene> scene = buildRoomScene(objects, _pooled);
        if (scene.isNull()) return scene;
        std::uint32_t i = 0;
        for (const auto& [index, node] : objects)
            solution.AddBuiltObjectRecord(effect, node, scene->getObject(i++), index);
        for (const auto& [index, node] : lights) solution.AddBuiltLightRecord(node, scene->getLight(0), index);
        return scene;
    }

    HostRoom& _room;
    bool _pooled;
    int prepareCalls = 0;
    int rebuilds = 0;
    std::map<std::int32_t, INode*> objectsSeen, lightsSeen;
};

struct Room {
    HostRoom room;
    TestEffect effect;
    PersistenceConversion* conversion = nullptr;

    // onlyRoom: the boxes take no part (a smaller file). pooled: the
    // objects refine adaptively while solving.
    explicit Room(bool onlyRoom = false, bool pooled = true) {
        if (onlyRoom) room.geometry.resize(1);
        auto c = std::make_unique<PersistenceConversion>(room, pooled);
        conversion = c.get();
        solution().SetSceneConversion(std::move(c));
        // The meshing the scene is built with: shooting meshes exactly when
        // the objects are pooled.
        Xo::MeshingParameters& meshing = solution().GetMeshingParameters();
        meshing.meshingDisabled = 1;
        meshing.shootDirectLights = pooled ? 1 : 0;
        solution().SetRaysPerStepBase(40);
        solution().SetRefineStepLimit(3);
    }
    ~Room() { Xo::Win::dispatchPendingMessages(); }

    Xo::RadiositySolution& solution() { return effect.solution; }
    void solve() {
        solution().Start(&effect, 0, true, nullptr);
        solution().WaitForIdle();
    }
    ChunkSaver saver(int mode = STREAM_MODE_FULL) {
        ChunkSaver s;
        s.setSaveMode(mode);
        s.setAutoRegister(false);
        for (void* node : refTable(room)) s.registerRefObject(node);
        return s;
    }
    Bytes save(int mode = STREAM_MODE_FULL) {
        ChunkSaver s = saver(mode);
        EXPECT_EQ(solution().Save(&s), IO_OK);
        EXPECT_TRUE(s.isBalanced());
        return s.bytes();
    }
    ChunkLoader loader(const Bytes& bytes) {
        ChunkLoader l(bytes);
        l.setRefTable(refTable(room));
        return l;
    }
    // Load, the host's end of the load, and the rebuild once the file is open.
    bool reload(const Bytes& bytes, IOResult* loadResult = nullptr) {
        ChunkLoader l = loader(bytes);
        const IOResult r = solution().Load(&effect, &l);
        if (loadResult) *loadResult = r;
        l.finish();
        return r == IO_OK && solution().RebuildAfterLoad(&effect);
    }
};

// Every value triple of every object, in object order.
inline std::vector<float> allValues(const Xo::SdScene& scene) {
    std::vector<float> out;
    for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i)
        for (const auto& v : scene.getObject(i)->_values) out.insert(out.end(), {v.r, v.g, v.b});
    return out;
}

} // namespace PersistenceTest
