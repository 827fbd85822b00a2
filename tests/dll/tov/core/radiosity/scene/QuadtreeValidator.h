// Structural checks of an object's pooled shooting quadtrees, for tests.
//
//   auto problems = Xo::test::validateQuadtrees(object);
//   EXPECT_TRUE(problems.empty()) << Xo::test::joinProblems(problems);
//   EXPECT_TRUE(Xo::test::quadtreesValid(object));   // the same as a gtest assertion
//
// Checked on every face whose root is pool-made:
// - tree shape: node kinds and flags, parent links tagged with the child
//   slot, four children per interior node, child sizes half the parent's;
// - corners: child k holds the parent's corner k, the children share the
//   edge midpoints and the centre as the split tables lay them out, and each
//   midpoint lies halfway between its edge's corners;
// - face corner nodes: _cornerNodes[k] is the leaf reached by child k;
// - vertex ids: equal ids name one vertex record and one record one id, all
//   below the object's id count;
// - rings: every ring closes, its members run along the same geometric edge
//   (same two vertices, opposite direction) at the same depth;
// - completeness: two nodes whose edges run opposite between the same two
//   vertices are ring members (across faces only with LinkFaceEdges);
// - balance: a leaf's same-level neighbour is a leaf or has leaves along the
//   shared edge (leaves that share an edge are within one level);
// - counts: _nbLeaves, _nbInteriors and the pool vertex counts equal what
//   the trees hold (optional).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingPools.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"

namespace Xo::test {

// Walks the pool-made quadtrees of one object and returns the broken rules as lines of text, so a
// test can show several at once. A first pass goes depth first from the face roots, checks shape
// and corners, and records the nodes it meets with their face and depth. Later passes read that
// record: leaf vertex ids, rings of linked edges, pairs of opposite edges, then totals. They need
// the first pass finished, and the vertex totals also need the map filled by the id pass. A gtest
// wrapper turns the list into an assertion result.
struct QuadtreeValidatorOptions {
    bool checkCounts = true;            // leaf, interior and vertex counts against the pools' counters
    bool checkCompleteness = true;      // every opposite edge pair is linked
    bool checkMidpointPositions = true; // midpoints halfway, centre the corner mean
    // Relative: near() multiplies it by 1 plus the sum of the first point's absolute coordinates.
    float positionTolerance = 1e-5f;
};

namespace detail {

struct NodeInfo {
    Xo::SdShootingNode* node;
    std::uint32_t face;
    int depth;
};

inline std::string nodeName(const NodeInfo& i) {
    std::ostringstream os;
    os << (i.node->isLeaf() ? "leaf " : "interior ") << static_cast<const void*>(i.node) << " (face " << i.face
       << ", depth " << i.depth << ")";
    return os.str();
}

// Compares per axis, with a margin scaled by the first point only. For a = (100, 0, 0) and tol =
// 1e-5 the scale is 101, which allows about 1e-3 per axis. A NaN coordinate makes its comparison
// false, so the points are not near.
inline bool near(const Xo::GePoint3<float>& a, const Xo::GePoint3<float>& b, float tol) {
    const float scale = 1.0f + std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z);
    return std::fabs(a.x - b.x) <= tol * scale && std::fabs(a.y - b.y) <= tol * scale &&
           std::fabs(a.z - b.z) <= tol * scale;
}

} // namespace detail

inline std::vector<std::string> validateQuadtrees(const Xo::SdObject& object,
                                                  const QuadtreeValidatorOptions& options = {}) {
    using Xo::SdNodeLink;
    using Xo::SdShootingNode;
    using Xo::SdShootingVertex;
    using detail::NodeInfo;
    std::vector<std::string> problems;
    auto fail = [&problems](const std::string& s) {
        // Keeps the first 50 messages and drops the rest. The list is non-empty from the first
        // failure on, so the verdict does not depend on the cap.
        if (problems.size() < 50) problems.push_back(s);
    };

    std::vector<NodeInfo> nodes;
    std::map<const SdShootingNode*, std::size_t> index;
    std::size_t nbLeaves = 0, nbInteriors = 0;

    // ---- shape, flags, corners
    for (std::uint32_t f = 0; f < object.getNbFaces(); ++f) {
        const Xo::SdFace& face = object._faces[f];
        SdShootingNode* root = face._root;
        // A face passed over here adds nothing to nodes or to the leaf and interior totals.
        if (!root || !root->isPooled()) continue;
        const bool triangle = face.isTriangle();
        if (!SdShootingNode::partOf(root)._parent.isNull()) fail("face " + std::to_string(f) + ": root has a parent");

        std::vector<NodeInfo> stack{{root, f, 0}};
        while (!stack.empty()) {
            const NodeInfo info = stack.back();
            stack.pop_back();
            SdShootingNode* n = info.node;
            // Stops a cycle, or a subtree hung under two parents, from being walked again. The
            // index spans the whole object, so a root shared by two faces is caught too.
            if (index.count(n)) {
                fail(detail::nodeName(info) + " reached twice");
                continue;
            }
            index[n] = nodes.size();
            nodes.push_back(info);
            if (!n->isPooled()) {
                fail(detail::nodeName(info) + " is not pool-made");
                continue;
            }
            if (n->isTriangle() != triangle) fail(detail::nodeName(info) + ": triangle flag differs from the face");
            if (n->isLeaf()) {
                ++nbLeaves;
                auto* leaf = Xo::SdShootingLeafNode::from(n);
                if (leaf->_face != &face) fail(detail::nodeName(info) + ": wrong _face");
                for (int k = 0; k < n->getNbCorners(); ++k)
                    if (!leaf->_corners[k]) fail(detail::nodeName(info) + ": null corner");
                if (triangle && leaf->_corners[3]) fail(detail::nodeName(info) + ": triangle with a fourth corner");
                continue;
            }
            ++nbInteriors;
            auto* interior = Xo::SdShootingInteriorNode::from(n);
            // The corner checks below read the parts of the four children, so they run only if
            // none is null or flat.
            bool childrenOk = true;
            for (int k = 0; k < 4; ++k) {
                SdShootingNode* c = interior->_children[k];
                if (!c) {
                    fail(detail::nodeName(info) + ": null child");
                    childrenOk = false;
                    continue;
                }
                if (!c->isPooled()) {
                    fail(detail::nodeName(info) + ": flat child");
                    childrenOk = false;
                    continue;
                }
                const auto& cp = SdShootingNode::partOf(c);
                // The link must name both this node and slot k, so a child in the wrong slot is
                // found even if its parent pointer is right.
                if (cp._parent != SdNodeLink(n, unsigned(k)))
                    fail(detail::nodeName(info) + ": child " + std::to_string(k) + " has a wrong parent link");
                // An exact comparison works because halving a binary float does not round, short
                // of underflow.
                if (cp._size != interior->_size * 0.5f)
                    fail(detail::nodeName(info) + ": child " + std::to_string(k) + " size is not half");
                stack.push_back({c, f, info.depth + 1});
            }
            if (!childrenOk) continue;
            const auto& p = SdShootingNode::partOf(n);
            // Corners are compared by address: neighbours must share one vertex record, and two
            // records at the same position do not pass.
            auto corner = [&](int child, int k) { return SdShootingNode::partOf(interior->_children[child])._corners[k]; };
            // Child k keeps the parent's corner k (not the triangle's centre child).
            for (int k = 0; k < (triangle ? 3 : 4); ++k)
                if (corner(k, k) != p._corners[k])
                    fail(detail::nodeName(info) + ": child " + std::to_string(k) + " lost the parent's corner");
            // Shared midpoints and centre, laid out as the split tables say.
            const SdShootingVertex* m0 = corner(0, 1);
            const SdShootingVertex* m1 = corner(1, 2);
            if (triangle) {
                const SdShootingVertex* m2 = corner(0, 2);
                // With parent corners p0 to p2, child 0 is (p0, m0, m2), child 1 (m0, p1, m1),
                // child 2 (m2, m1, p2). The centre child 3 is (m1, m2, m0): its corner k lies
                // opposite parent corner k.
                const bool ok = corner(1, 0) == m0 && corner(2, 0) == m2 && corner(2, 1) == m1 && corner(3, 0) == m1 &&
                                corner(3, 1) == m2 && corner(3, 2) == m0;
                if (!ok) fail(detail::nodeName(info) + ": children do not share the triangle midpoints");
                if (options.checkMidpointPositions) {
                    const SdShootingVertex* mids[3] = {m0, m1, m2};
                    for (int e = 0; e < 3; ++e) {
                        const auto& a = p._corners[e]->_position;
                        const auto& b = p._corners[(e + 1) % 3]->_position;
                        const Xo::GePoint3<float> mid((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
                        if (!detail::near(mids[e]->_position, mid, options.positionTolerance))
                            fail(detail::nodeName(info) + ": midpoint " + std::to_string(e) + " is not halfway");
                    }
                }
            } else {
                const SdShootingVertex* m2 = corner(2, 3);
                const SdShootingVertex* m3 = corner(3, 0);
                const SdShootingVertex* c = corner(0, 2);
                // With c as the centre, child 0 is (p0, m0, c, m3), child 1 (m0, p1, m1, c), child
                // 2 (c, m1, p2, m2) and child 3 (m3, c, m2, p3). The centre is thus corner (k + 2)
                // % 4 of child k.
                const bool ok = corner(0, 3) == m3 && corner(1, 0) == m0 && corner(1, 3) == c && corner(2, 0) == c &&
                                corner(2, 1) == m1 && corner(3, 1) == c && corner(3, 2) == m2;
                if (!ok) fail(detail::nodeName(info) + ": children do not share the quadrilateral midpoints");
                if (options.checkMidpointPositions) {
                    const SdShootingVertex* mids[4] = {m0, m1, m2, m3};
                    Xo::GePoint3<float> mean(0, 0, 0);
                    for (int e = 0; e < 4; ++e) {
                        const auto& a = p._corners[e]->_position;
                        const auto& b = p._corners[(e + 1) % 4]->_position;
                        const Xo::GePoint3<float> mid((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
                        if (!detail::near(mids[e]->_position, mid, options.positionTolerance))
                            fail(detail::nodeName(info) + ": midpoint " + std::to_string(e) + " is not halfway");
                        mean.x += a.x / 4;
                        mean.y += a.y / 4;
                        mean.z += a.z / 4;
                    }
                    if (!detail::near(c->_position, mean, options.positionTolerance))
                        fail(detail::nodeName(info) + ": centre is not the corner mean");
                }
            }
        }
        // Face corner nodes.
        for (int k = 0; k < 4; ++k) {
            // Follows slot k down from the root; in a triangle k = 3 follows the centre child. On
            // an unsplit face the loop does not run, and the four entries must be the root itself.
            SdShootingNode* n = root;
            while (!n->isLeaf()) {
                SdShootingNode* c = SdShootingNode::getChild(n, k);
                if (!c) break;
                n = c;
            }
            if (face._cornerNodes[k] != n)
                fail("face " + std::to_string(f) + ": _cornerNodes[" + std::to_string(k) + "] is not the corner leaf");
        }
    }

    // ---- vertex ids
    std::map<std::uint32_t, const SdShootingVertex*> byId;
    // Together with byId this tests the pairing in both directions; emplace keeps the first entry
    // as the reference. If id 5 first names v, a later id 5 on w fails through byId, and v under
    // id 6 fails through idOf. The count pass reuses idOf as the set of distinct vertices.
    std::map<const SdShootingVertex*, std::uint32_t> idOf;
    for (const NodeInfo& info : nodes) {
        // Leaves are enough: child k keeps the parent's corner k, so an interior node's corners
        // reach some leaf.
        if (!info.node->isLeaf() || !info.node->isPooled()) continue;
        auto* leaf = Xo::SdShootingLeafNode::from(info.node);
        for (int k = 0; k < info.node->getNbCorners(); ++k) {
            const SdShootingVertex* v = leaf->_corners[k];
            if (!v) continue;
            const std::uint32_t id = leaf->_vertexIds[k];
            if (id >= object._nbVertexIds) fail(detail::nodeName(info) + ": vertex id beyond the id count");
            auto [it, fresh] = byId.emplace(id, v);
            if (!fresh && it->second != v)
                fail(detail::nodeName(info) + ": id " + std::to_string(id) + " names two vertex records");
            auto [jt, freshV] = idOf.emplace(v, id);
            if (!freshV && jt->second != id) fail(detail::nodeName(info) + ": one vertex record under two ids");
        }
    }

    // ---- rings, completeness, balance
    auto info = [&](const SdShootingNode* n) -> const NodeInfo* {
        auto it = index.find(n);
        return it == index.end() ? nullptr : &nodes[it->second];
    };
    using Key = std::pair<const SdShootingVertex*, const SdShootingVertex*>;
    // Keyed by start and end vertex in the node's own direction, so neighbours of the same winding
    // store a segment under reversed keys. The halves of a split edge have the keys (s, m) and (m,
    // t), which a coarse edge (s, t) does not match.
    std::multimap<Key, std::pair<SdShootingNode*, int>> edges;
    for (const NodeInfo& i : nodes) {
        if (!i.node->isPooled()) continue;
        const auto& part = SdShootingNode::partOf(i.node);
        for (int e = 0; e < i.node->getNbCorners(); ++e) {
            const SdShootingVertex* s = part._corners[e];
            const SdShootingVertex* t = part._corners[i.node->next(e)];
            edges.emplace(Key{s, t}, std::make_pair(i.node, e));

            // Ring closure and members.
            const SdNodeLink start(i.node, unsigned(e));
            // A link's tag is the edge number within the linked node. An edge linked to itself
            // closes after one step.
            SdNodeLink m = start;
            std::size_t steps = 0;
            do {
                SdShootingNode* mn = m.node();
                const NodeInfo* mi = info(mn);
                if (!mi) {
                    fail(detail::nodeName(i) + ": ring of edge " + std::to_string(e) + " leaves the object's trees");
                    break;
                }
                if (m != start) {
                    const auto& mp = SdShootingNode::partOf(mn);
                    const SdShootingVertex* ms = mp._corners[m.tag()];
                    const SdShootingVertex* mt = mp._corners[mn->next(m.tag())];
                    const bool opposite = ms == t && mt == s;
                    // Both directions are accepted. If one face runs s to t and two others run t
                    // to s along the same edge, those two see each other running the same way.
                    const bool same = ms == s && mt == t;
                    if (!opposite && !same)
                        fail(detail::nodeName(i) + ": ring member " + detail::nodeName(*mi) + " is another edge");
                    if (mi->depth != i.depth)
                        fail(detail::nodeName(i) + ": ring member " + detail::nodeName(*mi) + " at another level");
                    // Balance: a leaf's same-level neighbour has leaves along the edge.
                    if (i.node->isLeaf() && !mn->isLeaf()) {
                        // Children f and next(f) hold the ends of edge f, so they are the two that
                        // touch it. Beside a leaf at depth 2, the neighbour may have leaves at
                        // depth 3 along the edge but none deeper; its other children may go
                        // further.
                        const int f = m.tag();
                        if (!SdShootingNode::getChild(mn, f)->isLeaf() ||
                            !SdShootingNode::getChild(mn, mn->next(f))->isLeaf())
                            fail(detail::nodeName(i) + ": neighbour across edge " + std::to_string(e) +
                                 " is more than one level finer");
                    }
                }
                m = SdShootingNode::partOf(mn)._links[m.tag()];
                // A ring that returns to its start passes at most four edges per node. A longer
                // walk is caught in a loop that misses the start: 5 nodes have at most 20 edges,
                // and 24 steps are allowed.
                if (++steps > nodes.size() * 4 + 4) {
                    fail(detail::nodeName(i) + ": ring of edge " + std::to_string(e) + " does not close");
                    break;
                }
            } while (m != start);
        }
    }
    if (options.checkCompleteness) {
        // Without the flag, unlinked neighbours on different faces are accepted. Links that do
        // cross faces have still been checked by the ring walk.
        const bool acrossFaces = (object._flags & Xo::SdObject::LinkFaceEdges) != 0;
        for (const auto& [key, ne] : edges) {
            // An edge collapsed to one vertex is its own reverse and would be matched with itself.
            if (key.first == key.second) continue;
            const auto range = edges.equal_range(Key{key.second, key.first});
            if (std::distance(range.first, range.second) != 1) continue; // boundary, or more than two faces
            if (edges.count(key) != 1) continue;
            SdShootingNode* other = range.first->second.first;
            const int oe = range.first->second.second;
            const NodeInfo* a = info(ne.first);
            const NodeInfo* b = info(other);
            if (a->face != b->face && !acrossFaces) continue;
            // A pair is met once from either side, so one missing link can give two messages.
            if (!SdShootingNode::inSameRing(ne.first, ne.second, other, oe))
                fail(detail::nodeName(*a) + ": edge " + std::to_string(ne.second) + " not linked to " +
                     detail::nodeName(*b));
        }
    }

    // ---- counts
    if (options.checkCounts) {
        if (object._nbLeaves != nbLeaves)
            fail("_nbLeaves " + std::to_string(object._nbLeaves) + " but the trees hold " + std::to_string(nbLeaves));
        if (object._nbInteriors != nbInteriors)
            fail("_nbInteriors " + std::to_string(object._nbInteriors) + " but the trees hold " +
                 std::to_string(nbInteriors));
        if (object._pools) {
            std::uint32_t kinds[2] = {0, 0};
            // Counts distinct records, not corner uses: a quadrilateral split once has 4 leaves
            // with 16 corners but 9 vertices. Slot 0 takes one-sided vertices, slot 1 two-sided
            // ones.
            for (const auto& [v, id] : idOf) ++kinds[v->isTwoSided() ? 1 : 0];
            if (object._pools->_nbVertices[0] != kinds[0] || object._pools->_nbVertices[1] != kinds[1])
                fail("_nbVertices {" + std::to_string(object._pools->_nbVertices[0]) + ", " +
                     std::to_string(object._pools->_nbVertices[1]) + "} but the trees hold {" +
                     std::to_string(kinds[0]) + ", " + std::to_string(kinds[1]) + "}");
        }
    }
    return problems;
}

inline std::string joinProblems(const std::vector<std::string>& problems) {
    std::string s;
    for (const std::string& p : problems) s += p + "\n";
    return s;
}

// The messages travel with the result, so EXPECT_TRUE prints them on failure.
inline ::testing::AssertionResult quadtreesValid(const Xo::SdObject& object,
                                                 const QuadtreeValidatorOptions& options = {}) {
    const std::vector<std::string> problems = validateQuadtrees(object, options);
    if (problems.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << joinProblems(problems);
}

} // namespace Xo::test
