// Small engine scenes for the ray tests and benchmarks: host meshes of
// triangles and quadrilaterals turned into scene objects by the object
// builder, and generators for random soups, rooms and tessellated spheres.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dll/tov/SdObjectBuilder.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "platform/host/Mesh.h"
#include "primitives/GePoint3.h"

namespace XoRayTest {

using P3 = Xo::GePoint3<float>;

// One object's geometry: triangles first, then quadrilaterals (corners in
// face order c0 c1 c2 c3).
struct MeshSpec {
    std::vector<P3> triangles;  // 3 points each
    std::vector<P3> quads;      // 4 points each

    void addTriangle(const P3& a, const P3& b, const P3& c) { triangles.insert(triangles.end(), {a, b, c}); }
    void addQuad(const P3& a, const P3& b, const P3& c, const P3& d) { quads.insert(quads.end(), {a, b, c, d}); }
    std::size_t nbFaces() const { return triangles.size() / 3 + quads.size() / 4; }
};

// Builds scenes of flat-mode objects without host nodes; texture channel 1
// maps every point to its (x, y).
class SceneMaker {
public:
    SceneMaker() : _builder(false) {}

    // Adds an object; returns its index in the scene.
    std::uint32_t add(const MeshSpec& spec) {
        Mesh mesh;
        const int nbTri = int(spec.triangles.size() / 3), nbQuad = int(spec.quads.size() / 4);
        mesh.setNumVerts(nbTri * 3 + nbQuad * 4);
        mesh.setNumFaces(nbTri + 2 * nbQuad);
        int v = 0, f = 0;
        for (int t = 0; t < nbTri; ++t, v += 3) {
            for (int k = 0; k < 3; ++k) mesh.setVert(v + k, toHost(spec.triangles[std::size_t(3 * t + k)]));
            mesh.faces[std::size_t(f++)].setVerts(std::uint32_t(v), std::uint32_t(v + 1), std::uint32_t(v + 2));
        }
        for (int q = 0; q < nbQuad; ++q, v += 4) {
            for (int k = 0; k < 4; ++k) mesh.setVert(v + k, toHost(spec.quads[std::size_t(4 * q + k)]));
            const std::uint32_t a = std::uint32_t(v);
            // (c0, c1, c2) and (c2, c3, c0): corner 3 is vertex 1 of the second.
            mesh.faces[std::size_t(f++)].setVerts(a, a + 1, a + 2);
            mesh.faces[std::size_t(f++)].setVerts(a + 2, a + 3, a);
        }
        for (Face& face : mesh.faces) face.setEdgeVisFlags(true, true, true);
        // Channel 1 holds each vertex position: the texture coordinate of a
        // point is its (x, y).
        mesh.setMapSupport(1);
        auto object = std::make_unique<Xo::SdObject>(Xo::LiString("object"), mesh, nullptr, false, false);
        Xo::SdObjectBuilder objectBuilder(&_builder, nullptr, nullptr, 0, 1, 0, 0, 1e6f, 1e6f, 1.0f);
        objectBuilder.buildDisplayMesh(*object, 0, std::uint32_t(nbTri), false);
        _builder.assignObjectId(object);
        return _nbObjects++;
    }

    Xo::RCShdPtr<Xo::SdScene> finish() { return _builder.finish(0, 0, 1.0f); }

private:
    static Point3 toHost(const P3& p) { return Point3(p.x, p.y, p.z); }

    Xo::SdSceneBuilder _builder;
    std::uint32_t _nbObjects = 0;
};

inline P3 lerp(const P3& a, const P3& b, float s) {
    return P3(a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s);
}

// An axis-aligned room [lo, hi] whose six walls face inwards, each split into
// n x n quadrilaterals.
inline void addRoom(MeshSpec& spec, const P3& lo, const P3& hi, int n) {
    const P3 c[8] = {P3(lo.x, lo.y, lo.z), P3(hi.x, lo.y, lo.z), P3(hi.x, hi.y, lo.z), P3(lo.x, hi.y, lo.z),
                     P3(lo.x, lo.y, hi.z), P3(hi.x, lo.y, hi.z), P3(hi.x, hi.y, hi.z), P3(lo.x, hi.y, hi.z)};
    // Corners of each wall, counter-clockwise seen from inside.
    const int walls[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}};
    for (const auto& w : walls) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                auto at = [&](int a, int b) {
                    const P3 e0 = lerp(c[w[0]], c[w[1]], float(a) / float(n));
                    const P3 e1 = lerp(c[w[3]], c[w[2]], float(a) / float(n));
                    return lerp(e0, e1, float(b) / float(n));
                };
                spec.addQuad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
            }
        }
    }
}

// A sphere of 2 x stacks x slices triangles (poles included), facing out.
inline void addSphere(MeshSpec& spec, const P3& centre, float radius, int stacks, int slices) {
    const float pi = 3.14159265f;
    auto at = [&](int i, int j) {
        const float theta = pi * float(i) / float(stacks), phi = 2.0f * pi * float(j) / float(slices);
        return P3(centre.x + radius * std::sin(theta) * std::cos(phi), centre.y + radius * std::sin(theta) * std::sin(phi),
                  centre.z + radius * std::cos(theta));
    };
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            const P3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            if (i > 0) spec.addTriangle(a, b, d);
            if (i + 1 < stacks) spec.addTriangle(d, b, c);
        }
    }
}

// Grid of sphere centres inside [lo, hi], n per axis.
inline void addSphereGrid(MeshSpec& m, const P3& lo, const P3& hi, int nx, int ny, int nz, float radius, int stacks,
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

// The ray benchmarks' scenes: a room with tessellated spheres at about 1k
// (id 0) and 60k (id 1) triangles, and a dense cluster of spheres in the
// corner of a large room (id 2, about 600k) that crowds voxels into nested
// levels. The room is the first object, the spheres the second.
inline Xo::RCShdPtr<Xo::SdScene> makeBenchmarkScene(int id) {
    SceneMaker maker;
    MeshSpec room, things;
    switch (id) {
    case 0:  // 216 quads + 4 x 288 triangles
        addRoom(room, P3(-5, -4, 0), P3(5, 4, 3), 6);
        addSphereGrid(things, P3(-4, -3, 0.5f), P3(4, 3, 2.5f), 2, 2, 1, 0.7f, 10, 16);
        break;
    case 1:  // 2400 quads + 30 x 1856 triangles
        addRoom(room, P3(-5, -4, 0), P3(5, 4, 3), 20);
        addSphereGrid(things, P3(-4.5f, -3.5f, 0.3f), P3(4.5f, 3.5f, 2.7f), 5, 3, 2, 0.4f, 30, 32);
        break;
    default:  // 9600 quads + 300 x 1856 triangles packed in 1/400 of the room volume
        addRoom(room, P3(-50, -50, 0), P3(50, 50, 30), 40);
        addSphereGrid(things, P3(30, 30, 0.5f), P3(45, 45, 3.5f), 10, 10, 3, 0.6f, 30, 32);
        break;
    }
    maker.add(room);
    maker.add(things);
    return maker.finish();
}

} // namespace XoRayTest

namespace XoRayTest {

using V3 = Xo::GeVector3<float>;

inline Xo::SdFace* faceOf(const Xo::SdScene& scene, std::uint32_t object, std::uint32_t face) {
    return &scene.getObject(object)->_faces[face];
}

inline V3 normalized(const V3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return V3(v.x / l, v.y / l, v.z / l);
}

// Uniform direction on the sphere.
inline V3 randomDirection(std::mt19937& rng) {
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (;;) {
        const V3 v(n(rng), n(rng), n(rng));
        if (v.x * v.x + v.y * v.y + v.z * v.z > 1e-6f) return normalized(v);
    }
}

// Cosine-distributed direction about the unit normal nrm.
inline V3 cosineDirection(std::mt19937& rng, const V3& nrm) {
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    const float r1 = u01(rng), r2 = u01(rng);
    const float phi = 6.2831853f * r1, r = std::sqrt(r2);
    const float lx = r * std::cos(phi), ly = r * std::sin(phi), lz = std::sqrt(std::max(0.0f, 1.0f - r2));
    // Orthonormal frame around nrm.
    const V3 t = std::fabs(nrm.x) > 0.5f ? normalized(V3(-nrm.y, nrm.x, 0.0f)) : normalized(V3(0.0f, -nrm.z, nrm.y));
    const V3 b(nrm.y * t.z - nrm.z * t.y, nrm.z * t.x - nrm.x * t.z, nrm.x * t.y - nrm.y * t.x);
    return normalized(V3(t.x * lx + b.x * ly + nrm.x * lz, t.y * lx + b.y * ly + nrm.y * lz,
                         t.z * lx + b.z * ly + nrm.z * lz));
}

} // namespace XoRayTest
