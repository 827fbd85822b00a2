// Crack-free triangulation of shooting-quadtree leaves.
//
// When a solved object is written back into its host mesh every leaf element
// becomes a small fan of host triangles. Where a leaf meets a neighbour that
// was split, the neighbour's edge midpoint lies on the leaf's edge (a
// T-vertex); each leaf is therefore triangulated by one of 24 fixed templates,
// chosen by which of its edges carry such a midpoint (the split-edge mask,
// the low four node flag bits). The template index is the node flags & 31:
// the mask plus 16 on a triangular leaf, the mask alone on a quadrilateral.
//
// Template characters, three per output triangle, in output vertex order:
//   '0'..'3' corner c0..c3, 'a'..'d' midpoint m0..m3 of edge 0..3;
//   '4'..'7' and 'e'..'h' the same vertices, and the output edge that starts
//   at this position (to the next vertex of the triangle) is hidden.
// Hidden edges are the diagonals of the quadrilateral pieces a template cuts
// into two triangles; both triangles sharing such a diagonal hide it.
//
// The same templates map a point given in leaf parameters to the output
// triangle holding it, and tell where each leaf corner landed in the output
// (the corner map: output triangle and position within it).
#pragma once

#include <cstdint>

#include "primitives/GeAlignedBox3.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"

class Face;
class MeshNormalSpec;

namespace Xo {

class SdFace;
class SdObject;
class SdShootingNode;
class SdShootingLeafNode;
class SdShootingVertex;

inline constexpr unsigned kSdNbOutputTemplates = 24;

// The three constant tables, indexed by template.
extern const std::uint32_t kSdTemplateTriangleCounts[kSdNbOutputTemplates];
extern const char* const kSdTemplateStrings[kSdNbOutputTemplates];
// (output triangle, position) of corners c0..c3; on triangular rows the
// fourth pair is (0, 0) and never read.
extern const std::uint8_t kSdTemplateCornerMap[kSdNbOutputTemplates][4][2];

// Whether a template index names a template (a triangular node whose mask
// has bit 3 set does not: 24..31).
inline bool sdIsValidTemplate(unsigned index) { return index < kSdNbOutputTemplates; }
// The template of a node (its flags & 31); a node whose flags name no
// template fails the assertion (such a node can only come from bad data).
unsigned sdTemplateOf(const SdShootingNode* node);
// Triangle count of a template; an index outside 0..23 fails the assertion.
std::uint32_t sdTemplateTriangleCount(unsigned index);

// One decoded template character.
struct SdTemplateVertex {
    bool midpoint;     // midpoint of edge `index`, else corner `index`
    int index;         // 0..3
    bool hiddenEdge;   // the output edge starting here is hidden
};
// Vertex `position` (0..2) of output triangle `triangle` of a template; an
// index or position outside the template fails the assertion.
SdTemplateVertex sdTemplateVertex(unsigned index, unsigned triangle, int position);

// Parameters (u, v) of a template vertex in its leaf: corners and edge
// midpoints of the leaf's parameter square (or triangle).
void sdTemplateVertexParams(bool triangle, const SdTemplateVertex& vertex, float& u, float& v);

// ---- the mask pass

// Split-edge mask of a pooled leaf from its neighbour links: bit k when the
// node its edge-k link points to is not a leaf (a self link never sets it).
unsigned sdComputeSplitEdgeMask(const SdShootingLeafNode* leaf);
// Over every face of a pooled object (faces in order, trees depth first):
// interior nodes get the running output face counter as their first host
// face; leaves get their split-edge mask in the low four flag bits and the
// counter, which then grows by their template's triangle count. Returns the
// number of output faces.
std::uint32_t sdAssignOutputFaces(SdObject& object);

// ---- expanding a pooled leaf

// The vertex at the midpoint of edge k of a pooled leaf whose edge-k
// neighbour is split: corner (e + 1) of child e of the neighbour (e the
// neighbour's edge), and the vertex id a leaf holding it keeps for it.
// Null / false when the edge is not split.
SdShootingVertex* sdLeafMidpointVertex(const SdShootingLeafNode* leaf, int k);
bool sdLeafMidpointVertexId(const SdShootingLeafNode* leaf, int k, std::uint32_t& id);

// Writes the template faces of a pooled leaf at faces[leaf->_hostFace + j]:
// vertices from the corners' and midpoints' _hostVertex, the source face's
// smoothing group, its flags with all three edges visible, then the hidden
// template edges cleared. Every face index is checked against nbFaces.
void sdWriteLeafFaces(const SdShootingLeafNode* leaf, const Face& source, Face* faces, std::uint32_t nbFaces);
// The same expansion for specified-normal faces: normal ids are the leaves'
// (already renumbered) vertex ids; every corner is marked specified.
void sdWriteLeafNormalFaces(const SdShootingLeafNode* leaf, MeshNormalSpec& spec);

// ---- locate

// Triangular leaf of a mask (0..7): the output triangle holding (u, v) and
// the coordinates (s, t) there (point = v0 + s (v1 - v0) + t (v2 - v0)).
// (u, v) with u + v > 1 is folded first.
void sdLocateInTriangleTemplate(unsigned mask, float u, float v, int& triangle, float& s, float& t);
// c3 of a quadrilateral in the affine frame of c0, c1, c2 on the dominant
// plane of n: c3 = c0 + alpha (c1 - c0) + beta (c2 - c0); (1/3, 1/3) when
// the frame is degenerate.
void sdQuadFrame(const GePoint3<float> c[4], const GeVector3<float>& n, float& alpha, float& beta);
// Quadrilateral leaf of a template (0..15) with frame coefficients (alpha,
// beta): the output triangle holding the bilinear point (u, v) and its
// coordinates there, found on the plane of the frame. A point outside every
// output triangle (a non-convex leaf) goes to the triangle it is nearest
// to, with coordinates that still reproduce its position.
void sdLocateInQuadTemplate(unsigned templateIndex, float alpha, float beta, float u, float v, int& triangle,
                            float& s, float& t);
// Host face holding (u, v) of a leaf (pooled or flat) and the coordinates on
// it, through the leaf's template and the positions of its corners in the
// object's host mesh.
void sdLocateInLeaf(const SdObject* object, const SdShootingNode* leaf, float u, float v, std::uint32_t& hostFace,
                    float& s, float& t);

// Axis-aligned box of the host positions of a face's corners.
GeAlignedBox3<float> sdFaceBounds(const SdFace* face);

} // namespace Xo
