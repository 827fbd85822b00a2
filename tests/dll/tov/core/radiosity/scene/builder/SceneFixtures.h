// Small host scenes for the scene-builder tests: meshes of quadrilaterals
// (each as the host triangle pair (a, b, c), (c, d, a)), nodes holding them,
// and the object builder run over a node.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "dll/tov/MeshQuality.h"
#include "dll/tov/SdObjectBuilder.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "platform/host/INode.h"
#include "platform/host/Mesh.h"
#include "platform/host/Mtl.h"
#include "platform/host/Object.h"

namespace SceneFixtures {

using Quad = std::array<int, 4>;

inline Mesh makeQuadMesh(const std::vector<Point3>& verts, const std::vector<Quad>& quads, std::uint32_t smGroup)
{
    Mesh mesh;
    mesh.setNumVerts(int(verts.size()));
    for (std::size_t i = 0; i < verts.size(); ++i) mesh.setVert(int(i), verts[i]);
    mesh.setNumFaces(int(2 * quads.size()));
    for (std::size_t q = 0; q < quads.size(); ++q) {
        const Quad& c = quads[q];
        Face& t1 = mesh.faces[2 * q];
        Face& t2 = mesh.faces[2 * q + 1];
        t1.setVerts(std::uint32_t(c[0]), std::uint32_t(c[1]), std::uint32_t(c[2]));
        t2.setVerts(std::uint32_t(c[2]), std::uint32_t(c[3]), std::uint32_t(c[0]));
        t1.setSmGroup(smGroup);
        t2.setSmGroup(smGroup);
        t1.setEdgeVisFlags(true, true, false);
        t2.setEdgeVisFlags(true, true, false);
    }
    mesh.buildNormals();
    return mesh;
}

// An n x n grid of quadrilaterals covering [0, size]^2 at height z, facing +z.
inline Mesh makePlaneMesh(int n, float size, float z = 0.0f)
{
    std::vector<Point3> verts;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) verts.emplace_back(size * float(i) / float(n), size * float(j) / float(n), z);
    std::vector<Quad> quads;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i;
            quads.push_back({a, a + 1, a + n + 2, a + n + 1});
        }
    return makeQuadMesh(verts, quads, 1);
}

// A cube [o, o + s]^3 with outward faces; smoothing group 0 keeps its edges hard.
inline Mesh makeCubeMesh(const Point3& o, float s)
{
    std::vector<Point3> v = {o + Point3(0, 0, 0), o + Point3(s, 0, 0), o + Point3(s, s, 0), o + Point3(0, s, 0),
                             o + Point3(0, 0, s), o + Point3(s, 0, s), o + Point3(s, s, s), o + Point3(0, s, s)};
    std::vector<Quad> quads = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    return makeQuadMesh(v, quads, 0);
}

inline std::shared_ptr<StdMtl> makeMaterial(const std::string& name, const Color& diffuse)
{
    auto mtl = std::make_shared<StdMtl>(name);
    mtl->SetDiffuse(diffuse);
    return mtl;
}

inline std::shared_ptr<StdMtl> makeLuminousMaterial(const std::string& name, const Color& emitted)
{
    auto mtl = makeMaterial(name, Color(0.5f, 0.5f, 0.5f));
    mtl->SetSelfIllumColorOn(true);
    mtl->SetSelfIllumColor(emitted);
    return mtl;
}

inline INode* addNode(INode& root, const std::string& name, const Mesh& mesh, std::shared_ptr<Mtl> mtl)
{
    INode* node = root.CreateChild(name);
    node->SetObjectRef(std::make_shared<TriObject>(mesh));
    node->SetMtl(std::move(mtl));
    return node;
}

// The reuse-style options (no meshing) with the given adaptive request.
inline Xo::SdObjectBuilder makeObjectBuilder(Xo::SdSceneBuilder& builder, bool adaptive = true)
{
    return Xo::SdObjectBuilder(&builder, nullptr, nullptr, 0, 1, 1, adaptive ? 1 : 0, 1.0f, 0.1f, 0.75f);
}

inline std::unique_ptr<Xo::SdObject> buildObject(Xo::SdSceneBuilder& builder, INode* node, bool adaptive = true)
{
    Xo::SdObjectBuilder objectBuilder = makeObjectBuilder(builder, adaptive);
    return objectBuilder.buildFromNode(node, node->GetObjectRef(), node->GetObjectTM(0), nullptr, 0, 0, 1.0f,
                                       nullptr);
}

// Meshed, so that faces are the mesher's joined pairs: at an initial size
// no face reaches nothing is divided, and triangles are joined as adaptive
// meshing joins them (rectangles become quadrilaterals).
inline std::unique_ptr<Xo::SdObject> buildPairedObject(Xo::SdSceneBuilder& builder, INode* node)
{
    Xo::AdaptiveMeshQuality quality(1.0e6f);
    Xo::SdObjectBuilder objectBuilder(&builder, &quality, nullptr, 0, 0, 1, 1, 1.0f, 0.1f, 0.75f);
    return objectBuilder.buildFromNode(node, node->GetObjectRef(), node->GetObjectTM(0), nullptr, 0, 0, 1.0f,
                                       nullptr);
}

} // namespace SceneFixtures
