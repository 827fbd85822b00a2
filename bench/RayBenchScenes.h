// Scenes and rays of the ray benchmarks: a room with tessellated spheres at
// about 1k and 60k triangles, and a dense cluster of spheres in the corner
// of a large room (about 600k) that crowds voxels into nested levels. Rays
// start on faces drawn uniformly by index, at points uniform on them, with
// cosine-distributed directions, as the solver shoots them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "dll/tov/core/radiosity/ray/RayTestScenes.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"

namespace XoRayBench {

using namespace XoRayTest;
using Xo::SdFace;

enum SceneId { Room1k = 0, Room60k = 1, Cluster600k = 2 };

inline Xo::RCShdPtr<Xo::SdScene> makeScene(SceneId id) { return makeBenchmarkScene(int(id)); }

struct Ray {
    P3 origin;
    V3 direction;
    SdFace* from;
};

struct SceneRays {
    Xo::RCShdPtr<Xo::SdScene> scene;
    std::vector<Ray> rays;  // a power of two of them
    std::size_t nbFaces = 0;
};

// Made once per scene and kept for the process.
inline const SceneRays& sceneRays(SceneId id) {
    static std::mutex lock;
    static std::map<int, SceneRays> made;
    std::lock_guard<std::mutex> guard(lock);
    auto it = made.find(id);
    if (it != made.end()) return it->second;
    SceneRays& f = made[id];
    f.scene = makeScene(id);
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

inline void sceneArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("scene");
    for (int id : {Room1k, Room60k, Cluster600k}) b->Arg(id);
}

} // namespace XoRayBench
