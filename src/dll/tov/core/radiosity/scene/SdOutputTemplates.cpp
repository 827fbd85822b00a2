/*
 * Turns the leaves of subdivided faces into mesh triangles that meet finer neighbours without
 * cracks, and maps a point on a leaf back to one of those triangles. A leaf whose neighbour across
 * an edge is split gets the midpoint of that edge as an extra vertex, and the set of such edges
 * selects a fixed triangulation from the tables. sdAssignOutputFaces has to run first: it stores
 * each pooled leaf's edge mask and first output face, which the two writing functions then read.
 * sdLocateInLeaf uses the same stored values, and for quadrilaterals also the mesh positions, so
 * the mesh must already hold the output faces.
 */
#include "dll/tov/core/radiosity/scene/SdOutputTemplates.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"
#include "platform/host/Mesh.h"
#include "platform/host/MeshNormalSpec.h"

namespace Xo {

// Each split edge adds one triangle, so a count is 2 (quadrilateral) or 1 (triangle) plus the
// number of bits set in the mask. Mask 5 on a quadrilateral has two bits and gives 4. Each count
// must stay a third of the length of the string at the same index, because the loops here read
// three characters per triangle.
const std::uint32_t kSdTemplateTriangleCounts[kSdNbOutputTemplates] = {
    2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6, // quadrilaterals, masks 0..15
    1, 2, 2, 3, 2, 3, 3, 4,                         // triangles, masks 0..7
};

// Three characters per triangle, in winding order: 0-3 are leaf corners and a-d the midpoints of
// edges 0-3, where edge k runs from corner k to the next. 4-7 and e-h name the same points but
// hide the triangle edge that starts there. In "016234" the triangles are 0,1,2 and 2,3,0, and
// both hide their side of the diagonal 0-2.
const char* const kSdTemplateStrings[kSdNbOutputTemplates] = {
    "016234",             // 0
    "0a3a1223a",          // 1
    "1b0b2330b",          // 2
    "0a3a1b23bab3",       // 3
    "2c1c3001c",          // 4
    "30eac7ca512g",       // 5
    "1b0b2c30cbc0",       // 6
    "1bab2ccabac730e",    // 7
    "3d2d0112d",          // 8
    "3d2d0a12ada2",       // 9
    "01fbd4db623h",       // 10
    "0ada1bbdadb623h",    // 11
    "2c1c3d01dcd1",       // 12
    "3dcd0aacdca512g",    // 13
    "2cbc3ddbcbd401f",    // 14
    "0ada1bfda2cbc3dhbc", // 15
    "012",                // 16
    "0a2a12",             // 17
    "1b0b20",             // 18
    "0aba1b0b2",          // 19
    "2c1c01",             // 20
    "2cac0a2a1",          // 21
    "1bcb2c1c0",          // 22
    "0aca1bcb2bca",       // 23
};

// For each template and leaf corner, a triangle and the position in it that hold this corner.
// Template 5 is "30eac7ca512g": corner 1 maps to {3, 0}, the first character of "12g". Triangle
// templates have no corner 3, so their last pair is filler. Any change to a string must be carried
// over here.
const std::uint8_t kSdTemplateCornerMap[kSdNbOutputTemplates][4][2] = {
    {{0, 0}, {0, 1}, {0, 2}, {1, 1}}, {{0, 0}, {1, 1}, {1, 2}, {0, 2}}, {{0, 2}, {0, 0}, {1, 1}, {1, 2}},
    {{0, 0}, {1, 1}, {2, 0}, {0, 2}}, {{1, 2}, {0, 2}, {0, 0}, {1, 1}}, {{0, 1}, {3, 0}, {3, 1}, {0, 0}},
    {{0, 2}, {0, 0}, {1, 1}, {2, 0}}, {{4, 1}, {0, 0}, {1, 1}, {4, 0}}, {{1, 1}, {1, 2}, {0, 2}, {0, 0}},
    {{1, 1}, {2, 0}, {0, 2}, {0, 0}}, {{0, 0}, {0, 1}, {3, 0}, {3, 1}}, {{0, 0}, {1, 1}, {4, 0}, {4, 1}},
    {{2, 0}, {0, 2}, {0, 0}, {1, 1}}, {{1, 1}, {4, 0}, {4, 1}, {0, 0}}, {{4, 0}, {4, 1}, {0, 0}, {1, 1}},
    {{0, 0}, {1, 1}, {3, 0}, {4, 1}}, {{0, 0}, {0, 1}, {0, 2}, {0, 0}}, {{0, 0}, {1, 1}, {1, 2}, {0, 0}},
    {{1, 2}, {0, 0}, {1, 1}, {0, 0}}, {{2, 0}, {1, 1}, {2, 2}, {0, 0}}, {{1, 1}, {1, 2}, {0, 0}, {0, 0}},
    {{1, 1}, {2, 2}, {2, 0}, {0, 0}}, {{2, 2}, {2, 0}, {1, 1}, {0, 0}}, {{0, 0}, {1, 1}, {2, 2}, {0, 0}},
};

namespace {

// Fields are midpoint, index and hiddenEdge. There is no check on the character; anything outside
// the two digit ranges and a-d is taken as e-h.
SdTemplateVertex decode(char c) {
    if (c >= '0' && c <= '3') return {false, c - '0', false};
    if (c >= '4' && c <= '7') return {false, c - '4', true};
    if (c >= 'a' && c <= 'd') return {true, c - 'a', false};
    return {true, c - 'e', true}; // 'e'..'h'
}

GePoint3<float> toGe(const Point3& p) { return GePoint3<float>(p.x, p.y, p.z); }

// Vertex id of corner c of the leaf reached from node by always taking
// child c (child c holds its parent's corner c).
std::uint32_t cornerIdBelow(const SdShootingNode* node, int c) {
    while (!node->isLeaf()) node = SdShootingNode::getChild(node, c);
    // Vertex ids are read from leaves only, and the two leaf kinds keep them in different classes,
    // hence the descent and the two casts.
    return node->isPooled() ? static_cast<const SdShootingLeafNode*>(node)->_vertexIds[c]
                            : static_cast<const SdFlatNode*>(node)->_vertexIds[c];
}

// The split neighbour across edge k of a pooled leaf and its edge number.
bool splitNeighbour(const SdShootingLeafNode* leaf, int k, const SdShootingNode*& neighbour, int& edge) {
    const SdNodeLink link = leaf->_links[k];
    const SdShootingNode* n = link.node();
    // A missing link, a link back to the leaf itself and an unsplit neighbour all mean that the
    // edge needs no extra vertex. The outputs are left unset in that case.
    if (!n || n == leaf || n->isLeaf()) return false;
    neighbour = n;
    // The tag is the edge's number as the neighbour counts it, which can differ from k.
    edge = link.tag();
    return true;
}

} // namespace

unsigned sdTemplateOf(const SdShootingNode* node) {
    // The low five bits are the table index as it stands: the split edge mask, plus 16 for a
    // triangle. The mask bits are current only once sdAssignOutputFaces has stored them.
    const unsigned index = node->_flags & 31u;
    XO_ASSERT(sdIsValidTemplate(index));
    return index;
}

std::uint32_t sdTemplateTriangleCount(unsigned index) {
    XO_ASSERT(sdIsValidTemplate(index));
    return kSdTemplateTriangleCounts[index];
}

SdTemplateVertex sdTemplateVertex(unsigned index, unsigned triangle, int position) {
    XO_ASSERT(sdIsValidTemplate(index) && triangle < kSdTemplateTriangleCounts[index] && position >= 0 &&
              position < 3);
    return decode(kSdTemplateStrings[index][triangle * 3 + unsigned(position)]);
}

// Gives the vertex's place in the leaf's own (u, v) domain. The edge number wraps at the corner
// count: midpoint 2 of a triangle lies between corners 2 and 0, at (0, 0.5), while on a
// quadrilateral it lies between corners 2 and 3, at (0.5, 1).
void sdTemplateVertexParams(bool triangle, const SdTemplateVertex& vertex, float& u, float& v) {
    static constexpr float kQuadCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static constexpr float kTriangleCorners[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    const int n = triangle ? 3 : 4;
    const int a = vertex.index % n;
    const float(*c)[2] = triangle ? kTriangleCorners : kQuadCorners;
    if (!vertex.midpoint) {
        u = c[a][0];
        v = c[a][1];
        return;
    }
    const int b = SdShootingNode::next(a, triangle);
    u = 0.5f * (c[a][0] + c[b][0]);
    v = 0.5f * (c[a][1] + c[b][1]);
}

// ---------------------------------------------------------------- mask pass

unsigned sdComputeSplitEdgeMask(const SdShootingLeafNode* leaf) {
    unsigned mask = 0;
    const int n = leaf->getNbCorners();
    for (int k = 0; k < n; ++k) {
        const SdShootingNode* neighbour;
        int edge;
        if (splitNeighbour(leaf, k, neighbour, edge)) mask |= 1u << k;
    }
    return mask;
}

// Numbers the output triangles consecutively across the object and returns their total. Faces
// without a pooled root take no numbers. The result depends on how the neighbours are split, so it
// must be computed again after any further subdivision.
std::uint32_t sdAssignOutputFaces(SdObject& object) {
    std::uint32_t counter = 0;
    // Every face, NoFaces or not: the writing passes that follow walk them
    // all, and the mesh is rebuilt from all of them.
    for (std::uint32_t i = 0; i < object._nbFaces; ++i) {
        SdShootingNode* root = object._faces[i]._root;
        if (!root || !root->isPooled()) continue;
        SdShootingNode::visitNodes(
            root,
            [&](SdShootingNode* interior) {
                interior->_hostFace = counter;
                return 1;
            },
            [&](SdShootingNode* node) {
                SdShootingLeafNode* leaf = SdShootingLeafNode::from(node);
                const unsigned mask = sdComputeSplitEdgeMask(leaf);
                // The old mask is cleared first so that a bit from an earlier pass cannot survive.
                // The other flags stay, among them the one that separates triangle from
                // quadrilateral templates. This must precede the sdTemplateOf call below, which
                // reads the new mask to find how far to advance the counter.
                leaf->_flags = std::uint16_t((leaf->_flags & ~SdShootingNode::SplitEdgeMask) | mask);
                leaf->_hostFace = counter;
                counter += sdTemplateTriangleCount(sdTemplateOf(leaf));
                return 1;
            });
    }
    return counter;
}

// ---------------------------------------------------------------- expansion

SdShootingVertex* sdLeafMidpointVertex(const SdShootingLeafNode* leaf, int k) {
    // The midpoint already exists as a vertex of the split neighbour. Child e holds the
    // neighbour's corner e, where the shared edge starts, so the child's next corner along that
    // edge is the midpoint. It is the same point whichever way the edge is walked. With e = 3 on a
    // quadrilateral it is corner 0 of child 3.
    const SdShootingNode* neighbour;
    int e;
    if (!splitNeighbour(leaf, k, neighbour, e)) return nullptr;
    const SdShootingNode* child = SdShootingNode::getChild(neighbour, e);
    const int corner = SdShootingNode::next(e, child->isTriangle());
    return SdShootingNode::partOf(child)._corners[corner];
}

// Finds the same point as sdLeafMidpointVertex but returns its id. The child may itself be split,
// so the id is fetched from the leaf below it that still holds this corner. On false, id is left
// untouched.
bool sdLeafMidpointVertexId(const SdShootingLeafNode* leaf, int k, std::uint32_t& id) {
    const SdShootingNode* neighbour;
    int e;
    if (!splitNeighbour(leaf, k, neighbour, e)) return false;
    const SdShootingNode* child = SdShootingNode::getChild(neighbour, e);
    id = cornerIdBelow(child, SdShootingNode::next(e, child->isTriangle()));
    return true;
}

// Writes the leaf's triangles into the slots reserved from _hostFace on. Each vertex used must
// already have its _hostVertex, and the neighbours must be split as they were when the mask was
// stored, or a midpoint is no longer found.
void sdWriteLeafFaces(const SdShootingLeafNode* leaf, const Face& source, Face* faces, std::uint32_t nbFaces) {
    const unsigned index = sdTemplateOf(leaf);
    const std::uint32_t count = kSdTemplateTriangleCounts[index];
    XO_ASSERT(std::uint64_t(leaf->_hostFace) + count <= nbFaces);
    for (std::uint32_t j = 0; j < count; ++j) {
        Face& out = faces[leaf->_hostFace + j];
        out.smGroup = source.smGroup;
        // All three edges start visible, and the template then hides the inner ones it marks. The
        // source face's other flag bits carry over.
        out.flags = source.flags | EDGE_ALL;
        for (int p = 0; p < 3; ++p) {
            const SdTemplateVertex tv = decode(kSdTemplateStrings[index][j * 3 + unsigned(p)]);
            const SdShootingVertex* vertex =
                tv.midpoint ? sdLeafMidpointVertex(leaf, tv.index) : leaf->_corners[tv.index];
            XO_ASSERT(vertex != nullptr);
            out.v[p] = vertex->_hostVertex;
            // Bit p stands for the edge from v[p] to the following vertex, the same edge that the
            // template character at position p describes.
            if (tv.hiddenEdge) out.flags &= ~(1u << p);
        }
    }
}

// Walks the template in the same order as sdWriteLeafFaces, so normal face i and mesh face i agree
// corner by corner. The leaf's vertex ids serve directly as normal ids.
void sdWriteLeafNormalFaces(const SdShootingLeafNode* leaf, MeshNormalSpec& spec) {
    const unsigned index = sdTemplateOf(leaf);
    const std::uint32_t count = kSdTemplateTriangleCounts[index];
    XO_ASSERT(std::uint64_t(leaf->_hostFace) + count <= std::uint64_t(spec.GetNumFaces()));
    for (std::uint32_t j = 0; j < count; ++j) {
        MeshNormalFace& out = spec.Face(int(leaf->_hostFace + j));
        for (int p = 0; p < 3; ++p) {
            const SdTemplateVertex tv = decode(kSdTemplateStrings[index][j * 3 + unsigned(p)]);
            std::uint32_t id = 0;
            if (tv.midpoint) {
                const bool found = sdLeafMidpointVertexId(leaf, tv.index, id);
                XO_ASSERT(found);
            } else {
                id = leaf->_vertexIds[tv.index];
            }
            out.SetNormalID(p, int(id));
        }
        // Marks all three normals as explicitly set, so that the mesh uses these ids instead of
        // computing normals from smoothing groups.
        out.SpecifyAll();
    }
}

// ---------------------------------------------------------------- locate

void sdLocateInTriangleTemplate(unsigned mask, float u, float v, int& triangle, float& s, float& t) {
    float w = 1.0f - u - v;
    // A point beyond the diagonal is mirrored back into the triangle: (0.75, 0.5) has w = -0.25
    // and becomes (0.25, 0.5) with w = 0.25.
    if (w < 0.0f) {
        u = 1.0f - u;
        v = 1.0f - v;
        w = -w;
    }
    switch (mask & 7u) {
    case 0:
        triangle = 0, s = u, t = v;
        break;
    case 1:
        if (u > w) triangle = 1, s = u - w, t = v;
        else triangle = 0, s = 2 * u, t = v;
        break;
    case 2:
        if (v > u) triangle = 1, s = v - u, t = w;
        else triangle = 0, s = 2 * v, t = w;
        break;
    case 3:
        if (u >= 0.5f) triangle = 1, s = 2 * u - 1, t = 2 * v;
        else if (v >= u) triangle = 2, s = 2 * u, t = v - u;
        else triangle = 0, s = 2 * (u - v), t = 2 * v;
        break;
    case 4:
        if (w > v) triangle = 1, s = w - v, t = u;
        else triangle = 0, s = 2 * w, t = u;
        break;
    case 5:
        if (w >= 0.5f) triangle = 1, s = 2 * w - 1, t = 2 * u;
        else if (u >= w) triangle = 2, s = 2 * w, t = u - w;
        else triangle = 0, s = 2 * (w - u), t = 2 * u;
        break;
    case 6:
        if (v >= 0.5f) triangle = 1, s = 2 * v - 1, t = 2 * w;
        else if (w >= v) triangle = 2, s = 2 * v, t = w - v;
        else triangle = 0, s = 2 * (v - w), t = 2 * w;
        break;
    default:
        if (u >= 0.5f) triangle = 1, s = 2 * u - 1, t = 2 * v;
        else if (v >= 0.5f) triangle = 2, s = 2 * u, t = 2 * v - 1;
        else if (w >= 0.5f) triangle = 0, s = 2 * u, t = 2 * v;
        else triangle = 3, s = 1 - 2 * u, t = 1 - 2 * v;
        break;
    }
}

// Solves c3 = c0 + alpha * (c1 - c0) + beta * (c2 - c0), so that a planar quadrilateral is
// described by two numbers. A unit square gives alpha = -1 and beta = 1.
void sdQuadFrame(const GePoint3<float> c[4], const GeVector3<float>& n, float& alpha, float& beta) {
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    int i0, i1;
    // Drops the axis along which the normal is largest. That projection shrinks the face least,
    // and ratios within a plane survive it. Only the size of the components matters, not the sign
    // or length of n.
    if (ax >= ay && ax >= az) i0 = 1, i1 = 2;
    else if (ay >= az) i0 = 2, i1 = 0;
    else i0 = 0, i1 = 1;
    const float e1x = c[1][i0] - c[0][i0], e1y = c[1][i1] - c[0][i1];
    const float e2x = c[2][i0] - c[0][i0], e2y = c[2][i1] - c[0][i1];
    const float dx = c[3][i0] - c[0][i0], dy = c[3][i1] - c[0][i1];
    const float det = e1x * e2y - e1y * e2x;
    // Corners 0, 1 and 2 are in line in the projection, so there is no solution; fixed values
    // avoid the division by zero.
    if (det == 0.0f) {
        alpha = beta = 0.333333f;
        return;
    }
    alpha = (dx * e2y - dy * e2x) / det;
    beta = (e1x * dy - e1y * dx) / det;
}

// For a unit square (alpha = -1, beta = 1) the point (0.75, 0.25) becomes x = 0.5, y = 0.25. With
// template 0, triangle 0 gives s = 0.5, t = 0.25 and wins, since triangle 1 has a negative
// coordinate.
void sdLocateInQuadTemplate(unsigned templateIndex, float alpha, float beta, float u, float v, int& triangle,
                            float& s, float& t) {
    XO_ASSERT(templateIndex < 16);
    // The bilinear point in the frame c0 = (0, 0), c1 = (1, 0), c2 = (0, 1),
    // c3 = (alpha, beta).
    const float x = u + alpha * v - (1.0f + alpha) * u * v;
    const float y = beta * v + (1.0f - beta) * u * v;
    const float corner[4][2] = {{0, 0}, {1, 0}, {0, 1}, {alpha, beta}};
    auto framePoint = [&](const SdTemplateVertex& tv, float& px, float& py) {
        const int a = tv.index;
        if (!tv.midpoint) {
            px = corner[a][0];
            py = corner[a][1];
            return;
        }
        const int b = (a + 1) & 3;
        px = 0.5f * (corner[a][0] + corner[b][0]);
        py = 0.5f * (corner[a][1] + corner[b][1]);
    };

    // The triangle that holds the point best: the largest smallest
    // barycentric coordinate; on a shared edge the lower triangle wins.
    float best = -std::numeric_limits<float>::infinity();
    // These values remain only if every triangle is skipped as degenerate.
    triangle = 0;
    s = u;
    t = v;
    const std::uint32_t count = kSdTemplateTriangleCounts[templateIndex];
    for (std::uint32_t j = 0; j < count; ++j) {
        float p[3][2];
        for (int k = 0; k < 3; ++k)
            framePoint(decode(kSdTemplateStrings[templateIndex][j * 3 + unsigned(k)]), p[k][0], p[k][1]);
        const float e1x = p[1][0] - p[0][0], e1y = p[1][1] - p[0][1];
        const float e2x = p[2][0] - p[0][0], e2y = p[2][1] - p[0][1];
        const float det = e1x * e2y - e1y * e2x;
        // Skips triangles without area and those spoilt by a non-finite alpha or beta.
        if (det == 0.0f || !std::isfinite(det)) continue;
        const float dx = x - p[0][0], dy = y - p[0][1];
        const float bs = (dx * e2y - dy * e2x) / det;
        const float bt = (e1x * dy - e1y * dx) / det;
        const float inside = std::min({bs, bt, 1.0f - bs - bt});
        // The search starts at minus infinity, so a point that rounding puts just outside every
        // triangle still gets the nearest fit. In that case s or t may be slightly negative, as
        // nothing is clamped.
        if (inside > best) {
            best = inside;
            triangle = int(j);
            s = bs;
            t = bt;
        }
    }
}

void sdLocateInLeaf(const SdObject* object, const SdShootingNode* leaf, float u, float v, std::uint32_t& hostFace,
                    float& s, float& t) {
    const unsigned index = sdTemplateOf(leaf);
    int triangle = 0;
    if (leaf->isTriangle()) {
        // Triangles need no positions: the split is affine, so (u, v) alone decides. The object is
        // used for quadrilaterals only.
        sdLocateInTriangleTemplate(index & SdShootingNode::SplitEdgeMask, u, v, triangle, s, t);
    } else {
        const Mesh& mesh = *object->_meshPtr;
        GePoint3<float> c[4];
        for (int k = 0; k < 4; ++k) {
            std::uint32_t f;
            int slot;
            sdNodeHostCorner(leaf, k, f, slot);
            XO_ASSERT(f < mesh.faces.size());
            const std::uint32_t vertex = mesh.faces[f].v[slot];
            XO_ASSERT(vertex < mesh.verts.size());
            c[k] = toGe(mesh.verts[vertex]);
        }
        // The normal of the leaf's first output triangle; it only selects the projection plane in
        // sdQuadFrame.
        const Point3 hn = mesh.getFaceNormal(int(leaf->_hostFace));
        float alpha, beta;
        sdQuadFrame(c, GeVector3<float>(hn.x, hn.y, hn.z), alpha, beta);
        sdLocateInQuadTemplate(index, alpha, beta, u, v, triangle, s, t);
    }
    hostFace = leaf->_hostFace + std::uint32_t(triangle);
}

// The corners are enough, since a triangle or bilinear patch never leaves the convex hull of its
// corners.
GeAlignedBox3<float> sdFaceBounds(const SdFace* face) {
    GeAlignedBox3<float> box;
    for (int k = 0; k < face->getNbCorners(); ++k) {
        const GePoint3<float> p = SdFace::getCornerPosition(face, k);
        for (int a = 0; a < 3; ++a) box[a].extend(p[a]);
    }
    return box;
}

} // namespace Xo
