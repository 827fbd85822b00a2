// Closed test solids and a watertightness check of host meshes.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "MeshingFixtures.h"

namespace XoTest {

// Unit cube, two triangles per side, outward normals.
inline Mesh boxMesh()
{
    std::vector<Point3> v;
    for (int i = 0; i < 8; ++i)
        v.emplace_back(i & 1, (i >> 1) & 1, (i >> 2) & 1);
    Mesh m = makeMesh(v, {{{0, 2, 3}}, {{0, 3, 1}}, {{4, 5, 7}}, {{4, 7, 6}}, {{0, 1, 5}}, {{0, 5, 4}},
                          {{2, 6, 7}}, {{2, 7, 3}}, {{0, 4, 6}}, {{0, 6, 2}}, {{1, 3, 7}}, {{1, 7, 5}}});
    for (std::size_t i = 0; i < m.faces.size(); ++i)
        m.faces[i].setSmGroup(1u << (i / 2));
    return m;
}

// The unit cube with a T-junction: its top is cut at the midpoint 8 of edge
// 4-5, which the front side's face 0-5-4 does not have.
inline Mesh boxWithTJunction()
{
    Mesh m = boxMesh();
    m.setNumVerts(9, true);
    m.verts[8] = Point3(0.5f, 0.0f, 1.0f);
    m.faces[2].setVerts(4, 8, 6);
    m.faces[3].setVerts(8, 5, 7);
    m.setNumFaces(13, true);
    m.faces[12] = m.faces[3];
    m.faces[12].setVerts(8, 7, 6);
    return m;
}

// Closed cylinder of radius 1 and height h around z, n sides, capped by fans.
inline Mesh cylinderMesh(int n, float h)
{
    std::vector<Point3> v;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        v.emplace_back(std::cos(a), std::sin(a), 0.0);
        v.emplace_back(std::cos(a), std::sin(a), h);
    }
    v.emplace_back(0, 0, 0);
    v.emplace_back(0, 0, h);
    const int bottom = 2 * n, top = 2 * n + 1;
    std::vector<std::array<int, 3>> f;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        f.push_back({2 * i, 2 * j, 2 * j + 1});
        f.push_back({2 * i, 2 * j + 1, 2 * i + 1});
        f.push_back({bottom, 2 * j, 2 * i});
        f.push_back({top, 2 * i + 1, 2 * j + 1});
    }
    Mesh m = makeMesh(v, f);
    for (std::size_t i = 0; i < m.faces.size(); ++i)
        m.faces[i].setSmGroup(i % 4 < 2 ? 1u : 2u << (i % 4));
    return m;
}

// UV sphere of radius 1 with rings x segments quads (triangles at the poles).
inline Mesh sphereMesh(int rings, int segments)
{
    std::vector<Point3> v;
    v.emplace_back(0, 0, 1);
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const double t = M_PI * r / rings, p = 2.0 * M_PI * s / segments;
            v.emplace_back(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
        }
    v.emplace_back(0, 0, -1);
    const int south = int(v.size()) - 1;
    const auto at = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    std::vector<std::array<int, 3>> f;
    for (int s = 0; s < segments; ++s) {
        f.push_back({0, at(1, s), at(1, s + 1)});
        f.push_back({south, at(rings - 1, s + 1), at(rings - 1, s)});
        for (int r = 1; r + 1 < rings; ++r) {
            f.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            f.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    }
    return makeMesh(v, f);
}

inline double meshArea(const Mesh& m)
{
    double a = 0.0;
    for (const Face& f : m.faces) {
        const Point3 p = m.verts[f.v[0]], q = m.verts[f.v[1]], r = m.verts[f.v[2]];
        const double ux = double(q.x) - p.x, uy = double(q.y) - p.y, uz = double(q.z) - p.z;
        const double vx = double(r.x) - p.x, vy = double(r.y) - p.y, vz = double(r.z) - p.z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        a += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    }
    return a;
}

// Empty when every edge of the mesh is used exactly once in each direction
// (a closed, consistently oriented surface without cracks or T-junctions).
inline std::string watertightFault(const Mesh& m)
{
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    for (const Face& f : m.faces)
        for (int e = 0; e < 3; ++e)
            ++directed[{f.v[e], f.v[(e + 1) % 3]}];
    for (const auto& [edge, count] : directed) {
        if (count != 1)
            return "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) + " used " +
                   std::to_string(count) + " times";
        if (!directed.count({edge.second, edge.first}))
            return "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) + " is open";
    }
    return {};
}

}  // namespace XoTest
