// The reference the grid is measured against: the same scenes and rays cast
// one at a time through Embree's SIMD BVH (rtcIntersect1), on one thread and
// on 1, 2, 4 and 8 threads sharing the scene. Built only when Embree 3 is
// installed (Debian: libembree-dev).
//
// The origin face is left out by the minimum distance (the scene's ray
// epsilon) rather than by a filter callback, which would slow the BVH down;
// a hit rate near 1 shows the two agree.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cfloat>
#include <map>
#include <mutex>
#include <vector>

#include "../RayBenchScenes.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"

namespace {

using namespace XoRayBench;

struct EmbreeScene {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    std::size_t nbTriangles = 0;
};

// The scene's faces as triangles, a quadrilateral as (A, B, C) and (A, C, D).
EmbreeScene& embreeScene(SceneId id) {
    static std::mutex lock;
    static std::map<int, EmbreeScene> made;
    const SceneRays& s = sceneRays(id);
    std::lock_guard<std::mutex> guard(lock);
    auto it = made.find(id);
    if (it != made.end()) return it->second;
    EmbreeScene& e = made[id];
    std::vector<float> vertices;
    std::vector<unsigned> indices;
    auto addCorner = [&](const P3& p) {
        vertices.insert(vertices.end(), {p.x, p.y, p.z});
        return unsigned(vertices.size() / 3 - 1);
    };
    for (std::uint32_t o = 0; o < s.scene->getNbObjects(); ++o) {
        const Xo::SdObject* object = s.scene->getObject(o);
        for (std::uint32_t k = 0; k < object->getNbFaces(); ++k) {
            SdFace* face = &object->_faces[k];
            const unsigned a = addCorner(SdFace::getCornerPosition(face, 0));
            const unsigned b = addCorner(SdFace::getCornerPosition(face, 1));
            const unsigned c = addCorner(SdFace::getCornerPosition(face, 2));
            indices.insert(indices.end(), {a, b, c});
            if (!face->isTriangle()) {
                const unsigned d = addCorner(SdFace::getCornerPosition(face, 3));
                indices.insert(indices.end(), {a, c, d});
            }
        }
    }
    e.nbTriangles = indices.size() / 3;
    e.device = rtcNewDevice("threads=1");
    e.scene = rtcNewScene(e.device);
    rtcSetSceneBuildQuality(e.scene, RTC_BUILD_QUALITY_HIGH);
    RTCGeometry geometry = rtcNewGeometry(e.device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree may read 16 bytes from the last vertex: one float of padding.
    float* v = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                           3 * sizeof(float), vertices.size() / 3 + 1));
    std::copy(vertices.begin(), vertices.end(), v);
    unsigned* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                                                                 RTC_FORMAT_UINT3, 3 * sizeof(unsigned),
                                                                 e.nbTriangles));
    std::copy(indices.begin(), indices.end(), t);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(e.scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(e.scene);
    return e;
}

void BM_EmbreeCast(benchmark::State& state) {
    const SceneRays& s = sceneRays(SceneId(state.range(0)));
    EmbreeScene& e = embreeScene(SceneId(state.range(0)));
    const float epsilon = s.scene->getRayEpsilon();
    const std::size_t mask = s.rays.size() - 1;
    std::size_t i = std::size_t(state.thread_index()) * 9973;
    std::int64_t hits = 0;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    for (auto _ : state) {
        const Ray& ray = s.rays[i++ & mask];
        RTCRayHit rh;
        rh.ray.org_x = ray.origin.x;
        rh.ray.org_y = ray.origin.y;
        rh.ray.org_z = ray.origin.z;
        rh.ray.dir_x = ray.direction.x;
        rh.ray.dir_y = ray.direction.y;
        rh.ray.dir_z = ray.direction.z;
        rh.ray.tnear = epsilon;
        rh.ray.tfar = FLT_MAX;
        rh.ray.mask = ~0u;
        rh.ray.time = 0.0f;
        rh.ray.flags = 0;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(e.scene, &context, &rh);
        hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["triangles"] = benchmark::Counter(double(e.nbTriangles), benchmark::Counter::kAvgThreads);
    state.counters["hitRate"] = benchmark::Counter(double(hits) / double(state.iterations()),
                                                   benchmark::Counter::kAvgThreads);
}

BENCHMARK(BM_EmbreeCast)->Apply(sceneArgs)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

} // namespace
