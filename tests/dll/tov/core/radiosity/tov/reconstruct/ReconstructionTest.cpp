// Per-vertex reconstruction over a stand-in engine whose patch radiance is
// chosen per patch: vertices as the mean of their leaves, the filter
// levels and their progress units, threads against one thread, abort, and
// the progress and abort object of the solution.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

#include "dll/tov/ReconstructionAbort.h"
#include "dll/tov/core/radiosity/rf/RfReconstruction.h"
#include "dll/tov/core/radiosity/tov/EngineFixtures.h"
#include "platform/win/KeyState.h"

namespace {

using EngineTest::P3;
using EngineTest::Spectrum;
using Xo::RfSimpleReconstructor;

// The variable exists for its initializer: the environment is registered before main runs, and
// gtest takes ownership of the object, so nothing here deletes it.
const ::testing::Environment* const kWorkGroup =
    ::testing::AddGlobalTestEnvironment(new EngineTest::WorkGroupEnvironment);

// Patch radiance from a function of the patch and side: total v, indirect
// v / 2, last v / 4.
class StandInEngine : public Xo::RfEngine {
public:
    explicit StandInEngine(const Xo::RCShdPtr<Xo::SdScene>& scene) : RfEngine(scene) {}
    void computeLuminanceStatistics(Xo::LuminanceHistogram&) override {}
    // Any of the three outputs may be null when the caller does not want it. The divisors 2 and 4
    // are exact in floating point, so the tests can tell the sets apart without rounding error.
    void getPatchRadiance(std::uint32_t patch, Spectrum* total, Spectrum* indirect, Spectrum* last,
                          bool back) override {
        // Runs inside whichever task reads the patch, so the exception starts on a worker thread
        // when several are used.
        if (patch == throwAt) throw std::runtime_error("patch");
        const float v = value(patch, back);
        if (total) *total = Spectrum(v, v, v);
        if (indirect) *indirect = Spectrum(v / 2, v / 2, v / 2);
        if (last) *last = Spectrum(v / 4, v / 4, v / 4);
    }
    // One answer for the whole scene. While it is false, the tests expect the back sides of
    // two-sided objects to stay black, direct light included.
    bool hasTwinPatch(std::uint32_t) const override { return twins; }

    // The patch index is shifted by one so that patch 0 differs from a value never written: patch
    // 0 gives 1 in front and 101 behind, patch 4 gives 5 and 105.
    std::function<float(std::uint32_t, bool)> value = [](std::uint32_t p, bool back) {
        return float(p + 1) + (back ? 100.0f : 0.0f);
    };
    // The default matches no patch of these small grids, so nothing throws until a test picks an
    // index.
    std::uint32_t throwAt = 0xFFFFFFFFu;
    bool twins = false;
};

// An n x n grid of quads sharing its vertices, in flat mode.
std::unique_ptr<Xo::SdObject> gridObject(Xo::SdSceneBuilder& builder, int n, float z, bool twoSided = false) {
    // Each cell goes in as two triangles and comes out as one quad face with one leaf; the patch
    // counts expected by the tests rest on that. For n = 2 there are 9 vertices, 8 triangles and 4
    // faces.
    Mesh mesh;
    mesh.setNumVerts((n + 1) * (n + 1));
    mesh.setNumFaces(2 * n * n);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) mesh.setVert(j * (n + 1) + i, Point3(float(i), float(j), z));
    int f = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Corners run around the cell: for n = 2 the first cell has a = 0, b = 1, c = 4, d =
            // 3. Both triangles share the diagonal a-c and wind the same way, so their normals
            // agree.
            const std::uint32_t a = std::uint32_t(j * (n + 1) + i), b = a + 1, c = a + std::uint32_t(n) + 2,
                                d = a + std::uint32_t(n) + 1;
            mesh.faces[std::size_t(f++)].setVerts(a, b, c);
            mesh.faces[std::size_t(f++)].setVerts(c, d, a);
        }
    for (Face& face : mesh.faces) face.setEdgeVisFlags(true, true, true);
    mesh.buildNormals();
    auto object = std::make_unique<Xo::SdObject>(Xo::LiString("grid"), mesh, nullptr, false, false);
    Xo::SdObjectBuilder objectBuilder(&builder, nullptr, nullptr, 0, 1, 0, 0, 1e6f, 1e6f, 1.0f);
    objectBuilder.buildDisplayMesh(*object, 0, 0, false);
    // The object flag and the face flags must be set together: the object flag goes with a value
    // array holding two sides per vertex, the face flag marks the single face.
    if (twoSided) {
        object->_flags |= Xo::SdObject::HasTwoSidedFaces;
        for (std::uint32_t k = 0; k < object->_nbFaces; ++k) object->_faces[k]._flags |= Xo::SdFace::TwoSided;
    }
    return object;
}

struct Rig {
    Xo::RCShdPtr<Xo::SdScene> scene;
    Xo::RCShdPtr<StandInEngine> engine;
};

// Objects lie at z = 0, 1, 2 and so on and share no vertices. The engine is made last because it
// needs the finished scene. With n = 1 each object holds one patch, so patch i belongs to object
// i.
Rig makeRig(int nbObjects, int n, bool twoSided = false) {
    Xo::SdSceneBuilder builder(false);
    for (int i = 0; i < nbObjects; ++i) {
        std::unique_ptr<Xo::SdObject> o = gridObject(builder, n, float(i), twoSided);
        builder.assignObjectId(o);
    }
    Rig rig;
    rig.scene = builder.finish(0, 0, 1.0f);
    rig.engine = Xo::RCShdPtr<StandInEngine>(new StandInEngine(rig.scene));
    return rig;
}

// Value of vertex v, side, set.
Spectrum vertexValue(const Xo::SdObject& o, std::uint32_t v, int side, int set) {
    // S is the number of entries per vertex: sides times value sets, with the sets of one side
    // next to each other. With two sides and two sets, vertex 3, side 1, set 1 is entry 3 * 4 + 2
    // + 1 = 15.
    const std::size_t S = std::size_t(o.hasTwoSidedFaces() ? 2 : 1) * o._nbValueSets;
    return o._values[v * S + std::size_t(side) * o._nbValueSets + std::size_t(set)];
}

// Visits faces by index and then the leaves of each face. Tests that compare sums bit for bit
// depend on this order, since float addition is not associative.
template <typename F> void forEachLeaf(Xo::SdObject& o, F&& f) {
    for (std::uint32_t k = 0; k < o._nbFaces; ++k)
        Xo::SdShootingNode::visitLeaves(o._faces[k]._root, [&](Xo::SdShootingNode* n) {
            f(o._faces[k], Xo::SdFlatNode::from(n));
            return 1;
        });
}

// Counts progress units and abort questions; aborts at question `abortAt`.
class CountingAbort : public Xo::RfReconstructor::CheckAbort {
public:
    void setTotal(std::uint32_t units) override { total = units; }
    void advance(std::uint32_t units) override { done += units; }
    // Each call counts as a question, and from question `abortAt` on the answer stays yes. The
    // counters are atomic because tasks on several threads call in here.
    bool isAborted() override { return ++questions >= abortAt; }
    std::uint32_t total = 0;
    std::atomic<std::uint32_t> done{0};
    std::atomic<std::uint32_t> questions{0};
    std::uint32_t abortAt = 0xFFFFFFFFu;
};

} // namespace

TEST(Reconstruction, VertexIsTheMeanOfItsReceivingLeaves) {
    Rig rig = makeRig(1, 2);
    Xo::SdObject& o = *rig.scene->getObject(0);
    ASSERT_EQ(o._nbVertexIds, 9u);
    // Face 0 receives no light: the vertex only it holds stays 0.
    o._faces[0]._flags &= std::uint16_t(~Xo::SdFace::ReceivesLight);
    RfSimpleReconstructor r(Xo::RCShdPtr<Xo::RfEngine>(rig.engine), 0, 0, false, nullptr);
    r.reconstructAll();

    std::map<std::uint32_t, std::pair<float, int>> sums;
    std::map<std::uint32_t, bool> seen;
    // Rebuilds the expected means from the leaves without using the reconstructor. A vertex
    // touching patches 1 and 3 would expect (2 + 4) / 2 = 3 in set 0 and 1.5 in set 1.
    forEachLeaf(o, [&](Xo::SdFace& face, Xo::SdFlatNode* leaf) {
        for (int k = 0; k < leaf->getNbCorners(); ++k) {
            // Recorded before the light check, so the vertex held by face 0 alone is still
            // compared, against 0. That is why 9 vertices are seen but just 8 have a sum.
            seen[leaf->_vertexIds[k]] = true;
            if (!(face._flags & Xo::SdFace::ReceivesLight)) continue;
            auto& s = sums[leaf->_vertexIds[k]];
            s.first += float(rig.engine->getPatchIndex(leaf) + 1);
            ++s.second;
        }
    });
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(sums.size(), 8u);
    for (const auto& [v, unused] : seen) {
        const auto it = sums.find(v);
        const float expected = it == sums.end() ? 0.0f : it->second.first / float(it->second.second);
        EXPECT_FLOAT_EQ(vertexValue(o, v, 0, 0).g, expected) << v;
        EXPECT_FLOAT_EQ(vertexValue(o, v, 0, 1).g, expected / 2) << v;
    }
    // The centre vertex is shared by all four faces.
    EXPECT_TRUE(std::any_of(sums.begin(), sums.end(), [](const auto& s) { return s.second.second == 3; }));
    EXPECT_TRUE(o._flags & Xo::SdObject::ValuesValid);
}

// Both sides, the direct light and faces that take no part or only a part:
// the values of a level without filtering are the leaf means in leaf
// order plus the direct light once, bit for bit. An excluded face gives no
// radiance but still lets its vertices take their direct light; a face that
// receives no light gives neither.
TEST(Reconstruction, TwoSidedVertexIsTheMeanOfItsLeavesPlusItsDirectLight) {
    for (const bool twins : {false, true}) {
        Rig rig = makeRig(1, 3, true);
        rig.engine->twins = twins;
        Xo::SdObject& o = *rig.scene->getObject(0);
        const std::uint32_t V = o._nbVertexIds;
        // Direct light is stored side after side, V front entries and then V back ones, unlike
        // `_values`, which keeps the sides of a vertex together. Red differs per entry, so a wrong
        // index shows. The second array gets other numbers, which must not leak into set 0.
        for (std::uint32_t v = 0; v < 2 * V; ++v) {
            o._directValues.push_back(Spectrum(0.5f + float(v), 1.0f, 2.0f));
            o._directValues2.push_back(Spectrum(0.25f * float(v), 3.0f, 4.0f));
        }
        // Two faces that alone hold a corner vertex: one excluded, one
        // receiving no light.
        std::map<std::uint32_t, std::vector<Xo::SdFace*>> holders;
        forEachLeaf(o, [&](Xo::SdFace& face, Xo::SdFlatNode* leaf) {
            for (int k = 0; k < leaf->getNbCorners(); ++k) holders[leaf->_vertexIds[k]].push_back(&face);
        });
        // In a 3 x 3 grid the four corner vertices have a single holder each, which gives four
        // different faces. The search keeps a face from being listed twice, so the two picked
        // below are distinct.
        std::vector<Xo::SdFace*> alone;
        for (const auto& [v, faces] : holders)
            if (faces.size() == 1 && std::find(alone.begin(), alone.end(), faces[0]) == alone.end())
                alone.push_back(faces[0]);
        ASSERT_GE(alone.size(), 2u);
        alone[0]->_flags |= Xo::SdFace::Excluded;
        alone[1]->_flags &= std::uint16_t(~Xo::SdFace::ReceivesLight);
        RfSimpleReconstructor r(Xo::RCShdPtr<Xo::RfEngine>(rig.engine), 0, 0, false, nullptr);
        r.reconstructAll();

        std::vector<Spectrum> sums(2 * V);
        std::vector<int> counts(V, 0);
        std::vector<bool> lit(V, false);
        forEachLeaf(o, [&](Xo::SdFace& face, Xo::SdFlatNode* leaf) {
            if (!(face._flags & Xo::SdFace::ReceivesLight)) return;
            const std::uint32_t p = rig.engine->getPatchIndex(leaf);
            for (int k = 0; k < leaf->getNbCorners(); ++k) {
                const std::uint32_t v = leaf->_vertexIds[k];
                // Set before the exclusion check: an excluded face contributes no radiance but
                // still marks its vertices for direct light.
                lit[v] = true;
                if (face.isExcluded()) continue;
                sums[v] += Spectrum(1.0f, 1.0f, 1.0f) * rig.engine->value(p, false);
                if (twins) sums[V + v] += Spectrum(1.0f, 1.0f, 1.0f) * rig.engine->value(p, true);
                ++counts[v];
            }
        });
        int litOnly = 0, dark = 0;
        for (std::uint32_t v = 0; v < V; ++v) {
            for (int side = 0; side < 2; ++side) {
                // Multiplies by the reciprocal instead of dividing because the comparison is exact
                // and the two can round differently. Counts of 1, 2 and 4 would hide this; the
                // inner vertices beside the excluded and the unlit face have a count of 3.
                Spectrum mean = counts[v] ? sums[side * V + v] * (1.0f / float(counts[v])) : Spectrum();
                // Direct light is added once, after averaging, so it is not divided by the leaf
                // count. The back side takes its share just when the patches have twins.
                if (lit[v] && (side == 0 || twins)) mean += o._directValues[side * V + v];
                EXPECT_EQ(vertexValue(o, v, side, 0), mean) << twins << " vertex " << v << " side " << side;
            }
            litOnly += lit[v] && counts[v] == 0;
            dark += !lit[v];
        }
        // The fixture has a vertex lit only through the excluded face and one
        // held by the non-receiving face alone.
        EXPECT_EQ(litOnly, 1);
        // The three other corners of the unlit face are shared with lit neighbours, which leaves
        // its outer corner as the one dark vertex.
        EXPECT_EQ(dark, 1);
    }
}

TEST(Reconstruction, BackSidesAverageTheirTwins) {
    Rig rig = makeRig(1, 1, true);
    rig.engine->twins = true;
    Xo::SdObject& o = *rig.scene->getObject(0);
    RfSimpleReconstructor r(Xo::RCShdPtr<Xo::RfEngine>(rig.engine), 0, 0, false, nullptr);
    r.reconstructAll();
    for (std::uint32_t v = 0; v < o._nbVertexIds; ++v) {
        // The single quad is patch 0 and all four vertices touch it alone, so each mean is the
        // patch value itself: 1 in front, 101 behind.
        EXPECT_FLOAT_EQ(vertexValue(o, v, 0, 0).g, 1.0f);
        EXPECT_FLOAT_EQ(vertexValue(o, v, 1, 0).g, 101.0f);
    }
}

TEST(Reconstruction, FilteringKeepsAUniformFieldAndAddsDirectLight) {
    // Averaging passes must not change a constant: every vertex keeps R,
    // plus the direct light D wherever it enters.
    struct Case {
        std::uint32_t indirect, direct;
        bool withDirect;
    };
    // The cases cover no filtering, filtering of radiance alone, of direct light alone, and of
    // both with different pass counts. The expected value is 5, or 5 + 2 = 7 with direct light.
    const Case cases[] = {{0, 0, false}, {1, 0, false}, {3, 0, false}, {0, 0, true}, {0, 2, true}, {3, 1, true}};
    for (const Case& c : cases) {
        Rig rig = makeRig(1, 3);
        rig.engine->value = [](std::uint32_t, bool) { return 5.0f; };
        Xo::SdObject& o = *rig.scene->getObject(0);
        if (c.withDirect) o._directValues.assign(o._nbVertexIds, Spectrum(2.0f, 2.0f, 2.0f));
        RfSimpleReconstructor r(Xo::RCShdPtr<Xo::RfEngine>(rig.engine), c.indirect, c.direct, false, nullptr);
        r.reconstructAll();
        const float expected = 5.0f + (c.withDirect ? 2.0f : 0.0f);
        for (std::uint32_t v = 0; v < o._nbVertexIds; ++v)
            ASSERT_NEAR(vertexValue(o, v, 0, 0).g, expected, 1e-4f)
                << c.indirect << " " << c.direct << " " << c.withDirect << " vertex " << v;
    }
}

TEST(Reconstruction, LevelsAndProgressUnits) {
    struct Case {
        std::uint32_t indirect, direct;
        bool withDirect;
        std::uint32_t levels;
    };
    // Every object accounts for passes + 1 units, whichever levels it runs.
    const Case cases[] = {{0, 0, false, 1}, {1, 3, true, 4}, {2, 5, false, 3}, {2, 5, true, 6}};
    // Direct passes run just when an object has direct light. For {2, 5, false} each object runs 3
    // levels and asks 3 questions, yet accounts for 5 + 1 = 6 units, so progress still reaches its
    // total of 12.
    for (const Case& c : cases) {
        Rig rig = makeRig(2, 1);
        // The values are black on purpose: having an entry per vertex, 4 for a single quad, is
        // what turns the direct passes on, not their brightness.
        for (std::uint32_t i = 0; i < 2; ++i)
            if (c.withDirect) rig.scene->getObject(i)->_directValues.assign(4, Spectrum());
        CountingAbort abort;
        RfSimpleReconstructor r(Xo::RCShdPtr<Xo::RfEngine>(rig.engine), c.indirect, c.direct, false, &abort);
        r.reconstructAll();
        const std::uint32_t units = std::max(c.indirect, c.direct) + 1;
        EXPECT_EQ(abort.total, 2 * units);
        EXPECT_EQ(abort.done.load(), 2 * units);
        EXPECT_EQ(abort.questions.load(), 2 * c.levels);
    }
}

TEST(Reconstruction, ObjectsLeftOutKeepTheirValues) {
    Rig rig = makeRig(1, 1);
    Xo::SdObject& o = *rig.scene->getObject(0);
    o.allocateValueArray();
    // The engine would give 1 here, so a 7 that survives proves the object was not processed.
    std::fill(o._values.begin(), o._values.end(), Spectrum(7.0f, 7.0f, 7.0f));
    o._flags |= Xo::SdObject::ValuesValid;
    CountingAbort abort;
    // The `true` asks to leave out objects whose values are still valid. Such an object reports
    // its 2 + 1 units at once and never asks about an abort.
    RfSimpleReconstructor skip(Xo::RCShdPtr<Xo::RfEngine>(rig.engine), 2, 0, true, &abort);
    skip.reconstructAll();
    EXPECT_EQ(abort.done.load(), 3u);
    EXPECT_EQ(abort.questions.load(), 0u);
    EXPECT_FLOAT_EQ(vertexValue(o, 0, 0, 0).g, 7.0f);
    // Once the values are gone the object is processed again.
    o._values.clear();
    // `ValuesValid` is still set at this point, so the flag alone must not be enough to leave an
    // object out; the array has to be there too.
    skip.reconstructAll();
    EXPECT_FLOAT_EQ(vertexValue(o, 0, 0, 0).g, 1.0f);
}

TEST(Reconstruction, ThreadsGiveTheSameValuesAsOneThread) {
    Rig rig = makeRig(7, 2);
    RfSimpleReconstructor serial(Xo::RCShdPtr<Xo::RfEngine>(rig.engine), 1, 0, false, nullptr);
    serial.reconstructAll();
    std::vector<std::vector<Spectrum>> expected;
    for (std::uint32_t i = 0; i < 7; ++i) {
        // The copy is kept and the object reset, flag included, so the checks below can pass only
        // on what the threaded run writes.
        expected.push_back(rig.scene->getObject(i)->_values);
        rig.scene->getObject(i)->_values.clear();
        rig.scene->getObject(i)->_flags &= std::uint16_t(~Xo::SdObject::ValuesValid);
    }
    Xo::ReconstructionAbort abort(nullptr, 0);
    RfSimpleReconstructor threaded(Xo::RCShdPtr<Xo::RfEngine>(rig.engine), 1, 0, false, &abort);
    threaded.setNbThreads(4);
    threaded.reconstructAll();
    // Counts tasks, one per thread, not objects: 4 for the 7 objects here.
    EXPECT_EQ(abort._nbFinishedTasks.getValue(), 4);
    EXPECT_FLOAT_EQ(abort.getProgress(), 1.0f);
    for (std::uint32_t i = 0; i < 7; ++i) {
        // Exact equality is intended: sharing objects out among threads must not change the order
        // of additions within an object.
        EXPECT_EQ(rig.scene->getObject(i)->_values, expected[i]) << i;
        EXPECT_TRUE(rig.scene->getObject(i)->_flags & Xo::SdObject::ValuesValid);
    }
}

TEST(Reconstruction, AbortStopsEveryObjectAfterItsFirstLevel) {
    for (std::uint32_t threads : {1u, 3u}) {
        Rig rig = makeRig(4, 1);
        CountingAbort abort;
        abort.abortAt = 1;  // the first question already answers yes
        RfSimpleReconstructor r(Xo::RCShdPtr<Xo::RfEngine>(rig.engine), 2, 0, false, &abort);
        r.setNbThreads(threads);
        r.reconstructAll();
        // The first yes is stored here and read by the other tasks. Before they see it each can
        // ask once itself, hence the upper bound of one question per thread.
        EXPECT_EQ(abort._aborted.load(), 1);
        // The cached answer serves the rest (tasks may ask at the same moment).
        EXPECT_GE(abort.questions.load(), 1u);
        EXPECT_LE(abort.questions.load(), threads);
        // Objects whose first level was computed must not be marked valid either, since their
        // filtering was cut short.
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_FALSE(rig.scene->getObject(i)->_flags & Xo::SdObject::ValuesValid);
    }
}

TEST(Reconstruction, FailingTaskStillEndsTheWaitAndIsRethrown) {
    Rig rig = makeRig(5, 1);
    // With one patch per object this fails in object 2, in the middle of the run, while other
    // tasks may still be working.
    rig.engine->throwAt = 2;
    Xo::ReconstructionAbort abort(nullptr, 0);
    RfSimpleReconstructor r(Xo::RCShdPtr<Xo::RfEngine>(rig.engine), 0, 0, false, &abort);
    r.setNbThreads(3);
    EXPECT_THROW(r.reconstructAll(), std::runtime_error);
    // The failing task must count itself as finished too, or the thread waiting for all three
    // would never wake up. The exception reaches the caller after that wait.
    EXPECT_EQ(abort._nbFinishedTasks.getValue(), 3);
}

TEST(ReconstructionAbort, ProgressRefreshAndKeys) {
    int refreshes = 0;
    Xo::ReconstructionAbort abort([&] { ++refreshes; }, Xo::ReconstructionAbort::EscapeAborts);
    // Asked before any total is set, so progress must cope with a total of zero.
    EXPECT_FLOAT_EQ(abort.getProgress(), 0.0f);
    abort.setTotal(100);
    abort.advance(1);  // below the step of 100 / 50
    EXPECT_EQ(refreshes, 0);
    // The second unit completes the step of two, so the refresh callback runs once.
    abort.advance(1);
    EXPECT_EQ(refreshes, 1);
    // Other threads count progress but never refresh.
    std::thread([&] {
        // This brings the count to 152 of 100 units; progress is still expected to read 1, so it
        // is capped.
        abort.advance(150);
        abort.update();
    }).join();
    EXPECT_EQ(refreshes, 1);
    EXPECT_FLOAT_EQ(abort.getProgress(), 1.0f);
    // On the thread that created the object a direct update refreshes at once, without waiting for
    // a full step.
    abort.update();
    EXPECT_EQ(refreshes, 2);

    EXPECT_FALSE(abort.isAborted());
    Xo::Win::pressKey(VK_ESCAPE);
    EXPECT_TRUE(abort.isAborted());
    Xo::Win::setKeyDown(VK_ESCAPE, true);
    // Escape is still held down here, but in this mode the key no longer counts, and the earlier
    // yes does not carry over.
    abort.setAbortMode(Xo::ReconstructionAbort::HostCancelAborts);
    EXPECT_FALSE(abort.isAborted());
    // The key state is shared by the whole process, so a held Escape would otherwise reach later
    // tests.
    Xo::Win::resetKeys();
}

// Through the solving engine, whose reads the reconstruction holds for its
// whole run: tasks on eight threads give every object the values that one
// thread gives.
TEST(Reconstruction, EngineSolutionOnEightThreadsGivesTheValuesOfOne) {
    EngineTest::EngineScene maker;
    maker.addObject(EngineTest::roomQuads(P3(0, 0, 0), P3(1, 1, 1), 8), Spectrum(0.7f, 0.6f, 0.5f));
    // Nine separate boxes, 0.05 wide and 0.09 apart, grow from 0.1 to 0.5 along y. Their differing
    // sizes shadow the room unevenly, and there are more objects than the eight threads.
    for (int k = 0; k < 9; ++k) {
        const float x = 0.1f + 0.09f * float(k);
        maker.addObject(EngineTest::boxQuads(P3(x, 0.0f, 0.4f), P3(x + 0.05f, 0.1f + 0.05f * float(k), 0.5f), 2, false),
                        Spectrum(0.5f, 0.5f, 0.5f), Spectrum(), k % 2 == 0);
    }
    maker.addPointLight(P3(0.5f, 0.8f, 0.5f), Spectrum(10, 20, 30));
    EngineTest::EngineRig rig = EngineTest::makeRig(maker.finish());
    rig.imp().setNbRaysPerFirstIncrementalStep(20000);
    std::uint32_t steps = 0;
    ASSERT_TRUE(rig.imp().solve(5, steps));
    const Xo::RCShdPtr<Xo::RfEngine> engine(rig.engine);
    const std::uint32_t nbObjects = rig.scene->getNbObjects();

    auto reconstruct = [&](std::uint32_t threads) {
        // Each run starts from empty arrays and cleared flags, so the second cannot pass on values
        // left by the first.
        for (std::uint32_t i = 0; i < nbObjects; ++i) {
            rig.scene->getObject(i)->_values.clear();
            rig.scene->getObject(i)->_flags &= std::uint16_t(~Xo::SdObject::ValuesValid);
        }
        RfSimpleReconstructor r(engine, 1, 1, false, nullptr);
        r.setNbThreads(threads);
        r.reconstructAll();
        std::vector<std::vector<Spectrum>> values;
        for (std::uint32_t i = 0; i < nbObjects; ++i) {
            EXPECT_TRUE(rig.scene->getObject(i)->_flags & Xo::SdObject::ValuesValid) << i;
            values.push_back(rig.scene->getObject(i)->_values);
        }
        return values;
    };
    // Declarators are initialized from left to right, so the run with one thread ends before the
    // run with eight resets the objects.
    const std::vector<std::vector<Spectrum>> one = reconstruct(1), eight = reconstruct(8);
    // Guards against an empty success: two all-black solutions would also compare equal.
    double total = 0.0;
    for (std::uint32_t i = 0; i < nbObjects; ++i) {
        EXPECT_EQ(one[i], eight[i]) << i;
        for (const Spectrum& v : one[i]) total += v.g;
    }
    EXPECT_GT(total, 0.0);
    // The session is over: the engine takes its lock again and can solve on.
    ASSERT_TRUE(rig.imp().solve(1, steps));
}
