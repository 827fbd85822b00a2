/*
 * Builds triangulations from small hand-made meshes and checks how faces are joined: which edges
 * are constrained, open or seams, which corners share vertex records, and which faces share a
 * plane or a material group. The usual path is a mesh and a FixedQuality handed to a TestCDT, then
 * BuildFromMesh, then queries on its faces; options have to be filled in before the TestCDT is
 * made. Edge e of a face runs from corner e to the next corner, which is why the square's diagonal
 * is edge 2 of face (0, 1, 2) and edge 0 of face (0, 2, 3).
 */
#include <gtest/gtest.h>

#include <memory>

#include "MeshingFixtures.h"
#include "dll/tov/meshing/MaterialIdentity.h"
#include "platform/host/Mtl.h"

namespace {

using namespace XoTest;

// Two triangles over the unit square's diagonal 0-2 (face 0 edge 2, face 1
// edge 0), changed one way at a time.
struct DiagonalCase {
    const char* name;
    std::function<void(Mesh&)> change;
    // Expected on both sides of the diagonal. It is separate from sharesRecords because a
    // smoothing break constrains the edge yet leaves its vertex records shared.
    bool constrained;
    // True when both faces use the same vertex records at both ends of the diagonal.
    bool sharesRecords;
};

TEST(BuildFromMesh, TwoTriangleDiagonalConstraints)
{
    // Smoothing groups are bit masks: 3 (011) and 6 (110) share the bit of value 2, so the
    // diagonal stays free, while masks without a common bit constrain it unless both are 0. In the
    // last row vertex 3 moves across the diagonal to (1, 0.5), which turns face 1 over: the cross
    // product of its edges from vertex 0 is 1 x 0.5 - 1 x 1 = -0.5.
    const DiagonalCase cases[] = {
        {"same everything", [](Mesh&) {}, false, true},
        {"both smoothing groups 0", [](Mesh& m) { m.faces[0].setSmGroup(0), m.faces[1].setSmGroup(0); }, false, true},
        {"sharing one smoothing bit", [](Mesh& m) { m.faces[0].setSmGroup(3), m.faces[1].setSmGroup(6); }, false, true},
        {"no common smoothing bit", [](Mesh& m) { m.faces[1].setSmGroup(2); }, true, true},
        {"one in group 0", [](Mesh& m) { m.faces[1].setSmGroup(0); }, true, true},
        {"other material", [](Mesh& m) { m.faces[1].setMatID(1); }, true, false},
        {"UV seam on the diagonal",
         [](Mesh& m) {
             // Two map vertices are added and face 1 uses them at its diagonal corners, so the UVs
             // differ from face 0's at both ends while the positions stay equal. Its third corner
             // keeps map vertex 3.
             m.setMapSupport(1);
             m.setNumMapVerts(1, 6, true);
             m.Map(1).tv[4] = Point3(5, 5, 0);
             m.Map(1).tv[5] = Point3(6, 6, 0);
             m.Map(1).tf[1].setTVerts(4, 5, 3);
         },
         true, false},
        {"UV map without a seam", [](Mesh& m) { m.setMapSupport(1); }, false, true},
        {"folded 90 degrees", [](Mesh& m) { m.verts[3] = Point3(0, 0, 1); }, true, false},
        {"overlapping in plane", [](Mesh& m) { m.verts[3] = Point3(1, 0.5f, 0); }, true, false},
    };
    for (const DiagonalCase& c : cases) {
        // A fresh square for each row, since the change edits the mesh in place.
        Mesh mesh = squareMesh();
        c.change(mesh);
        FixedQuality q;
        Diagnostics d;
        TestCDT cdt(mesh, q);
        cdt.BuildFromMesh();
        CDTFace& f0 = cdt.face(0);
        CDTFace& f1 = cdt.face(1);
        EXPECT_EQ(f0.constrained(2), c.constrained) << c.name;
        EXPECT_EQ(f1.constrained(0), c.constrained) << c.name;
        // Outer edges are open and constrained.
        EXPECT_TRUE(f0.open(0) && f0.constrained(0) && f0.constrained(1)) << c.name;
        EXPECT_EQ(f0.nbr[2], CDTLink(&f1, 0)) << c.name;  // still one ring of two
        // Face 0 has the diagonal's ends at corners 0 and 2, face 1 has the same mesh vertices at
        // corners 0 and 1.
        EXPECT_EQ(f0.v[0] == f1.v[0] && f0.v[2] == f1.v[1], c.sharesRecords) << c.name;
        EXPECT_EQ(triangulationFault(cdt, false), "") << c.name;
        EXPECT_EQ(d.text(), "") << c.name;
    }
}

TEST(BuildFromMesh, SharedRecordsAndSeparateRecordsAtASeam)
{
    Mesh plain = squareMesh();
    FixedQuality q;
    TestCDT a(plain, q);
    a.BuildFromMesh();
    EXPECT_EQ(a.vertexCount(), 4u);
    EXPECT_EQ(a.face(0).planeId, a.face(1).planeId);

    Mesh seam = squareMesh();
    seam.setMapSupport(1);
    seam.setNumMapVerts(1, 6, true);
    seam.Map(1).tv[4] = Point3(5, 5, 0);
    seam.Map(1).tv[5] = Point3(6, 6, 0);
    seam.Map(1).tf[1].setTVerts(4, 5, 3);
    TestCDT b(seam, q);
    b.BuildFromMesh();
    EXPECT_EQ(b.vertexCount(), 6u);  // two records at each end of the seam
    // The seam doubles the records but doesn't divide the plane: both faces keep one plane ID.
    EXPECT_EQ(b.face(0).planeId, b.face(1).planeId);
}

TEST(BuildFromMesh, DegenerateNonFiniteAndOutOfRangeFacesAreExcludedSilently)
{
    // 0-3 a square, 4 duplicates 0's position, 5 is NaN, 6 lies on 0-1, 99 does not exist.
    const float nan = std::nanf("");
    // Faces 0 and 1 are the good square. Of the others, face 2 has two corners at one position,
    // face 3 uses the NaN vertex, face 4 is collinear, face 5 repeats vertex 2 and face 6 has an
    // index past the end.
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {nan, 0, 0}, {0.5f, 0, 0}},
                         {{{0, 1, 2}}, {{0, 2, 3}}, {{4, 0, 1}}, {{5, 1, 2}}, {{0, 6, 1}}, {{2, 2, 3}}, {{0, 1, 99}}});
    FixedQuality q;
    Diagnostics d;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    // The Delaunay passes run as well, so the checks below cover exclusion after them and not just
    // after the build.
    cdt.QueueAllForCheck();
    cdt.RestoreDelaunay();
    cdt.CheckDelaunay();
    for (int i = 2; i < 7; ++i) {
        EXPECT_TRUE(cdt.face(std::size_t(i)).excluded()) << i;
        EXPECT_NE(cdt.face(std::size_t(i)).v[0], nullptr) << i;  // still projected
        // Excluded faces join no ring, even where their positions match: face 2 has the edge from
        // 0 to 1 that face 0 has too, and is still open there.
        for (int e = 0; e < 3; ++e)
            EXPECT_TRUE(cdt.face(std::size_t(i)).open(e)) << i;
    }
    EXPECT_EQ(cdt.excludedFaceCount(), 5u);
    EXPECT_FALSE(cdt.face(0).constrained(2));  // the square's diagonal is untouched
    EXPECT_EQ(triangulationFault(cdt, true), "");
    EXPECT_EQ(d.text(), "");
    cdt.WriteToMesh();
    EXPECT_EQ(mesh.getNumFaces(), 2);  // only the square is written
}

TEST(BuildFromMesh, SignedZerosWeld)
{
    // -0.0 compares equal to 0.0 but has other bits, so a weld that hashed or compared raw bytes
    // would keep vertices 0 and 3 apart.
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-0.0f, -0.0f, 0}, {0, 1, 0}},
                         {{{0, 1, 2}}, {{3, 2, 4}}});
    FixedQuality q;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    EXPECT_EQ(cdt.vertexWeld()[3], 0u);
    // Face 1 names this edge 3-2 and face 0 names it 2-0, so the link exists only because vertex 3
    // was welded to 0.
    EXPECT_EQ(cdt.face(0).nbr[2], CDTLink(&cdt.face(1), 0));
    EXPECT_FALSE(cdt.face(0).constrained(2));
}

TEST(BuildFromMesh, EdgeOfThreeFacesIsOneConstrainedRing)
{
    // All three faces have the edge between vertices 0 and 1 as their edge 0, so no simple pair of
    // neighbours can describe it.
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}},
                         {{{0, 1, 2}}, {{1, 0, 3}}, {{1, 0, 4}}});
    FixedQuality q;
    Diagnostics d;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    const CDTLink start(&cdt.face(0), 0);
    int members = 0;
    CDTLink cur = start;
    // Following nbr from any member visits the whole ring and returns to the start. The limit of
    // 10 ends the walk if the links never lead back, and the count check then fails.
    do {
        EXPECT_TRUE(cur.face()->constrained(cur.edge()));
        cur = cur.face()->nbr[cur.edge()];
        ++members;
    } while (!(cur == start) && members < 10);
    EXPECT_EQ(members, 3);
    EXPECT_EQ(d.text(), "");
}

TEST(GroupMaterials, MultiMaterialSlotsResolveToTheSmallestId)
{
    auto shared = std::make_shared<StdMtl>("shared");
    MultiMtl multi(4);
    multi.SetSubMtl(0, std::make_shared<StdMtl>("a"));
    multi.SetSubMtl(1, shared);
    multi.SetSubMtl(2, shared);
    multi.SetSubMtl(3, std::make_shared<StdMtl>("d"));
    Mesh mesh = squareMesh();
    // Seven faces on one triangle carry IDs 0 to 6, so some IDs lie past the material's four
    // slots.
    mesh.setNumFaces(7, true);
    for (int i = 0; i < 7; ++i) {
        mesh.faces[std::size_t(i)].setVerts(0, 1, 2);
        mesh.faces[std::size_t(i)].setMatID(MtlID(i));
    }
    FixedQuality q;
    TestCDT::Options o;
    o.groupMaterials = true;
    o.material = &multi;
    TestCDT cdt(mesh, q, o);
    cdt.BuildFromMesh();
    // IDs wrap by the slot count, then take the smallest ID with the same material. ID 6 gives 6
    // mod 4 = 2, and slot 2 holds the same material as slot 1, so its group is 1; ID 4 wraps to 0.
    const std::vector<std::uint16_t> expected = {0, 1, 1, 3, 0, 1, 1};
    EXPECT_EQ(cdt.materialGroups(), expected);

    // Without the option, or without a material, every ID is its own group.
    o.groupMaterials = false;
    TestCDT off(mesh, q, o);
    off.BuildFromMesh();
    o.groupMaterials = true;
    o.material = nullptr;
    TestCDT none(mesh, q, o);
    none.BuildFromMesh();
    const std::vector<std::uint16_t> identity = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(off.materialGroups(), identity);
    EXPECT_EQ(none.materialGroups(), identity);
}

TEST(MaterialIdentity, NestedMaterialsAndEmptySlots)
{
    auto shared = std::make_shared<StdMtl>();
    auto inner = std::make_shared<MultiMtl>(2);
    inner->SetSubMtl(0, shared);
    inner->SetSubMtl(1, std::make_shared<StdMtl>());
    MultiMtl empty(0);
    const Xo::MaterialIdentityEqual eqInner{inner.get()}, eqEmpty{&empty};
    const Xo::MaterialIdentityHash hInner{inner.get()};
    // With two slots, ID 2 wraps to slot 0.
    EXPECT_TRUE(eqInner(0, 2));
    EXPECT_FALSE(eqInner(0, 1));
    // IDs that compare equal must hash alike, or a hashed container would treat them as different
    // keys.
    EXPECT_EQ(hInner(0), hInner(2));
    // With no slots there is no count to wrap by, and the IDs still compare equal.
    EXPECT_TRUE(eqEmpty(0, 5));
    MultiMtl holes(3);  // all slots empty: every ID selects the same (no) material
    EXPECT_TRUE((Xo::MaterialIdentityEqual{&holes})(0, 1));
}

// Cluster membership across the distance tolerance 1e-5 x max(1, |d|), on
// the plane z = 10 (|d| = 10, so the tolerance is 1e-4).
TEST(CoplanarClusterer, DistanceAndNormalTolerances)
{
    struct Case {
        const char* name;
        Point3 apex;  // third corner of the second face (its others lie on the plane)
        bool samePlane;
    };
    const Case cases[] = {
        {"in plane", {2, 1, 10}, true},
        {"0.5 tolerance off", {2, 1, 10.00005f}, true},
        {"1.5 tolerance off", {2, 1, 10.00015f}, false},
        {"turned over", {0.5f, 0.5f, 10}, false},
    };
    for (const Case& c : cases) {
        // The second face is the larger one, so the first is the key face.
        Mesh mesh = makeMesh({{0, 0, 10}, {1, 0, 10}, {0, 1, 10}, {1, 1, 10}, c.apex},
                             {{{0, 1, 2}}, {{1, 4, 3}}});
        // This row replaces the mesh and doesn't use its apex. Seen from above, corners (1, 0),
        // (1, 1), (3, 3) run clockwise (0 x 3 - 1 x 2 = -2), so the second face lies in z = 10 but
        // its normal points down, against the first face's.
        if (std::string(c.name) == "turned over")
            mesh = makeMesh({{0, 0, 10}, {1, 0, 10}, {0, 1, 10}, {1, 1, 10}, {3, 3, 10}}, {{{0, 1, 2}}, {{1, 3, 4}}});
        FixedQuality q;
        TestCDT cdt(mesh, q);
        cdt.BuildFromMesh();
        EXPECT_EQ(cdt.face(0).planeId == cdt.face(1).planeId, c.samePlane) << c.name;
    }
}

TEST(CoplanarClusterer, CollinearFaceGetsRecordsAndNormalSeamsAreMarked)
{
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{{0, 1, 2}}});
    FixedQuality q;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    EXPECT_TRUE(cdt.face(0).excluded());
    // Exclusion still leaves the face its vertex records, so reading v gives no null.
    EXPECT_NE(cdt.face(0).v[2], nullptr);

    // A square whose corner normals differ across edge 0 of face 0.
    Mesh seam = squareMesh();
    seam.SpecifyNormals();
    MeshNormalSpec* spec = seam.GetSpecifiedNormals();
    spec->SetNumFaces(2);
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 3; ++c)
            spec->SetNormal(f, c, Point3(0, 0, 1));
    // Only corner 1 of face 0 gets another normal, still of unit length (0.36 + 0.64 = 1). Edges 0
    // and 1 meet at that corner and are marked; edge 2 runs between corners 2 and 0, whose normals
    // agree with face 1's, so neither side of the diagonal is.
    spec->SetNormal(0, 1, Point3(0.6f, 0, 0.8f));
    TestCDT::Options o;
    o.trackNormalSeams = true;
    TestCDT tracked(seam, q, o);
    tracked.BuildFromMesh();
    EXPECT_TRUE(tracked.face(0).seam(0));
    EXPECT_TRUE(tracked.face(0).seam(1));
    EXPECT_FALSE(tracked.face(0).seam(2));
    EXPECT_FALSE(tracked.face(1).seam(0));
    EXPECT_TRUE(tracked.writeNormals());
}

}  // namespace

namespace {

using namespace XoTest;

// Two faces folded 90 degrees along edge 0-2: with one smoothing group the
// corner normals agree across the fold and the ring stays; with two groups
// they differ and splitting at creases opens the edge on both sides.
TEST(BuildFromMesh, RingsSplitAtCreases)
{
    for (const bool smooth : {true, false}) {
        Mesh mesh = squareMesh();
        mesh.verts[3] = Point3(0, 0, 1);
        if (!smooth)
            mesh.faces[1].setSmGroup(2);
        FixedQuality q;
        TestCDT::Options o;
        o.splitAtCreases = true;
        Diagnostics d;
        TestCDT cdt(mesh, q, o);
        cdt.BuildFromMesh();
        EXPECT_EQ(cdt.face(0).open(2), !smooth) << smooth;
        EXPECT_EQ(cdt.face(1).open(0), !smooth) << smooth;
        // The fold alone constrains the edge in both passes; the smoothing groups decide only
        // whether it is also opened.
        EXPECT_TRUE(cdt.face(0).constrained(2) && cdt.face(1).constrained(0)) << smooth;
        EXPECT_EQ(d.text(), "") << smooth;
    }
}

}  // namespace
