// The trimmed voxel lists: a face stays listed wherever a hit on it can lie,
// trimming drops entries, and every ray hits over the trimmed lists exactly
// what it hits over the full ones, ties and near-ties included.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "RayTestScenes.h"
#include "base/InSingleton.h"
#include "dll/tov/core/radiosity/GridIntersectorFactory.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "resmgt/TsWorkGroup.h"

namespace {

using namespace XoRayTest;
using Xo::SdFace;
using Xo::GridNS::Grid;
using Xo::GridNS::GridParams;
using Xo::GridNS::LevelWalk;
using Xo::GridNS::SdGridIntersector;
using Xo::GridNS::SdMultiGridFaces;

// Switches every intersector to the full or the trimmed lists for a scope.
struct ListChoice {
    explicit ListChoice(bool trimmed) : was(SdGridIntersector::useTrimmedLists(trimmed)) {}
    ~ListChoice() { SdGridIntersector::useTrimmedLists(was); }
    bool was;
};

struct Ray {
    P3 origin;
    V3 direction;
    float maxDistance = FLT_MAX;
    SdFace* reject = nullptr;
    SdFace* hint = nullptr;
    bool rejectBack = false;
};

// Everything a caller can read of a hit, compared bit for bit.
struct Outcome {
    const SdFace* face = nullptr;
    float values[7] = {};  // distance, hit point, raw u v
    float params[2] = {};  // getHitParams
    bool back = false;
    bool operator==(const Outcome& o) const {
        return face == o.face && back == o.back && std::memcmp(values, o.values, sizeof(values)) == 0 &&
               std::memcmp(params, o.params, sizeof(params)) == 0;
    }
};

Outcome cast(Xo::SdIntersector& r, const Ray& ray) {
    r._rejectFace0 = ray.reject;
    r._rejectBackFaces = ray.rejectBack;
    Outcome o;
    if (r.intersect(ray.origin, ray.direction, ray.maxDistance, ray.hint)) {
        o.face = r._hitFace;
        o.back = r._hitBackFacing;
        const float v[7] = {r._maxDistance, r._hitPoint.x, r._hitPoint.y, r._hitPoint.z, r._hitU, r._hitV, 0.0f};
        std::memcpy(o.values, v, sizeof(v));
        r.getHitParams(o.params[0], o.params[1]);
    }
    return o;
}

std::uint64_t itemsOf(const SdMultiGridFaces& faces, bool trimmed) {
    std::uint64_t n = 0;
    for (const auto& level : faces._grids)
        if (level) n += trimmed ? level->_nbTrimmedItems : level->_nbItems;
    return n;
}

// Casts every ray over the full and the trimmed lists and counts the
// differences (the first few reported); returns the rays cast again.
std::uint64_t expectSameHits(const Xo::RCShdPtr<Xo::SdScene>& scene, const std::vector<Ray>& rays) {
    auto prototype = Xo::SdGridIntersectorFactory().createIntersector(scene);
    prototype->_minDistance = scene->getRayEpsilon();
    auto full = prototype->clone(), trimmed = prototype->clone();
    int mismatches = 0, hits = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        Outcome a, b;
        {
            ListChoice choice(false);
            a = cast(*full, rays[i]);
        }
        {
            ListChoice choice(true);
            b = cast(*trimmed, rays[i]);
        }
        hits += a.face != nullptr;
        if (!(a == b) && ++mismatches <= 5)
            ADD_FAILURE() << "ray " << i << " from " << rays[i].origin << " along " << rays[i].direction
                          << ": full lists " << a.face << " at " << a.values[0] << ", trimmed " << b.face << " at "
                          << b.values[0];
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(hits, int(rays.size()) / 2);
    EXPECT_EQ(static_cast<const SdGridIntersector&>(*full).getRecastRays(), 0u);
    return static_cast<const SdGridIntersector&>(*trimmed).getRecastRays();
}

std::vector<SdFace*> facesOf(const Xo::SdScene& scene) {
    std::vector<SdFace*> all;
    for (std::uint32_t o = 0; o < scene.getNbObjects(); ++o)
        for (std::uint32_t f = 0; f < scene.getObject(o)->getNbFaces(); ++f) all.push_back(&scene.getObject(o)->_faces[f]);
    return all;
}

// Rays as the solver shoots them, rays aimed exactly at corners of faces
// (where the faces sharing the corner tie), rays through the scene from
// outside it and from far away (beyond the reach of the trimmed lists),
// some with finite ranges, hint faces (the previous ray's hit) and back-face
// rejection.
std::vector<Ray> makeRays(const Xo::SdScene& scene, std::uint32_t seed, int n) {
    const std::vector<SdFace*> faces = facesOf(scene);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const Xo::GeAlignedBox3<float>& box = scene._bounds;
    auto inside = [&](int a, float margin) {
        return box[a].min + (box[a].max - box[a].min) * (margin + (1.0f - 2.0f * margin) * u(rng));
    };
    auto anyFace = [&] { return faces[std::size_t(u(rng) * float(faces.size())) % faces.size()]; };
    std::vector<Ray> rays;
    for (int i = 0; i < n; ++i) {
        Ray r;
        const int kind = i % 4;
        if (kind == 0) {
            r.reject = anyFace();
            float a = u(rng), b = u(rng);
            if (r.reject->isTriangle() && a + b > 1.0f) {
                a = 1.0f - a;
                b = 1.0f - b;
            }
            r.origin = SdFace::evalPosition(r.reject, a, b);
            r.direction = cosineDirection(rng, SdFace::getPlaneNormal(r.reject));
        } else if (kind == 1) {
            for (int a = 0; a < 3; ++a) r.origin[a] = inside(a, 0.02f);
            SdFace* target = anyFace();
            const P3 corner = SdFace::getCornerPosition(target, int(u(rng) * 3.0f) % 3);
            r.direction = normalized(corner - r.origin);
        } else if (kind == 2) {
            for (int a = 0; a < 3; ++a) r.origin[a] = inside(a, -0.3f);
            r.direction = randomDirection(rng);
        } else {
            const SdFace* target = anyFace();
            const P3 aim = SdFace::getCentroid(target);
            r.origin = aim + randomDirection(rng) * (1e4f * (box[0].max - box[0].min));
            r.direction = normalized(aim - r.origin);
        }
        if (i % 5 == 1) r.maxDistance = u(rng) * (box[0].max - box[0].min);
        if (i % 7 == 3 && !rays.empty()) r.hint = anyFace();
        r.rejectBack = i % 6 == 2;
        rays.push_back(r);
    }
    return rays;
}

// Coplanar overlapping faces in planes z = const and x = const (large
// triangles with small ones inside and on their edges, and exact
// duplicates), large slanted triangles and quadrilaterals (plane, general
// and bent) that cross many voxels, and a dense cluster that nests.
Xo::RCShdPtr<Xo::SdScene> overlapScene(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    SceneMaker maker;
    MeshSpec big, small, slanted, cluster;
    for (int i = 0; i < 40; ++i) {
        const float c = -3.0f + 0.15f * float(i);
        const P3 a(4 * u(rng) - 4, 4 * u(rng) - 4, c);
        const float size = 2.0f + 2.0f * u(rng);
        const P3 b(a.x + size, a.y, c), d(a.x, a.y + size, c);
        big.addTriangle(a, b, d);
        if (i % 3 == 0) small.addTriangle(a, b, d);  // an exact duplicate
        for (int k = 0; k < 3; ++k) {
            // Small triangles inside, some with an edge on the large one's long edge.
            const float s = u(rng) * 0.8f, t = (1.0f - s) * u(rng);
            const P3 p = lerp(lerp(a, b, s), d, t / std::max(1e-3f, 1.0f - s) * (1.0f - s));
            const float e = 0.05f + 0.2f * u(rng);
            small.addTriangle(p, P3(p.x + e, p.y, c), P3(p.x, p.y + e, c));
        }
        const P3 q(c, 4 * u(rng) - 2, 4 * u(rng) - 2);
        big.addQuad(q, P3(c, q.y + size, q.z), P3(c, q.y + size, q.z + 1.5f), P3(c, q.y, q.z + 1.5f));
        small.addQuad(P3(c, q.y + 0.5f, q.z + 0.2f), P3(c, q.y + 1.0f, q.z + 0.2f), P3(c, q.y + 1.0f, q.z + 0.9f),
                      P3(c, q.y + 0.5f, q.z + 0.9f));
    }
    for (int i = 0; i < 120; ++i) {
        const P3 c(8 * u(rng) - 4, 8 * u(rng) - 4, 8 * u(rng) - 4);
        const V3 a = randomDirection(rng) * (1.0f + 3.0f * u(rng)), b = randomDirection(rng) * (1.0f + 3.0f * u(rng));
        if (i % 3 == 0) {
            slanted.addTriangle(c, c + a, c + b);
        } else {
            P3 c2 = c + a + b;
            if (i % 3 == 2) {
                const V3 n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
                c2 = c2 + n * (0.2f * (u(rng) - 0.5f));  // bent
            } else if (i % 2 == 0) {
                c2 = c + a * (0.7f + 0.6f * u(rng)) + b * (0.7f + 0.6f * u(rng));  // general
            }
            slanted.addQuad(c, c + a, c2, c + b);
        }
    }
    for (int i = 0; i < 600; ++i) {
        const P3 c(1.0f + 0.4f * u(rng), -1.0f + 0.4f * u(rng), 0.5f + 0.4f * u(rng));
        cluster.addTriangle(c, c + randomDirection(rng) * 0.04f, c + randomDirection(rng) * 0.04f);
    }
    for (const MeshSpec* m : {&big, &small, &slanted, &cluster}) maker.add(*m);
    return maker.finish();
}

TEST(GridTrimmedLists, EveryRayHitsWhatTheFullListsHit) {
    struct Case {
        const char* name;
        Xo::RCShdPtr<Xo::SdScene> scene;
        int rays;
    };
    const Case cases[] = {
        {"room 1k", makeBenchmarkScene(0), 20000},
        {"room 60k", makeBenchmarkScene(1), 20000},
        {"overlaps 1", overlapScene(1), 20000},
        {"overlaps 2", overlapScene(2), 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t recast = expectSameHits(c.scene, makeRays(*c.scene, 7, c.rays));
        // Rays aimed at shared corners meet faces at equal distances.
        EXPECT_GT(recast, 0u);
    }
}

// Over the coplanar overlaps every ray that meets a small face also meets
// the large one at the same distance, so which face wins depends on the
// order of the tests: such rays are cast again, and keep the full lists'
// hit (a ray that kept the trimmed walk's hit would fail here).
TEST(GridTrimmedLists, TiedCoplanarFacesKeepTheFullListsWinner) {
    const Xo::RCShdPtr<Xo::SdScene> scene = overlapScene(3);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<Ray> rays;
    const Xo::SdObject* smallFaces = scene->getObject(1);
    for (int i = 0; i < 20000; ++i) {
        const SdFace* target = &smallFaces->_faces[std::size_t(u(rng) * float(smallFaces->getNbFaces())) %
                                                   smallFaces->getNbFaces()];
        float a = u(rng), b = u(rng);
        if (target->isTriangle() && a + b > 1.0f) {
            a = 1.0f - a;
            b = 1.0f - b;
        }
        const P3 aim = SdFace::evalPosition(target, a, b);
        // Low over the plane, so that the ray crosses many voxels of the
        // large faces' boxes before it arrives.
        V3 d = randomDirection(rng);
        const V3 n = SdFace::getPlaneNormal(target);
        const float along = d.x * n.x + d.y * n.y + d.z * n.z;
        d = normalized(d - n * along + n * (0.05f + 0.1f * u(rng)) * (along > 0 ? 1.0f : -1.0f));
        Ray r;
        r.origin = aim + d * (1.0f + 3.0f * u(rng));
        r.direction = normalized(aim - r.origin);
        rays.push_back(r);
    }
    EXPECT_GT(expectSameHits(scene, rays), rays.size() / 4);
}

// A face's trimmed lists keep it in every voxel that holds a point of the
// face, at every level, and list it in fewer voxels than its box covers.
TEST(GridTrimmedLists, AFaceStaysListedWhereverItLies) {
    const Xo::RCShdPtr<Xo::SdScene> scene = overlapScene(4);
    GridParams params;
    const auto faces = SdMultiGridFaces::create(*scene, params);
    ASSERT_TRUE(faces);
    EXPECT_GT(faces->_grids.size(), 2u) << "the cluster should nest";
    EXPECT_LT(itemsOf(*faces, true), itemsOf(*faces, false) * 9 / 10);

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    int checked = 0, missing = 0;
    for (std::size_t g = 1; g < faces->_grids.size(); ++g) {
        const Grid& level = *faces->_grids[g];
        const LevelWalk& trimmed = *level._trimmedWalk;
        for (std::uint32_t v = 0; v < level._nbVoxels; ++v) {
            for (std::uint32_t k = level._voxels[v]; k < level._voxels[v + 1]; ++k) {
                const std::int32_t item = level._items[k];
                if (item < 0) continue;
                // Points of the face inside this voxel, found by sampling.
                const SdFace* face = faces->getRecord(std::uint32_t(item)).face;
                if (!face->isTriangle()) continue;  // a bent quadrilateral's hits lie off its corners' plane
                for (int s = 0; s < 24; ++s) {
                    float a = u(rng), b = u(rng);
                    if (a + b > 1.0f) {
                        a = 1.0f - a;
                        b = 1.0f - b;
                    }
                    const P3 p = SdFace::evalPosition(face, a, b);
                    bool in = true;
                    for (int axis = 0; axis < 3; ++axis) {
                        const std::uint32_t cell[3] = {v / std::uint32_t(level._strideX),
                                                       (v / std::uint32_t(level._strideY)) % level._gridResolution[1],
                                                       v % level._gridResolution[2]};
                        const float lo = level._gridOrigin[axis] + float(cell[axis]) * level._voxelSize[axis];
                        in = in && p[axis] >= lo && p[axis] <= lo + level._voxelSize[axis];
                    }
                    if (!in) continue;
                    ++checked;
                    bool listed = false;
                    for (std::uint32_t t = trimmed.voxels[v]; t < trimmed.voxels[v + 1]; ++t)
                        listed = listed || trimmed.items[t] == item;
                    missing += !listed;
                    break;
                }
            }
        }
    }
    EXPECT_GT(checked, 1000);
    EXPECT_EQ(missing, 0);
}

// Every level of two structures, full and trimmed lists, entry for entry.
void expectSameLevels(const SdMultiGridFaces& a, const SdMultiGridFaces& b) {
    ASSERT_EQ(a._grids.size(), b._grids.size());
    for (std::size_t g = 1; g < a._grids.size(); ++g) {
        for (const bool trimmed : {false, true}) {
            const LevelWalk& x = trimmed ? *a._grids[g]->_trimmedWalk : *a._grids[g]->_walk;
            const LevelWalk& y = trimmed ? *b._grids[g]->_trimmedWalk : *b._grids[g]->_walk;
            ASSERT_EQ(x.nbVoxels, y.nbVoxels) << "level " << g;
            ASSERT_EQ(0, std::memcmp(x.voxels, y.voxels, (x.nbVoxels + 1) * sizeof(std::uint32_t))) << "level " << g;
            ASSERT_EQ(0, std::memcmp(x.items, y.items, x.voxels[x.nbVoxels] * sizeof(std::int32_t))) << "level " << g;
        }
    }
    for (std::uint32_t i = 0; i < a.getNbRecords(); ++i) ASSERT_EQ(a.getRecord(i).flags, b.getRecord(i).flags);
}

// The build decides a face's voxels together, and builds the nested levels
// on several threads; its trimmed lists must be what deciding every listed
// face in every voxel on its own gives, on any number of threads.
TEST(GridTrimmedLists, TheBuildKeepsWhatEachFaceAndVoxelDecidedAloneKeep) {
    if (!Xo::InSingleton<Xo::TsWorkGroup>::isAlive()) Xo::InSingleton<Xo::TsWorkGroup>::create(4);
    struct Case {
        const char* name;
        Xo::RCShdPtr<Xo::SdScene> scene;
    };
    const Case cases[] = {
        {"room 1k", makeBenchmarkScene(0)}, {"room 60k", makeBenchmarkScene(1)},
        {"cluster 600k", makeBenchmarkScene(2)}, {"overlaps 1", overlapScene(1)},
        {"overlaps 2", overlapScene(2)}, {"overlaps 3", overlapScene(3)},
        {"overlaps 4", overlapScene(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridParams alone;
        alone.buildThreads = 1;
        GridParams shared;  // the work group's four threads
        const auto one = SdMultiGridFaces::create(*c.scene, alone);
        const auto several = SdMultiGridFaces::create(*c.scene, shared);
        ASSERT_TRUE(one && several);
        EXPECT_GT(one->_grids.size(), 2u) << "crowded voxels should nest";
        expectSameLevels(*one, *several);

        const auto reference = several->trimmedListsPairByPair(*c.scene, shared);
        ASSERT_EQ(reference.size(), several->_grids.size());
        std::uint64_t differing = 0, dropped = 0;
        for (std::size_t g = 1; g < reference.size(); ++g) {
            const LevelWalk& built = *several->_grids[g]->_trimmedWalk;
            const auto& expected = reference[g];
            ASSERT_EQ(expected.voxels.size(), std::size_t(built.nbVoxels) + 1);
            for (std::uint32_t v = 0; v <= built.nbVoxels; ++v) differing += expected.voxels[v] != built.voxels[v];
            if (expected.items.size() != built.voxels[built.nbVoxels]) {
                ++differing;
                continue;
            }
            for (std::size_t k = 0; k < expected.items.size(); ++k) differing += expected.items[k] != built.items[k];
            dropped += several->_grids[g]->_nbItems - expected.items.size();
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(dropped, 0u);
    }
}

// A grid built inside tasks of the work group (as a scene installed from a
// task would be) must not wait for helpers that cannot start: with every
// thread of the group building at once, each build runs on its own thread
// and gives the structure any build gives.
TEST(GridTrimmedLists, BuildsOnEveryThreadOfTheWorkGroupAtOnceFinish) {
    if (!Xo::InSingleton<Xo::TsWorkGroup>::isAlive()) Xo::InSingleton<Xo::TsWorkGroup>::create(4);
    Xo::TsWorkGroup& group = Xo::InSingleton<Xo::TsWorkGroup>::instance();
    const Xo::RCShdPtr<Xo::SdScene> scene = overlapScene(5);
    GridParams alone;
    alone.buildThreads = 1;
    const auto expected = SdMultiGridFaces::create(*scene, alone);
    ASSERT_TRUE(expected);

    // The builds start once every thread of the group holds one.
    struct BuildTask : Xo::TsTaskImp {
        const Xo::SdScene& scene;
        std::atomic<int>& started;
        int all;
        Xo::RCShdPtr<SdMultiGridFaces> made;
        BuildTask(const Xo::SdScene& s, std::atomic<int>& st, int n) : scene(s), started(st), all(n) {}
        void run() override {
            ++started;
            while (started.load() < all) std::this_thread::yield();
            made = SdMultiGridFaces::create(scene, GridParams());
        }
    };
    std::atomic<int> started{0};
    std::vector<Xo::RCShdPtr<BuildTask>> tasks;
    const Xo::MtRequestTag tag = group.beginProducer();
    for (int t = 0; t < group.getNbThreads(); ++t) {
        tasks.emplace_back(new BuildTask(*scene, started, group.getNbThreads()));
        group.submit(Xo::TsTask(tag, Xo::RCShdPtr<Xo::TsTaskImp>(tasks.back().getPtr()), std::uint32_t(t)));
    }
    group.endProducer(tag);
    for (const auto& task : tasks) {
        ASSERT_TRUE(task->made);
        expectSameLevels(*expected, *task->made);
    }
}

} // namespace
