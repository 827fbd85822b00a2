/*
 * Sorts triangles into a binary tree of bounding boxes and finds ray hits by descending only into
 * boxes the ray crosses. Build takes the triangles over, and BuildNode splits them recursively,
 * reordering them in place so that a leaf is one contiguous range. Both queries run through
 * Traverse, which keeps its own stack and changes no member, so Build must be finished before
 * threads start casting.
 */
#include "platform/host/render/TriangleBvh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::uint32_t kLeafSize = 4;
// Also sizes Traverse's stack: a pop pushes at most two entries, so the stack grows by one per
// level and stays within 2 * 48 + 4.
constexpr int kMaxDepth = 48;

Point3 minOf(const Point3& a, const Point3& b) {
    return Point3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
}
Point3 maxOf(const Point3& a, const Point3& b) {
    return Point3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

// Clips tmin..tmax against the box axis by axis; the ray misses once the interval is empty. With
// lo 1, hi 3, o 0 and d 2 (inv 0.5), an axis allows t from 0.5 to 1.5.
bool slab(const Point3& lo, const Point3& hi, const Point3& o, const Point3& inv, float tmin, float tmax) {
    for (int k = 0; k < 3; ++k) {
        float t0 = (lo[k] - o[k]) * inv[k], t1 = (hi[k] - o[k]) * inv[k];
        if (t0 > t1) std::swap(t0, t1);
        // NaN (0 x inf on a slab's plane) keeps the interval.
        if (t0 > tmin) tmin = t0;
        if (t1 < tmax) tmax = t1;
        if (tmin > tmax) return false;
    }
    return true;
}

// Moeller-Trumbore, both sides.
bool hitTriangle(const RenderTriangle& tri, const Point3& o, const Point3& d, float tmin, float tmax, float& t,
                 float& u, float& v) {
    const Point3 e1 = tri.b - tri.a, e2 = tri.c - tri.a;
    const Point3 p = CrossProd(d, e2);
    const float det = DotProd(e1, p);
    // Near zero, the ray is parallel to the face or the triangle has no area. Testing the
    // magnitude keeps hits from behind, where the sign flips.
    if (std::fabs(det) < 1e-20f) return false;
    const float inv = 1.0f / det;
    const Point3 s = o - tri.a;
    u = DotProd(s, p) * inv;
    if (u < 0.0f || u > 1.0f) return false;
    const Point3 q = CrossProd(s, e1);
    v = DotProd(d, q) * inv;
    if (v < 0.0f || u + v > 1.0f) return false;
    // For a (0,0,0), b (1,0,0), c (0,1,0), a ray from (0.25,0.5,1) along (0,0,-1) gives det 1, u
    // 0.25, v 0.5 and t 1.
    t = DotProd(e2, q) * inv;
    return t > tmin && t < tmax;
}

} // namespace

void TriangleBvh::Build(std::vector<RenderTriangle> triangles) {
    _triangles = std::move(triangles);
    _nodes.clear();
    _nodes.reserve(2 * _triangles.size() / kLeafSize + 2);
    _nodes.emplace_back();
    BuildNode(0, 0, std::uint32_t(_triangles.size()), 0);
}

void TriangleBvh::BuildNode(std::uint32_t index, std::uint32_t first, std::uint32_t count, int depth) {
    constexpr float big = std::numeric_limits<float>::max();
    Point3 lo(big, big, big), hi(-big, -big, -big);
    Point3 clo = lo, chi = hi;
    for (std::uint32_t i = first; i < first + count; ++i) {
        const RenderTriangle& t = _triangles[i];
        lo = minOf(lo, minOf(t.a, minOf(t.b, t.c)));
        hi = maxOf(hi, maxOf(t.a, maxOf(t.b, t.c)));
        const Point3 centre = (t.a + t.b + t.c) / 3.0f;
        clo = minOf(clo, centre);
        chi = maxOf(chi, centre);
    }
    _nodes[index].lo = lo;
    _nodes[index].hi = hi;
    const Point3 extent = chi - clo;
    const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : (extent.y >= extent.z ? 1 : 2);
    // Coincident centres give nothing to split on, so such a node becomes a leaf of any size.
    if (count <= kLeafSize || depth >= kMaxDepth || !(extent[axis] > 0.0f)) {
        _nodes[index].first = first;
        _nodes[index].count = count;
        return;
    }
    // Median split along the longest axis of the centres.
    const std::uint32_t half = count / 2;
    auto begin = _triangles.begin() + first;
    // The corner sum is three times the centre, so it orders alike without the division. Five
    // triangles split into 2 and 3.
    std::nth_element(begin, begin + half, begin + count, [axis](const RenderTriangle& a, const RenderTriangle& b) {
        return (a.a[axis] + a.b[axis] + a.c[axis]) < (b.a[axis] + b.b[axis] + b.c[axis]);
    });
    // Siblings are adjacent, so the parent stores only the left index. Nodes are reached by index
    // because emplace_back may move the array.
    const std::uint32_t left = std::uint32_t(_nodes.size());
    _nodes.emplace_back();
    _nodes.emplace_back();
    _nodes[index].first = left;
    _nodes[index].count = 0;
    BuildNode(left, first, half, depth + 1);
    BuildNode(left + 1, first + half, count - half, depth + 1);
}

template <bool AnyHit>
bool TriangleBvh::Traverse(const Point3& o, const Point3& d, float tmin, float tmax, RenderHit& hit) const {
    if (_triangles.empty()) return false;
    const Point3 inv(1.0f / d.x, 1.0f / d.y, 1.0f / d.z);
    std::uint32_t stack[2 * kMaxDepth + 4];
    int top = 0;
    stack[top++] = 0;
    bool found = false;
    float best = tmax;
    while (top > 0) {
        const Node& node = _nodes[stack[--top]];
        // Testing against best rather than tmax skips boxes that start behind the nearest hit so
        // far.
        if (!slab(node.lo, node.hi, o, inv, tmin, best)) continue;
        if (node.count == 0) {
            stack[top++] = node.first;
            stack[top++] = node.first + 1;
            continue;
        }
        for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
            float t, u, v;
            if (!hitTriangle(_triangles[i], o, d, tmin, best, t, u, v)) continue;
            if (AnyHit) return true;
            found = true;
            best = t;
            hit.t = t;
            hit.u = u;
            hit.v = v;
            // Indexes Triangles() as Build reordered it, not the order the caller passed in.
            hit.triangle = int(i);
        }
    }
    return found;
}

bool TriangleBvh::Intersect(const Point3& o, const Point3& d, float tmin, float tmax, RenderHit& hit) const {
    return Traverse<false>(o, d, tmin, tmax, hit);
}

bool TriangleBvh::Occluded(const Point3& o, const Point3& d, float tmin, float tmax) const {
    RenderHit unused;
    return Traverse<true>(o, d, tmin, tmax, unused);
}
