// One face of a scene object: a host triangle, or a quadrilateral made of two
// consecutive host triangles. Its lighting lives in the tree rooted at
// _root (a single flat node in flat mode, an adaptive quadtree of pooled
// nodes otherwise). Faces have no constructor: the object builder fills them.
//
// Faces are addressed by parameters (u, v) in the unit square. Quadrilateral
// corners are c0 (0,0), c1 (1,0), c2 (1,1), c3 (0,1) (bilinear blend);
// triangle corners c0 (0,0), c1 (1,0), c2 (0,1) with u + v <= 1 (points with
// u + v > 1 are folded through the midpoint of edge c1 c2).
#pragma once

#include <atomic>
#include <cstdint>

#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"

namespace Xo {

class SdObject;
// Common header of every node kind (flags, first host face); the node
// kinds are defined with the quadtree.
class SdShootingNode;

class SdFace {
public:
    // ---- face flags (_flags)
    // Bit k: corner k takes a vertex id of its own instead of sharing one.
    static constexpr std::uint16_t OwnVertexId0 = 0x1;
    static constexpr std::uint16_t OwnVertexId1 = 0x2;
    static constexpr std::uint16_t OwnVertexId2 = 0x4;
    static constexpr std::uint16_t OwnVertexId3 = 0x8;
    static constexpr std::uint16_t OwnVertexIdMask = 0xF;
    // Either bit marks a triangle; neither a quadrilateral.
    static constexpr std::uint16_t Triangle = 0x10;
    static constexpr std::uint16_t Triangle2 = 0x20;
    static constexpr std::uint16_t TriangleMask = 0x30;
    // No emission, zero reflectance; its nodes carry the excluded node flag.
    static constexpr std::uint16_t Excluded = 0x40;
    // Set by the emission evaluation; a face emits when (flags & 0xC0) == 0x80.
    static constexpr std::uint16_t Luminous = 0x80;
    // Copied from the host node's radiosity properties.
    static constexpr std::uint16_t BlocksRays = 0x100;
    static constexpr std::uint16_t ReceivesLight = 0x200;
    static constexpr std::uint16_t ReflectsLight = 0x400;
    static constexpr std::uint16_t ScattersSpecular = 0x800;
    // The face material is two-sided.
    static constexpr std::uint16_t TwoSided = 0x1000;
    // The host material reports its face-map property (object flag 0x80 too).
    static constexpr std::uint16_t FaceMapped = 0x2000;
    // Set on request by the object builder; a face without it marks the
    // object's output normals as due when it is subdivided.
    static constexpr std::uint16_t KeepsOutputNormals = 0x4000;

    // ---- fields, in order
    std::uint16_t _material;   // index into the owner's _materials
    std::uint16_t _flags;
    SdObject* _object;         // owner
    std::uint32_t _hostFace;   // first host face of the face
    float _area;
    SdShootingNode* _root;     // flat node or quadtree node
    // Leaf holding face corner k; all equal to _root while the root is a leaf.
    // The preshoot replaces them when it first splits the face while other
    // workers' rays test the face: there they are published with
    // publishCornerNode and read with loadCornerNode.
    SdShootingNode* _cornerNodes[4];

    static SdShootingNode* loadCornerNode(const SdFace* face, int k) {
        return std::atomic_ref<SdShootingNode*>(const_cast<SdShootingNode*&>(face->_cornerNodes[k]))
            .load(std::memory_order_acquire);
    }
    void publishCornerNode(int k, SdShootingNode* node) {
        std::atomic_ref<SdShootingNode*>(_cornerNodes[k]).store(node, std::memory_order_release);
    }

    // ---- flag queries
    bool isTriangle() const { return (_flags & TriangleMask) != 0; }
    int getNbCorners() const { return isTriangle() ? 3 : 4; }
    bool isExcluded() const { return (_flags & Excluded) != 0; }
    bool isTwoSided() const { return (_flags & TwoSided) != 0; }
    bool isEmitting() const { return (_flags & (Excluded | Luminous)) == Luminous; }

    // ---- corners, through the corner map of the node holding each corner
    // Host face and vertex slot (0..2) where corner k of the face sits.
    static void getHostCorner(const SdFace* face, int k, std::uint32_t& hostFace, int& slot);
    // Host vertex index, position and normal of corner k.
    static std::uint32_t getCornerVertexIndex(const SdFace* face, int k);
    static GePoint3<float> getCornerPosition(const SdFace* face, int k);
    static GeVector3<float> getCornerNormal(const SdFace* face, int k);
    // Normal of the host face of corner 0 (the face's plane for projections).
    static GeVector3<float> getPlaneNormal(const SdFace* face);

    // ---- surface evaluators (read only; safe from any thread)
    // Weights of the corners at (u, v), as every blend of corner values takes
    // them: folded barycentric on a triangle (three weights, the fourth 0),
    // bilinear on a quadrilateral. Returns the number of corners.
    static int cornerWeights(bool triangle, float u, float v, float w[4]);
    // Folded barycentric blend on a triangle, bilinear on a quadrilateral.
    static GePoint3<float> evalPosition(const SdFace* face, float u, float v);
    // Same blend of the corner normals, normalised; a zero blend fails the
    // assertion "len > 0".
    static GeVector3<float> evalNormal(const SdFace* face, float u, float v);
    // Channel-1 texture coordinates when the object has map support, else (u, v).
    static void evalTexCoord(const SdFace* face, float u, float v, float& tu, float& tv);
    // Mean of the corner positions.
    static GePoint3<float> getCentroid(const SdFace* face);
    // Parameters of a point of the face's plane: barycentric on a triangle
    // (dominant plane of the corner-0 host face normal; (1/3, 1/3) when
    // degenerate), inverse bilinear on a quadrilateral (clamped to [0, 1]).
    static void pointToParams(const SdFace* face, const GePoint3<float>& point, float& u, float& v);
    // Host face holding (u, v) and the barycentric coordinates (s, t) on it.
    // Covers faces whose tree is still a single leaf, and flat trees whose
    // leaves have no split edges; other flat leaves are located as unsplit.
    static void toHostTriangle(const SdFace* face, float u, float v, std::uint32_t& hostFace, float& s,
                               float& t);
};

// Barycentric (s, t) of p in triangle (a, b, c) projected on the dominant
// plane of n: p - a = s (b - a) + t (c - a); (1/3, 1/3) when degenerate.
void sdDominantPlaneBarycentric(const GePoint3<float>& p, const GePoint3<float>& a, const GePoint3<float>& b,
                                const GePoint3<float>& c, const GeVector3<float>& n, float& s, float& t);

// Inverse bilinear parameters of p in quadrilateral p0 p1 p2 p3 with normal n,
// clamped to [0, 1].
void sdInverseBilinear(const GePoint3<float>& p, const GePoint3<float>& p0, const GePoint3<float>& p1,
                       const GePoint3<float>& p2, const GePoint3<float>& p3, const GeVector3<float>& n, float& u,
                       float& v);

// The corner map of the output templates: for a template index (node flags
// & 31) and a leaf corner, the output triangle and the position in it.
void sdCornerMapEntry(unsigned templateIndex, int corner, int& triangle, int& position);
// Host face and slot of corner k of a node, through its template.
void sdNodeHostCorner(const SdShootingNode* node, int k, std::uint32_t& hostFace, int& slot);
// Host face holding (u, v) of a flat or pooled leaf and the barycentric
// coordinates (s, t) on it. Triangular leaves follow their split-edge mask;
// quadrilateral leaves are located as unsplit.
void sdLeafToHostTriangle(const SdObject* object, const SdShootingNode* leaf, float u, float v,
                          std::uint32_t& hostFace, float& s, float& t);

inline int SdFace::cornerWeights(bool triangle, float u, float v, float w[4]) {
    if (triangle) {
        float b = 1.0f - u - v;
        if (b < 0.0f) {
            b = u + v - 1.0f;
            u = 1.0f - u;
            v = 1.0f - v;
        }
        w[0] = b;
        w[1] = u;
        w[2] = v;
        w[3] = 0.0f;
        return 3;
    }
    w[0] = (1.0f - u) * (1.0f - v);
    w[1] = u * (1.0f - v);
    w[2] = u * v;
    w[3] = (1.0f - u) * v;
    return 4;
}

} // namespace Xo
