#pragma once
// A bounding-volume hierarchy over world-space triangles, for the host
// renderer's camera and shadow rays. Built once per render, then read by
// every render thread at once (no state changes while casting).

#include <cstdint>
#include <vector>

#include "platform/host/Point3.h"

struct RenderTriangle {
    Point3 a, b, c;
    int instance = 0;  // render instance of the triangle
    int face = 0;      // face number in the instance's mesh
};

struct RenderHit {
    float t = 0.0f;
    float u = 0.0f, v = 0.0f;  // barycentric weights of b and c
    int triangle = -1;
};

class TriangleBvh {
public:
    void Build(std::vector<RenderTriangle> triangles);
    const std::vector<RenderTriangle>& Triangles() const { return _triangles; }

    // Nearest hit along o + t d with tmin < t < tmax (both sides of a face).
    bool Intersect(const Point3& o, const Point3& d, float tmin, float tmax, RenderHit& hit) const;
    // Whether anything lies along o + t d with tmin < t < tmax.
    bool Occluded(const Point3& o, const Point3& d, float tmin, float tmax) const;

private:
    struct Node {
        Point3 lo, hi;
        std::uint32_t first = 0;  // first child (inner) or first triangle (leaf)
        std::uint32_t count = 0;  // triangles of a leaf, 0 for an inner node
    };
    void BuildNode(std::uint32_t index, std::uint32_t first, std::uint32_t count, int depth);
    template <bool AnyHit>
    bool Traverse(const Point3& o, const Point3& d, float tmin, float tmax, RenderHit& hit) const;

    std::vector<RenderTriangle> _triangles;
    std::vector<Node> _nodes;
};
