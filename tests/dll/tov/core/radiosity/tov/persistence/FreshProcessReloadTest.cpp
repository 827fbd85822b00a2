// A solved engine written to a scene file is read back by a process that
// shares nothing with the writer: every patch answers the same radiance on
// both sides, bit for bit, and refining and gathering further from the
// loaded state gives what the writer got by going on in memory.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "PersistenceFixtures.h"
#include "support/FreshProcess.h"

using namespace PersistenceTest;

namespace {

const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

// The solution controller keeps the engine inside a chunk of its own.
constexpr USHORT kEngineChunk = 0xD50D;

// A closed room with a two-sided, transmitting panel inside and a point
// light: front patches, twins, and light that reaches every patch. Both
// processes build it from this code; only the engine goes through the file.
Xo::RCShdPtr<Xo::SdScene> reloadScene() {
    EngineScene maker;
    std::vector<Quad> panel;
    addPanel(panel, P3(0.6f, 0.5f, 0.8f), P3(1.4f, 0.5f, 0.8f), P3(1.4f, 1.5f, 1.1f), P3(0.6f, 1.5f, 1.1f), 2);
    maker.addObject(roomQuads(P3(0, 0, 0), P3(2, 2, 2), 2), Spectrum(0.6f, 0.5f, 0.4f));
    maker.addObject(panel, Spectrum(0.3f, 0.4f, 0.3f), Spectrum(0.2f, 0.2f, 0.3f), true);
    maker.addPointLight(P3(0.9f, 1.1f, 1.6f), Spectrum(60, 50, 40));
    return maker.finish();
}

// Total, indirect and last-component radiance of every patch, front and
// back, as raw floats in patch order.
std::vector<float> radiances(Xo::TovEngine& engine) {
    std::vector<float> out;
    for (std::uint32_t i = 0; i < engine.getNbPatches(); ++i)
        for (bool back : {false, true}) {
            Spectrum s[3];
            engine.getPatchRadiance(i, &s[0], &s[1], &s[2], back);
            for (const Spectrum& v : s) out.insert(out.end(), {v.r, v.g, v.b});
        }
    return out;
}

// One further refinement step and a fixed gather, the same in both processes.
void goOn(Xo::TovEngine& engine) {
    std::uint32_t done = 0;
    float convergence = 1.0f;
    ASSERT_TRUE(engine.refine(1, done, convergence, 0.0f));
    ASSERT_EQ(done, 1u);
    engine.setAdaptiveGathering(false);
    engine.setNbRaysPerPatchPerGather(16);
    ASSERT_TRUE(engine.gather());
}

void writeFloats(const std::string& path, const std::vector<float>& a, const std::vector<float>& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::uint64_t n[2] = {a.size(), b.size()};
    out.write(reinterpret_cast<const char*>(n), sizeof(n));
    out.write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size() * sizeof(float)));
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size() * sizeof(float)));
    ASSERT_TRUE(out.good()) << path;
}

bool readFloats(const std::string& path, std::vector<float>& a, std::vector<float>& b) {
    std::ifstream in(path, std::ios::binary);
    std::uint64_t n[2] = {0, 0};
    in.read(reinterpret_cast<char*>(n), sizeof(n));
    if (!in || n[0] > (1u << 24) || n[1] > (1u << 24)) return false;
    a.resize(std::size_t(n[0]));
    b.resize(std::size_t(n[1]));
    in.read(reinterpret_cast<char*>(a.data()), std::streamsize(a.size() * sizeof(float)));
    in.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size() * sizeof(float)));
    return bool(in);
}

// Number of values that differ in their bits (NaN-safe, -0 != +0).
std::size_t nbDiffering(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
    return n;
}

std::string tempPath(const char* what) {
    return ::testing::TempDir() + "xo_reload_" + std::to_string(::getpid()) + "_" + what;
}

} // namespace

// The child half: run by SavedEngineReloadsInAFreshProcess.
TEST(EngineReloadFreshChild, LoadsTheSavedEngine) {
    const char* file = std::getenv("XO_RELOAD_ENGINE");
    const char* expected = std::getenv("XO_RELOAD_EXPECTED");
    const char* report = std::getenv("XO_RELOAD_REPORT");
    if (!file || !expected || !report) GTEST_SKIP() << "run by EngineReload.SavedEngineReloadsInAFreshProcess";

    std::vector<float> afterLoad, afterGoingOn;
    ASSERT_TRUE(readFloats(expected, afterLoad, afterGoingOn));

    ChunkLoader loader;
    ASSERT_EQ(loader.readFile(file), IO_OK);
    ASSERT_EQ(loader.OpenChunk(), IO_OK);
    ASSERT_EQ(loader.CurChunkID(), kEngineChunk);
    Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
    ASSERT_EQ(engine->load(&loader, false), IO_END);
    ASSERT_EQ(loader.CloseChunk(), IO_OK);
    ASSERT_EQ(loader.finish(), IO_OK);
    Xo::SdGridIntersectorFactory factory;
    ASSERT_TRUE(engine->attachScene(reloadScene(), nullptr, factory, nullptr));
    engine->setNbWorkers(1);
    Xo::tovEngineImp(*engine).setShootingWeightSource([] { return 0.5f; });

    const std::vector<float> loaded = radiances(*engine);
    const std::size_t loadDiffs = nbDiffering(loaded, afterLoad);
    EXPECT_EQ(loadDiffs, 0u) << "of " << afterLoad.size() << " values after loading";
    goOn(*engine);
    const std::size_t goOnDiffs = nbDiffering(radiances(*engine), afterGoingOn);
    EXPECT_EQ(goOnDiffs, 0u) << "of " << afterGoingOn.size() << " values after refining and gathering";

    // What the parent checks: this half ran and compared everything.
    std::ofstream out(report, std::ios::trunc);
    out << loaded.size() << " " << loadDiffs << " " << goOnDiffs << "\n";
}

// The parent half: solve on one worker, save to a file, record the
// radiances, go on in memory and record them again; then a fresh process
// loads the file and compares.
TEST(EngineReload, SavedEngineReloadsInAFreshProcess) {
    const std::string file = tempPath("engine"), expected = tempPath("expected"), report = tempPath("report");
    std::remove(report.c_str());
    {
        EngineRig rig = makeRig(reloadScene());
        Xo::Engine& engine = rig.imp();
        solveTiny(engine, 2);
        ASSERT_EQ(engine.getState(), Xo::TovEngine::REGULAR);

        ChunkSaver saver;
        saver.BeginChunk(kEngineChunk);
        engine.save(&saver, nullptr);
        saver.EndChunk();
        ASSERT_EQ(saver.writeFile(file), IO_OK);

        const std::vector<float> afterLoad = radiances(engine);
        ASSERT_EQ(afterLoad.size(), std::size_t(engine.getNbPatches()) * 18);
        goOn(engine);
        const std::vector<float> afterGoingOn = radiances(engine);
        ASSERT_NE(nbDiffering(afterLoad, afterGoingOn), 0u);  // going on changes the solution
        writeFloats(expected, afterLoad, afterGoingOn);
    }

    EXPECT_EQ(XoTest::runTestInFreshProcess("EngineReloadFreshChild.LoadsTheSavedEngine", {{"XO_RELOAD_ENGINE", file},
                                                                                {"XO_RELOAD_EXPECTED", expected},
                                                                                {"XO_RELOAD_REPORT", report}}),
              0);
    std::ifstream in(report);
    std::size_t compared = 0, loadDiffs = 1, goOnDiffs = 1;
    in >> compared >> loadDiffs >> goOnDiffs;
    EXPECT_TRUE(bool(in)) << "the fresh process wrote no report";
    EXPECT_GT(compared, 0u);
    EXPECT_EQ(loadDiffs, 0u);
    EXPECT_EQ(goOnDiffs, 0u);
    for (const std::string& path : {file, expected, report}) std::remove(path.c_str());
}
