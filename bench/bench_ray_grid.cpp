// Nested-grid intersector: build time and memory, and incoherent rays per
// second (origins on random faces, cosine-distributed directions, as the
// solver shoots them) on one clone and on 1, 2, 4 and 8 clones in parallel.
//
// Scenes: "room1k" and "room60k" are a room with tessellated spheres;
// "cluster600k" is a dense cluster of spheres in the corner of a large room,
// which crowds voxels into nested levels.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "dll/tov/core/radiosity/GridIntersectorFactory.h"
#include "dll/tov/core/radiosity/ray/RayTestScenes.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"

namespace {

using namespace XoRayTest;
using Xo::SdFace;
using Xo::GridNS::SdGridIntersector;
using Xo::GridNS::SdMultiGridFaces;

enum SceneId { Room1k = 0, Room60k = 1, Cluster600k = 2 };

// Grid of sphere centres inside [lo, hi], n per axis.
void addSphereGrid(MeshSpec& m, const P3& lo, const P3& hi, int nx, int ny, int nz, float radius, int stacks,
                   int slices) {
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                const P3 c(lo.x + (hi.x - lo.x) * (float(i) + 0.5f) / float(nx),
                           lo.y + (hi.y - lo.y) * (float(j) + 0.5f) / float(ny),
                           lo.z + (hi.z - lo.z) * (float(k) + 0.5f) / float(nz));
                addSphere(m, c, radius, stacks, slices);
            }
}

Xo::RCShdPtr<Xo::SdScene> makeScene(SceneId id) {
    SceneMaker maker;
    MeshSpec room, things;
    switch (id) {
    case Room1k:  // 216 quads + 4 x 288 triangles
        addRoom(room, P3(-5, -4, 0), P3(5, 4, 3), 6);
        addSphereGrid(things, P3(-4, -3, 0.5f), P3(4, 3, 2.5f), 2, 2, 1, 0.7f, 10, 16);
        break;
    case Room60k:  // 2400 quads + 30 x 1856 triangles
        addRoom(room, P3(-5, -4, 0), P3(5, 4, 3), 20);
        addSphereGrid(things, P3(-4.5f, -3.5f, 0.3f), P3(4.5f, 3.5f, 2.7f), 5, 3, 2, 0.4f, 30, 32);
        break;
    case Cluster600k:  // 9600 quads + 300 x 1856 triangles packed in 1/400 of the room volume
        addRoom(room, P3(-50, -50, 0), P3(50, 50, 30), 40);
        addSphereGrid(things, P3(30, 30, 0.5f), P3(45, 45, 3.5f), 10, 10, 3, 0.6f, 30, 32);
        break;
    }
    maker.add(room);
    maker.add(things);
    return maker.finish();
}

struct Ray {
    P3 origin;
    V3 direction;
    SdFace* from;
};

struct Fixture {
    Xo::RCShdPtr<Xo::SdScene> scene;
    Xo::RCShdPtr<Xo::SdIntersector> prototype;
    std::vector<Ray> rays;
    std::size_t nbFaces = 0;
};

Fixture& fixture(SceneId id) {
    static std::mutex lock;
    static std::map<int, Fixture> fixtures;
    std::lock_guard<std::mutex> guard(lock);
    auto it = fixtures.find(id);
    if (it != fixtures.end()) return it->second;
    Fixture& f = fixtures[id];
    f.scene = makeScene(id);
    f.prototype = Xo::SdGridIntersectorFactory().createIntersector(f.scene);
    f.prototype->_minDistance = f.scene->getRayEpsilon();
    std::vector<SdFace*> faces;
    for (std::uint32_t o = 0; o < f.scene->getNbObjects(); ++o)
        for (std::uint32_t k = 0; k < f.scene->getObject(o)->getNbFaces(); ++k)
            faces.push_back(&f.scene->getObject(o)->_faces[k]);
    f.nbFaces = faces.size();
    // Faces drawn uniformly by index, points uniform on them.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    f.rays.resize(1 << 18);
    for (Ray& r : f.rays) {
        SdFace* face = faces[std::size_t(u01(rng) * float(faces.size())) % faces.size()];
        float s = u01(rng), t = u01(rng);
        if (face->isTriangle() && s + t > 1.0f) {
            s = 1.0f - s;
            t = 1.0f - t;
        }
        r.origin = SdFace::evalPosition(face, s, t);
        r.direction = cosineDirection(rng, SdFace::getPlaneNormal(face));
        r.from = face;
    }
    return f;
}

// Records with their stamps and mailbox bits, and every level's walk
// header, occupancy bits, offsets and items.
std::size_t structureBytes(const SdMultiGridFaces& g) {
    std::size_t bytes = std::size_t(g.getNbRecords()) * (sizeof(Xo::GridNS::FaceRecord) + sizeof(std::uint64_t)) +
                        (std::size_t(g.getNbRecords()) + 63) / 64 * 8;
    for (const auto& level : g._grids)
        if (level)
            bytes += sizeof(*level) + sizeof(Xo::GridNS::LevelWalk) + (std::size_t(level->_nbVoxels) + 63) / 64 * 8 +
                     (std::size_t(level->_nbVoxels) + 1) * 4 + std::size_t(level->_nbItems) * 4;
    return bytes;
}

void BM_Build(benchmark::State& state) {
    Fixture& f = fixture(SceneId(state.range(0)));
    Xo::SdGridIntersectorFactory factory;
    Xo::RCShdPtr<Xo::SdIntersector> r;
    for (auto _ : state) {
        r = factory.createIntersector(f.scene);
        benchmark::DoNotOptimize(r);
    }
    const auto& g = static_cast<const SdGridIntersector&>(*r).getFaceGrids();
    state.counters["faces"] = double(f.nbFaces);
    state.counters["levels"] = double(g->_grids.size() - 1);
    state.counters["topVoxels"] = double(g->getTopGrid()._nbVoxels);
    state.counters["MiB"] = double(structureBytes(*g)) / (1024.0 * 1024.0);
    state.counters["bytesPerFace"] = double(structureBytes(*g)) / double(f.nbFaces);
}

// Every thread casts through its own clone; rays are taken from the shared
// table at a per-thread offset.
void BM_Cast(benchmark::State& state) {
    Fixture& f = fixture(SceneId(state.range(0)));
    Xo::RCShdPtr<Xo::SdIntersector> clone;
    {
        static std::mutex cloneLock;
        std::lock_guard<std::mutex> guard(cloneLock);
        clone = f.prototype->clone();
    }
    Xo::SdIntersector& r = *clone;
    const std::size_t mask = f.rays.size() - 1;
    std::size_t i = std::size_t(state.thread_index()) * 9973;
    std::int64_t hits = 0;
    for (auto _ : state) {
        const Ray& ray = f.rays[i++ & mask];
        r._rejectFace0 = ray.from;
        hits += r.intersect(ray.origin, ray.direction, FLT_MAX, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hitRate"] = benchmark::Counter(double(hits) / double(state.iterations()),
                                                   benchmark::Counter::kAvgThreads);
}

void sceneArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("scene");
    for (int id : {Room1k, Room60k, Cluster600k}) b->Arg(id);
}

BENCHMARK(BM_Build)->Apply(sceneArgs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cast)->Apply(sceneArgs)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

} // namespace
