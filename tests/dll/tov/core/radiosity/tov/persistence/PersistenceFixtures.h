// Chunk-tree helpers and a tiny solved engine for the persistence tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dll/tov/core/radiosity/tov/EngineFixtures.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/ChunkStream.h"

namespace PersistenceTest {

using namespace EngineTest;

// One chunk of a saved byte stream (id, payload) and its children when the
// payload is itself a chunk sequence.
struct Chunk {
    USHORT id = 0;
    std::vector<std::uint8_t> payload;
};

inline std::vector<Chunk> splitChunks(const std::vector<std::uint8_t>& bytes) {
    std::vector<Chunk> chunks;
    std::size_t at = 0;
    while (at + CHUNK_HEADER_SIZE <= bytes.size()) {
        Chunk c;
        c.id = USHORT(bytes[at] | (bytes[at + 1] << 8));
        std::uint64_t length = 0;
        for (int k = 7; k >= 0; --k) length = (length << 8) | bytes[at + 2 + std::size_t(k)];
        at += CHUNK_HEADER_SIZE;
        c.payload.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + length));
        at += length;
        chunks.push_back(std::move(c));
    }
    return chunks;
}

inline const Chunk* findChunk(const std::vector<Chunk>& chunks, USHORT id) {
    for (const Chunk& c : chunks)
        if (c.id == id) return &c;
    return nullptr;
}

template <typename T> T at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

// Writes a chunk tree by hand.
class Writer {
public:
    Writer& begin(USHORT id) {
        _saver.BeginChunk(id);
        return *this;
    }
    Writer& end() {
        _saver.EndChunk();
        return *this;
    }
    template <typename T> Writer& put(const T& v) {
        ULONG n = 0;
        _saver.Write(&v, ULONG(sizeof(T)), &n);
        return *this;
    }
    Writer& bytes(const void* data, std::size_t n) {
        ULONG moved = 0;
        _saver.Write(data, ULONG(n), &moved);
        return *this;
    }
    Writer& zeros(std::size_t n) {
        const std::vector<std::uint8_t> z(n, 0);
        return bytes(z.data(), n);
    }
    std::vector<std::uint8_t> data() const { return _saver.bytes(); }

private:
    ChunkSaver _saver;
};

// The smallest stream the engine accepts: empty base tables, a ray
// calculator record and a field chunk of the given id and length.
inline Writer minimalEngine(USHORT fieldId, std::size_t fieldLength, std::uint32_t state, std::int32_t illumComp = 1,
                            std::uint32_t scatter = 77, std::uint8_t direct = 1) {
    Writer w;
    w.begin(0x3856).begin(0x64BD).put(std::uint32_t(0)).put(std::uint32_t(0)).end().end();
    w.begin(0x3857).begin(0x13EF).put(std::uint32_t(5)).put(std::uint32_t(6)).zeros(12).put(0.25f).put(std::uint32_t(9));
    w.end().end();
    std::vector<std::uint8_t> f(81, 0);
    std::memcpy(f.data() + 68, &state, 4);
    std::memcpy(f.data() + 72, &illumComp, 4);
    std::memcpy(f.data() + 76, &scatter, 4);
    f[80] = direct;
    w.begin(fieldId).bytes(f.data(), fieldLength).end();
    return w;
}

// Shoots, solves and refines the rig's engine on one worker.
inline void solveTiny(Xo::Engine& engine, std::uint32_t refineSteps) {
    engine.setNbWorkers(1);
    engine.setShootingWeightSource([] { return 0.5f; });
    engine.setNbRaysPerFirstIncrementalStep(2000);
    ASSERT_TRUE(engine.shoot());
    std::uint32_t done = 0;
    ASSERT_TRUE(engine.solve(50, done));
    engine.setNbRaysPerRefinementStep(500);
    float convergence = 1.0f;
    done = 0;
    if (refineSteps > 0) {
        ASSERT_TRUE(engine.refine(refineSteps, done, convergence, 0.0f));
    }
}

inline std::vector<std::uint8_t> saveEngine(Xo::TovEngine& engine) {
    ChunkSaver saver;
    engine.save(&saver, nullptr);
    EXPECT_TRUE(saver.isBalanced());
    return saver.bytes();
}

// Loads into a fresh engine and attaches the scene, as the solution does.
inline Xo::RCShdPtr<Xo::TovEngine> loadAndAttach(const std::vector<std::uint8_t>& bytes,
                                                 const Xo::RCShdPtr<Xo::SdScene>& scene) {
    Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
    ChunkLoader loader(bytes);
    EXPECT_EQ(engine->load(&loader, false), IO_END);
    EXPECT_EQ(loader.finish(), IO_OK);
    Xo::SdGridIntersectorFactory factory;
    EXPECT_TRUE(engine->attachScene(scene, nullptr, factory, nullptr));
    engine->setNbWorkers(1);
    return engine;
}

inline std::uint32_t ioCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const Xo::IOErrorEx& e) {
        return e.getCode();
    }
    return 0;
}

} // namespace PersistenceTest
