// Small scene objects for the object and evaluator tests: a host mesh of
// triangles and quadrilaterals (two host triangles each, the second one
// (c2, c3, c0)) turned into faces the way the object builder lays them out,
// with one root leaf per face and vertex ids shared by host vertex.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingPools.h"
#include "platform/host/INode.h"
#include "platform/host/Mesh.h"

namespace Xo::test {

struct FixtureFace {
    std::vector<std::uint32_t> corners; // 3 or 4 host vertex indices
    std::uint16_t flags = 0;            // extra face flags
    MtlID matId = 0;
};

// Host mesh: triangles first, then each quadrilateral as (c0 c1 c2), (c2 c3 c0).
inline Mesh makeMesh(const std::vector<Point3>& verts, const std::vector<FixtureFace>& faces) {
    Mesh mesh;
    mesh.setNumVerts(int(verts.size()));
    for (std::size_t i = 0; i < verts.size(); ++i)
        mesh.setVert(int(i), verts[i]);
    std::vector<Face> hostFaces;
    for (int pass = 0; pass < 2; ++pass) {
        for (const FixtureFace& f : faces) {
            const bool triangle = f.corners.size() == 3;
            if ((pass == 0) != triangle)
                continue;
            Face a;
            a.setVerts(f.corners[0], f.corners[1], f.corners[2]);
            a.setSmGroup(1);
            a.setMatID(f.matId);
            hostFaces.push_back(a);
            if (!triangle) {
                Face b;
                b.setVerts(f.corners[2], f.corners[3], f.corners[0]);
                b.setSmGroup(1);
                b.setMatID(f.matId);
                hostFaces.push_back(b);
            }
        }
    }
    mesh.setNumFaces(int(hostFaces.size()));
    for (std::size_t i = 0; i < hostFaces.size(); ++i)
        mesh.faces[i] = hostFaces[i];
    mesh.buildNormals();
    return mesh;
}

inline float triangleArea(const Point3& a, const Point3& b, const Point3& c) {
    return 0.5f * CrossProd(b - a, c - a).Length();
}

// Builds the object's faces and roots (flat or pooled) over a mesh made by
// makeMesh from the same face list.
inline std::unique_ptr<SdObject> makeObject(const std::vector<Point3>& verts, const std::vector<FixtureFace>& faces,
                                            bool pooled, INode* node = nullptr) {
    const Mesh mesh = makeMesh(verts, faces);
    auto object = std::make_unique<SdObject>(LiString("fixture"), mesh, node, pooled, false);
    std::vector<const FixtureFace*> ordered;
    for (const FixtureFace& f : faces)
        if (f.corners.size() == 3)
            ordered.push_back(&f);
    const std::uint32_t nbTriangles = std::uint32_t(ordered.size());
    for (const FixtureFace& f : faces)
        if (f.corners.size() == 4)
            ordered.push_back(&f);

    object->_nbFaces = std::uint32_t(ordered.size());
    object->_nbTriangles = nbTriangles;
    object->_nbVertexIds = std::uint32_t(verts.size());
    if (pooled)
        object->createShootingPools();
    else
        object->_flatNodes.reset(new SdFlatNode[ordered.size()]);

    std::uint32_t hostFace = 0;
    for (std::uint32_t i = 0; i < ordered.size(); ++i) {
        const FixtureFace& f = *ordered[i];
        const bool triangle = f.corners.size() == 3;
        SdFace& face = object->_faces[i];
        face._material = 0;
        face._flags = std::uint16_t(f.flags | (triangle ? SdFace::Triangle : 0));
        face._object = object.get();
        face._hostFace = hostFace;
        const Point3* p[4];
        for (std::size_t k = 0; k < f.corners.size(); ++k)
            p[k] = &verts[f.corners[k]];
        face._area = triangleArea(*p[0], *p[1], *p[2]) + (triangle ? 0.0f : triangleArea(*p[0], *p[2], *p[3]));

        std::uint16_t nodeFlags = std::uint16_t(triangle ? SdShootingNode::Triangle : 0);
        if (face._flags & SdFace::Excluded)
            nodeFlags |= SdShootingNode::Excluded;
        if (face._flags & SdFace::TwoSided)
            nodeFlags |= SdShootingNode::BackSide;
        SdShootingNode* root;
        std::uint32_t* ids;
        if (pooled) {
            SdShootingLeafNode* leaf = object->newLeafNode();
            leaf->_flags = std::uint16_t(leaf->_flags | nodeFlags);
            leaf->_face = &face;
            ids = leaf->_vertexIds;
            root = leaf;
        } else {
            SdFlatNode* leaf = &object->_flatNodes[i];
            leaf->_flags = std::uint16_t(SdShootingNode::Leaf | nodeFlags);
            leaf->_face = &face;
            leaf->_index = i;
            leaf->_area = face._area;
            ids = leaf->_vertexIds;
            root = leaf;
            ++object->_nbLeaves;
        }
        root->_hostFace = hostFace;
        for (std::size_t k = 0; k < 4; ++k)
            ids[k] = k < f.corners.size() ? f.corners[k] : 0;
        face._root = root;
        for (SdShootingNode*& c : face._cornerNodes)
            c = root;
        hostFace += triangle ? 1 : 2;
    }
    if (pooled)
        object->buildRootCorners();
    object->computeBounds();
    return object;
}

} // namespace Xo::test
