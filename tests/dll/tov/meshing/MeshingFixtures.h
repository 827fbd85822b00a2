// Small host meshes, policies and invariant checks for the meshing tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dll/tov/meshing/CDTMesh.h"
#include "dll/tov/meshing/Predicates.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/Mesh.h"
#include "platform/host/MeshNormalSpec.h"
#include "platform/host/ScriptListener.h"

namespace XoTest {

using Xo::CDTFace;
using Xo::CDTLink;
using Xo::CDTMesh;
using Xo::CDTVertex;

// Every face good enough unless a function says otherwise.
class FixedQuality : public Xo::CDTQuality {
public:
    std::function<float(CDTMesh&, CDTFace&)> quality = [](CDTMesh&, CDTFace&) { return 1.0f; };
    std::function<float(CDTMesh&, CDTFace&, int)> weight = [](CDTMesh&, CDTFace&, int) { return 0.0f; };
    float FaceQuality(CDTMesh& m, CDTFace& f) override { return quality(m, f); }
    float PairWeight(CDTMesh& m, CDTFace& f, int e) override { return weight(m, f, e); }
    float size = 0.0f;
    float SizeParameter() override { return size; }
};

// A CDTMesh whose operations and hooks the tests reach.
class TestCDT : public CDTMesh {
public:
    struct Options {
        int bucketCount = 4;
        std::int32_t divideBudget = -1;
        bool splitAtCreases = false;
        bool trackNormalSeams = false;
        bool groupMaterials = false;
        bool pairTriangles = false;
        bool allEdgesVisible = true;
        bool removeTJunctions = false;
        Mtl* material = nullptr;
        Matrix3 transform;
        CheckAbort* abort = nullptr;
        std::uint32_t debugFlags = DebugEdgeRings | DebugDelaunay | DebugDegenerate | DebugBuckets;
    };
    TestCDT(Mesh& mesh, Xo::CDTQuality& quality, const Options& o)
        : CDTMesh(&quality, &mesh, o.groupMaterials, o.material, &o.transform, o.bucketCount, o.divideBudget,
                  o.pairTriangles, o.splitAtCreases, o.trackNormalSeams, o.removeTJunctions, o.allEdgesVisible, o.abort,
                  o.debugFlags)
    {
    }
    TestCDT(Mesh& mesh, Xo::CDTQuality& quality) : TestCDT(mesh, quality, Options{}) {}

    using CDTMesh::SwapEdge;

    std::vector<std::pair<CDTFace*, int>> swaps;
    std::vector<int> splitEdges;
    int queued = 0;
    void OnEdgeSwapped(CDTFace& f, int e) override { swaps.emplace_back(&f, e); }
    void OnFaceSplit(CDTFace&, CDTFace&, int e) override { splitEdges.push_back(e); }
    void OnFaceQueued(CDTFace&, Xo::RefineQueue&) override { ++queued; }
};

inline Mesh makeMesh(const std::vector<Point3>& verts, const std::vector<std::array<int, 3>>& faces,
                     std::uint32_t smGroup = 1)
{
    Mesh m;
    m.setNumVerts(int(verts.size()));
    for (std::size_t i = 0; i < verts.size(); ++i)
        m.verts[i] = verts[i];
    m.setNumFaces(int(faces.size()));
    for (std::size_t i = 0; i < faces.size(); ++i) {
        m.faces[i].setVerts(std::uint32_t(faces[i][0]), std::uint32_t(faces[i][1]), std::uint32_t(faces[i][2]));
        m.faces[i].setSmGroup(smGroup);
    }
    return m;
}

// A unit square of two triangles, diagonal 0-2: faces (0,1,2) and (0,2,3).
inline Mesh squareMesh()
{
    return makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{{0, 1, 2}}, {{0, 2, 3}}});
}

// An n x n grid of cells in the xy plane, each cell cut by a random diagonal,
// its interior points jittered by up to jitter cells.
inline Mesh gridMesh(int n, double jitter, std::uint32_t seed, double cell = 1.0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-jitter, jitter);
    std::vector<Point3> verts;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const bool inner = i > 0 && j > 0 && i < n && j < n;
            const double x = i + (inner ? u(rng) : 0.0), y = j + (inner ? u(rng) : 0.0);
            verts.emplace_back(x * cell, y * cell, 0.0);
        }
    std::vector<std::array<int, 3>> faces;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            if (rng() & 1) {
                faces.push_back({a, b, c});
                faces.push_back({a, c, d});
            } else {
                faces.push_back({a, b, d});
                faces.push_back({b, c, d});
            }
        }
    return makeMesh(verts, faces);
}

// Clears the listener and the host log; text() is what the library reported since.
class Diagnostics {
public:
    Diagnostics()
    {
        GetScriptListener().Clear();
        GetCOREInterface()->Log()->Clear();
    }
    std::string text() const { return GetScriptListener().GetText(); }
};

inline double signedArea(const CDTFace& f)
{
    return 0.5 * ((f.v[1]->x - f.v[0]->x) * (f.v[2]->y - f.v[0]->y) -
                  (f.v[2]->x - f.v[0]->x) * (f.v[1]->y - f.v[0]->y));
}

// 2D area of the usable faces (each in its own plane's frame).
inline double totalArea(const CDTMesh& m)
{
    double a = 0.0;
    for (std::size_t i = 0; i < m.faceCount(); ++i) {
        const CDTFace& f = m.face(i);
        if (!f.excluded())
            a += signedArea(f);
    }
    return a;
}

// Good once a face's 2D area is at most s^2 / 2 (a right isosceles triangle
// with legs s); pairs of faces of similar area weigh more than 1 (unless
// pairing is off, as in a uniform refinement, whose weights are all 0).
class SizeQuality : public Xo::CDTQuality {
public:
    explicit SizeQuality(double s, float tJunctionSize = 0.0f, bool pairs = true)
        : _s(s), _tSize(tJunctionSize), _pairs(pairs)
    {
    }
    float SizeParameter() override { return _tSize; }
    float FaceQuality(CDTMesh&, CDTFace& f) override
    {
        const double a = signedArea(f);
        return a <= 0.0 ? 1.0f : float(std::min(1.0, _s * _s / (2.0 * a)));
    }
    float PairWeight(CDTMesh&, CDTFace& f, int e) override
    {
        if (!_pairs)
            return 0.0f;
        const double a = signedArea(f), b = signedArea(*f.nbr[e].face());
        return float(2.0 * std::min(a, b) / std::max(a, b));
    }

private:
    double _s;
    float _tSize;
    bool _pairs;
};

// The structural invariants of a triangulation, checked independently of the
// library's own debug checks. Returns the first failure, or empty.
inline std::string triangulationFault(const CDTMesh& m, bool delaunay)
{
    std::size_t excluded = 0;
    for (std::size_t i = 0; i < m.faceCount(); ++i) {
        const CDTFace& f = m.face(i);
        if (f.excluded()) {
            ++excluded;
            continue;
        }
        if (!CDTMesh::IsCCW(f))
            return "face " + std::to_string(i) + " not counter-clockwise";
        if (!m.CheckFaceRings(f))
            return "face " + std::to_string(i) + " has a bad ring";
        for (int e = 0; e < 3; ++e) {
            if (f.constrained(e))
                continue;
            const CDTFace& g = *f.nbr[e].face();
            const int ge = f.nbr[e].edge();
            if (&g == &f || g.excluded() || g.constrained(ge) || !(g.nbr[ge] == CDTLink(const_cast<CDTFace*>(&f), e)))
                return "free edge of face " + std::to_string(i) + " is not a two-face ring of usable faces";
            if (f.v[e] != g.v[Xo::cdtNext[ge]] || f.v[Xo::cdtNext[e]] != g.v[ge])
                return "free edge of face " + std::to_string(i) + " does not share its records";
            if (delaunay) {
                const CDTVertex* s = g.v[Xo::cdtPrev[ge]];
                if (Xo::incircle(f.v[0]->xy(), f.v[1]->xy(), f.v[2]->xy(), s->xy()) > 0.0)
                    return "free edge of face " + std::to_string(i) + " is not locally Delaunay";
            }
        }
    }
    if (excluded != m.excludedFaceCount())
        return "excluded count " + std::to_string(m.excludedFaceCount()) + ", actual " + std::to_string(excluded);
    return {};
}

}  // namespace XoTest
