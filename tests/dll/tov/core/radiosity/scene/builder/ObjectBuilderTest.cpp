// Object builder: face areas, faces and vertex ids built from host meshes,
// node and material properties, and take-over of objects from an old scene.
#include <gtest/gtest.h>

#include <cmath>

#include "SceneFixtures.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"

using namespace Xo;
using namespace SceneFixtures;

// Builds small host scenes, runs the scene and object builders on them and compares the resulting
// objects with values worked out by hand. Most tests go through a host node; some call the display
// mesh step directly, to choose the number of unpaired triangles or to ask for output normals. The
// take-over tests finish one scene, hand it to a second builder and follow objects and materials
// from the old scene to the new. Tables of cases put their label in the messages, and each test
// makes its own root node and builders.
TEST(ObjectBuilderFaceArea, Cases)
{
    const Point3 up(0, 0, 1);
    const Point3 zero(0, 0, 0);
    const Point3 d4(0, 1, 0);
    // Moves the unit square to x = 1000. With a threshold that grows with the coordinates, as in
    // the 1e-6 example below, the limit here is about (1e-5 x 1000)^2 = 1e-4, far under the area
    // of 1.
    const Point3 big4(1000, 1, 0);
    const Point3 tiny4(100, 100.0001f, 100);
    struct Case {
        const char* what;
        Point3 normal, a, b, c;
        // Null for a lone triangle, otherwise the fourth corner. The table stores an address, so
        // the points are declared before it.
        const Point3* d;
        float area;
    } cases[] = {
        {"right triangle", up, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, nullptr, 0.5f},
        {"unit square as two triangles", up, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, &d4, 1.0f},
        {"zero normal", zero, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, &d4, 0.0f},
        {"far from the origin, above the threshold", up, {1000, 0, 0}, {1001, 0, 0}, {1001, 1, 0}, &big4, 1.0f},
        // Area 5e-9 against (1e-5 x 100)^2 = 1e-6.
        {"below the threshold", up, {100, 100, 100}, {100.0001f, 100, 100}, {100.0001f, 100.0001f, 100}, nullptr, 0.0f},
        {"degenerate second triangle only", up, {100, 100, 100}, {101, 100, 100}, {101, 101, 100}, &tiny4, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SdObjectBuilder::faceArea(c.normal, c.a, c.b, c.c, c.d), c.area, 1e-4f) << c.what;
}

TEST(ObjectBuilderFaces, QuadrilateralsVertexIdsAndAreas)
{
    auto root = INode::CreateRootNode();
    auto grey = makeMaterial("grey", Color(0.5f, 0.5f, 0.5f));
    Mesh smoothCube = makeCubeMesh(Point3(0, 0, 0), 2.0f);
    // One smoothing group joins the corners across the cube's edges: 8 vertex ids are expected
    // instead of 6 x 4 = 24. The normals are rebuilt after the change.
    for (Face& f : smoothCube.faces) f.setSmGroup(1);
    smoothCube.buildNormals();
    // Diagonals 1 : 5 in squared length: the mesher keeps the two triangles apart.
    Mesh skewed = makeQuadMesh({{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 1, 0}}, {{0, 1, 2, 3}}, 1);

    struct Case {
        const char* what;
        Mesh mesh;
        bool pooled;
        // Expected counts follow from the shapes. The 2x2 plane has 4 quadrilaterals on a 3 x 3
        // grid of vertices, so 9 ids and an area of 4 x 4 = 16. The cube of side 2 has 6 x 4 = 24
        // as its area. The skewed parallelogram has base 2 and height 1, so its two triangles
        // share 4 ids and cover 2.
        std::uint32_t faces, triangles, vertexIds;
        float area;
    } cases[] = {
        {"smooth 2x2 plane", makePlaneMesh(2, 4.0f), true, 4, 0, 9, 16.0f},
        {"hard-edged cube", makeCubeMesh(Point3(0, 0, 0), 2.0f), true, 6, 0, 24, 24.0f},
        {"smooth cube", smoothCube, true, 6, 0, 8, 24.0f},
        {"hard-edged cube, flat", makeCubeMesh(Point3(0, 0, 0), 2.0f), false, 6, 0, 24, 24.0f},
        {"unpaired triangles", skewed, true, 2, 2, 4, 2.0f},
    };
    for (Case& c : cases) {
        INode* node = addNode(*root, c.what, c.mesh, grey);
        SdSceneBuilder builder(c.pooled);
        auto object = buildPairedObject(builder, node);
        // Must be an ASSERT, since the lines below read the object. It ends the whole test, so
        // later cases do not run.
        ASSERT_TRUE(object) << c.what;
        EXPECT_EQ(object->_nbFaces, c.faces) << c.what;
        EXPECT_EQ(object->_nbTriangles, c.triangles) << c.what;
        EXPECT_EQ(object->_nbVertexIds, c.vertexIds) << c.what;
        EXPECT_NEAR(object->_area, c.area, 1e-4f) << c.what;
        EXPECT_EQ(object->hasShootingMesh(), c.pooled) << c.what;
        // A new face is one unsplit root, so leaves equal faces, for flat roots as well.
        EXPECT_EQ(object->_nbLeaves, c.faces) << c.what;
        EXPECT_EQ(object->_nbMaterials, 1u) << c.what;
        EXPECT_EQ(object->_meshPtr->getNumVertCol(), int(c.vertexIds)) << c.what;

        float faceAreaSum = 0.0f;
        for (std::uint32_t f = 0; f < object->_nbFaces; ++f) {
            const SdFace& face = object->_faces[f];
            faceAreaSum += face._area;
            EXPECT_EQ(face._object, object.get());
            EXPECT_EQ(face.isTriangle(), f < c.triangles) << c.what << " face " << f;
            // Unpaired triangles come first and use one host face each; quadrilaterals follow and
            // use two. Face 3 of the 2x2 plane therefore starts at host face 0 + 2 x 3 = 6. With 2
            // triangles in front, face 3 would start at 2 + 2 x 1 = 4.
            const std::uint32_t firstHost = f < c.triangles ? f : c.triangles + 2 * (f - c.triangles);
            EXPECT_EQ(face._hostFace, firstHost);
            ASSERT_NE(face._root, nullptr);
            EXPECT_TRUE(face._root->isLeaf());
            EXPECT_EQ(face._root->isPooled(), c.pooled);
            EXPECT_EQ(face._root->isTriangle(), face.isTriangle());
            EXPECT_EQ(face._root->_hostFace, firstHost);
            // With an unsplit root the four corner entries name the root, the fourth one of a
            // triangle included.
            for (int k = 0; k < 4; ++k) EXPECT_EQ(face._cornerNodes[k], face._root);
            EXPECT_EQ(face._flags & 0xF00, 0xF00);  // all four node switches on by default
        }
        EXPECT_NEAR(faceAreaSum, c.area, 1e-4f) << c.what;
    }
}

// Without meshing nothing tells which host triangles belong together: each
// host face is one engine face, however the faces are ordered.
TEST(ObjectBuilderFaces, UnmeshedHostFacesStayTriangles)
{
    auto root = INode::CreateRootNode();
    INode* node = addNode(*root, "cube", makeCubeMesh(Point3(0, 0, 0), 2.0f), makeMaterial("grey", Color(0.5f, 0.5f, 0.5f)));
    for (const bool pooled : {true, false}) {
        SdSceneBuilder builder(pooled);
        auto object = buildObject(builder, node);
        ASSERT_TRUE(object);
        // Six cube sides of two host triangles each. The paired build in the test above gives 6
        // faces for the same cube.
        EXPECT_EQ(object->_nbFaces, 12u);
        EXPECT_EQ(object->_nbTriangles, 12u);
        EXPECT_NEAR(object->_area, 24.0f, 1e-4f);
        for (std::uint32_t f = 0; f < object->_nbFaces; ++f) {
            EXPECT_TRUE(object->_faces[f].isTriangle());
            EXPECT_EQ(object->_faces[f]._hostFace, f);
        }
    }
}

TEST(ObjectBuilderFaces, NodeSwitchesAndMaterialProperties)
{
    auto root = INode::CreateRootNode();
    auto twoSided = makeMaterial("twoSided", Color(0.5f, 0.5f, 0.5f));
    twoSided->SetTwoSided(true);
    INode* node = addNode(*root, "plane", makePlaneMesh(1, 4.0f), twoSided);
    node->GetRadiosityProperties()->SetCastShadows(false);
    node->GetRadiosityProperties()->SetSpecular(false);

    SdSceneBuilder builder(true);
    auto object = buildObject(builder, node);
    ASSERT_TRUE(object);
    const SdFace& face = object->_faces[0];
    // An equality on the masked bits, so it also proves that the two switches turned off on the
    // node are clear.
    EXPECT_EQ(face._flags & 0xF00, SdFace::ReceivesLight | SdFace::ReflectsLight);
    EXPECT_TRUE(face.isTwoSided());
    EXPECT_TRUE(face._root->_flags & SdShootingNode::BackSide);
    EXPECT_TRUE(object->hasTwoSidedFaces());
    EXPECT_NEAR(object->_area, 32.0f, 1e-4f);  // a two-sided face counts twice
    // Looks the material up by a key built from the same host material and compares addresses, so
    // a second record with equal contents would not pass.
    ASSERT_EQ(builder.findMaterial(SdObjectBuilder::materialKey(twoSided.get(), 0, 1.0f, false, 0)),
              object->_materials[0]);
    EXPECT_TRUE(object->_materials[0]->isTwoSided());
    EXPECT_EQ(object->_materials[0]->getHostMaterial(), twoSided.get());

    // Without the host interface every switch is on.
    INode* bare = addNode(*root, "bare", makePlaneMesh(1, 1.0f), twoSided);
    bare->SetOffersRadiosityProperties(false);
    auto bareObject = buildObject(builder, bare);
    EXPECT_EQ(bareObject->_faces[0]._flags & 0xF00, 0xF00);
    EXPECT_EQ(bareObject->_materials[0], object->_materials[0]);  // one material per host material
}

// A transmitting material lets the face's back side take part (node flag,
// two-sided root vertices) without making the face two-sided: its area
// counts once. Output normals are kept only when the caller asks.
TEST(ObjectBuilderFaces, TransmittingFaceTakesPartOnItsBackButStaysOneSided)
{
    using Spectrum = CoSpectrumT<float>;
    auto root = INode::CreateRootNode();
    auto host = makeMaterial("glass", Color(0.3f, 0.3f, 0.3f));
    INode* node = addNode(*root, "pane", makePlaneMesh(1, 4.0f), host);
    SdSceneBuilder builder(true);
    std::unique_ptr<DiBrdf> brdf =
        std::make_unique<DiLambertianBrdf>(std::make_unique<DiConstantSpectrumSurfProp>(Spectrum(0.3f)));
    std::unique_ptr<DiBtdf> btdf =
        std::make_unique<DiLambertianBtdf>(std::make_unique<DiConstantSpectrumSurfProp>(Spectrum(0.5f)));
    std::unique_ptr<SdMaterial::LimitProp> limit;
    auto glass = std::make_unique<SdMaterial>(SdObjectBuilder::materialKey(host.get(), 0, 1.0f, false, 0), brdf, btdf,
                                              0, limit, nullptr);
    // Registered before the object is built, under the key made from this host material, so the
    // object picks up this reflecting and transmitting material instead of one derived from the
    // host's settings. Building first would lose the transmission that the back side checks depend
    // on.
    builder.addMaterial(glass);

    auto object = buildObject(builder, node);
    ASSERT_TRUE(object);
    const SdFace& face = object->_faces[0];
    EXPECT_FALSE(face.isTwoSided());
    EXPECT_FALSE(object->hasTwoSidedFaces());
    EXPECT_NEAR(object->_area, 16.0f, 1e-4f);
    EXPECT_TRUE(face._root->_flags & SdShootingNode::BackSide);
    // A triangle has no fourth corner vertex, so the loop must stop at three.
    for (int k = 0; k < (face.isTriangle() ? 3 : 4); ++k)
        EXPECT_TRUE(SdShootingNode::partOf(face._root)._corners[k]->isTwoSided());
    EXPECT_FALSE(face._flags & SdFace::KeepsOutputNormals);

    SdObjectBuilder objectBuilder = makeObjectBuilder(builder);
    SdObject kept(LiString("pane"), *object->_meshPtr, node, true, true);
    // The last argument asks for output normals, which the object above was built without. The
    // pane's two host triangles are passed with 0 unpaired, so they form a single face.
    objectBuilder.buildDisplayMesh(kept, 0, 0, true);
    EXPECT_TRUE(kept._faces[0]._flags & SdFace::KeepsOutputNormals);
}

TEST(ObjectBuilderFaces, MultiMaterialWithoutSubMaterialsIsNoMaterial)
{
    auto root = INode::CreateRootNode();
    INode* node = addNode(*root, "plane", makePlaneMesh(1, 1.0f), std::make_shared<MultiMtl>(0, "empty"));
    // A distinct colour shows that the key of an object without a host material is built from the
    // node's wire colour.
    node->SetWireColor(0x00112233);
    SdSceneBuilder builder(false);
    auto object = buildObject(builder, node);
    ASSERT_TRUE(object);
    ASSERT_EQ(object->_nbMaterials, 1u);
    EXPECT_EQ(object->_materials[0]->getHostMaterial(), nullptr);
    EXPECT_EQ(object->_materials[0]->getName(), SdObjectBuilder::materialKey(nullptr, 0x00112233, 1.0f, false, 0));
}

TEST(ObjectBuilderFaces, DegenerateFacesAreExcluded)
{
    auto root = INode::CreateRootNode();
    auto grey = makeMaterial("grey", Color(0.5f, 0.5f, 0.5f));
    // A unit quad, then a quad collapsed onto a line: faces are laid out by
    // the caller (0 unpaired triangles), as the meshing's polygon table would.
    Mesh mesh = makeQuadMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}},
                             {{0, 1, 2, 3}, {1, 4, 5, 6}}, 1);
    INode* node = addNode(*root, "plane", mesh, grey);
    SdSceneBuilder builder(true);
    SdObjectBuilder objectBuilder = makeObjectBuilder(builder);
    SdObject object(LiString("plane"), mesh, node, true, true);
    objectBuilder.buildDisplayMesh(object, 0, 0, false);
    // The collapsed quadrilateral runs through x = 1, 2, 3, 4 on the axis and has no area. It
    // keeps its place in the face array and is only marked excluded, on the face and on its root,
    // so face numbers still match the host faces.
    ASSERT_EQ(object._nbFaces, 2u);
    EXPECT_FALSE(object._faces[0].isExcluded());
    EXPECT_TRUE(object._faces[1].isExcluded());
    EXPECT_EQ(object._faces[1]._area, 0.0f);
    EXPECT_TRUE(object._faces[1]._root->isExcluded());
    EXPECT_NEAR(object._area, 1.0f, 1e-6f);

    // A degenerate triangle through the node.
    Mesh sliver = makePlaneMesh(1, 1.0f);
    sliver.faces[1].setMatID(1);
    sliver.verts[2] = Point3(0.5f, 0.5f, 0.0f);  // onto the diagonal: the second triangle collapses
    sliver.buildNormals();
    auto triangles = buildObject(builder, addNode(*root, "sliver", sliver, grey));
    ASSERT_TRUE(triangles);
    ASSERT_EQ(triangles->_nbTriangles, 2u);
    EXPECT_FALSE(triangles->_faces[0].isExcluded());
    EXPECT_TRUE(triangles->_faces[1].isExcluded());
    EXPECT_NEAR(triangles->_area, 0.5f, 1e-6f);

    // An odd number of paired host faces is refused.
    SdObject odd(LiString("odd"), mesh, node, true, true);
    // The two quadrilaterals make 4 host triangles. With 1 declared unpaired, 3 remain, which
    // cannot be grouped in twos. A fresh object is used, so the failed build does not touch the
    // one checked above.
    EXPECT_THROW(objectBuilder.buildDisplayMesh(odd, 0, 1, false), Assertions::ExAssertionFailed);
}

TEST(ObjectBuilderFromNode, TransformAndMirroringKeepOutwardNormals)
{
    auto root = INode::CreateRootNode();
    INode* node = addNode(*root, "cube", makeCubeMesh(Point3(-1, -1, -1), 2.0f),
                          makeMaterial("grey", Color(0.5f, 0.5f, 0.5f)));
    SdSceneBuilder builder(true);
    SdObjectBuilder objectBuilder = makeObjectBuilder(builder);
    struct Case {
        const char* what;
        Point3 scale;
        float unitScale;
    } cases[] = {{"plain", {1, 1, 1}, 1.0f}, {"mirrored", {-1, 1, 1}, 1.0f}, {"unit scale", {1, 1, 1}, 0.5f}};
    for (const Case& c : cases) {
        Matrix3 tm = ScaleMatrix(c.scale);
        // Sets the translation after scaling, so the mirrored cube is also centred at x = 10, not
        // -10.
        tm.SetTrans(Point3(10, 0, 0));
        auto object = objectBuilder.buildFromNode(node, node->GetObjectRef(), tm, nullptr, 0, 0, c.unitScale, nullptr);
        ASSERT_TRUE(object) << c.what;
        const Mesh& mesh = *object->_meshPtr;
        // The unit scale applies to positions as well as sizes: at 0.5 the centre moves to x = 5
        // and the side shrinks from 2 to 1, for an area of 6.
        const Point3 centre = Point3(10, 0, 0) * c.unitScale;
        for (int f = 0; f < mesh.getNumFaces(); ++f) {
            const Face& face = mesh.faces[std::size_t(f)];
            const Point3 a = mesh.verts[face.v[0]], b = mesh.verts[face.v[1]], cc = mesh.verts[face.v[2]];
            const Point3 n = CrossProd(b - a, cc - a);
            // The winding gives the normal, and a positive product with the vector from the cube's
            // centre to the triangle's means it points outward. For side 2 the product is 4 x 1 =
            // 4. Mirroring one axis reverses the winding, so the sign turns negative unless the
            // builder flips the triangles back.
            EXPECT_GT(DotProd(n, (a + b + cc) / 3.0f - centre), 0.0f) << c.what << " face " << f;
        }
        const float side = 2.0f * c.unitScale;
        EXPECT_NEAR(object->_area, 6.0f * side * side, 1e-4f) << c.what;
        EXPECT_NEAR(object->_bounds.getExtent(0), side, 1e-5f) << c.what;
        EXPECT_NEAR(object->_bounds.getCenter().x, centre.x, 1e-5f) << c.what;
    }
}

TEST(ObjectBuilderFromNode, NoMeshGivesNoObject)
{
    auto root = INode::CreateRootNode();
    Mesh empty;
    INode* node = addNode(*root, "empty", empty, nullptr);
    SdSceneBuilder builder(true);
    // A mesh without faces and one with an invalid index both give a null object, not an
    // exception.
    EXPECT_FALSE(buildObject(builder, node));

    Mesh bad = makePlaneMesh(1, 1.0f);
    bad.faces[0].v[2] = 99;  // index beyond the vertices
    INode* badNode = addNode(*root, "bad", bad, nullptr);
    EXPECT_FALSE(buildObject(builder, badNode));
}

// Taking an object over from an old scene counts it once in the new scene,
// whatever its old and new representation, and leaves the old scene's
// count consistent.
TEST(ObjectBuilderTakeOver, ShootingMeshCountAfterTakeOver)
{
    auto root = INode::CreateRootNode();
    INode* plane = addNode(*root, "plane", makePlaneMesh(2, 4.0f), makeMaterial("grey", Color(0.5f, 0.5f, 0.5f)));
    struct Case {
        const char* what;
        bool oldPooled, newPooled, split;
    } cases[] = {
        {"pooled to pooled", true, true, false},
        {"pooled, subdivided, to pooled", true, true, true},
        {"pooled to flat", true, false, false},
        {"flat to pooled", false, true, false},
        {"flat to flat", false, false, false},
    };
    for (const Case& c : cases) {
        SdSceneBuilder first(c.oldPooled);
        // Two objects from one node take ids 0 and 1 and share the single material, so taking one
        // leaves another behind in the old scene.
        for (int i = 0; i < 2; ++i) {
            auto object = buildObject(first, plane);
            first.assignObjectId(object);
        }
        RCShdPtr<SdScene> old = first.finish(0, 0, 1.0f);
        if (c.split) {
            SdObject& object = *old->getObject(0);
            SdShootingSplitter splitter(object);
            // Gives object 0 interior nodes, so the checks at the end can tell whether the old
            // subdivision was dropped by the take-over.
            SdShootingLeafNode::split(splitter, SdShootingLeafNode::from(object._faces[0]._root));
            ASSERT_GT(object._nbInteriors, 0u);
        }
        // Fetched now because the old scene's slot is null after the take-over. The address is
        // later compared with the material of the new objects.
        SdMaterial* grey = old->getMaterial(0);

        SdSceneBuilder builder(c.newPooled, old);
        SdObjectBuilder objectBuilder = makeObjectBuilder(builder);
        // Object 1 goes first and gets new id 0, and old object 0 gets id 1. The reversed order
        // makes the id check below prove that ids are assigned afresh.
        auto taken = objectBuilder.getOrRebuildObject(1);
        ASSERT_TRUE(taken) << c.what;
        EXPECT_EQ(old->getObject(1), nullptr);
        // Read between the two take-overs: only old object 0 is left, and it counts if it was
        // pooled.
        EXPECT_EQ(old->getNbShootingMeshObjects(), c.oldPooled ? 1 : 0) << c.what;
        builder.assignObjectId(taken);
        auto again = objectBuilder.getOrRebuildObject(0);
        builder.assignObjectId(again);
        builder.clearOldScene();
        // The builder lets go of the old scene, but the local pointer keeps it alive for the
        // checks after the loop.
        builder.releaseOldScene();
        RCShdPtr<SdScene> scene = builder.finish(0, 0, 1.0f);

        long int pooledObjects = 0;
        for (std::uint32_t i = 0; i < scene->getNbObjects(); ++i) {
            const SdObject& object = *scene->getObject(i);
            pooledObjects += object.hasShootingMesh() ? 1 : 0;
            EXPECT_EQ(object.hasShootingMesh(), c.newPooled) << c.what;
            EXPECT_EQ(object._id, i);
            // Holds for the split case too: whatever the old tree looked like, the object arrives
            // with one leaf per face.
            EXPECT_EQ(object._nbLeaves, object._nbFaces) << c.what;
            EXPECT_EQ(object._nbInteriors, 0u) << c.what;
            // The material moved over with the first object and is shared.
            EXPECT_EQ(object._materials[0], grey) << c.what;
        }
        EXPECT_EQ(scene->getNbShootingMeshObjects(), pooledObjects) << c.what;
        EXPECT_EQ(scene->getNbMaterials(), 1u);
        // The old scene keeps its material slot, now empty, so the count stays 1 while the entry
        // is null.
        EXPECT_EQ(old->getNbMaterials(), 1u);
        EXPECT_EQ(old->getMaterial(0), nullptr);
    }
}

TEST(ObjectBuilderTakeOver, EmptySlotFailsTheAssertion)
{
    auto root = INode::CreateRootNode();
    INode* plane = addNode(*root, "plane", makePlaneMesh(1, 1.0f), makeMaterial("grey", Color(0.5f, 0.5f, 0.5f)));
    SdSceneBuilder first(true);
    auto object = buildObject(first, plane);
    first.assignObjectId(object);
    RCShdPtr<SdScene> old = first.finish(0, 0, 1.0f);

    SdSceneBuilder builder(true, old);
    SdObjectBuilder objectBuilder = makeObjectBuilder(builder);
    // The first call succeeds and empties slot 0; the result is kept so that the object outlives
    // the second call.
    auto taken = objectBuilder.getOrRebuildObject(0);
    try {
        objectBuilder.getOrRebuildObject(0);
        FAIL() << "no assertion";
    } catch (const Assertions::ExAssertionFailed& e) {
        // Compares the text of the asserted expression, to make sure that this check fired and not
        // another. Rewording that assertion in the builder means changing the string here.
        EXPECT_EQ(e.getCondition(), "!obj.isNull()");
    }
}
