/*
 * Checks how a split object is written into its host mesh and how a reset takes that back. An
 * OutputObject is built from a grid, its leaves are split, and convert() turns the shooting trees
 * into flat leaves and rewrites the mesh in place. Splitting therefore comes before convert(),
 * value arrays and display colours after it, and a test that needs the unsplit mesh copies it
 * first. The checks cover geometry, texture and colour vertices, normals, selection and face data,
 * then value lookup on the leaves, and finally drawing and a PLY dump.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdOutputTemplates.h"
#include "dll/tov/core/radiosity/scene/output/OutputFixture.h"
#include "platform/host/GraphicsWindow.h"
#include "platform/host/MeshDisplay.h"
#include "platform/host/MeshFaceData.h"
#include "platform/host/MeshNormalSpec.h"

namespace Xo {
namespace {

using test::GridSpec;
using test::OutputObject;

// Mixes both kinds of face, since they are written differently: a quadrilateral owns two
// consecutive host triangles, a triangular face one.
GridSpec mixedGrid() {
    GridSpec g;
    g.w = 3;
    g.h = 2;
    g.triangleCells = {{1, 0}, {2, 1}};
    return g;
}

// Counts leaves by walking the trees, independently of the stored _nbLeaves. The comma expression
// counts the leaf and then hands the visitor 1.
std::uint32_t nbFlatLeaves(SdObject& o) {
    std::uint32_t n = 0;
    for (std::uint32_t f = 0; f < o._nbFaces; ++f)
        SdShootingNode::visitLeaves(o._faces[f]._root, [&](SdShootingNode*) { return ++n, 1; });
    return n;
}

// The strongest property: whatever the splits, the written mesh has no crack.
TEST(MeshOutput, RandomlySplitObjectsWriteAWatertightMesh) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        OutputObject o(mixedGrid());
        // Copied by value, because convert() rewrites the object's mesh and the crack check needs
        // the outline from before.
        const Mesh original = o.mesh();
        o.splitRandomly(seed, 40, 0.1f);
        // Read before the conversion, so the flat leaves can be shown to match the split leaves
        // one for one.
        const std::uint32_t leaves = o.get()._nbLeaves;
        o.convert();

        SdObject& obj = o.get();
        EXPECT_FALSE(obj.hasShootingMesh());
        EXPECT_EQ(o.scene.getNbShootingMeshObjects(), 0);
        EXPECT_EQ(nbFlatLeaves(obj), leaves);
        const auto problems = test::watertightProblems(o.mesh(), original);
        EXPECT_TRUE(problems.empty()) << test::joinLines(problems);

        // Vertex colours: one face per output face, every index valid.
        const MeshMap& colours = o.mesh().Map(0);
        // Map channel 0 holds the vertex colours. Its face count has to equal the mesh's, as
        // colour faces are looked up by output face index.
        ASSERT_TRUE(o.mesh().mapSupport(0));
        ASSERT_EQ(colours.tf.size(), o.mesh().faces.size());
        for (const TVFace& f : colours.tf)
            for (std::uint32_t c : f.t) EXPECT_LT(c, colours.tv.size());
        // One material: one colour vertex per output vertex.
        EXPECT_EQ(colours.tv.size(), obj._nbVertexIds);

        // The face bounds come from the output corners; every output vertex
        // of a face lies inside its face's bounds.
        for (std::uint32_t f = 0; f < obj._nbFaces; ++f) {
            const GeAlignedBox3<float> box = sdFaceBounds(&obj._faces[f]);
            for (std::uint32_t hf : o.outputFacesOf(f))
                for (std::uint32_t v : o.mesh().faces[hf].v) {
                    // The grid is flat, so x and y are enough to place a vertex in the box.
                    const Point3& p = o.mesh().verts[v];
                    EXPECT_TRUE(p.x >= box[0].min - 1e-6f && p.x <= box[0].max + 1e-6f && p.y >= box[1].min - 1e-6f &&
                                p.y <= box[1].max + 1e-6f);
                }
        }
    }
}

// An object that no longer fits the solution (NoFaces, kept in saved
// objects) still has its trees: the conversion writes every face of it, the
// same mesh as without the flag.
TEST(MeshOutput, AnObjectWithNoFacesIsConvertedWhole) {
    OutputObject plain(mixedGrid()), dropped(mixedGrid());
    const Mesh original = dropped.mesh();
    plain.splitRandomly(7, 12, 0.1f);
    // The same seed and counts as for the plain object, so both get the same splits and their
    // meshes can be compared element by element.
    dropped.splitRandomly(7, 12, 0.1f);
    ASSERT_TRUE(dropped.get()._flags & SdObject::OutputNormalsDue);
    dropped.get()._flags |= SdObject::NoFaces;
    plain.convert();
    dropped.convert();
    // Shows that splitting had an effect; two meshes left unsplit would also be equal to each
    // other.
    EXPECT_GT(dropped.mesh().getNumFaces(), original.getNumFaces());
    EXPECT_EQ(dropped.mesh().faces, plain.mesh().faces);
    EXPECT_EQ(dropped.mesh().verts, plain.mesh().verts);
    const auto problems = test::watertightProblems(dropped.mesh(), original);
    EXPECT_TRUE(problems.empty()) << test::joinLines(problems);
    const MeshNormalSpec* spec = dropped.mesh().GetSpecifiedNormals();
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->GetNumFaces(), dropped.mesh().getNumFaces());
}

TEST(MeshOutput, LocatingAPointOnAConvertedFaceHitsTheOutputTriangleHoldingIt) {
    OutputObject o(mixedGrid());
    o.splitRandomly(11, 30, 0.1f);
    o.convert();
    SdObject& obj = o.get();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    for (std::uint32_t f = 0; f < obj._nbFaces; ++f) {
        const SdFace* face = &obj._faces[f];
        const std::vector<std::uint32_t> own = o.outputFacesOf(f);
        for (int i = 0; i < 50; ++i) {
            float u = uni(rng), v = uni(rng);
            // Folds samples from the far half of the unit square back into the triangle: 0.7, 0.6
            // becomes 0.3, 0.4. No sample is thrown away and the spread stays uniform.
            if (face->isTriangle() && u + v > 1) u = 1 - u, v = 1 - v;
            std::uint32_t hostFace;
            float s, t;
            // Turns face coordinates into an output triangle and the position s, t inside it.
            SdFace::toHostTriangle(face, u, v, hostFace, s, t);
            // An ASSERT, because hostFace is used as an index right below.
            ASSERT_NE(std::find(own.begin(), own.end(), hostFace), own.end());
            const Face& hf = o.mesh().faces[hostFace];
            const Point3 a = o.mesh().verts[hf.v[0]], b = o.mesh().verts[hf.v[1]], c = o.mesh().verts[hf.v[2]];
            // Rebuilds the point from the triangle: s runs along the edge from corner 0 to corner
            // 1, t along the one from corner 0 to corner 2.
            const Point3 got = a + (b - a) * s + (c - a) * t;
            const GePoint3<float> want = SdFace::evalPosition(face, u, v);
            EXPECT_NEAR(got.x, want.x, 1e-4f);
            EXPECT_NEAR(got.y, want.y, 1e-4f);
            // The smallest of the three barycentric weights is negative outside the triangle; the
            // slack admits points on an edge after rounding.
            EXPECT_GE(std::fmin(std::fmin(s, t), 1 - s - t), -1e-4f);
        }
    }
}

TEST(MeshOutput, AnUnsplitObjectKeepsItsFacesAndVertices) {
    GridSpec g = mixedGrid();
    OutputObject o(g);
    // Switched on before the copy is taken, so that the original has the texture channel to
    // compare with.
    o.mesh().setMapSupport(1, true);
    const Mesh original = o.mesh();
    o.convert();
    EXPECT_EQ(o.mesh().faces, original.faces);
    EXPECT_EQ(o.mesh().verts, original.verts);
    EXPECT_EQ(o.mesh().getNumMapVerts(1), original.getNumMapVerts(1));
    // The ratio stays at 1 when the conversion adds no faces.
    EXPECT_FLOAT_EQ(o.get()._hostFaceRatio, 1.0f);
}

TEST(MeshOutput, RestoringRightAfterTheConversionGivesTheOriginalFacesBack) {
    for (std::uint32_t seed : {1u, 9u}) {
        OutputObject o(mixedGrid());
        Mesh& mesh = o.mesh();
        for (std::uint32_t f = 0; f < o.get()._nbFaces; ++f) {
            const SdFace& face = o.get()._faces[f];
            // Gives faces smoothing groups 1, 2 and 4 in turn, so the faces to be restored are not
            // all alike. Both triangles of a quadrilateral get the same group.
            mesh.faces[face._hostFace].smGroup = 1u << (f % 3);
            if (!face.isTriangle()) mesh.faces[face._hostFace + 1].smGroup = 1u << (f % 3);
        }
        mesh.setMapSupport(1, true);
        const Mesh original = mesh;
        o.splitRandomly(seed, 25, 0.1f);
        o.convert();
        // Without added faces the reset would have nothing to undo and the comparisons below would
        // prove nothing.
        ASSERT_GT(o.mesh().faces.size(), original.faces.size());
        o.get().resetLighting(o.scene, true);
        EXPECT_EQ(o.mesh().faces, original.faces);
        EXPECT_EQ(o.mesh().verts, original.verts);
        EXPECT_EQ(o.mesh().Map(1).tf, original.Map(1).tf);
        EXPECT_EQ(o.mesh().getNumMapVerts(1), original.getNumMapVerts(1));
        EXPECT_FLOAT_EQ(o.get()._hostFaceRatio, 1.0f);
        // The trees are back to a single leaf per face, the state from which the object can be
        // split again.
        EXPECT_EQ(o.get()._nbLeaves, o.get()._nbFaces);
        // And the object can be split and written again.
        o.splitRandomly(seed + 100, 10, 0.1f);
        o.convert();
        EXPECT_TRUE(test::watertightProblems(o.mesh(), original).empty());
    }
}

// Two quadrilaterals sharing the edge x = 1: with shared texture vertices
// along it the split midpoint has one texture vertex, across a seam each
// side has its own.
TEST(MeshOutput, TextureVerticesOfSplitEdgesFollowSeams) {
    for (bool seam : {false, true}) {
        SCOPED_TRACE(seam ? "seam" : "shared");
        GridSpec g;
        g.w = 2;
        g.h = 1;
        OutputObject o(g);
        Mesh& mesh = o.mesh();
        mesh.setMapSupport(1, true); // texture vertex i = position of vertex i
        MeshMap& map = mesh.Map(1);
        // A seam means that two faces share mesh vertices but not texture vertices. The copies are
        // shifted in z only, so their x and y still equal the vertex position, which the checks at
        // the end depend on.
        if (seam) {
            // The right quadrilateral gets its own copies of vertices 1 and 4.
            map.tv.push_back(map.tv[1] + Point3(0, 0, 5));
            map.tv.push_back(map.tv[4] + Point3(0, 0, 5));
            // Host faces 2 and 3 make up the right quadrilateral. The grid has six vertices, so
            // the copies pushed above have indices 6 and 7.
            for (std::size_t f = 2; f < 4; ++f)
                for (std::uint32_t& t : map.tf[f].t) t = t == 1 ? 6 : (t == 4 ? 7 : t);
        }
        // Counted after the seam copies were added: an index from here on belongs to a texture
        // vertex made by the conversion.
        const std::uint32_t oldTexCount = std::uint32_t(map.tv.size());
        // Splits both quadrilaterals once, so they meet at the same new vertex halfway along the
        // shared edge.
        for (SdShootingLeafNode* leaf : o.leaves()) o.split(leaf);
        o.convert();

        // The host vertex at (1, 0.5) and the texture vertices it gets.
        const Mesh& out = o.mesh();
        // A set, as several output triangles meet at the midpoint and repeat the same texture
        // vertex.
        std::set<std::uint32_t> texAtMidpoint;
        for (std::size_t f = 0; f < out.faces.size(); ++f)
            for (int k = 0; k < 3; ++k) {
                const Point3& p = out.verts[out.faces[f].v[k]];
                if (std::fabs(p.x - 1) < 1e-6f && std::fabs(p.y - 0.5f) < 1e-6f)
                    texAtMidpoint.insert(out.Map(1).tf[f].t[k]);
            }
        ASSERT_EQ(texAtMidpoint.size(), seam ? 2u : 1u);
        for (std::uint32_t t : texAtMidpoint) {
            EXPECT_GE(t, oldTexCount);
            const Point3 uvw = out.Map(1).tv[t];
            EXPECT_NEAR(uvw.x, 1.0f, 1e-6f);
            EXPECT_NEAR(uvw.y, 0.5f, 1e-6f);
        }
        // Every output corner's texture vertex lies where the corner is
        // (texture = position, shifted by 5 in z on the seam copies).
        for (std::size_t f = 0; f < out.faces.size(); ++f)
            for (int k = 0; k < 3; ++k) {
                const Point3& p = out.verts[out.faces[f].v[k]];
                const Point3& uvw = out.Map(1).tv[out.Map(1).tf[f].t[k]];
                EXPECT_NEAR(uvw.x, p.x, 1e-6f);
                EXPECT_NEAR(uvw.y, p.y, 1e-6f);
            }
    }
}

TEST(MeshOutput, AVertexWhereTwoMaterialsMeetGetsAColourVertexForEach) {
    GridSpec g;
    g.w = 2;
    g.h = 1;
    OutputObject o(g);
    auto other = test::makeMaterial("red", 0.3f);
    // The object keeps a raw pointer, so the material stays owned by the local variable; the count
    // below has to be raised by hand to match.
    o.get()._materials.push_back(other.get());
    o.get()._nbMaterials = 2;
    o.get()._faces[1]._material = 1;
    o.convert();
    const Mesh& out = o.mesh();
    // Collects, for each mesh vertex, the distinct colour vertices used by the corners around it.
    std::map<std::uint32_t, std::set<std::uint32_t>> coloursOfVertex;
    for (std::size_t f = 0; f < out.faces.size(); ++f)
        for (int k = 0; k < 3; ++k) coloursOfVertex[out.faces[f].v[k]].insert(out.Map(0).tf[f].t[k]);
    for (const auto& [v, colours] : coloursOfVertex) {
        const bool onSharedEdge = std::fabs(out.verts[v].x - 1) < 1e-6f;
        EXPECT_EQ(colours.size(), onSharedEdge ? 2u : 1u) << "vertex " << v;
    }
    EXPECT_EQ(out.Map(0).tv.size(), 8u); // 6 vertices, 2 of them doubled
}

TEST(MeshOutput, SelectionAndFaceDataFollowEveryOutputFace) {
    OutputObject o(mixedGrid());
    Mesh& mesh = o.mesh();
    auto channel = std::make_unique<IntFaceDataChannel>(std::uint32_t(mesh.faces.size()));
    // Taken before the move below gives the channel to the mesh's face data manager.
    IntFaceDataChannel* data = channel.get();
    for (std::uint32_t f = 0; f < mesh.faces.size(); ++f) data->Set(f, int(100 + f));
    ASSERT_TRUE(mesh.GetFaceDataMgr()->AddFaceDataChan(std::move(channel)));
    mesh.faceSel.SetSize(mesh.getNumFaces());
    // These are indices of radiosity faces, not of host triangles; the loop selects the one or two
    // host triangles behind each.
    const std::set<std::uint32_t> selectedFaces = {1, 3};
    for (std::uint32_t f : selectedFaces) {
        const SdFace& face = o.get()._faces[f];
        mesh.faceSel.Set(int(face._hostFace));
        if (!face.isTriangle()) mesh.faceSel.Set(int(face._hostFace) + 1);
    }
    // The conversion renumbers the host faces, so the original number of each face is noted first.
    std::vector<std::uint32_t> sourceOf(o.get()._nbFaces);
    for (std::uint32_t f = 0; f < o.get()._nbFaces; ++f) sourceOf[f] = o.get()._faces[f]._hostFace;
    o.splitRandomly(4, 20, 0.1f);
    o.convert();

    // Fetched again by class id, because the pointer from before the conversion may no longer be
    // the mesh's channel.
    data = static_cast<IntFaceDataChannel*>(o.mesh().GetFaceDataMgr()->GetFaceDataChan(IntFaceDataChannel::ClassID()));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->Count(), o.mesh().faces.size());
    std::size_t covered = 0;
    for (std::uint32_t f = 0; f < o.get()._nbFaces; ++f)
        for (std::uint32_t hf : o.outputFacesOf(f)) {
            ++covered;
            // Output faces take the value of the face's first host triangle. A quadrilateral on
            // triangles 4 and 5 is expected to give 104 throughout, and 105 is dropped.
            EXPECT_EQ(data->Get(hf), int(100 + sourceOf[f])) << "output face " << hf;
            EXPECT_EQ(o.mesh().faceSel[int(hf)], selectedFaces.count(f) == 1) << "output face " << hf;
        }
    // Together with the loop above, this shows that the output faces of the single faces add up to
    // the whole mesh.
    EXPECT_EQ(covered, o.mesh().faces.size());
}

TEST(MeshOutput, SpecifiedNormalsAreWrittenOnlyWhenDue) {
    // Every face keeps its output normals: nothing is due, the mesh's
    // specified normals (here none) stay as they were.
    GridSpec kept = mixedGrid();
    // Goes to the faces through the grid specification, so it is in place before the object
    // decides whether normals are due.
    kept.faceFlags = SdFace::KeepsOutputNormals;
    OutputObject a(kept);
    a.splitRandomly(2, 10, 0.1f);
    EXPECT_FALSE(a.get()._flags & SdObject::OutputNormalsDue);
    a.convert();
    EXPECT_EQ(a.mesh().GetSpecifiedNormals(), nullptr);

    OutputObject b(mixedGrid());
    b.splitRandomly(2, 10, 0.1f);
    ASSERT_TRUE(b.get()._flags & SdObject::OutputNormalsDue);
    b.convert();
    const MeshNormalSpec* spec = b.mesh().GetSpecifiedNormals();
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->GetNumFaces(), b.mesh().getNumFaces());
    // One normal per output vertex, shared by the corners that meet there, not one per corner.
    EXPECT_EQ(spec->GetNumNormals(), int(b.get()._nbVertexIds));
    for (int f = 0; f < spec->GetNumFaces(); ++f)
        for (int k = 0; k < 3; ++k) {
            const Point3 n = spec->GetNormal(f, k);
            // The grid lies flat, so the written normals all point along +z.
            EXPECT_NEAR(n.z, 1.0f, 1e-6f);
        }
}

TEST(MeshOutput, KeptSpecifiedNormalsAreRebuiltForTheUnsplitFaces) {
    OutputObject o(mixedGrid());
    // Asks the reset to build specified normals anew for the restored faces instead of removing
    // them.
    o.get()._flags |= SdObject::KeepSpecifiedNormals;
    o.splitRandomly(12, 15, 0.1f);
    o.convert();
    ASSERT_NE(o.mesh().GetSpecifiedNormals(), nullptr);
    o.get().resetLighting(o.scene, true);
    const MeshNormalSpec* spec = o.mesh().GetSpecifiedNormals();
    ASSERT_NE(spec, nullptr);
    // Stops here if the counts differ, since the loop below reads the specification by face index.
    ASSERT_EQ(spec->GetNumFaces(), o.mesh().getNumFaces());
    EXPECT_EQ(spec->GetNumNormals(), int(o.get()._nbVertexIds));
    for (int f = 0; f < spec->GetNumFaces(); ++f) {
        // One bit per corner: 7 means that all three corners have a specified normal.
        EXPECT_EQ(spec->Face(f).GetSpecifiedFlags(), 7);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(spec->GetNormal(f, k).z, 1.0f, 1e-6f);
    }
    // Without the flag the specified normals go.
    OutputObject b(mixedGrid());
    b.splitRandomly(12, 15, 0.1f);
    b.convert();
    b.get().resetLighting(b.scene, true);
    EXPECT_EQ(b.mesh().GetSpecifiedNormals(), nullptr);
    // The reset clears the flag that splitting had set on this object, along with the normals.
    EXPECT_FALSE(b.get()._flags & SdObject::OutputNormalsDue);
}

// Per-host-face corner positions that are the corners themselves stay so
// through the conversion.
TEST(MeshOutput, HostCornerPositionsAreInterpolatedOntoTheOutputFaces) {
    OutputObject o(mixedGrid());
    const Mesh& before = o.mesh();
    // Stores three positions per host face in face order, so corner k of face f is entry f * 3 +
    // k. The conversion has to keep that layout for the output faces.
    for (const Face& f : before.faces)
        for (std::uint32_t v : f.v) o.get()._hostCornerPositions.push_back(before.verts[v]);
    o.splitRandomly(13, 30, 0.1f);
    o.convert();
    const Mesh& out = o.mesh();
    ASSERT_EQ(o.get()._hostCornerPositions.size(), out.faces.size() * 3);
    for (std::size_t f = 0; f < out.faces.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            // Interpolating the corners of a flat face gives back the point itself, so the
            // distance to the output vertex must vanish.
            const Point3 d = o.get()._hostCornerPositions[f * 3 + std::size_t(k)] - out.verts[out.faces[f].v[k]];
            EXPECT_NEAR(d.Length(), 0.0f, 1e-5f) << "face " << f << " corner " << k;
        }
}

TEST(MeshOutput, FlatLeavesCarryAreaReflectanceAndTheirMidpoints) {
    OutputObject o(mixedGrid());
    o.splitRandomly(8, 30, 0.1f);
    o.convert();
    SdObject& obj = o.get();
    double area = 0;
    for (std::uint32_t n = 0; n < obj._nbLeaves; ++n) {
        const SdFlatNode& leaf = obj._flatNodes[n];
        // A leaf's index is its place in _flatNodes.
        EXPECT_EQ(leaf._index, n);
        EXPECT_FALSE(leaf.isPooled());
        area += leaf._area;
        EXPECT_NEAR(leaf._reflectance.r, 0.5f, 1e-6f);
        for (int k = 0; k < leaf.getNbCorners(); ++k) {
            EXPECT_LT(leaf._vertexIds[k], obj._nbVertexIds);
            // Bit k of the flags says that edge k has a vertex at its middle. _midVertexIds[k] is
            // checked only when the bit is set.
            if (leaf._flags & (1u << k)) {
                EXPECT_LT(leaf._midVertexIds[k], obj._nbVertexIds);
            }
        }
    }
    // Leaf areas have to add up to the grid's: a leaf lost or counted twice in the conversion
    // would show here.
    EXPECT_NEAR(area, 6.0, 1e-4); // the 3 x 2 grid
    // One direct value per front vertex id plus one per back vertex id, independent of the number
    // of value sets.
    EXPECT_EQ(obj._directValues.size(), std::size_t(obj._nbVertexIds) + obj._nbBackVertexIds);
}

// Random values per vertex: on every quadrilateral face, points shared by
// neighbouring leaves (their common edges, T-vertices included) get the
// same value from each.
TEST(MeshOutput, FlatValuesAreContinuousAcrossLeavesAndTVertices) {
    OutputObject o(GridSpec{});
    o.splitRandomly(21, 25, 0.1f);
    o.convert();
    SdObject& obj = o.get();
    // Comes after the conversion, as the array is sized by the final vertex and leaf counts.
    obj.allocateValueArray();
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    for (auto& value : obj._values) value = CoSpectrumT<float>(uni(rng), uni(rng), uni(rng));

    int compared = 0;
    for (std::uint32_t f = 0; f < obj._nbFaces; ++f) {
        // A leaf with the place it takes in its face's unit square: lower corner uo, vo and edge
        // length size.
        struct Square {
            const SdFlatNode* leaf;
            float uo, vo, size;
        };
        std::vector<Square> squares;
        // Starts from the whole unit square, origin 0, 0 and size 1, and reports the part that
        // belongs to each leaf.
        SdShootingNode::visitLeafSquares(
            obj._faces[f]._root,
            [&](SdShootingNode* leaf, float uo, float vo, float size) {
                squares.push_back({SdFlatNode::from(leaf), uo, vo, size});
                return 1;
            },
            0.0f, 0.0f, 1.0f);
        // Steps of 1/64 are exact in float, so with leaves made by halving, samples fall exactly
        // on shared edges and not just beside them.
        for (int i = 0; i <= 64; ++i)
            for (int j = 0; j <= 64; ++j) {
                const float u = float(i) / 64, v = float(j) / 64;
                std::vector<CoSpectrumT<float>> values;
                for (const Square& s : squares) {
                    // Converts to the leaf's own 0..1 range: u = 0.625 in a leaf at 0.5 of size
                    // 0.25 gives 0.5.
                    const float lu = (u - s.uo) / s.size, lv = (v - s.vo) / s.size;
                    // Both ends are inclusive, so a point on a common edge is evaluated in all
                    // leaves that touch it.
                    if (lu < 0 || lu > 1 || lv < 0 || lv > 1) continue;
                    values.push_back(SdFlatNode::evalValue(s.leaf, lu, lv, 0, false));
                }
                // The leaves must cover the square without holes; values[0] below also depends on
                // it.
                ASSERT_FALSE(values.empty());
                for (std::size_t k = 1; k < values.size(); ++k, ++compared)
                    for (int c = 0; c < 3; ++c) EXPECT_NEAR(values[k][c], values[0][c], 1e-5f) << u << "," << v;
            }
    }
    // Guards against a pass in which no sample was ever shared by two leaves.
    EXPECT_GT(compared, 100);
}

TEST(MeshOutput, DisplayCacheIsReleasedOnlyAfterADraw) {
    OutputObject o;
    o.convert();
    MeshDisplayData* display = o.mesh().GetDisplayData();
    ASSERT_NE(display, nullptr);
    // Resets are counted relative to this value, since the conversion may already have caused
    // some.
    const int resets = display->GetResetCount();
    // Nothing has been drawn yet, so this call must leave the display data alone.
    o.get().releaseDisplayCache();
    EXPECT_EQ(display->GetResetCount(), resets);
    // Drawing is accepted without a window or node, and is enough to fill the cache and mark the
    // object as drawn.
    o.get().render(nullptr, nullptr, nullptr, 0, 0, nullptr);
    EXPECT_TRUE(display->HasCachedData());
    o.get().releaseDisplayCache();
    EXPECT_EQ(display->GetResetCount(), resets + 1);
    EXPECT_FALSE(display->HasCachedData());
    EXPECT_FALSE(o.get()._flags & SdObject::Drawn);
}

// The viewport draw goes to the display mesh; an object that has none (not
// reconstructed yet) is skipped instead of dereferenced.
TEST(MeshOutput, RenderDrawsTheDisplayMeshOrNothingWithoutOne) {
    SdObject obj;
    Mesh& mesh = *obj._meshPtr;
    mesh.setNumVerts(3);
    // A triangle around the view axis, large enough to cover the middle pixel that is read back.
    mesh.verts = {Point3(-1, -1, -5), Point3(1, -1, -5), Point3(0, 1, -5)};
    mesh.setNumFaces(1);
    mesh.faces[0].setVerts(0, 1, 2);
    mesh.setMapSupport(0);
    for (Point3& c : mesh.Map(0).tv) c = Point3(1.0f, 0.0f, 0.0f);
    GraphicsWindow window(32, 32, Color(0, 0, 0));
    // Added to the limits already set, so that the red from map channel 0 reaches the pixel.
    window.setRndLimits(window.getRndLimits() | GW_VERT_COLORS);
    Rect damage;
    obj.render(&window, nullptr, &damage, COMP_ALL, 0, nullptr);
    EXPECT_EQ(window.getPixel(16, 16), Color(1, 0, 0));
    EXPECT_FALSE(damage.IsEmpty());
    EXPECT_TRUE(obj._flags & SdObject::Drawn);
    ASSERT_EQ(window.drawLog().size(), 1u);

    // Clears the mark left by the first draw, so that finding it unset afterwards shows the second
    // draw was skipped.
    obj._flags = 0;
    // Frees the mesh, so the reference taken at the top must not be used from here on.
    obj._meshPtr.reset();
    obj.render(&window, nullptr, &damage, COMP_ALL, 0, nullptr);
    EXPECT_FALSE(obj._flags & SdObject::Drawn);
    EXPECT_EQ(window.drawLog().size(), 1u);
}

// The finished product: a split object written as a watertight, vertex-
// coloured mesh and dumped as PLY (kept when XO_OUTPUT_PLY names a file).
TEST(MeshOutput, ASplitObjectDumpsAsAColouredPly) {
    OutputObject o(mixedGrid());
    const Mesh original = o.mesh();
    o.splitRandomly(3, 40, 0.1f);
    o.convert();
    SdObject& obj = o.get();
    obj.allocateValueArray();
    // Light falling off from the origin, in value set 0.
    for (std::uint32_t n = 0; n < obj._nbLeaves; ++n) {
        const SdFlatNode& leaf = obj._flatNodes[n];
        for (int k = 0; k < leaf.getNbCorners(); ++k) {
            std::uint32_t hf;
            int slot;
            // Finds an output face and corner slot at which the leaf's corner k was written, which
            // leads to its position in the mesh.
            sdNodeHostCorner(&leaf, k, hf, slot);
            const Point3& p = o.mesh().verts[o.mesh().faces[hf].v[slot]];
            // 1500 at the origin and about 107 at the far corner 3, 2, where the squared distance
            // is 13.
            const float e = 1500.0f / (1.0f + DotProd(p, p));
            // The start of a vertex's block is value set 0. Leaves that share a vertex write it
            // more than once, but with the same value, as it depends on the position alone.
            obj._values[std::size_t(leaf._vertexIds[k]) * obj._nbValueSets] = CoSpectrumT<float>(e, e, e);
        }
    }
    // Passes the same 1500 as the peak of the falloff, which is why the vertex at the origin is
    // expected as 255 255 255 in the dump.
    obj.updateDisplayColors(0, nullptr, 1500.0f, nullptr);
    // Colouring must not disturb the geometry, so the crack check runs after it.
    EXPECT_TRUE(test::watertightProblems(o.mesh(), original).empty());

    std::ostringstream ply;
    test::writeColouredPly(o.mesh(), ply);
    const std::string text = ply.str();
    EXPECT_NE(text.find("element face " + std::to_string(o.mesh().faces.size())), std::string::npos);
    // Without the variable nothing is written to disk and the test works on the string alone.
    if (const char* path = std::getenv("XO_OUTPUT_PLY")) std::ofstream(path) << text;
    // The colour at the origin is brightest.
    EXPECT_NE(text.find("0 0 0 255 255 255"), std::string::npos);
}

} // namespace
} // namespace Xo
