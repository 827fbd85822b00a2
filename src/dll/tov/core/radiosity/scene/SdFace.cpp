/*
 * Converts between a face's (u, v) parameters, points in space and the host mesh triangles under
 * it. Corner queries begin at the node holding the corner, go through the template corner map to a
 * host face and slot, and then read the mesh; the evaluators blend those corner values with
 * cornerWeights. Going back, pointToParams projects for a triangle and solves quadratics for a
 * quadrilateral. toHostTriangle descends a flat tree to its leaf, but works from the face's own
 * host triangles while the root is pooled.
 */
#include "dll/tov/core/radiosity/scene/SdFace.h"

#include <cmath>

#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdOutputTemplates.h"
#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "platform/host/Mesh.h"

namespace Xo {

namespace {

GePoint3<float> toGe(const Point3& p) { return GePoint3<float>(p.x, p.y, p.z); }
GeVector3<float> toGeVector(const Point3& p) { return GeVector3<float>(p.x, p.y, p.z); }

// Axes kept when projecting on the dominant plane of n.
void dominantAxes(const GeVector3<float>& n, int& i0, int& i1) {
    // Dropping the axis where n is largest keeps the projected area, and so the determinant in
    // planeBarycentric, as large as possible. For n = (0.1, 0.9, 0.2) y is dropped and the pair is
    // (2, 0).
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az) {
        i0 = 1;
        i1 = 2;
    } else if (ay >= az) {
        i0 = 2;
        i1 = 0;
    } else {
        i0 = 0;
        i1 = 1;
    }
}

// One root of a u^2 + 2 b u + c = 0, the one in [0, 1] when there is one;
// -1 without a real root.
float solveQuadratic(float a, float b, float c) {
    const float disc = b * b - a * c;
    if (disc < 0.0f)
        return -1.0f;
    const float root = std::sqrt(disc);
    // Giving root the sign of b avoids subtracting nearly equal numbers. The two roots are then q
    // / a and c / q.
    const float q = b > 0.0f ? -(b + root) : -(b - root);
    // For nonzero a, q / a lies in [0, 1] exactly when q lies between 0 and a, so no division is
    // needed to test it. Otherwise c / q is taken without a range check, and the callers clamp it.
    // With a = 0 that is the linear solution: b = -2, c = 1 give q = 4 and 0.25.
    const bool qWithinA = a >= 0.0f ? (q >= 0.0f && q <= a) : (q <= 0.0f && q >= a);
    float result;
    if (qWithinA && a != 0.0f)
        result = q / a;
    else if (q != 0.0f)
        result = c / q;
    else
        result = 0.0f; // fully degenerate: every or no parameter solves it
    return std::isfinite(result) ? result : 0.0f;
}

float clampUnit(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

} // namespace

namespace {
// False (and (s, t) untouched) when the projected triangle is degenerate.
bool planeBarycentric(const GePoint3<float>& p, const GePoint3<float>& a, const GePoint3<float>& b,
                      const GePoint3<float>& c, const GeVector3<float>& n, float& s, float& t) {
    int i0, i1;
    dominantAxes(n, i0, i1);
    const float e1x = b[i0] - a[i0], e1y = b[i1] - a[i1];
    const float e2x = c[i0] - a[i0], e2y = c[i1] - a[i1];
    const float dx = p[i0] - a[i0], dy = p[i1] - a[i1];
    const float det = e1x * e2y - e1y * e2x;
    if (det == 0.0f)
        return false;
    s = (dx * e2y - dy * e2x) / det;
    t = (e1x * dy - e1y * dx) / det;
    return true;
}
} // namespace

void sdDominantPlaneBarycentric(const GePoint3<float>& p, const GePoint3<float>& a, const GePoint3<float>& b,
                                const GePoint3<float>& c, const GeVector3<float>& n, float& s, float& t) {
    if (!planeBarycentric(p, a, b, c, n, s, t))
        s = t = 1.0f / 3.0f;
}

void sdInverseBilinear(const GePoint3<float>& p, const GePoint3<float>& p0, const GePoint3<float>& p1,
                       const GePoint3<float>& p2, const GePoint3<float>& p3, const GeVector3<float>& n, float& u,
                       float& v) {
    // With P(u, v) = p0 + u e1 + v e3 + uv d, the condition is (r + u e1) + v (e3 + u d) = 0.
    // Crossing it with e3 + u d and taking the component along n removes v and leaves a quadratic
    // in u. Exchanging e1 and e3 gives the one in v.
    const GeVector3<float> e1 = p1 - p0;
    const GeVector3<float> e3 = p3 - p0;
    const GeVector3<float> d = (p0 - p1) + (p2 - p3);
    const GeVector3<float> r = p0 - p;
    const GeVector3<float> dn = d.cross(n);
    const GeVector3<float> e3n = e3.cross(n);
    const GeVector3<float> e1n = e1.cross(n);

    // On a parallelogram d is zero, so ua and va vanish and the solver takes its linear path. Unit
    // square, n = (0, 0, 1), p = (0.25, 0.5): ub = 0.5, uc = -0.25, q = -1, u = 0.25.
    const float ua = dn.dot(e1);
    const float ub = (e3n.dot(e1) + dn.dot(r)) / 2.0f;
    const float uc = e3n.dot(r);
    const float va = dn.dot(e3);
    const float vb = (e1n.dot(e3) + dn.dot(r)) / 2.0f;
    const float vc = e1n.dot(r);

    // The -1 for a missing real root is clamped to 0 here.
    u = clampUnit(solveQuadratic(ua, ub, uc));
    v = clampUnit(solveQuadratic(va, vb, vc));
}

void sdCornerMapEntry(unsigned templateIndex, int corner, int& triangle, int& position) {
    // Flags that name no template (a triangle with edge bit 3) come only from bad data.
    XO_ASSERT(sdIsValidTemplate(templateIndex & 31u));
    // Triangles have three edges: a stray fourth mask bit on a triangular
    // node (index 24..31) would address no template.
    unsigned index = templateIndex & 31u;
    // Clearing bit 3 folds 24..31 onto 16..23, so index 27 reads entry 19.
    if (index >= 24u)
        index &= ~8u;
    const std::uint8_t* e = kSdTemplateCornerMap[index][corner & 3];
    triangle = e[0];
    position = e[1];
}

void sdNodeHostCorner(const SdShootingNode* node, int k, std::uint32_t& hostFace, int& slot) {
    int triangle;
    sdCornerMapEntry(node->_flags & 31u, k, triangle, slot);
    hostFace = node->_hostFace + std::uint32_t(triangle);
}

// ---------------------------------------------------------------- corners

void SdFace::getHostCorner(const SdFace* face, int k, std::uint32_t& hostFace, int& slot) {
    // Corner k of the face is also corner k of the node holding it, so one k serves both lookups.
    // The acquire load makes the node's contents visible along with a newly published pointer.
    sdNodeHostCorner(loadCornerNode(face, k), k, hostFace, slot);
}

std::uint32_t SdFace::getCornerVertexIndex(const SdFace* face, int k) {
    std::uint32_t hostFace;
    int slot;
    getHostCorner(face, k, hostFace, slot);
    return face->_object->_meshPtr->faces[hostFace].v[slot];
}

GePoint3<float> SdFace::getCornerPosition(const SdFace* face, int k) {
    return toGe(face->_object->_meshPtr->verts[getCornerVertexIndex(face, k)]);
}

GeVector3<float> SdFace::getCornerNormal(const SdFace* face, int k) {
    std::uint32_t hostFace;
    int slot;
    getHostCorner(face, k, hostFace, slot);
    // The normal is looked up by host face and slot, not by vertex index, so corners sharing a
    // vertex can differ in normal.
    return face->_object->getHostCornerNormal(hostFace, slot);
}

GeVector3<float> SdFace::getPlaneNormal(const SdFace* face) {
    std::uint32_t hostFace;
    int slot;
    getHostCorner(face, 0, hostFace, slot);
    return toGeVector(face->_object->_meshPtr->getFaceNormal(int(hostFace)));
}

// ---------------------------------------------------------------- blends

namespace {

void cornerTexCoord(const SdFace* face, int k, float& tu, float& tv) {
    const Mesh* mesh = face->_object->_meshPtr.get();
    // The host face and slot found for the geometry also index the map's faces. A missing channel,
    // a host face beyond the map and a texture index beyond its vertices each give (0, 0).
    const MeshMap* map = mesh->mapSupport(1) ? mesh->MapPtr(1) : nullptr;
    std::uint32_t hostFace;
    int slot;
    SdFace::getHostCorner(face, k, hostFace, slot);
    if (!map || hostFace >= map->tf.size()) {
        tu = tv = 0.0f;
        return;
    }
    const std::uint32_t t = map->tf[hostFace].t[slot];
    if (t >= map->tv.size()) {
        tu = tv = 0.0f;
        return;
    }
    tu = map->tv[t].x;
    tv = map->tv[t].y;
}

} // namespace

GePoint3<float> SdFace::evalPosition(const SdFace* face, float u, float v) {
    float w[4];
    const int n = cornerWeights(face->isTriangle(), u, v, w);
    GeVector3<float> sum;
    for (int k = 0; k < n; ++k)
        sum += getCornerPosition(face, k).toVector() * w[k];
    return GePoint3<float>(sum);
}

GeVector3<float> SdFace::evalNormal(const SdFace* face, float u, float v) {
    float w[4];
    const int n = cornerWeights(face->isTriangle(), u, v, w);
    GeVector3<float> sum;
    for (int k = 0; k < n; ++k)
        sum += getCornerNormal(face, k) * w[k];
    return sum.normalize();
}

void SdFace::evalTexCoord(const SdFace* face, float u, float v, float& tu, float& tv) {
    if (!face->_object->hasMapSupport()) {
        tu = u;
        tv = v;
        return;
    }
    float w[4];
    const int n = cornerWeights(face->isTriangle(), u, v, w);
    tu = tv = 0.0f;
    for (int k = 0; k < n; ++k) {
        float cu, cv;
        cornerTexCoord(face, k, cu, cv);
        tu += w[k] * cu;
        tv += w[k] * cv;
    }
}

GePoint3<float> SdFace::getCentroid(const SdFace* face) {
    const int n = face->getNbCorners();
    const float weight = n == 3 ? 0.33333334f : 0.25f;
    GeVector3<float> sum;
    for (int k = 0; k < n; ++k)
        sum += getCornerPosition(face, k).toVector() * weight;
    return GePoint3<float>(sum);
}

void SdFace::pointToParams(const SdFace* face, const GePoint3<float>& point, float& u, float& v) {
    const GeVector3<float> n = getPlaneNormal(face);
    if (face->isTriangle()) {
        // These are not clamped: a point outside the triangle gives parameters outside it, unlike
        // the quadrilateral path below.
        sdDominantPlaneBarycentric(point, getCornerPosition(face, 0), getCornerPosition(face, 1),
                                   getCornerPosition(face, 2), n, u, v);
        return;
    }
    sdInverseBilinear(point, getCornerPosition(face, 0), getCornerPosition(face, 1), getCornerPosition(face, 2),
                      getCornerPosition(face, 3), n, u, v);
}

// ---------------------------------------------------------------- host triangles

namespace {

// c3 of a quadrilateral in the affine frame of c0, c1, c2 on the dominant
// plane of n.
void quadFrame(const GePoint3<float> c[4], const GeVector3<float>& n, float& alpha, float& beta) {
    // Solves c3 = c0 + alpha (c1 - c0) + beta (c2 - c0). The unit square gives alpha = -1, beta =
    // 1; alpha is negative when c3 lies across the diagonal c0 c2 from c1.
    if (!planeBarycentric(c[3], c[0], c[1], c[2], n, alpha, beta))
        alpha = beta = 0.333333f;
}

// The unsplit quadrilateral: host triangles (c0, c1, c2) and (c2, c3, c0).
void locateInUnsplitQuad(float alpha, float beta, float u, float v, int& triangle, float& s, float& t) {
    // (x, y) is the bilinear point in that frame, so the diagonal c0 c2 is the line x = 0 and the
    // sign of x picks the triangle. Sending alpha = 0 to triangle 0 keeps it away from the
    // divisions below.
    const float x = u + alpha * v - (1.0f + alpha) * u * v;
    const float y = beta * v + (1.0f - beta) * u * v;
    if (x >= 0.0f || alpha == 0.0f) {
        triangle = 0;
        s = x;
        t = y;
        return;
    }
    triangle = 1;
    // The same point measured from c2 along c3 - c2 and c0 - c2. On the unit square (0.25, 0.75)
    // gives x = -0.5, y = 0.75, hence s = 0.5, t = 0.25.
    s = x / alpha;
    t = (beta - 1.0f) * x / alpha + 1.0f - y;
}

GePoint3<float> nodeCornerPosition(const SdObject* object, const SdShootingNode* node, int k) {
    std::uint32_t hostFace;
    int slot;
    sdNodeHostCorner(node, k, hostFace, slot);
    const Mesh* mesh = object->_meshPtr.get();
    return toGe(mesh->verts[mesh->faces[hostFace].v[slot]]);
}

} // namespace

void sdLeafToHostTriangle(const SdObject* object, const SdShootingNode* leaf, float u, float v,
                          std::uint32_t& hostFace, float& s, float& t) {
    int triangle = 0;
    if (leaf->isTriangle()) {
        // Barycentric coordinates do not depend on the triangle's shape, so the split-edge mask is
        // enough here. A quadrilateral also needs alpha and beta, taken from its corner positions.
        sdLocateInTriangleTemplate(leaf->_flags & SdShootingNode::SplitEdgeMask, u, v, triangle, s, t);
    } else {
        // Quadrilateral leaves follow their output template.
        GePoint3<float> c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = nodeCornerPosition(object, leaf, k);
        const GeVector3<float> n = toGeVector(object->_meshPtr->getFaceNormal(int(leaf->_hostFace)));
        float alpha, beta;
        quadFrame(c, n, alpha, beta);
        sdLocateInQuadTemplate(sdTemplateOf(leaf), alpha, beta, u, v, triangle, s, t);
    }
    hostFace = leaf->_hostFace + std::uint32_t(triangle);
}

void SdFace::toHostTriangle(const SdFace* face, float u, float v, std::uint32_t& hostFace, float& s, float& t) {
    const SdShootingNode* root = face->_root;
    if (root->isPooled()) {
        // Before the output a face maps to its own host triangles.
        if (face->isTriangle()) {
            hostFace = face->_hostFace;
            s = u;
            t = v;
            return;
        }
        GePoint3<float> c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = getCornerPosition(face, k);
        float alpha, beta;
        quadFrame(c, getPlaneNormal(face), alpha, beta);
        int triangle;
        locateInUnsplitQuad(alpha, beta, u, v, triangle, s, t);
        hostFace = face->_hostFace + std::uint32_t(triangle);
        return;
    }
    // Flat tree: down to the leaf, then the leaf's own rule.
    const SdShootingNode* node = root;
    // The leaf rule after the loop receives u and v as the locate calls leave them. A missing
    // child ends the descent, and the node reached is then treated as the leaf.
    while (!node->isLeaf()) {
        int child;
        if (node->isTriangle()) {
            child = SdShootingNode::locateChildInTriangle(u, v);
        } else {
            child = SdShootingNode::locateChildInQuad(u, v);
        }
        const SdShootingNode* next = SdShootingNode::getChild(node, child);
        if (!next)
            break;
        node = next;
    }
    sdLeafToHostTriangle(face->_object, node, u, v, hostFace, s, t);
}

} // namespace Xo
