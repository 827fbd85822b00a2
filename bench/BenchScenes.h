// Scenes and shared set-up of the engine benchmarks: a closed room of
// panels whose quads share their vertices (as host meshes do), split into
// tiles that are objects of their own so that passes working object by
// object have work for every worker, boxes standing in it, point and area
// lights; flat scenes carry their reflectance on the leaves, shooting
// scenes on their materials. The process-wide task work group is created
// once with enough threads for the largest worker count measured.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "dll/tov/core/radiosity/tov/TovPreshootPhases.h"
#include "dll/tov/core/radiosity/tov/preshoot/PreshootFixtures.h"

namespace XoBench {

using EngineTest::P3;
using EngineTest::Spectrum;

// The largest worker count the benchmarks ask for.
constexpr int kMaxWorkers = 8;

// Creates the task work group once (XO_TS_NBWORKERTHREADS threads, but at
// least kMaxWorkers, so that every worker of a pass has a thread) and
// destroys it at exit, after every fixture made later.
inline void ensureWorkGroup() {
    struct Holder {
        Holder() {
            if (!Xo::InSingleton<Xo::TsWorkGroup>::isAlive())
                Xo::InSingleton<Xo::TsWorkGroup>::create(
                    std::max(kMaxWorkers, Xo::TsWorkGroup::nbThreadsFromEnvironment()));
        }
        ~Holder() {
            if (Xo::InSingleton<Xo::TsWorkGroup>::isAlive()) Xo::InSingleton<Xo::TsWorkGroup>::destroy();
        }
    };
    static Holder holder;
}

// A planar quadrilateral a b c d, counter-clockwise seen from the side it
// faces, split into n x n quads.
struct Panel {
    P3 a, b, c, d;
    int n;
};

inline P3 panelPoint(const Panel& p, float s, float t) {
    return EngineTest::lerp(EngineTest::lerp(p.a, p.b, s), EngineTest::lerp(p.d, p.c, s), t);
}

// The six walls of the box [lo, hi], facing into it (a room) or out of it.
inline std::vector<Panel> boxWalls(const P3& lo, const P3& hi, bool inwards, int n) {
    const P3 c[8] = {P3(lo.x, lo.y, lo.z), P3(hi.x, lo.y, lo.z), P3(hi.x, hi.y, lo.z), P3(lo.x, hi.y, lo.z),
                     P3(lo.x, lo.y, hi.z), P3(hi.x, lo.y, hi.z), P3(hi.x, hi.y, hi.z), P3(lo.x, hi.y, hi.z)};
    const int walls[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}};
    std::vector<Panel> out;
    for (const auto& w : walls) {
        if (inwards)
            out.push_back({c[w[0]], c[w[1]], c[w[2]], c[w[3]], n});
        else
            out.push_back({c[w[0]], c[w[3]], c[w[2]], c[w[1]], n});
    }
    return out;
}

// A panel cut into tiles x tiles panels of n x n quads each.
inline std::vector<Panel> tiles(const Panel& p, int tiles, int n) {
    std::vector<Panel> out;
    for (int i = 0; i < tiles; ++i)
        for (int j = 0; j < tiles; ++j) {
            const float s0 = float(i) / float(tiles), s1 = float(i + 1) / float(tiles);
            const float t0 = float(j) / float(tiles), t1 = float(j + 1) / float(tiles);
            out.push_back({panelPoint(p, s0, t0), panelPoint(p, s1, t0), panelPoint(p, s1, t1), panelPoint(p, s0, t1),
                           n});
        }
    return out;
}

struct MeshSizes {
    float maxSize = 1e6f;   // elements larger than this are split
    float minSize = 1e6f;   // no split below this
    float contrast = 1.0f;  // contrast threshold of the preshoot's splits
};

constexpr std::uint16_t kSolidFace =
    Xo::SdFace::BlocksRays | Xo::SdFace::ReceivesLight | Xo::SdFace::ReflectsLight;

// Builds a flat scene (one element and patch per face) or a scene whose
// objects keep shooting quadtrees for the preshoot.
class SceneMaker {
public:
    SceneMaker(bool shooting, const MeshSizes& sizes = MeshSizes())
        : _shooting(shooting), _sizes(sizes), _builder(shooting) {}

    // One object of the given panels; its faces take the flags.
    Xo::SdObject* addObject(const std::vector<Panel>& panels, std::uint16_t faceFlags = kSolidFace) {
        Mesh mesh;
        for (const Panel& p : panels) appendPanel(mesh, p);
        mesh.buildNormals();
        auto object = std::make_unique<Xo::SdObject>(Xo::LiString("panel"), mesh, nullptr, _shooting, _shooting);
        Xo::SdObjectBuilder objectBuilder(&_builder, nullptr, nullptr, 0, 1, 0, _shooting ? 1 : 0, _sizes.maxSize,
                                          _sizes.minSize, _sizes.contrast);
        objectBuilder.buildDisplayMesh(*object, 0, 0, false);
        Xo::SdObject* raw = object.get();
        const std::uint16_t managed = Xo::SdFace::BlocksRays | Xo::SdFace::ReceivesLight | Xo::SdFace::ReflectsLight |
                                      Xo::SdFace::TwoSided | Xo::SdFace::ScattersSpecular;
        for (std::uint32_t f = 0; f < raw->_nbFaces; ++f) {
            Xo::SdFace& face = raw->_faces[f];
            face._flags = std::uint16_t((face._flags & ~managed) | faceFlags);
        }
        _builder.assignObjectId(object);
        _objects.push_back(raw);
        return raw;
    }

    // Every panel its own object.
    void addObjects(const std::vector<Panel>& panels) {
        for (const Panel& p : panels) addObject({p});
    }

    void addPointLight(const P3& position, const Spectrum& phi, std::uint8_t lightGroup = 1) {
        std::unique_ptr<Xo::DiDdf> ddf = std::make_unique<Xo::DiIsotropicDdf>();
        auto light = std::make_unique<Xo::SdLight>(Xo::LiString("point"), position, Xo::GeQuaternion3<float>(), ddf,
                                                   phi, _shooting ? 1 : 0, 0.0f, 1, 1, lightGroup, 1, 16);
        _builder.addLight(light);
    }

    // A Lambertian area light of total flux phi over the first face of an
    // object (which should neither block nor receive light).
    void addAreaLight(Xo::SdObject* lamp, const Spectrum& phi, std::uint16_t nbSamples = 64) {
        auto light = std::make_unique<Xo::SdLight>(&lamp->_faces[0], _shooting ? 1 : 0, 0.0f, 1, 1, 0, 0, nbSamples);
        light->_intensity = phi;
        light->_inPreshoot = _shooting ? 1 : 0;
        _builder.addLight(light);
    }

    // Completes the scene; every surface reflects rho.
    Xo::RCShdPtr<Xo::SdScene> finish(float rho) {
        Xo::RCShdPtr<Xo::SdScene> scene = _builder.finish(0, _shooting ? 1 : 0, 1.0f);
        if (_shooting) {
            PreshootTest::setReflectance(*scene, rho);
        } else {
            for (Xo::SdObject* o : _objects)
                for (std::uint32_t f = 0; f < o->_nbFaces; ++f)
                    Xo::SdShootingNode::visitLeaves(o->_faces[f]._root, [&](Xo::SdShootingNode* node) {
                        Xo::SdFlatNode::from(node)->_reflectance = Spectrum(rho, rho, rho);
                        return 1;
                    });
        }
        return scene;
    }

private:
    // The panel's (n + 1)^2 vertices and 2 n^2 triangles, in pairs whose
    // shared diagonal is hidden.
    static void appendPanel(Mesh& mesh, const Panel& p) {
        const int base = mesh.getNumVerts(), row = p.n + 1;
        mesh.setNumVerts(base + row * row, true);
        for (int j = 0; j <= p.n; ++j)
            for (int i = 0; i <= p.n; ++i) {
                const P3 q = panelPoint(p, float(i) / float(p.n), float(j) / float(p.n));
                mesh.setVert(base + j * row + i, Point3(q.x, q.y, q.z));
            }
        int f = mesh.getNumFaces();
        mesh.setNumFaces(f + 2 * p.n * p.n, true);
        for (int j = 0; j < p.n; ++j)
            for (int i = 0; i < p.n; ++i) {
                const std::uint32_t v00 = std::uint32_t(base + j * row + i), v10 = v00 + 1,
                                    v11 = v00 + std::uint32_t(row) + 1, v01 = v00 + std::uint32_t(row);
                mesh.faces[std::size_t(f)].setVerts(v00, v10, v11);
                mesh.faces[std::size_t(f++)].setEdgeVisFlags(true, true, false);
                mesh.faces[std::size_t(f)].setVerts(v11, v01, v00);
                mesh.faces[std::size_t(f++)].setEdgeVisFlags(true, true, false);
            }
    }

    bool _shooting;
    MeshSizes _sizes;
    Xo::SdSceneBuilder _builder;
    std::vector<Xo::SdObject*> _objects;
};

// The room every benchmark lights: 4 x 3 x 2.5 m with a 1 m box on its floor.
inline const P3 kRoomLo(0.0f, 0.0f, 0.0f), kRoomHi(4.0f, 3.0f, 2.5f);
inline const P3 kBoxLo(2.2f, 0.8f, 0.0f), kBoxHi(3.2f, 1.8f, 1.0f);
inline const P3 kPointLight(0.9f, 2.2f, 1.7f);

// A lamp panel just below the ceiling, facing down.
inline Panel lampPanel() {
    return {P3(1.2f, 1.2f, 2.45f), P3(1.2f, 1.8f, 2.45f), P3(1.8f, 1.8f, 2.45f), P3(1.8f, 1.2f, 2.45f), 1};
}

// Element count of the room's walls (n x n quads each) and the box's walls
// (m x m each).
inline std::uint32_t roomFaceCount(int n, int m) { return std::uint32_t(6 * n * n + 6 * m * m); }

// A flat engine over a scene, with `workers` workers.
inline EngineTest::EngineRig makeEngine(const Xo::RCShdPtr<Xo::SdScene>& scene, std::uint32_t workers) {
    ensureWorkGroup();
    EngineTest::EngineRig rig = EngineTest::makeRig(scene);
    rig.engine->setNbWorkers(workers);
    return rig;
}

// The worker counts measured: 1, 2, 4, 8 and all the work group's threads
// (the processor count unless XO_TS_NBWORKERTHREADS says otherwise).
inline std::vector<int> workerCounts() {
    std::vector<int> counts = {1, 2, 4, 8};
    const int all = std::max(kMaxWorkers, Xo::TsWorkGroup::nbThreadsFromEnvironment());
    if (all > counts.back()) counts.push_back(all);
    return counts;
}

// Processor time of the whole process so far, in seconds.
inline double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Seconds since a start point.
inline double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace XoBench
