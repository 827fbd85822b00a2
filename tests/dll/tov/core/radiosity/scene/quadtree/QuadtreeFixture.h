// Small pooled objects built by hand (no host mesh): faces given by corner
// vertex ids over a table of positions, roots made as the object builder
// makes them, then linked across shared edges.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingPools.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"

namespace Xo::test {

// Corner ids run around the face in order: edge k goes from ids[k] to ids[(k + 1) % n]. Two faces
// that name the same pair of ids can be linked across that edge; equal positions under different
// ids make a crease instead.
struct FaceSpec {
    std::vector<std::uint32_t> ids; // 3 (triangle) or 4 corner vertex ids
    bool twoSided = false;
    std::uint16_t extraFlags = 0;   // further face flags
};

class PooledObject {
public:
    PooledObject(const std::vector<GePoint3<float>>& positions, const std::vector<FaceSpec>& faces,
                 bool linkFaceEdges = true) {
        SdObject& o = *object;
        // Must be set before linkFaceEdges() runs at the end: with the flag clear the call is
        // still made, but the roots are expected to stay unlinked.
        o._flags = linkFaceEdges ? SdObject::LinkFaceEdges : 0;
        o.createShootingPools();
        o._nbFaces = std::uint32_t(faces.size());
        o._nbTriangles = 0;
        o._faces = std::make_unique<SdFace[]>(faces.size());
        o._nbVertexIds = std::uint32_t(positions.size());
        // A vertex is two-sided as soon as one face using it is. This is worked out over all faces
        // first, because the vertex is created once, by the first face that names it, and that
        // face may be one-sided.
        std::vector<bool> twoSided(positions.size(), false);
        for (const FaceSpec& f : faces)
            if (f.twoSided)
                for (std::uint32_t id : f.ids) twoSided[id] = true;
        std::vector<SdShootingVertex*> vertices(positions.size(), nullptr);
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const FaceSpec& spec = faces[i];
            const bool triangle = spec.ids.size() == 3;
            SdFace& face = o._faces[i];
            face._object = &o;
            face._flags = std::uint16_t((triangle ? SdFace::Triangle : 0) | (spec.twoSided ? SdFace::TwoSided : 0) |
                                        spec.extraFlags);
            face._hostFace = std::uint32_t(i);
            if (triangle) ++o._nbTriangles;
            SdShootingLeafNode* root = o.newLeafNode();
            root->_flags |= std::uint16_t((triangle ? SdShootingNode::Triangle : 0) |
                                          (spec.twoSided ? SdShootingNode::BackSide : 0));
            root->_hostFace = face._hostFace;
            root->_face = &face;
            float size = 0;
            for (std::size_t k = 0; k < spec.ids.size(); ++k) {
                const std::uint32_t id = spec.ids[k];
                root->_vertexIds[k] = id;
                // Created on first use: a position that no face names keeps its id but gets no
                // vertex, so face {0, 1, 3} on the unit square leaves 4 ids and 3 vertices.
                if (!vertices[id]) vertices[id] = o.newVertex(positions[id], GeVector3<float>(0, 0, 1), twoSided[id]);
                root->_corners[k] = vertices[id];
                // The size is the longest edge: 1 for the unit square, about 1.414 for the
                // triangle {0, 1, 3} because of its edge 1-3.
                size = std::max(size, positions[id].distance(positions[spec.ids[(k + 1) % spec.ids.size()]]));
            }
            root->_size = size;
            face._root = root;
            // Until the first split a single leaf holds all the corners.
            for (SdShootingNode*& c : face._cornerNodes) c = root;
        }
        o.linkFaceEdges();
    }

    SdObject& get() { return *object; }
    SdFace& face(std::size_t i) { return object->_faces[i]; }
    SdShootingPools& pools() { return *object->_pools; }

    std::vector<SdShootingLeafNode*> leaves() {
        std::vector<SdShootingLeafNode*> out;
        for (std::uint32_t f = 0; f < object->_nbFaces; ++f)
            SdShootingNode::visitLeaves(object->_faces[f]._root, [&out](SdShootingNode* n) {
                out.push_back(SdShootingLeafNode::from(n));
                return 1;
            });
        return out;
    }

    // The leaf object lives on as a child of the returned interior node, so the caller's pointer
    // then names a smaller leaf.
    SdShootingNode* split(SdShootingLeafNode* leaf) {
        SdShootingSplitter splitter(*object);
        return SdShootingLeafNode::split(splitter, leaf);
    }

    // Splits nbSplits leaves picked at random among those larger than minSize.
    template <typename AfterEach> void splitRandomly(std::uint32_t seed, int nbSplits, float minSize, AfterEach&& after) {
        std::mt19937 rng(seed);
        for (int i = 0; i < nbSplits; ++i) {
            // Collected anew for each split, since a split adds leaves and may split coarser
            // neighbours too.
            std::vector<SdShootingLeafNode*> candidates;
            for (SdShootingLeafNode* l : leaves())
                if (l->_size > minSize) candidates.push_back(l);
            // Running out of large leaves ends the run early, without calling after.
            if (candidates.empty()) return;
            split(candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(rng)]);
            after(i);
        }
    }

private:
    std::unique_ptr<SdObject> object = std::make_unique<SdObject>();
};

// Unit square z = 0 (ids 0..3 counter-clockwise) and the lower-left triangle.
inline std::vector<GePoint3<float>> unitSquare() {
    return {GePoint3<float>(0, 0, 0), GePoint3<float>(1, 0, 0), GePoint3<float>(1, 1, 0), GePoint3<float>(0, 1, 0)};
}

} // namespace Xo::test
