// The per-face shooting quadtree.
//
// The root of a face's tree covers the face; its leaves are the elements
// that receive and shoot light. Pooled nodes (leaf and interior, node flag
// Pooled) come from the object's pool set and carry a parent link, four
// neighbour links and corner vertices; flat nodes (SdFlatNode) are the
// compact form written by the mesh output or used by flat objects.
//
// Parameters: a node is addressed by (u, v). Quadrilateral corners c0 (0,0),
// c1 (1,0), c2 (1,1), c3 (0,1); triangle corners c0 (0,0), c1 (1,0), c2 (0,1)
// with u + v <= 1. Edge k runs from corner k to corner next(k).
//
// Links and rings: the link of edge e of node A names the next member of the
// ring of all node edges that are the same geometric edge at the same level,
// with that member's edge number in the two low bits. A node linked to itself
// has no same-level neighbour across that edge (boundary or coarser
// neighbour, the latter reachable through the parent).
//
// Children: child k of an interior node holds corner k of its parent. With
// corners c0..c3, edge midpoints m0..m3 and the quadrilateral centre C:
//   quadrilateral: (c0 m0 C m3) (m0 c1 m1 C) (C m1 c2 m2) (m3 C m2 c3)
//   triangle:      (c0 m0 m2) (m0 c1 m1) (m2 m1 c2) (m1 m2 m0), the last one
//                  being the inverted centre child.
//
// Visitor protocol: a visitor returns 0 (abort: every level returns 0), 1 or
// 3 (continue), or 2 (skip the remaining siblings; the parent then reports 2).
// Walks visit children 0, 1, 2, 3 in order.
#pragma once

#include <cstdint>

#include "primitives/CoSpectrum.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"

class ISave;
class ILoad;

namespace Xo {

class SdFace;
class SdObject;
class SdVertexTable;
class SdShootingNode;
class SdShootingNodePart;
class SdShootingLeafNode;
class SdShootingInteriorNode;
class SdShootingVertex;
class SdFlatNode;

// A node address with a small number (edge or child index, 0..3) in its two
// low bits. Nodes are at least 4-byte aligned.
class SdNodeLink {
public:
    constexpr SdNodeLink() = default;
    SdNodeLink(SdShootingNode* node, unsigned tag)
        : _bits(reinterpret_cast<std::uintptr_t>(node) | (std::uintptr_t(tag) & 3u)) {}

    SdShootingNode* node() const { return reinterpret_cast<SdShootingNode*>(_bits & ~std::uintptr_t(3)); }
    int tag() const { return int(_bits & 3u); }
    bool isNull() const { return node() == nullptr; }
    friend bool operator==(const SdNodeLink& a, const SdNodeLink& b) { return a._bits == b._bits; }
    friend bool operator!=(const SdNodeLink& a, const SdNodeLink& b) { return a._bits != b._bits; }

    std::uintptr_t _bits = 0;
};

// Common header of every node kind.
class SdShootingNode {
public:
    // ---- node flags (_flags)
    // Bit e: edge e carries a midpoint vertex of a finer neighbour (set by
    // the mesh output; 0 before).
    static constexpr std::uint16_t SplitEdgeMask = 0xF;
    static constexpr std::uint16_t Triangle = 0x10;
    static constexpr std::uint16_t Leaf = 0x20;
    // Made by the pools: has a parent link, neighbour links and corners.
    static constexpr std::uint16_t Pooled = 0x40;
    // Reflectance and transmittance are zero (face flag 0x40).
    static constexpr std::uint16_t Excluded = 0x80;
    // The element's back side takes part (two-sided face, or transmitting).
    static constexpr std::uint16_t BackSide = 0x200;
    // Bits a split copies from a leaf to its new sibling leaves (0-4, 7-15).
    static constexpr std::uint16_t SplitCopyMask = 0xFF9F;

    // ---- fields, in order
    std::uint16_t _flags;
    std::uint32_t _hostFace;   // first host face of the node's output triangles

    bool isLeaf() const { return (_flags & Leaf) != 0; }
    bool isTriangle() const { return (_flags & Triangle) != 0; }
    bool isPooled() const { return (_flags & Pooled) != 0; }
    bool isExcluded() const { return (_flags & Excluded) != 0; }
    int getNbCorners() const { return isTriangle() ? 3 : 4; }

    // next(k): {1, 2, 0} on triangles, {1, 2, 3, 0} on quadrilaterals.
    static constexpr int kNextEdge[8] = {1, 2, 0, 0, 1, 2, 3, 0};
    static int next(int k, bool triangle) { return kNextEdge[(triangle ? 0 : 4) + (k & 3)]; }
    int next(int k) const { return next(k, isTriangle()); }

    // Child k of an interior node, pooled or flat.
    static SdShootingNode* getChild(const SdShootingNode* node, int k);

    // ---- pooled nodes only: the part from the parent link on (links,
    // corners, size), found by the node's kind
    static SdShootingNodePart& partOf(SdShootingNode* node);
    static const SdShootingNodePart& partOf(const SdShootingNode* node);

    // Exchanges A's link of edge ea with B's link of edge eb: joins two rings
    // into one, or splits one ring into two.
    static void spliceNeighbours(SdShootingNode* a, int ea, SdShootingNode* b, int eb);
    // Takes A out of its ring of edge e and links that edge to itself.
    static void unlinkNeighbour(SdShootingNode* a, int e);
    // Whether (b, eb) is a member of a's ring of edge ea.
    static bool inSameRing(SdShootingNode* a, int ea, SdShootingNode* b, int eb);

    // The leaf below node that contains (u, v); (u, v) is rewritten into that
    // leaf's parameters. Works on pooled and flat trees; a leaf is returned
    // as it is.
    static SdShootingNode* locateInQuad(SdShootingNode* node, float& u, float& v);
    static SdShootingNode* locateInTriangle(SdShootingNode* node, float& u, float& v);
    // By the node's kind.
    static SdShootingNode* locate(SdShootingNode* node, float& u, float& v) {
        return node->isTriangle() ? locateInTriangle(node, u, v) : locateInQuad(node, u, v);
    }
    // One level of the locate rule: the child position holding (u, v), with
    // (u, v) rewritten into it.
    static int locateChildInQuad(float& u, float& v);
    static int locateChildInTriangle(float& u, float& v);

    // ---- geometry at (u, v) of a node (defined with the surface evaluators)
    // A pooled node blends its corner vertices; a flat node the host mesh
    // corners its template maps it to. Folded barycentric on a triangle,
    // bilinear on a quadrilateral.
    static GePoint3<float> evalPosition(const SdShootingNode* node, float u, float v);
    // The same blend of the corner normals, normalised; a zero blend fails
    // the assertion "len > 0".
    static GeVector3<float> evalNormal(const SdShootingNode* node, float u, float v);
    // Channel-1 coordinates of a flat node of an object with map support;
    // otherwise (u, v) itself.
    static void evalTexCoord(const SdShootingNode* node, float u, float v, float& tu, float& tv);
    // Mean of the corner positions.
    static GePoint3<float> getCentroid(const SdShootingNode* node);

    // ---- walks (visitor protocol above)
    // visitor(SdShootingNode* leaf) -> int on every leaf below node (on node
    // itself when it is a leaf).
    template <typename Visitor> static int visitLeaves(SdShootingNode* node, Visitor&& visitor);
    // Interior-aware: visitInterior(SdShootingNode*) -> int acts on an interior
    // node before its children; visitLeaf as above.
    template <typename InteriorVisitor, typename LeafVisitor>
    static int visitNodes(SdShootingNode* node, InteriorVisitor&& visitInterior, LeafVisitor&& visitLeaf);
    // visitor(SdShootingNode* leaf, float uo, float vo, float size) -> int with
    // each leaf's parameter square: a point of the leaf is (uo, vo) + size (u, v).
    // Start with (0, 0, 1) on a face root. A triangle's centre child has a
    // negative size.
    template <typename Visitor>
    static int visitLeafSquares(SdShootingNode* node, Visitor&& visitor, float uo, float vo, float size);

    // ---- saved records (defined with the node records): the node header,
    // u16 flags and u32 first host face
    static void saveHeader(const SdShootingNode* node, ISave* save);
    static void loadHeader(SdShootingNode* node, ILoad* load);
};

// The part of a pooled node from its parent link on. Leaves and interior
// nodes both end with it, so code that follows a link reaches the same
// fields in either kind.
class SdShootingNodePart {
public:
    SdNodeLink _parent;                  // parent interior node tagged with the child index; null for a root
    SdNodeLink _links[4];                // per edge, tagged with the edge number on the neighbour
    SdShootingVertex* _corners[4];       // the fourth is null on a triangle
    float _size;                         // element size: the longest edge for a root, halved at every split
};

// Leading fields of a pooled leaf (after the common header).
class SdShootingLeafFields {
public:
    SdFace* _face;                       // the face the leaf belongs to
    std::uint32_t _vertexIds[4];         // vertex id of each corner
};

// Leading fields of a pooled interior node.
class SdShootingInteriorFields {
public:
    SdShootingNode* _children[4];
};

// Scratch of one split, bound to one object. The preshoot's subdivision
// criteria derive from it.
class SdShootingSplitter {
public:
    explicit SdShootingSplitter(SdObject& object) : _object(&object) {}

    SdObject* _object;
    // Filled by makeSplitVertices: corners and edge midpoints with their
    // vertex ids, and the quadrilateral centre.
    SdShootingVertex* _cornerVertices[4] = {};
    std::uint32_t _cornerIds[4] = {};
    SdShootingVertex* _midVertices[4] = {};
    std::uint32_t _midIds[4] = {};
    SdShootingVertex* _centre = nullptr;
    std::uint32_t _centreId = 0;
    // The three new leaves and the new interior node of the split.
    SdShootingLeafNode* _newLeaves[3] = {};
    SdShootingInteriorNode* _newInterior = nullptr;
};

class SdShootingLeafNode : public SdShootingNode, public SdShootingLeafFields, public SdShootingNodePart {
public:
    // What the pool makes: flags Leaf | Pooled, no parent, no corners, every
    // edge linked to itself.
    SdShootingLeafNode();

    static SdShootingLeafNode* from(SdShootingNode* node) { return static_cast<SdShootingLeafNode*>(node); }

    // Subdivides a pooled leaf and returns the interior node now standing in
    // its place (which may have been made by the balancing splits of the
    // coarser neighbours). The leaf becomes one of the four children. Nodes
    // and vertices come from the splitter's object pools; when they run out
    // std::bad_alloc is raised and the tree is left as it was before this
    // leaf's split (balancing splits already done stay done).
    static SdShootingNode* split(SdShootingSplitter& splitter, SdShootingLeafNode* leaf);

    // The steps of a split.
    // Splits every leaf that is the first member of one of parent's rings.
    static void splitCoarserNeighbours(SdShootingSplitter& splitter, SdShootingInteriorNode* parent);
    // Corners, midpoints (reused from split neighbours or new) and the centre,
    // into the splitter.
    static void makeSplitVertices(SdShootingSplitter& splitter, SdShootingLeafNode* leaf);
    // Links the children of a new interior node to the children of its split
    // neighbours.
    static void linkNewChildren(SdShootingInteriorNode* interior);

    // Clears the written mark on the leaf's corners.
    static void clearSavedMarks(SdShootingLeafNode* leaf);

    // The pooled leaf record (defined with the node records): header, vertex
    // ids, then the corner vertices not yet written in this save. load reads
    // a record of the given vertex version (0, 1 or 2), taking and sharing
    // corner vertices through the table.
    static void save(SdShootingLeafNode* leaf, ISave* save);
    static void load(SdShootingLeafNode* leaf, ILoad* load, int version, SdVertexTable& table);
};

class SdShootingInteriorNode : public SdShootingNode, public SdShootingInteriorFields, public SdShootingNodePart {
public:
    // What the pool makes: flags Pooled, no children, parent or corners,
    // every edge linked to itself.
    SdShootingInteriorNode();

    static SdShootingInteriorNode* from(SdShootingNode* node) { return static_cast<SdShootingInteriorNode*>(node); }

    // The node header record of a pooled interior node.
    static void save(const SdShootingInteriorNode* node, ISave* save);
    static void load(SdShootingInteriorNode* node, ILoad* load);
};

// The compact node: one fixed-size record for leaves and interior nodes,
// without links or vertices. Flat objects hold one leaf per face; the mesh
// output flattens the pooled trees into these.
class SdFlatNode : public SdShootingNode {
public:
    using Spectrum = CoSpectrumT<float>;

    // ---- leaf
    SdFace* _face;
    std::uint32_t _vertexIds[4];
    std::uint32_t _index;                // element number (leaf value index)
    float _area;
    std::uint32_t _midVertexIds[4];      // midpoint of edge k where the split-edge mask has bit k, else 0
    Spectrum _reflectance;
    Spectrum _transmittance;
    // ---- interior
    SdFlatNode* _children[4];

    SdFlatNode()
        : _face(nullptr), _vertexIds{}, _index(0), _area(0), _midVertexIds{}, _children{} {
        _flags = 0;
        _hostFace = 0;
    }

    static SdFlatNode* from(SdShootingNode* node) { return static_cast<SdFlatNode*>(node); }

    // For a leaf with a non-zero split-edge mask: the child position whose
    // quarter holds (u, v), with (u, v) rewritten into it. 0 and (u, v)
    // unchanged when the mask is 0.
    static int locateSubTriangle(const SdFlatNode* node, float& u, float& v);
    // Parameters of a point of a flat leaf: barycentric on a triangle (on the
    // dominant plane of its first host face's normal; (1/3, 1/3) when
    // degenerate), inverse bilinear on a quadrilateral (clamped to [0, 1]).
    static void pointParameters(const SdFlatNode* node, const GePoint3<float>& point, float& u, float& v);

    // ---- lighting values (defined with the value array)
    // One value of the owning object's flat value array: vertex id, value
    // set, side; zero for a set beyond the object's sets or an id outside
    // the array.
    static Spectrum getVertexValue(const SdFlatNode* node, std::uint32_t vertexId, int set, bool back);
    // Values at the corners of one quarter of a flat leaf (3 or 4, returned):
    // the quarter's corners follow the child table; a midpoint is the value
    // of its midpoint vertex where the split-edge mask has the edge's bit,
    // else the mean of the edge's corners; the centre the mean of the four
    // midpoints. With a zero mask the leaf's own corner values (quarter is
    // then ignored).
    static int getTriangleValues(const SdFlatNode* node, int quarter, int set, bool back, Spectrum values[4]);
    // Value at (u, v) of a flat leaf: its quarter (with a non-zero mask),
    // then the folded barycentric or bilinear blend of the quarter's corner
    // values. Zero for a pool-made node.
    static Spectrum evalValue(const SdFlatNode* node, float u, float v, int set, bool back);

    // The flat leaf record (defined with the node records).
    static void save(const SdFlatNode* node, ISave* save);
    static void load(SdFlatNode* node, ILoad* load);
};

// ---------------------------------------------------------------- inline

inline SdShootingNode* SdShootingNode::getChild(const SdShootingNode* node, int k) {
    if (node->isPooled()) return static_cast<const SdShootingInteriorNode*>(node)->_children[k];
    return static_cast<const SdFlatNode*>(node)->_children[k];
}

inline SdShootingNodePart& SdShootingNode::partOf(SdShootingNode* node) {
    if (node->isLeaf()) return *static_cast<SdShootingLeafNode*>(node);
    return *static_cast<SdShootingInteriorNode*>(node);
}
inline const SdShootingNodePart& SdShootingNode::partOf(const SdShootingNode* node) {
    if (node->isLeaf()) return *static_cast<const SdShootingLeafNode*>(node);
    return *static_cast<const SdShootingInteriorNode*>(node);
}

template <typename Visitor> int SdShootingNode::visitLeaves(SdShootingNode* node, Visitor&& visitor) {
    if (node->isLeaf()) return visitor(node);
    for (int k = 0; k < 4; ++k) {
        const int r = visitLeaves(getChild(node, k), visitor);
        if (r == 0) return 0;
        if (r == 2) return 2;
    }
    return 1;
}

template <typename InteriorVisitor, typename LeafVisitor>
int SdShootingNode::visitNodes(SdShootingNode* node, InteriorVisitor&& visitInterior, LeafVisitor&& visitLeaf) {
    if (node->isLeaf()) return visitLeaf(node);
    const int self = visitInterior(node);
    if (self == 0) return 0;
    if (self == 2) return 2;
    for (int k = 0; k < 4; ++k) {
        const int r = visitNodes(getChild(node, k), visitInterior, visitLeaf);
        if (r == 0) return 0;
        if (r == 2) return 2;
    }
    return 1;
}

template <typename Visitor>
int SdShootingNode::visitLeafSquares(SdShootingNode* node, Visitor&& visitor, float uo, float vo, float size) {
    if (node->isLeaf()) return visitor(node, uo, vo, size);
    const float h = size * 0.5f;
    const float ou[4] = {uo, uo + h, node->isTriangle() ? uo : uo + h, node->isTriangle() ? uo + h : uo};
    const float ov[4] = {vo, vo, vo + h, vo + h};
    for (int k = 0; k < 4; ++k) {
        const float s = (node->isTriangle() && k == 3) ? -h : h;
        const int r = visitLeafSquares(getChild(node, k), visitor, ou[k], ov[k], s);
        if (r == 0) return 0;
        if (r == 2) return 2;
    }
    return 1;
}

} // namespace Xo
