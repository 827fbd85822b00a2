#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "MeshingFixtures.h"

namespace {

using namespace XoTest;

// Rotates and moves a mesh so that its plane is no coordinate plane and its
// 2D frame coordinates are inexact.
void tilt(Mesh& m, double offset)
{
    Matrix3 r = RotateXMatrix(0.7f) * RotateYMatrix(0.3f) * RotateZMatrix(1.1f);
    for (Point3& p : m.verts)
        p = r.PointTransform(p) + Point3(offset, -offset, 0.5 * offset);
}

// Build, restore, divide random edges and restore again, with every debug
// check on: the checks stay silent, the triangulation stays sound and
// Delaunay, and no division loses or gains area.
void exercise(Mesh& mesh, std::uint32_t seed, int divisions, const char* what)
{
    FixedQuality q;
    q.quality = [](CDTMesh&, CDTFace& f) { return f.key < 0.25f ? 1.0f : 0.3f; };
    Diagnostics d;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    const double area = totalArea(cdt);
    cdt.QueueAllForCheck();
    cdt.RestoreDelaunay();
    ASSERT_EQ(triangulationFault(cdt, true), "") << what;
    cdt.UpdateRefineQueue();
    std::mt19937 rng(seed);
    for (int k = 0; k < divisions; ++k) {
        CDTFace& f = cdt.face(rng() % cdt.faceCount());
        if (f.excluded())
            continue;
        const float t = (rng() % 8 == 0) ? 0.0f : float(rng() % 1000) / 1000.0f;
        cdt.DivideEdge(CDTLink(&f, int(rng() % 3)), t);
        cdt.RestoreDelaunay();
        if (k % 16 == 0)
            cdt.UpdateRefineQueue();
    }
    cdt.UpdateRefineQueue();
    cdt.CheckDelaunay();
    EXPECT_EQ(triangulationFault(cdt, true), "") << what;
    EXPECT_NEAR(totalArea(cdt), area, 1e-9 * (1.0 + area)) << what;
    EXPECT_EQ(d.text(), "") << what;
}

TEST(RandomMeshes, JitteredGridsStayDelaunayThroughDivisions)
{
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        Mesh mesh = gridMesh(12, seed % 2 ? 0.3 : 0.0, seed);
        if (seed > 2)
            tilt(mesh, seed > 4 ? 1e5 : 3.0);
        exercise(mesh, seed, 300, ("grid seed " + std::to_string(seed)).c_str());
    }
}

// Random triangles in a few planes, sharing vertices at random, with
// duplicates, slivers, collinear, flipped and non-finite faces among them.
TEST(RandomMeshes, AnyMeshBuildsSilently)
{
    const float nan = std::nanf(""), inf = INFINITY;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<Point3> verts;
        for (int i = 0; i < 60; ++i) {
            const int plane = int(rng() % 3);
            const Point3 p(u(rng), u(rng), plane == 0 ? 0.0f : u(rng));
            verts.push_back(plane == 2 ? Point3(p.x, 0.0f, p.z) : p);
        }
        verts.emplace_back(nan, 0, 0);
        verts.emplace_back(0, inf, 0);
        verts.emplace_back(1e-30f, 0, 0);
        std::vector<std::array<int, 3>> faces;
        for (int i = 0; i < 150; ++i) {
            const int n = int(verts.size());
            faces.push_back({int(rng() % n), int(rng() % n), int(rng() % n)});
        }
        Mesh mesh = makeMesh(verts, faces);
        for (Face& f : mesh.faces)
            f.setSmGroup(rng() % 3);
        exercise(mesh, seed, 100, ("random seed " + std::to_string(seed)).c_str());
    }
}

// A closed box: six planes, edges between planes constrained.
TEST(RandomMeshes, BoxFacesStayInTheirPlanes)
{
    std::vector<Point3> v;
    for (int i = 0; i < 8; ++i)
        v.emplace_back(i & 1, (i >> 1) & 1, (i >> 2) & 1);
    Mesh box = makeMesh(v, {{{0, 2, 3}}, {{0, 3, 1}}, {{4, 5, 7}}, {{4, 7, 6}}, {{0, 1, 5}}, {{0, 5, 4}},
                            {{2, 6, 7}}, {{2, 7, 3}}, {{0, 4, 6}}, {{0, 6, 2}}, {{1, 3, 7}}, {{1, 7, 5}}});
    FixedQuality q;
    Diagnostics d;
    TestCDT cdt(box, q);
    cdt.BuildFromMesh();
    EXPECT_EQ(cdt.excludedFaceCount(), 0u);
    int free = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(cdt.face(i).planeId, cdt.face(i & ~std::size_t(1)).planeId) << i;
        for (int e = 0; e < 3; ++e) {
            free += cdt.face(i).constrained(e) ? 0 : 1;
            EXPECT_FALSE(cdt.face(i).open(e)) << i;  // closed
        }
    }
    EXPECT_EQ(free, 12);  // one free diagonal per side, seen from both faces
    exercise(box, 3, 200, "box");
    EXPECT_EQ(d.text(), "");
}

class AbortAfter : public CDTMesh::CheckAbort {
public:
    explicit AbortAfter(int n) : _left(n) {}
    void Check() override
    {
        if (_left-- == 0)
            throw std::runtime_error("aborted");
    }

private:
    int _left;
};

// An abort at any poll leaves through the library; destroying the object
// then frees everything (the address sanitizer reports any leak).
TEST(Abort, AtEveryPollOfABuildAndRefinement)
{
    Mesh source = gridMesh(40, 0.3, 2);
    source.setMapSupport(1);
    int completed = 0;
    for (int n = 0; n < 400 && !completed; n += 1) {
        Mesh mesh = source;
        FixedQuality q;
        AbortAfter abort(n);
        TestCDT::Options o;
        o.abort = &abort;
        o.debugFlags = 0;
        try {
            TestCDT cdt(mesh, q, o);
            cdt.BuildFromMesh();
            cdt.QueueAllForCheck();
            cdt.RestoreDelaunay();
            for (int k = 0; k < 50; ++k)
                cdt.DivideEdge(CDTLink(&cdt.face(std::size_t(k * 37) % cdt.faceCount()), k % 3), 0.5f);
            completed = n;
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_GT(completed, 20);  // the polls were reached many times before the work ended
}

}  // namespace
