// Pooled objects over real host meshes for the mesh-output tests: a mixed
// grid of quadrilaterals and triangles with linked face edges and a
// Lambertian material, random balanced splits, a watertightness check of a
// host mesh and a PLY dump of a vertex-coloured mesh.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/objects/ObjectFixture.h"
#include "platform/host/Mesh.h"

namespace Xo::test {

// Builds a purely reflecting material: the BRDF returns the constant albedo / pi in all three
// channels, so the default albedo 0.5 gives about 0.159.
inline std::unique_ptr<SdMaterial> makeMaterial(const char* name, float albedo = 0.5f) {
    std::unique_ptr<DiBrdf> brdf = std::make_unique<DiLambertianBrdf>(
        std::make_unique<DiConstantSurfProp<CoSpectrumT<float>>>(CoSpectrumT<float>(albedo / 3.1415927f, albedo / 3.1415927f, albedo / 3.1415927f)));
    // The BTDF and limit pointers stay null. All three pointers are named variables because they
    // reach the constructor as lvalues, which a unique_ptr allows only where the parameter is a
    // reference.
    std::unique_ptr<DiBtdf> btdf;
    std::unique_ptr<SdMaterial::LimitProp> limit;
    return std::make_unique<SdMaterial>(LiString(name), brdf, btdf, 0, limit, nullptr);
}

// A w x h grid of unit cells at z = 0; cell (i, j) is a quadrilateral, or two
// triangles where triangles(i, j) says so. Host faces get the edge flags the
// restored mesh has (quadrilaterals hide their diagonal).
struct GridSpec {
    int w = 2, h = 2;
    // Pairs are (i, j), column first. A pair outside the grid is never looked up and so has no
    // effect.
    std::set<std::pair<int, int>> triangleCells;
    std::uint16_t faceFlags = 0;
};

// Vertices go row by row, so (i, j) has index j * (w + 1) + i; gridFaces relies on this order. The
// default 2 x 2 grid has 9 vertices, with (1, 1) at index 4.
inline std::vector<Point3> gridVerts(const GridSpec& g) {
    std::vector<Point3> verts;
    for (int j = 0; j <= g.h; ++j)
        for (int i = 0; i <= g.w; ++i) verts.emplace_back(float(i), float(j), 0.0f);
    return verts;
}

// Faces come out in cell order, counter-clockwise seen from +z. In the default grid row is 3, so
// cell (1, 0) has a = 1 and gives the quadrilateral 1, 2, 5, 4, or the triangles 1, 2, 5 and 1, 5,
// 4. A triangle cell takes two face indices, which shifts the index of every later face.
inline std::vector<FixtureFace> gridFaces(const GridSpec& g) {
    std::vector<FixtureFace> faces;
    const std::uint32_t row = std::uint32_t(g.w + 1);
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i) {
            const std::uint32_t a = std::uint32_t(j) * row + std::uint32_t(i);
            if (g.triangleCells.count({i, j})) {
                faces.push_back({{a, a + 1, a + row + 1}, g.faceFlags});
                faces.push_back({{a, a + row + 1, a + row}, g.faceFlags});
            } else {
                faces.push_back({{a, a + 1, a + row + 1, a + row}, g.faceFlags});
            }
        }
    return faces;
}

// Holds a scene, one material and one object, ready to be split and converted. A test typically
// calls split or splitRandomly, then convert, then inspects mesh() and outputFacesOf(). The leaf
// pointers it hands out point into the object's node trees, so they must not outlive it.
class OutputObject {
public:
    explicit OutputObject(const GridSpec& g = GridSpec()) : OutputObject(gridVerts(g), gridFaces(g)) {}
    OutputObject(const std::vector<Point3>& verts, const std::vector<FixtureFace>& faces)
        : scene(true), material(makeMaterial("grey")) {
        object = makeObject(verts, faces, true);
        // The object gets a bare pointer while the material member keeps ownership; the count is
        // set by hand to match the one entry.
        object->_materials.push_back(material.get());
        object->_nbMaterials = 1;
        // Edge flags as a restored mesh has them.
        Mesh& mesh = *object->_meshPtr;
        for (std::uint32_t i = 0; i < object->_nbFaces; ++i) {
            // A quadrilateral covers two consecutive host triangles, _hostFace and _hostFace + 1,
            // and edge C of both is left unset because that is the shared diagonal. The flags are
            // ORed in, so bits already on the host face survive.
            const SdFace& face = object->_faces[i];
            if (face.isTriangle()) {
                mesh.faces[face._hostFace].flags |= EDGE_ALL;
            } else {
                mesh.faces[face._hostFace].flags |= EDGE_A | EDGE_B;
                mesh.faces[face._hostFace + 1].flags |= EDGE_A | EDGE_B;
            }
        }
        object->_flags |= SdObject::LinkFaceEdges;
        object->linkFaceEdges();
        // The constructor does not hand the object to the scene; it only raises this count, and
        // convert later brings the two together.
        ++scene._nbShootingMeshObjects;
    }

    SdObject& get() { return *object; }
    Mesh& mesh() { return *object->_meshPtr; }

    // Collects the leaves in scene face order. The list describes the trees at the time of the
    // call, so fetch it again after a split.
    std::vector<SdShootingLeafNode*> leaves() {
        std::vector<SdShootingLeafNode*> out;
        for (std::uint32_t f = 0; f < object->_nbFaces; ++f)
            SdShootingNode::visitLeaves(object->_faces[f]._root, [&out](SdShootingNode* n) {
                out.push_back(SdShootingLeafNode::from(n));
                return 1;
            });
        return out;
    }

    void split(SdShootingLeafNode* leaf) {
        SdShootingSplitter splitter(*object);
        SdShootingLeafNode::split(splitter, leaf);
    }

    // Splits random leaves larger than minSize.
    void splitRandomly(std::uint32_t seed, int nbSplits, float minSize = 0.1f) {
        // The same seed repeats the same choices with a given standard library. The generator's
        // sequence is standardised but that of uniform_int_distribution is not, so another library
        // may pick other leaves.
        std::mt19937 rng(seed);
        for (int i = 0; i < nbSplits; ++i) {
            // Rebuilt in every round because the previous split changed the set of leaves.
            std::vector<SdShootingLeafNode*> candidates;
            for (SdShootingLeafNode* l : leaves())
                if (l->_size > minSize) candidates.push_back(l);
            // nbSplits is an upper bound: the loop ends early once no leaf is larger than minSize.
            // This also keeps candidates.size() - 1 below from wrapping around on an empty list.
            if (candidates.empty()) return;
            split(candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(rng)]);
        }
    }

    void convert() { object->convertToHostMesh(scene); }

    // Output faces [first, first + count) of every leaf of scene face f.
    std::vector<std::uint32_t> outputFacesOf(std::uint32_t f) {
        std::vector<std::uint32_t> out;
        SdShootingNode::visitLeaves(object->_faces[f]._root, [&](SdShootingNode* leaf) {
            // A template string has three characters per triangle, so its length gives the number
            // of output faces. Six characters with _hostFace 10 yield faces 10 and 11.
            const std::uint32_t count = std::uint32_t(std::string(kTemplate(leaf)).size() / 3);
            for (std::uint32_t j = 0; j < count; ++j) out.push_back(leaf->_hostFace + j);
            return 1;
        });
        return out;
    }

    // Members are destroyed in reverse order of declaration, so the object goes first, while the
    // material it points to and the scene still exist. Keep this order.
    SdScene scene;
    std::unique_ptr<SdMaterial> material;
    std::unique_ptr<SdObject> object;

private:
    // Only declared here; the definition follows the class, after the include that brings in the
    // template tables.
    static const char* kTemplate(const SdShootingNode* leaf);
};

} // namespace Xo::test

#include "dll/tov/core/radiosity/scene/SdOutputTemplates.h"

namespace Xo::test {

inline const char* OutputObject::kTemplate(const SdShootingNode* leaf) { return kSdTemplateStrings[sdTemplateOf(leaf)]; }

// ---- watertightness

inline float distanceToSegment(const Point3& p, const Point3& a, const Point3& b, float& along) {
    const Point3 ab = b - a;
    // `along` reports the unclamped position of the projection, while the distance uses the
    // clamped one. For a = (0,0,0), b = (2,0,0), p = (3,0,0), along is 1.5 and the distance to b
    // is 1. A segment of zero length gives along 0 and the distance to a.
    const float len2 = DotProd(ab, ab);
    along = len2 > 0 ? DotProd(p - a, ab) / len2 : 0.0f;
    const Point3 closest = a + ab * std::fmax(0.0f, std::fmin(1.0f, along));
    return (p - closest).Length();
}

// Problems of a host mesh meant to cover the same surface as `original`
// without cracks: every directed edge once; an edge without its opposite
// lies on the original's boundary; no vertex in the inside of an edge;
// triangles facing the original's way; the same total area.
inline std::vector<std::string> watertightProblems(const Mesh& mesh, const Mesh& original) {
    std::vector<std::string> problems;
    // Counts directed edges by vertex index. Triangles (0,1,2) and (0,2,3) give 2->0 and 0->2 for
    // the shared edge, while the other four edges have no opposite and form the boundary.
    auto edgesOf = [](const Mesh& m) {
        std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
        for (const Face& f : m.faces)
            for (int k = 0; k < 3; ++k) ++edges[{f.v[k], f.v[(k + 1) % 3]}];
        return edges;
    };
    // Boundary segments are kept as positions, since the mesh under test may number its vertices
    // differently and cut one boundary edge into several.
    std::vector<std::pair<Point3, Point3>> boundary;
    for (const auto& [e, n] : edgesOf(original)) {
        (void)n;
        if (!edgesOf(original).count({e.second, e.first}))
            boundary.emplace_back(original.verts[e.first], original.verts[e.second]);
    }
    const auto edges = edgesOf(mesh);
    for (const auto& [e, n] : edges) {
        std::ostringstream where;
        where << "edge " << e.first << "->" << e.second;
        // A directed edge used twice means two triangles lie on the same side of it or are wound
        // inconsistently.
        if (n != 1) problems.push_back(where.str() + " used " + std::to_string(n) + " times");
        if (e.first == e.second) problems.push_back(where.str() + " is degenerate");
        // Opposites are matched by index, so two vertices at one position but with different
        // indices leave their edges open.
        if (edges.count({e.second, e.first})) continue;
        bool onBoundary = false;
        for (const auto& [a, b] : boundary) {
            float s, t;
            // Both ends must lie on the same boundary segment. For the segment (0,0)-(1,0), the
            // half edge (0,0)-(0.5,0) has s = 0 and t = 0.5 and passes.
            if (distanceToSegment(mesh.verts[e.first], a, b, s) < 1e-5f &&
                distanceToSegment(mesh.verts[e.second], a, b, t) < 1e-5f && s > -1e-5f && t < 1 + 1e-5f &&
                s < 1 + 1e-5f && t > -1e-5f)
                onBoundary = true;
        }
        if (!onBoundary) problems.push_back(where.str() + " is open inside the surface");
    }
    // T-vertices: a vertex strictly inside an edge.
    std::set<std::uint32_t> used;
    // Vertices that no face refers to are left out, so leftovers in the vertex array are not
    // reported.
    for (const Face& f : mesh.faces)
        for (std::uint32_t v : f.v) used.insert(v);
    for (const auto& [e, n] : edges) {
        (void)n;
        for (std::uint32_t v : used) {
            if (v == e.first || v == e.second) continue;
            float along;
            // The margin on `along` ignores a vertex that coincides with an end under another
            // index. A midpoint used only by the neighbour has along 0.5 and is reported.
            if (distanceToSegment(mesh.verts[v], mesh.verts[e.first], mesh.verts[e.second], along) < 1e-5f &&
                along > 1e-4f && along < 1 - 1e-4f)
                problems.push_back("vertex " + std::to_string(v) + " inside edge " + std::to_string(e.first) + "->" +
                                   std::to_string(e.second));
        }
    }
    // The cross product is twice the triangle's area and points along its normal. A triangle
    // without area has a dot product of 0 and is reported as well; a null `bad` skips the check.
    auto area = [](const Mesh& m, const Point3& up, std::vector<std::string>* bad) {
        double total = 0;
        for (std::size_t i = 0; i < m.faces.size(); ++i) {
            const Face& f = m.faces[i];
            const Point3 n = CrossProd(m.verts[f.v[1]] - m.verts[f.v[0]], m.verts[f.v[2]] - m.verts[f.v[0]]);
            if (bad && DotProd(n, up) <= 0) bad->push_back("face " + std::to_string(i) + " faces the wrong way");
            total += 0.5 * n.Length();
        }
        return total;
    };
    // Face 0 of the original gives the direction for all triangles, so the original needs at least
    // one face and a surface that does not turn away from it.
    const Point3 up = original.getFaceNormal(0);
    const double a0 = area(original, up, nullptr), a1 = area(mesh, up, &problems);
    // The tolerance is relative: an area of 4 may differ by 0.0004.
    if (std::fabs(a0 - a1) > 1e-4 * a0) problems.push_back("area " + std::to_string(a1) + " != " + std::to_string(a0));
    return problems;
}

// Lines beyond max are dropped without a notice, which keeps a failure message short.
inline std::string joinLines(const std::vector<std::string>& lines, std::size_t max = 20) {
    std::string out;
    for (std::size_t i = 0; i < lines.size() && i < max; ++i) out += lines[i] + "\n";
    return out;
}

// ---- PLY dump: one vertex per face corner, coloured from map channel 0
// (white without it), so that faces meeting at a vertex may differ in colour.
inline void writeColouredPly(const Mesh& mesh, std::ostream& out) {
    const MeshMap* colours = mesh.mapSupport(0) ? mesh.MapPtr(0) : nullptr;
    out << "ply\nformat ascii 1.0\n";
    out << "element vertex " << mesh.faces.size() * 3 << "\n";
    out << "property float x\nproperty float y\nproperty float z\n";
    out << "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    out << "element face " << mesh.faces.size() << "\nproperty list uchar int vertex_indices\nend_header\n";
    // Clamps before scaling, so 0.5 becomes 128 and 1.7 becomes 255. It returns int because a char
    // type would be streamed as a character, not a number.
    auto byte = [](float c) { return int(std::lround(std::fmax(0.0f, std::fmin(1.0f, c)) * 255.0f)); };
    for (std::size_t f = 0; f < mesh.faces.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            const Point3& p = mesh.verts[mesh.faces[f].v[k]];
            Point3 c(1, 1, 1);
            // A corner whose map face or map vertex is out of range stays white.
            if (colours && f < colours->tf.size() && colours->tf[f].t[k] < colours->tv.size())
                c = colours->tv[colours->tf[f].t[k]];
            out << p.x << ' ' << p.y << ' ' << p.z << ' ' << byte(c.x) << ' ' << byte(c.y) << ' ' << byte(c.z) << "\n";
        }
    // Must follow the order in which the corners were written: face f owns vertices 3f to 3f + 2.
    for (std::size_t f = 0; f < mesh.faces.size(); ++f)
        out << "3 " << 3 * f << ' ' << 3 * f + 1 << ' ' << 3 * f + 2 << "\n";
}

} // namespace Xo::test
