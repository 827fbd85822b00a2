// OBJ meshes: what each statement becomes in the host mesh, and the errors
// with their lines.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/MeshNormalSpec.h"
#include "platform/host/app/ObjImport.h"
#include "platform/host/app/SceneImportError.h"

namespace {

// A unit square (a quad) and a triangle beside it; the square has texture
// vertices and normals, the triangle neither; two materials, two smoothing
// groups. Relative indices on the triangle.
const char* kTwoFaces = R"(# two faces
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 2
usemtl wood
s 3
f 1/1/1 2/2/1 3/3/1 4/4/1
v 2 0 0
usemtl fabric
s off
f -4 -1 -3
)";

TEST(ObjImport, MapsEveryStatementIntoTheHostMesh)
{
    const ObjMesh obj = ImportObjMesh(kTwoFaces, "two.obj");
    const Mesh& m = obj.mesh;
    ASSERT_EQ(m.getNumVerts(), 5);
    ASSERT_EQ(obj.polygonCount, 2);
    ASSERT_EQ(m.getNumFaces(), 3); // the quad is a fan of two
    EXPECT_EQ(obj.materialNames, (std::vector<std::string>{"wood", "fabric"}));

    // Fan (0 1 2), (0 2 3): the diagonal 0-2 is hidden on both halves.
    EXPECT_EQ(m.faces[0].v[0], 0u);
    EXPECT_EQ(m.faces[0].v[2], 2u);
    EXPECT_TRUE(m.faces[0].getEdgeVis(0) && m.faces[0].getEdgeVis(1) && !m.faces[0].getEdgeVis(2));
    EXPECT_TRUE(!m.faces[1].getEdgeVis(0) && m.faces[1].getEdgeVis(1) && m.faces[1].getEdgeVis(2));
    // -4 -1 -3 of five vertices: 2, 5, 3 (one-based).
    EXPECT_EQ(m.faces[2].v[0], 1u);
    EXPECT_EQ(m.faces[2].v[1], 4u);
    EXPECT_EQ(m.faces[2].v[2], 2u);

    // s 3 is bit 2; off is none. usemtl order gives the ids.
    EXPECT_EQ(m.faces[0].getSmGroup(), 4u);
    EXPECT_EQ(m.faces[1].getSmGroup(), 4u);
    EXPECT_EQ(m.faces[2].getSmGroup(), 0u);
    EXPECT_EQ(m.faces[0].getMatID(), 0);
    EXPECT_EQ(m.faces[2].getMatID(), 1);

    // Map channel 1: the texture vertices plus one (0,0,0) for corners without vt.
    ASSERT_TRUE(m.mapSupport(1));
    ASSERT_EQ(m.getNumMapVerts(1), 5);
    ASSERT_EQ(m.getNumMapFaces(1), 3);
    const TVFace& t1 = m.Map(1).tf[1];
    EXPECT_EQ(m.Map(1).tv[t1.t[2]], UVVert(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(m.Map(1).tv[m.Map(1).tf[2].t[0]], UVVert(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(m.Map(1).tf[2].t[0], 4u);

    // Specified normals, normalised; the triangle's corners are unspecified.
    const MeshNormalSpec* spec = m.GetSpecifiedNormals();
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(spec->GetNumFaces(), 3);
    ASSERT_EQ(spec->GetNumNormals(), 1);
    EXPECT_EQ(spec->Normal(0), Point3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(spec->Face(1).GetSpecifiedFlags(), 7);
    EXPECT_EQ(spec->GetNormal(1, 2), Point3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(spec->Face(2).GetSpecifiedFlags(), 0);
}

TEST(ObjImport, SceneIdsReplaceTheOrderOfFirstUse)
{
    const std::map<std::string, int> ids{{"wood", 7}, {"fabric", 2}};
    const ObjMesh obj = ImportObjMesh(kTwoFaces, "two.obj", &ids);
    EXPECT_EQ(obj.mesh.faces[0].getMatID(), 7);
    EXPECT_EQ(obj.mesh.faces[2].getMatID(), 2);

    const std::map<std::string, int> partial{{"wood", 0}};
    try {
        ImportObjMesh(kTwoFaces, "two.obj", &partial);
        FAIL() << "a name without id was accepted";
    } catch (const SceneImportError& e) {
        EXPECT_EQ(e.line(), 15) << e.what();
    }
}

TEST(ObjImport, PlainGeometryHasNeitherMapNorNormals)
{
    const ObjMesh obj = ImportObjMesh("v 0 0 0\nv 1 0 0\nv 0 1 0\r\nf 1 2 3\r", "plain.obj");
    EXPECT_EQ(obj.mesh.getNumFaces(), 1);
    EXPECT_FALSE(obj.mesh.mapSupport(1));
    EXPECT_EQ(obj.mesh.GetSpecifiedNormals(), nullptr);
    EXPECT_EQ(obj.mesh.faces[0].getMatID(), 0);
}

TEST(ObjImport, StatementsNotUsedAreIgnoredWhateverTheyHold)
{
    // Skin weights, tags, lines, points, groups and material files carry
    // nothing into the mesh, even with values no reader could hold.
    const ObjMesh obj = ImportObjMesh("mtllib /nonexistent/x.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                      "vw 0 44444444444444 1\nt crease 99999999/0/0 1\nl 1 -50\np -9\n"
                                      "g a b\no thing\nf 1 2 3\n",
                                      "extras.obj");
    EXPECT_EQ(obj.mesh.getNumVerts(), 3);
    EXPECT_EQ(obj.mesh.getNumFaces(), 1);
    EXPECT_EQ(obj.polygonCount, 1);
}

struct BadObj {
    const char* what;
    std::string text;
    int line;
};

class ObjErrors : public testing::TestWithParam<BadObj> {};

TEST_P(ObjErrors, NameFileAndLine)
{
    const BadObj& c = GetParam();
    try {
        ImportObjMesh(c.text, "bad.obj");
        FAIL() << c.what << " was accepted";
    } catch (const SceneImportError& e) {
        EXPECT_EQ(e.file(), "bad.obj");
        EXPECT_EQ(e.line(), c.line) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("bad.obj:" + std::to_string(c.line) + ": ", 0), 0u) << e.what();
    }
}

const std::string kTri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ObjErrors,
    testing::Values(BadObj{"an index past the vertices", kTri + "f 1 2 4\n", 4},
                    BadObj{"a relative index before the first vertex", kTri + "\n\nf -1 -2 -4\n", 6},
                    BadObj{"index zero", kTri + "f 0 1 2\n", 4},
                    BadObj{"an index that overflows int", kTri + "f 1 2 99999999999999999999\n", 4},
                    BadObj{"a texture index without texture vertices", kTri + "f 1/1 2/1 3/1\n", 4},
                    BadObj{"a normal index past the normals", kTri + "vn 0 0 1\nf 1//1 2//2 3//1\n", 5},
                    BadObj{"a corner with four parts", kTri + "f 1/1/1/1 2 3\n", 4},
                    BadObj{"a corner that is no number", kTri + "f a b c\n", 4},
                    BadObj{"a face of two corners", kTri + "f 1 2\n", 4},
                    BadObj{"a face of 256 corners",
                           [] {
                               std::string s = kTri + "f";
                               for (int i = 0; i < 256; ++i)
                                   s += " 1";
                               return s + "\n";
                           }(),
                           4},
                    BadObj{"a vertex beyond float", "v 1e60 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 1},
                    BadObj{"lines ended by a lone CR", "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 5\r", 4}));

} // namespace
