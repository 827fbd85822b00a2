/*
 * Refines the faces of an object by splitting leaf nodes into four children, and keeps nodes that
 * share an edge joined in circular rings of links. A split first balances the coarser neighbours,
 * then takes all vertices and nodes it needs, and only then changes the tree, so a failed
 * allocation leaves the tree intact. The rings let it reuse midpoints a neighbour has already made
 * and join the new children across the edge. The locate functions walk down the same child layout,
 * so their arithmetic and the corner tables must agree. Links between separate faces come from
 * matching edges by their end vertices.
 */
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"

#include <cstddef>
#include <new>
#include <unordered_map>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingPools.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"

namespace Xo {

namespace {

// A ring longer than this is taken as corrupt rather than walked forever.
constexpr std::size_t kMaxRingLength = std::size_t(1) << 24;

// Corner table of the children: indices into {c0, c1, c2, c3, m0, m1, m2, m3, C}.
constexpr int kQuadChildCorners[4][4] = {{0, 4, 8, 7}, {4, 1, 5, 8}, {8, 5, 2, 6}, {7, 8, 6, 3}};
// Row 3 is the centre child, turned so that its corner 0 is m1. This matches the inversion in
// locateChildInTriangle, where (0.5, 0.5), the place of m1, becomes (0, 0).
constexpr int kTriangleChildCorners[4][3] = {{0, 4, 6}, {4, 1, 5}, {6, 5, 2}, {5, 6, 4}};

// Sibling edges joined by a split: {child, edge, child, edge}.
constexpr int kQuadSiblingLinks[4][4] = {{0, 1, 1, 3}, {1, 2, 2, 0}, {2, 3, 3, 1}, {3, 0, 0, 2}};
// Both edges of a pair run between the same midpoints in opposite directions: edge 1 of child 0
// goes from m0 to m2, edge 1 of child 3 from m2 to m0.
constexpr int kTriangleSiblingLinks[3][4] = {{0, 1, 3, 1}, {1, 2, 3, 2}, {2, 0, 3, 0}};

// An edge without a neighbour is a ring of one, linked to itself rather than null, so ring walks
// and splices need no special case.
void linkToSelf(SdShootingNode* node, SdShootingNodePart& part) {
    part._parent = SdNodeLink();
    for (int e = 0; e < 4; ++e) part._links[e] = SdNodeLink(node, unsigned(e));
    for (int k = 0; k < 4; ++k) part._corners[k] = nullptr;
    part._size = 0.0f;
}

// Follows a ring by one step: a link names a node and, in its tag, the edge of that node, whose
// own link is the next member.
SdNodeLink& linkOf(const SdNodeLink& member) { return SdShootingNode::partOf(member.node())._links[member.tag()]; }

} // namespace

// ---------------------------------------------------------------- construction

SdShootingLeafNode::SdShootingLeafNode() {
    _flags = Leaf | Pooled;
    _hostFace = 0;
    _face = nullptr;
    for (std::uint32_t& id : _vertexIds) id = 0;
    linkToSelf(this, *this);
}

SdShootingInteriorNode::SdShootingInteriorNode() {
    _flags = Pooled;
    _hostFace = 0;
    for (SdShootingNode*& child : _children) child = nullptr;
    linkToSelf(this, *this);
}

// ---------------------------------------------------------------- links

void SdShootingNode::spliceNeighbours(SdShootingNode* a, int ea, SdShootingNode* b, int eb) {
    // Swapping the two links joins the rings if they were separate and cuts the ring in two if
    // both edges were in the same one. From a to a and b to b it makes a to b and b to a; a second
    // call undoes it.
    SdNodeLink& la = partOf(a)._links[ea];
    SdNodeLink& lb = partOf(b)._links[eb];
    const SdNodeLink t = la;
    la = lb;
    lb = t;
}

// The rings are linked one way only, so the predecessor has to be found by walking round. In a
// ring a, b, c, removing a walks from b to c, points c at b and leaves a linked to itself.
void SdShootingNode::unlinkNeighbour(SdShootingNode* a, int e) {
    const SdNodeLink self(a, unsigned(e));
    SdNodeLink& own = partOf(a)._links[e];
    const SdNodeLink first = own;
    if (first == self) return;
    SdNodeLink member = first;
    std::size_t steps = 0;
    while (linkOf(member) != self) {
        member = linkOf(member);
        XO_ASSERT(++steps < kMaxRingLength);
    }
    linkOf(member) = first;
    own = self;
}

// Goes once round the ring from the first edge, which itself counts as a member.
bool SdShootingNode::inSameRing(SdShootingNode* a, int ea, SdShootingNode* b, int eb) {
    const SdNodeLink start(a, unsigned(ea));
    const SdNodeLink target(b, unsigned(eb));
    SdNodeLink member = start;
    std::size_t steps = 0;
    do {
        if (member == target) return true;
        member = linkOf(member);
        XO_ASSERT(++steps < kMaxRingLength);
    } while (member != start);
    return false;
}

// ---------------------------------------------------------------- locate

int SdShootingNode::locateChildInQuad(float& u, float& v) {
    // Children lie counter-clockwise from (0, 0), and a coordinate of exactly 0.5 belongs to the
    // upper half. u and v are rescaled to the child's own range: (0.75, 0.25) gives child 1 with
    // (0.5, 0.5).
    if (u >= 0.5f) {
        u = 2.0f * u - 1.0f;
        if (v >= 0.5f) {
            v = 2.0f * v - 1.0f;
            return 2;
        }
        v = 2.0f * v;
        return 1;
    }
    u = 2.0f * u;
    if (v >= 0.5f) {
        v = 2.0f * v - 1.0f;
        return 3;
    }
    v = 2.0f * v;
    return 0;
}

// The corner children are tested before the centre, so (0.5, 0.5) goes to child 1 as (0, 1).
int SdShootingNode::locateChildInTriangle(float& u, float& v) {
    if (u >= 0.5f) {
        u = 2.0f * u - 1.0f;
        v = 2.0f * v;
        return 1;
    }
    if (v >= 0.5f) {
        u = 2.0f * u;
        v = 2.0f * v - 1.0f;
        return 2;
    }
    // A sum of exactly 0.5 stays in child 0. For (0.3, 0.4) the sum is 0.7, giving child 3 with
    // (0.4, 0.2).
    if (u + v > 0.5f) {
        // The inverted centre child.
        u = 1.0f - 2.0f * u;
        v = 1.0f - 2.0f * v;
        return 3;
    }
    u = 2.0f * u;
    v = 2.0f * v;
    return 0;
}

// u and v are rescaled at every level, so on return they are relative to the leaf found, not to
// the node passed in.
SdShootingNode* SdShootingNode::locateInQuad(SdShootingNode* node, float& u, float& v) {
    while (!node->isLeaf()) node = getChild(node, locateChildInQuad(u, v));
    return node;
}

SdShootingNode* SdShootingNode::locateInTriangle(SdShootingNode* node, float& u, float& v) {
    while (!node->isLeaf()) node = getChild(node, locateChildInTriangle(u, v));
    return node;
}

// A flat node has at most one level below it, so there is no descent. With no split edge the
// answer is 0 and u and v stay untouched.
int SdFlatNode::locateSubTriangle(const SdFlatNode* node, float& u, float& v) {
    if ((node->_flags & SplitEdgeMask) == 0) return 0;
    return node->isTriangle() ? locateChildInTriangle(u, v) : locateChildInQuad(u, v);
}

// ---------------------------------------------------------------- split

namespace {

// Counts a split may have advanced before a pool ran out; restored so that
// they keep describing the tree. The elements already taken stay unused in
// the pools until the pool set goes.
struct SplitCounts {
    // Reads through _pools, so the object must have pools; split asserts this before making one.
    explicit SplitCounts(const SdObject& o)
        : leaves(o._nbLeaves), interiors(o._nbInteriors), vertexIds(o._nbVertexIds),
          vertices{o._pools->_nbVertices[0], o._pools->_nbVertices[1]} {}
    void restore(SdObject& o) const {
        o._nbLeaves = leaves;
        o._nbInteriors = interiors;
        o._nbVertexIds = vertexIds;
        o._pools->_nbVertices[0] = vertices[0];
        o._pools->_nbVertices[1] = vertices[1];
    }
    std::uint32_t leaves, interiors, vertexIds, vertices[2];
};

} // namespace

// A leaf beside the parent is already one level coarser than the parent's children, and splitting
// a child would make it two. Each such leaf is split first, which in turn balances its own
// surroundings.
void SdShootingLeafNode::splitCoarserNeighbours(SdShootingSplitter& splitter, SdShootingInteriorNode* parent) {
    for (int e = parent->getNbCorners() - 1; e >= 0; --e) {
        SdShootingNode* n = parent->_links[e].node();
        if (n != parent && n->isLeaf()) split(splitter, from(n));
    }
}

void SdShootingLeafNode::makeSplitVertices(SdShootingSplitter& splitter, SdShootingLeafNode* leaf) {
    SdObject& object = *splitter._object;
    const bool triangle = leaf->isTriangle();
    const int n = triangle ? 3 : 4;
    for (int k = 0; k < 4; ++k) {
        // The corners are copied because the leaf is reused as a child and its own corners are
        // overwritten while the other children still need the old ones.
        splitter._cornerVertices[k] = k < n ? leaf->_corners[k] : nullptr;
        splitter._cornerIds[k] = leaf->_vertexIds[k];
        splitter._midVertices[k] = nullptr;
        splitter._midIds[k] = 0;
    }
    splitter._centre = nullptr;
    splitter._centreId = 0;
    for (int e = n - 1; e >= 0; --e) {
        const SdNodeLink link = leaf->_links[e];
        SdShootingNode* neighbour = link.node();
        if (neighbour != leaf && !neighbour->isLeaf()) {
            // The neighbour is split already: its midpoint on this edge is
            // the far corner of its child on the edge's start side.
            const int f = link.tag();
            const int nf = neighbour->next(f);
            // Child f holds the midpoint of edge f at corner nf; for a quad with f = 0 that is m0
            // at corner 1 of child 0. Descending through child nf keeps this vertex, since child k
            // has its parent's corner k at position k.
            SdShootingNode* c = getChild(neighbour, f);
            while (!c->isLeaf()) c = getChild(c, nf);
            SdShootingLeafNode* cl = from(c);
            splitter._midVertices[e] = cl->_corners[nf];
            splitter._midIds[e] = cl->_vertexIds[nf];
        } else {
            // No split neighbour was found, so the midpoint is new. A neighbour that splits later
            // finds it through the branch above, and both sides share one vertex.
            splitter._midIds[e] = object.newVertexId();
            splitter._midVertices[e] = SdShootingVertex::makeMidpoint(object, *splitter._cornerVertices[e],
                                                                      *splitter._cornerVertices[next(e, triangle)]);
        }
    }
    // A triangle has no centre vertex; its corner table does not go beyond index 6.
    if (!triangle) {
        splitter._centre = SdShootingVertex::makeCentre(object, *splitter._cornerVertices[0],
                                                        *splitter._cornerVertices[1], *splitter._cornerVertices[2],
                                                        *splitter._cornerVertices[3]);
        splitter._centreId = object.newVertexId();
    }
}

void SdShootingLeafNode::linkNewChildren(SdShootingInteriorNode* interior) {
    // Neighbouring edges run in opposite directions, so the halves pair crosswise. For quads with
    // e = 0 and f = 2, child 0 meets the neighbour's child 3 and child 1 meets its child 2.
    for (int e = interior->getNbCorners() - 1; e >= 0; --e) {
        const SdNodeLink link = interior->_links[e];
        SdShootingNode* neighbour = link.node();
        // A leaf neighbour keeps its link to the interior node; the children are joined when that
        // neighbour is split itself.
        if (neighbour == interior || neighbour->isLeaf()) continue;
        const int f = link.tag();
        spliceNeighbours(interior->_children[e], e, getChild(neighbour, neighbour->next(f)), f);
        spliceNeighbours(interior->_children[interior->next(e)], e, getChild(neighbour, f), f);
    }
}

// Replaces the leaf by an interior node with four children, one of them the leaf itself, and
// returns that interior node. If balancing has already split the leaf, the node now standing in
// its place is returned instead.
SdShootingNode* SdShootingLeafNode::split(SdShootingSplitter& splitter, SdShootingLeafNode* leaf) {
    XO_ASSERT(leaf != nullptr && leaf->isLeaf() && leaf->isPooled());
    SdObject& object = *splitter._object;
    // Flat objects are never split.
    XO_ASSERT(object._pools != nullptr);
    SdFace* face = leaf->_face;
    XO_ASSERT(face != nullptr);

    // 1. Balance: the leaf neighbours of the parent are split first.
    SdShootingInteriorNode* parent = SdShootingInteriorNode::from(leaf->_parent.node());
    // Parent and slot are read before balancing, because a nested split of this leaf would give it
    // a new parent.
    const int slot = leaf->_parent.tag();
    if (parent) {
        splitCoarserNeighbours(splitter, parent);
        SdShootingNode* standing = parent->_children[slot];
        if (!standing->isLeaf()) return standing;
    }

    const bool triangle = leaf->isTriangle();
    const int n = triangle ? 3 : 4;

    // Every element is taken before the tree changes, so that running out of
    // memory leaves the tree as it was.
    const SplitCounts counts(object);
    SdShootingInteriorNode* interior = nullptr;
    try {
        interior = object.newInteriorNode();
        makeSplitVertices(splitter, leaf);
        for (SdShootingLeafNode*& l : splitter._newLeaves) l = object.newLeafNode();
    } catch (const std::bad_alloc&) {
        // The counts were taken after balancing, so neighbour splits already completed remain
        // valid when this one fails.
        counts.restore(object);
        throw;
    }
    splitter._newInterior = interior;

    interior->_flags |= leaf->_flags & (Triangle | Excluded);
    interior->_hostFace = leaf->_hostFace;
    // Must precede the halving of the leaf's size below: from a leaf of size 1 the interior node
    // keeps 1 and each child gets 0.5.
    interior->_size = leaf->_size;
    for (int k = 0; k < 4; ++k) interior->_corners[k] = leaf->_corners[k];

    // The interior node takes the leaf's place in its neighbour rings.
    for (int e = n - 1; e >= 0; --e) {
        const SdNodeLink link = leaf->_links[e];
        if (link.node() == leaf) continue;
        // The link was saved first because unlinking resets it. The leaf has to leave the ring, as
        // its edges are joined afresh as those of a child.
        unlinkNeighbour(leaf, e);
        spliceNeighbours(interior, e, link.node(), link.tag());
    }

    leaf->_size *= 0.5f;
    for (SdShootingLeafNode* l : splitter._newLeaves) {
        l->_flags = std::uint16_t((leaf->_flags & SplitCopyMask) | Leaf | Pooled);
        l->_hostFace = leaf->_hostFace;
        l->_face = face;
        // The child loop below sets only n ids, so for triangles entry 3 keeps the value copied
        // here.
        for (int k = 0; k < 4; ++k) l->_vertexIds[k] = leaf->_vertexIds[k];
        l->_size = leaf->_size;
    }
    SdShootingLeafNode* slots[4] = {splitter._newLeaves[0], splitter._newLeaves[1], splitter._newLeaves[2], leaf};
    // The leaf keeps the slot it had under its parent; slot 1 gives new 0, leaf, new 2, new 1. A
    // leaf published for a face corner thus stays at that corner through deeper splits, which
    // publish nothing.
    if (slot != 3) {
        slots[3] = slots[slot];
        slots[slot] = leaf;
    }

    if ((face->_flags & SdFace::KeepsOutputNormals) == 0) object._flags |= SdObject::OutputNormalsDue;

    // Laid out in the order the corner tables index: corners at 0 to 3, midpoints at 4 to 7,
    // centre at 8. Triangle child 1, {4, 1, 5}, becomes m0, c1, m1.
    SdShootingVertex* vertices[9];
    std::uint32_t ids[9];
    for (int k = 0; k < 4; ++k) {
        vertices[k] = splitter._cornerVertices[k];
        ids[k] = splitter._cornerIds[k];
        vertices[4 + k] = splitter._midVertices[k];
        ids[4 + k] = splitter._midIds[k];
    }
    vertices[8] = splitter._centre;
    ids[8] = splitter._centreId;

    for (int c = 0; c < 4; ++c) {
        SdShootingLeafNode* child = slots[c];
        interior->_children[c] = child;
        child->_parent = SdNodeLink(interior, unsigned(c));
        for (int k = 0; k < n; ++k) {
            const int i = triangle ? kTriangleChildCorners[c][k] : kQuadChildCorners[c][k];
            child->_corners[k] = vertices[i];
            child->_vertexIds[k] = ids[i];
        }
    }

    if (triangle) {
        for (const auto& s : kTriangleSiblingLinks) spliceNeighbours(slots[s[0]], s[1], slots[s[2]], s[3]);
    } else {
        for (const auto& s : kQuadSiblingLinks) spliceNeighbours(slots[s[0]], s[1], slots[s[2]], s[3]);
    }

    // Needs the interior node's children in place and its edges already in the neighbour rings.
    linkNewChildren(interior);

    if (!parent) {
        face->_root = interior;
        // The new leaves are complete before rays of other workers can
        // reach them through the face's corners.
        for (int k = 0; k < 4; ++k) face->publishCornerNode(k, slots[k]);
    } else {
        parent->_children[slot] = interior;
        interior->_parent = SdNodeLink(parent, unsigned(slot));
    }
    return interior;
}

// Corners may be shared with other leaves, whose vertices lose the mark too. A triangle's empty
// fourth corner is skipped.
void SdShootingLeafNode::clearSavedMarks(SdShootingLeafNode* leaf) {
    for (int k = 0; k < 4; ++k)
        if (SdShootingVertex* v = leaf->_corners[k]) v->_flags &= std::uint16_t(~SdShootingVertex::Written);
}

// ---------------------------------------------------------------- face edges

namespace {

// The edge is directed: {p, q} and {q, p} are different keys, although the hash gives both the
// same value.
struct EdgeKey {
    const SdShootingVertex* start;
    const SdShootingVertex* end;
    bool operator==(const EdgeKey& o) const { return start == o.start && end == o.end; }
};

struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& k) const {
        return (reinterpret_cast<std::uintptr_t>(k.start) + reinterpret_cast<std::uintptr_t>(k.end)) >> 5;
    }
};

} // namespace

// Collects edges still waiting for a partner. If one face offers p to q and another q to p, the
// second finds the first and the two are spliced.
void SdObject::linkFaceEdges() {
    if ((_flags & LinkFaceEdges) == 0) return;
    std::unordered_map<EdgeKey, SdNodeLink, EdgeKeyHash> edges;

    const auto offerEdges = [&edges](SdShootingNode* node) {
        SdShootingNodePart& part = SdShootingNode::partOf(node);
        for (int e = 0; e < node->getNbCorners(); ++e) {
            const SdShootingVertex* start = part._corners[e];
            const SdShootingVertex* end = part._corners[node->next(e)];
            // An edge without two distinct ends has no neighbour to find.
            if (!start || !end || start == end) continue;
            const auto it = edges.find(EdgeKey{end, start});
            if (it != edges.end()) {
                const SdNodeLink other = it->second;
                // Already ring members (linked before): splicing again would
                // cut them apart.
                if (!SdShootingNode::inSameRing(node, e, other.node(), other.tag()))
                    SdShootingNode::spliceNeighbours(node, e, other.node(), other.tag());
                // A matched edge is removed, so a further face on the same edge waits for a new
                // partner.
                edges.erase(it);
            } else {
                // A second waiting edge in the same direction replaces the first.
                edges.insert_or_assign(EdgeKey{start, end}, SdNodeLink(node, unsigned(e)));
            }
        }
        return 1;
    };

    // Every face, NoFaces or not: the flag comes and goes with the engine's
    // validation, the trees and their links stay, and the mesh output reads
    // the links of every face.
    for (std::uint32_t f = 0; f < _nbFaces; ++f) {
        SdShootingNode* root = _faces[f]._root;
        // Only pooled trees take part; faces without a root or with a flat one are skipped.
        if (!root || !root->isPooled()) continue;
        SdShootingNode::visitNodes(root, offerEdges, offerEdges);
    }
}

} // namespace Xo
