// Saving and loading the effect object: the chunks written in each mode,
// the node-reference table rebuilt and compacted after a load, old files
// without a version, faults at every transfer, a fuzzed table chunk, and a
// save read back by a fresh process, and the save enumeration.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "EffectFixtures.h"
#include "support/FreshProcess.h"
#include "platform/host/ChunkStream.h"
#include "platform/host/ExposureControl.h"
#include "platform/host/INode.h"
#include "platform/host/Mtl.h"
#include "platform/host/Object.h"

namespace {

using namespace EffectTest;
using namespace Xo;

// Top-level chunk ids of a saved effect, in order.
std::vector<USHORT> chunkIds(const std::vector<std::uint8_t>& bytes) {
    ChunkLoader l(bytes);
    std::vector<USHORT> ids;
    while (l.OpenChunk() == IO_OK) {
        ids.push_back(l.CurChunkID());
        l.CloseChunk();
    }
    return ids;
}

// A scene of two nodes sharing a material, all held by the effect.
struct SharedScene {
    std::unique_ptr<INode> root = INode::CreateRootNode();
    std::shared_ptr<StdMtl> mtl = std::make_shared<StdMtl>("shared");
    INode* a;
    INode* b;
    SharedScene() {
        a = root->CreateChild("a");
        b = root->CreateChild("b");
        a->SetMtl(mtl);
        b->SetMtl(mtl);
    }
    void hold(TOVObjectImp& e) {
        e.AddNodeRefTo(a);
        e.AddNodeRefTo(mtl.get());
        e.AddNodeRefTo(b);
        e.AddNodeRefTo(mtl.get());
    }
    std::vector<void*> objects() { return {static_cast<ReferenceTarget*>(a), static_cast<ReferenceTarget*>(b),
                                           static_cast<ReferenceTarget*>(mtl.get())}; }
};

std::vector<std::uint8_t> saveEffect(TOVObjectImp& e, SharedScene* scene, int mode = STREAM_MODE_FULL) {
    ChunkSaver s;
    s.setSaveMode(mode);
    if (scene) {
        s.setAutoRegister(false);
        for (void* o : scene->objects()) s.registerRefObject(o);
    }
    EXPECT_EQ(e.Save(&s), IO_OK);
    EXPECT_TRUE(s.isBalanced());
    return s.bytes();
}

IOResult loadEffect(TOVObjectImp& e, const std::vector<std::uint8_t>& bytes, SharedScene* scene,
                    int mode = STREAM_MODE_FULL) {
    ChunkLoader l(bytes);
    l.setLoadMode(mode);
    if (scene) l.setRefTable(scene->objects());
    const IOResult r = e.Load(&l);
    EXPECT_EQ(l.finish(), IO_OK);
    return r;
}

TEST_F(EffectFixture, ChunksInEachModeAndAnEmptyTable) {
    effect->SetElapsedSeconds(77);
    EXPECT_EQ(chunkIds(saveEffect(*effect, nullptr)),
              (std::vector<USHORT>{EffectChunk::Base, EffectChunk::Version, EffectChunk::Elapsed}));
    SharedScene scene;
    scene.hold(*effect);
    EXPECT_EQ(chunkIds(saveEffect(*effect, &scene)),
              (std::vector<USHORT>{EffectChunk::Base, EffectChunk::Version, EffectChunk::NodeTable,
                                   EffectChunk::Elapsed}));
    EXPECT_EQ(chunkIds(saveEffect(*effect, &scene, STREAM_MODE_REDUCED)),
              (std::vector<USHORT>{EffectChunk::Base, EffectChunk::Version, EffectChunk::Elapsed}));

    // A reduced load skips the table that a full save wrote.
    const auto full = saveEffect(*effect, &scene);
    auto other = makeEffect(true);
    EXPECT_EQ(loadEffect(*other, full, &scene, STREAM_MODE_REDUCED), IO_OK);
    EXPECT_EQ(other->GetNodeRefTable().Length(), 0);
    EXPECT_EQ(other->GetElapsedSeconds(), 77);
}

TEST_F(EffectFixture, LoadRebuildsACompactTable) {
    SharedScene scene;
    scene.hold(*effect);
    // A gap: the first node leaves its slot, the material keeps two uses.
    effect->RemoveNodeRefTo(scene.a);
    ASSERT_EQ(effect->GetReference(10), nullptr);
    effect->SetName("sky light setup");
    effect->SetEnabled(false);
    const auto bytes = saveEffect(*effect, &scene);

    auto loaded = makeEffect(true);
    ASSERT_EQ(loadEffect(*loaded, bytes, &scene), IO_OK);
    const NodeRefTable& t = loaded->GetNodeRefTable();
    EXPECT_EQ(t.Length(), 2);  // no gaps, the material once
    EXPECT_EQ(t.Get(0), scene.mtl.get());
    EXPECT_EQ(t.Get(1), scene.b);
    EXPECT_EQ(t.UseCount(0), 0);  // the solution's post-load raises it again
    EXPECT_EQ(loaded->GetName(), "sky light setup");
    EXPECT_FALSE(loaded->GetActive(0));
    // A file with a version keeps the meshing switches.
    EXPECT_EQ(loaded->GetParamBlockByID(EffectBlock::Meshing)->GetInt(MeshParam::UseAdaptiveMeshing), 1);
}

TEST_F(EffectFixture, AFileWithoutVersionSwitchesAdaptiveMeshingAndDirectShootingOff) {
    ChunkSaver s;
    s.BeginChunk(EffectChunk::Elapsed);
    const std::int32_t v = 5;
    s.Write(&v, 4, nullptr);
    s.EndChunk();
    auto loaded = makeEffect(true);
    ASSERT_EQ(loadEffect(*loaded, s.bytes(), nullptr), IO_OK);
    IParamBlock2* m = loaded->GetParamBlockByID(EffectBlock::Meshing);
    EXPECT_EQ(m->GetInt(MeshParam::UseAdaptiveMeshing), 0);
    EXPECT_EQ(m->GetInt(MeshParam::ShootDirectLights), 0);
    EXPECT_EQ(m->GetInt(MeshParam::IncludePointLights), 1);
    EXPECT_EQ(loaded->GetElapsedSeconds(), 5);
}

TEST_F(EffectFixture, FaultsAtEveryTransferEndTheSaveAndTheLoad) {
    SharedScene scene;
    scene.hold(*effect);
    // Count the transfers of a good save, then fail each one in turn, as an
    // error and as a short write.
    ChunkSaver probe;
    probe.setAutoRegister(false);
    for (void* o : scene.objects()) probe.registerRefObject(o);
    ASSERT_EQ(effect->Save(&probe), IO_OK);
    const unsigned writes = probe.faults().nbCalls(ChunkStreamOp::Transfer);
    ASSERT_GT(writes, 5u);
    for (unsigned n = 1; n <= writes; ++n)
        for (IOResult result : {IO_ERROR, IO_OK}) {
            ChunkSaver s;
            s.setAutoRegister(false);
            for (void* o : scene.objects()) s.registerRefObject(o);
            s.injectFault({ChunkStreamOp::Transfer, n, result, 0});
            EXPECT_NE(effect->Save(&s), IO_OK) << n;
            EXPECT_TRUE(s.isBalanced()) << n;  // every chunk closed on the way out
        }
    const auto bytes = probe.bytes();
    ChunkLoader count(bytes);
    count.setRefTable(scene.objects());
    auto fresh = makeEffect(true);
    ASSERT_EQ(fresh->Load(&count), IO_OK);
    count.finish();
    const unsigned reads = count.faults().nbCalls(ChunkStreamOp::Transfer);
    // Every failed read fails the load; so does every short one, except the
    // name's, whose length the stream does not know (it reads as empty).
    for (unsigned n = 1; n <= reads; ++n)
        for (IOResult result : {IO_ERROR, IO_OK}) {
            if (n == 1 && result == IO_OK) continue;
            ChunkLoader l(bytes);
            l.setRefTable(scene.objects());
            l.injectFault({ChunkStreamOp::Transfer, n, result, 0});
            auto e = makeEffect(true);
            EXPECT_EQ(e->Load(&l), IO_ERROR) << n;
            l.finish();
        }
}

TEST_F(EffectFixture, AFuzzedTableChunkIsRefusedOrRead) {
    // A count that does not fit the chunk, or a negative one, is result 2,
    // never a large allocation.
    for (std::int32_t n : {-1, -100000, 2, 1 << 30, 0x7fffffff}) {
        ChunkSaver s;
        s.BeginChunk(EffectChunk::NodeTable);
        s.Write(&n, 4, nullptr);
        const std::int32_t id = -1;
        s.Write(&id, 4, nullptr);
        s.EndChunk();
        auto e = makeEffect(true);
        ChunkLoader l(s.bytes());
        EXPECT_EQ(e->Load(&l), IO_ERROR) << n;
        l.finish();
    }
    // Random payloads never crash and leave a table without gaps.
    std::mt19937 rng(7);
    SharedScene scene;
    for (int round = 0; round < 200; ++round) {
        ChunkSaver s;
        s.BeginChunk(EffectChunk::NodeTable);
        const int len = int(rng() % 40);
        std::vector<std::int32_t> words(static_cast<std::size_t>(len));
        for (auto& w : words) w = std::int32_t(rng() % 8) - 2;
        if (!words.empty()) words[0] = std::int32_t(rng() % 12) - 1;
        s.Write(words.data(), ULONG(words.size() * 4), nullptr);
        s.EndChunk();
        auto e = makeEffect(true);
        ChunkLoader l(s.bytes());
        l.setRefTable(scene.objects());
        const IOResult r = e->Load(&l);
        EXPECT_TRUE(r == IO_OK || r == IO_ERROR);
        l.finish();
        const NodeRefTable& t = e->GetNodeRefTable();
        for (int i = 0; i < t.Length(); ++i) EXPECT_NE(t.Get(i), nullptr);
    }
}

std::string freshFile() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/xo_effect_" + std::to_string(::getpid()) + ".bin";
}

TEST(EffectPersistenceFreshChild, Reload) {
    const char* path = std::getenv("XO_FRESH_FILE");
    if (!path) GTEST_SKIP() << "run by EffectPersistence.SaveThenReloadInAFreshProcess";
    ChunkLoader l;
    ASSERT_EQ(l.readFile(path), IO_OK);
    SharedScene scene;
    l.setRefTable(scene.objects());
    auto e = makeEffect(true);
    ASSERT_EQ(e->Load(&l), IO_OK);
    ASSERT_EQ(l.finish(), IO_OK);
    ASSERT_EQ(e->GetNodeRefTable().Length(), 3);
    ASSERT_EQ(e->GetElapsedSeconds(), 4321);
    ASSERT_EQ(e->GetName(), "fresh");
    std::FILE* f = std::fopen((std::string(path) + ".ok").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("ok", f);
    std::fclose(f);
}

TEST(EffectPersistence, SaveThenReloadInAFreshProcess) {
    GetCOREInterface()->ResetScene();
    auto e = makeEffect();
    SharedScene scene;
    scene.hold(*e);
    e->SetElapsedSeconds(4321);
    e->SetName("fresh");
    ChunkSaver s;
    s.setAutoRegister(false);
    for (void* o : scene.objects()) s.registerRefObject(o);
    ASSERT_EQ(e->Save(&s), IO_OK);
    const std::string file = freshFile();
    ASSERT_EQ(s.writeFile(file), IO_OK);
    std::remove((file + ".ok").c_str());
    EXPECT_EQ(XoTest::runTestInFreshProcess("EffectPersistenceFreshChild.Reload", {{"XO_FRESH_FILE", file}}), 0);
    std::FILE* ok = std::fopen((file + ".ok").c_str(), "r");
    EXPECT_NE(ok, nullptr);
    if (ok) std::fclose(ok);
    std::remove(file.c_str());
    std::remove((file + ".ok").c_str());
}

} // namespace

namespace {

using namespace EffectTest;
using namespace Xo;

// Records the walk; stops at one maker when asked.
struct Walk : SaveEnumProc {
    std::vector<ReferenceMaker*> visited;
    ReferenceMaker* stopAt = nullptr;
    int proc(ReferenceMaker* m) override {
        visited.push_back(m);
        return 0;
    }
    int terminate(ReferenceMaker* m) override { return m == stopAt ? 7 : 0; }
    bool saw(const void* m) const {
        return std::find(visited.begin(), visited.end(), static_cast<const ReferenceMaker*>(m)) != visited.end();
    }
};

TEST_F(EffectFixture, SaveEnumWalksWhatTheSaveWrites) {
    ExposureControl exposure;
    ASSERT_EQ(effect->ReplaceReference(EffectRef::Exposure, &exposure), REF_SUCCEED);
    SharedScene scene;
    scene.hold(*effect);
    for (const int mode : {STREAM_MODE_FULL, STREAM_MODE_REDUCED}) {
        SCOPED_TRACE(mode);
        GetCOREInterface()->SetSaveMode(mode);
        Walk walk;
        EXPECT_EQ(effect->SaveEnum(walk), 0);
        ASSERT_FALSE(walk.visited.empty());
        EXPECT_EQ(walk.visited.back(), effect.get());  // the object after its references
        for (const int ref : {4, 5, 7, 8, 9}) EXPECT_TRUE(walk.saw(effect->GetReference(ref))) << ref;
        // Nodes are the scene's; the table's material only in a full save,
        // and the exposure control is left to the scene in a reduced one.
        EXPECT_FALSE(walk.saw(scene.a));
        EXPECT_FALSE(walk.saw(scene.b));
        EXPECT_EQ(walk.saw(scene.mtl.get()), mode == STREAM_MODE_FULL);
        EXPECT_EQ(walk.saw(&exposure), mode == STREAM_MODE_FULL);
    }
    GetCOREInterface()->SetSaveMode(STREAM_MODE_FULL);
    Walk stopped;
    stopped.stopAt = effect.get();
    EXPECT_EQ(effect->SaveEnum(stopped), 7);
    EXPECT_TRUE(stopped.visited.empty());
    effect->DeleteReference(EffectRef::Exposure);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// An effect holding two nodes, their shared material and an object, saved
// with the reference ids the fuzz entry resolves (0 to 3, in that order).
std::vector<std::uint8_t> savedForTheFuzzEntry() {
    GetCOREInterface()->ResetScene();
    auto e = makeEffect();
    std::unique_ptr<INode> root = INode::CreateRootNode();
    auto mtl = std::make_shared<StdMtl>("shared");
    auto object = std::make_shared<TriObject>();
    INode* a = root->CreateChild("a");
    INode* b = root->CreateChild("b");
    a->SetMtl(mtl);
    b->SetMtl(mtl);
    a->SetObjectRef(object);
    for (ReferenceTarget* t : std::initializer_list<ReferenceTarget*>{a, mtl.get(), object.get(), b, mtl.get()})
        e->AddNodeRefTo(t);
    e->SetElapsedSeconds(12);
    ChunkSaver s;
    s.setAutoRegister(false);
    for (ReferenceTarget* t : std::initializer_list<ReferenceTarget*>{a, b, mtl.get(), object.get()})
        s.registerRefObject(t);
    EXPECT_EQ(e->Save(&s), IO_OK);
    return s.bytes();
}

// The fuzz entry takes a saved effect, every prefix of it, every byte of
// it changed, and an empty input.
TEST(EffectLoadFuzzEntry, TakesSavedAndDamagedEffects) {
    const std::vector<std::uint8_t> bytes = savedForTheFuzzEntry();
    ASSERT_GT(bytes.size(), 40u);
    if (const char* dir = std::getenv("XO_WRITE_FUZZ_SEED")) {
        std::FILE* f = std::fopen((std::string(dir) + "/saved-effect").c_str(), "wb");
        if (f) std::fwrite(bytes.data(), 1, bytes.size(), f), std::fclose(f);
    }
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    for (std::size_t n = 0; n < bytes.size(); n += 3) EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), n), 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::vector<std::uint8_t> damaged = bytes;
        damaged[i] ^= 0xA5;
        EXPECT_EQ(LLVMFuzzerTestOneInput(damaged.data(), damaged.size()), 0) << i;
    }
    EXPECT_EQ(LLVMFuzzerTestOneInput(nullptr, 0), 0);
}

} // namespace
