// Resetting an object's lighting, and finding flat leaves by host face.

#include <gtest/gtest.h>

#include <vector>

#include "dll/tov/core/radiosity/scene/QuadtreeValidator.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"
#include "dll/tov/core/radiosity/scene/objects/ObjectFixture.h"

namespace Xo::test {
namespace {

using Spectrum = CoSpectrumT<float>;

// A 2 x 1 strip: a one-sided square (ids 0 1 4 3), a two-sided square
// (1 2 5 4) and a one-sided triangle (2 6 5). Vertex 7 is used by no face.
std::vector<Point3> stripVerts() {
    // Vertex 7 still gets an id at first, since makeObject takes the id count from the length of
    // this list: 8 ids before a rebuild, 7 after it.
    return {Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0), Point3(0, 1, 0),
            Point3(1, 1, 0), Point3(2, 1, 0), Point3(3, 0, 0), Point3(9, 9, 9)};
}
std::vector<FixtureFace> stripFaces() {
    // makeObject puts triangles first and keeps the order of the quadrilaterals, so _faces[0] is
    // the triangle, _faces[1] the one-sided square and _faces[2] the two-sided one. The tests
    // below index by that order.
    return {FixtureFace{{2, 6, 5}}, FixtureFace{{0, 1, 4, 3}}, FixtureFace{{1, 2, 5, 4}, SdFace::TwoSided}};
}

// Splits the leaves of a pooled object level by level. Each level first collects the leaves and
// only then splits them, so the tree does not change while it is being walked.
void splitEveryLeaf(SdObject& object, int levels) {
    for (int l = 0; l < levels; ++l) {
        std::vector<SdShootingNode*> leaves;
        for (std::uint32_t f = 0; f < object._nbFaces; ++f)
            SdShootingNode::visitLeaves(object._faces[f]._root, [&](SdShootingNode* n) {
                leaves.push_back(n);
                // Returning 1 lets the visit go on to the next leaf.
                return 1;
            });
        SdShootingSplitter splitter(object);
        // The list was taken before any split of this level, so a node that has stopped being a
        // leaf by its turn is skipped.
        for (SdShootingNode* n : leaves)
            if (n->isLeaf()) SdShootingLeafNode::split(splitter, SdShootingLeafNode::from(n));
    }
}

// Gives the object something to lose in each piece of lighting state the reset tests look at. The
// sizes and values are arbitrary and need not fit the object's ids; it matters only that they are
// neither empty nor zero. The light paint record is checked only by the rebuild test.
void giveLighting(SdObject& object) {
    object._values.assign(16, Spectrum(1.0f));
    object._directValues.assign(16, Spectrum(2.0f));
    object._directValues2.assign(16, Spectrum(3.0f));
    object._nbBackVertexIds = 5;
    object.setPreshootSkipped(true);
    object._lightPaint[0] = SdLightPaintRecord{0, 4, 1, 3, {0, 1, 2, 0}};
}

TEST(SdObjectReset, FlatObjectNeverSubdividedKeepsItsLeaves) {
    SdScene scene(false);
    auto object = makeObject(stripVerts(), stripFaces(), false);
    giveLighting(*object);
    // The root pointers are kept for comparison: with no subdivision and no change of mode, the
    // reset must leave the same leaves in place and clear only the lighting.
    std::vector<SdShootingNode*> roots;
    for (std::uint32_t f = 0; f < object->_nbFaces; ++f) roots.push_back(object->_faces[f]._root);

    object->resetLighting(scene, false);
    EXPECT_TRUE(object->_values.empty());
    EXPECT_TRUE(object->_directValues.empty());
    EXPECT_TRUE(object->_directValues2.empty());
    EXPECT_EQ(object->_nbBackVertexIds, 0u);
    EXPECT_FALSE(object->isPreshootSkipped());
    EXPECT_EQ(object->_nbVertexIds, 8u); // ids are not renumbered
    for (std::uint32_t f = 0; f < object->_nbFaces; ++f) EXPECT_EQ(object->_faces[f]._root, roots[f]);
    EXPECT_EQ(scene.getNbShootingMeshObjects(), 0);
}

TEST(SdObjectReset, PooledObjectNeverSubdividedClearsItsRootCorners) {
    // An object flagged NoFaces (the engine's validation flags it while it
    // takes no part) still has its corners cleared: the flag goes again
    // and the old light must not come back with it.
    for (const bool noFaces : {false, true}) {
        SCOPED_TRACE(noFaces ? "NoFaces" : "faces");
        SdScene scene(true);
        // makeObject knows nothing of the scene, so the count of pooled objects is set by hand to
        // match the one object made here.
        scene._nbShootingMeshObjects = 1;
        auto object = makeObject(stripVerts(), stripFaces(), true);
        giveLighting(*object);
        if (noFaces) object->_flags |= SdObject::NoFaces;
        // Face 2 is the two-sided square, so its corners have a back set as well as a front set to
        // clear.
        SdShootingNode* root = object->_faces[2]._root;
        SdShootingVertex* corner = SdShootingNode::partOf(root)._corners[0];
        // This has to hold before writeBack below, which needs a back set to write to.
        ASSERT_TRUE(corner->isTwoSided());
        corner->_flags |= SdShootingVertex::Shot | SdShootingVertex::Done | SdShootingVertex::Accumulated;
        corner->_front[1] = Spectrum(4.0f);
        corner->writeBack(0, Spectrum(5.0f));

        object->resetLighting(scene, true);
        EXPECT_EQ(object->_faces[2]._root, root);
        EXPECT_EQ(SdShootingNode::partOf(root)._corners[0], corner);
        // Shot and Done must go, while Accumulated must be set after the reset. TwoSided stays
        // because it describes the vertex itself, not its light.
        EXPECT_EQ(corner->_flags, SdShootingVertex::TwoSided | SdShootingVertex::Accumulated);
        EXPECT_TRUE(corner->_front[1].isZero());
        EXPECT_TRUE(corner->readBack(0).isZero());
        EXPECT_TRUE(object->_values.empty());
        EXPECT_FALSE(object->isPreshootSkipped());
        EXPECT_EQ(scene.getNbShootingMeshObjects(), 1);
    }
}

TEST(SdObjectReset, RebuildGivesOneLeafPerFaceInTheRequestedMode) {
    struct Case {
        const char* name;
        bool oldPooled, subdivide, newPooled;
        // Expected change of the scene's count of pooled objects. It depends only on the mode
        // before and after, not on whether the object was subdivided.
        long int counterChange;
    } cases[] = {
        {"pooled, subdivided, to pooled", true, true, true, 0},
        {"pooled to flat", true, false, false, -1},
        {"pooled, subdivided, to flat", true, true, false, -1},
        {"flat to pooled", false, false, true, +1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdScene scene(c.newPooled);
        scene._nbShootingMeshObjects = 3;
        auto object = makeObject(stripVerts(), stripFaces(), c.oldPooled);
        object->_flags |= SdObject::LinkFaceEdges;
        if (c.subdivide) {
            // Two levels of splits add interior nodes and new vertex ids, both of which the
            // rebuild has to drop.
            splitEveryLeaf(*object, 2);
            ASSERT_GT(object->_nbInteriors, 0u);
        }
        giveLighting(*object);

        object->resetLighting(scene, c.newPooled);
        SdObject& o = *object;
        // From a start of 3, pooled to flat gives 2, flat to pooled gives 4, and a rebuild that
        // stays pooled leaves 3.
        EXPECT_EQ(scene.getNbShootingMeshObjects(), 3 + c.counterChange);
        EXPECT_EQ(o.hasShootingMesh(), c.newPooled);
        EXPECT_EQ(o._nbLeaves, o._nbFaces);
        EXPECT_EQ(o._nbInteriors, 0u);
        EXPECT_FALSE(o.isPreshootSkipped());
        EXPECT_TRUE(o._values.empty() && o._directValues.empty() && o._directValues2.empty());
        EXPECT_EQ(o._nbBackVertexIds, 0u);
        EXPECT_TRUE(o._lightPaint.empty());
        // Ids by first appearance over faces and corners: 2 6 5 | 0 1 4 3 | (1 2 5 4);
        // midpoints, centres and the unused vertex 7 are gone.
        const std::uint32_t expected[3][4] = {{0, 1, 2, 0}, {3, 4, 5, 6}, {4, 0, 2, 5}};
        // Host vertices 0 to 6 are used by faces, so 8 ids become 7. The light paint count and the
        // colour vertices of the host mesh must follow the same number.
        EXPECT_EQ(o._nbVertexIds, 7u);
        EXPECT_EQ(o._lightPaintVertexCount, 7u);
        EXPECT_EQ(o._meshPtr->getNumVertCol(), 7);
        for (std::uint32_t f = 0; f < o._nbFaces; ++f) {
            const SdFace& face = o._faces[f];
            SdShootingNode* root = face._root;
            // Checked with an assertion because the casts below take the root for a leaf.
            ASSERT_TRUE(root->isLeaf());
            EXPECT_EQ(root->isPooled(), c.newPooled);
            EXPECT_EQ(root->isTriangle(), face.isTriangle());
            EXPECT_EQ((root->_flags & SdShootingNode::BackSide) != 0, face.isTwoSided()) << "face " << f;
            EXPECT_EQ(root->_flags & SdShootingNode::SplitEdgeMask, 0);
            EXPECT_EQ(root->_hostFace, face._hostFace);
            // With a single leaf per face, each corner of the face leads to the root itself; a
            // pointer to an old child would show up here.
            for (SdShootingNode* corner : face._cornerNodes) EXPECT_EQ(corner, root);
            const std::uint32_t* ids =
                c.newPooled ? SdShootingLeafNode::from(root)->_vertexIds : SdFlatNode::from(root)->_vertexIds;
            // Face 2 brings no new vertex: its host vertices 1 2 5 4 were all met in faces 0 and 1
            // and reuse ids 4 0 2 5. For the triangle only three ids are compared.
            for (int k = 0; k < face.getNbCorners(); ++k) EXPECT_EQ(ids[k], expected[f][k]) << "face " << f;
            if (!c.newPooled) {
                EXPECT_EQ(SdFlatNode::from(root)->_index, f);
                EXPECT_EQ(SdFlatNode::from(root)->_area, face._area);
            }
        }
        if (c.newPooled) {
            // One vertex per id; the two-sided face's corners have back sets.
            EXPECT_EQ(o._pools->_nbVertices[0] + o._pools->_nbVertices[1], 7u);
            // Host vertices 1, 2, 4 and 5 have back sets even though one-sided faces share them.
            // The other three, 0, 3 and 6, have only a front set.
            EXPECT_EQ(o._pools->_nbVertices[1], 4u);
            EXPECT_TRUE(quadtreesValid(o));
            // Rebuilt trees split and link again.
            splitEveryLeaf(o, 2);
            EXPECT_TRUE(quadtreesValid(o));
        }
    }
}

// A flat object: triangle (host face 0), then two quadrilaterals (host
// faces 1-2 and 3-4).
std::unique_ptr<SdObject> flatStrip() {
    return makeObject(stripVerts(),
                      {FixtureFace{{2, 6, 5}}, FixtureFace{{0, 1, 4, 3}}, FixtureFace{{1, 2, 5, 4}}}, false);
}

TEST(SdObjectFindLeaf, OneLeafPerFaceMapsHostFacesToTheirFaces) {
    auto object = flatStrip();
    const struct {
        std::uint32_t hostFace;
        int face; // -1: none
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, -1}, {6, -1}, {0xFFFFFFFFu, -1}};
    // The object has 1 + 2 + 2 = 5 host faces, so 5 is the first number past the end, and
    // 0xFFFFFFFF is the largest value the parameter can take.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostFace);
        SdFlatNode* leaf = object->findLeafByHostFace(c.hostFace);
        if (c.face < 0)
            EXPECT_EQ(leaf, nullptr);
        else
            EXPECT_EQ(leaf, object->_faces[c.face]._root);
    }

    auto pooled = makeObject(stripVerts(), stripFaces(), true);
    // The search covers flat leaves only: host face 0 exists here, yet a pooled object gives null.
    EXPECT_EQ(pooled->findLeafByHostFace(0), nullptr);
}

TEST(SdObjectFindLeaf, SubdividedFlatTreeDescendsToTheLastChildNotBeyond) {
    // Face 1 flattened into four leaves over host faces 1, 1, 2, 2.
    auto object = flatStrip();
    SdFace& face = object->_faces[1];
    // The test owns the interior node and its children, and the object gets only raw pointers to
    // them. They have to stay alive as long as the face's root leads to them.
    auto interior = std::make_unique<SdFlatNode>();
    auto children = std::make_unique<SdFlatNode[]>(4);
    interior->_hostFace = 1;
    const std::uint32_t childHostFaces[4] = {1, 1, 2, 2};
    for (int k = 0; k < 4; ++k) {
        children[k]._flags = SdShootingNode::Leaf;
        children[k]._hostFace = childHostFaces[k];
        children[k]._face = &face;
        interior->_children[k] = &children[k];
    }
    face._root = interior.get();
    // Counts to match the tree built by hand: two untouched roots plus four children, under one
    // interior node.
    object->_nbLeaves = 6;
    object->_nbInteriors = 1;

    EXPECT_EQ(object->findLeafByHostFace(0), object->_faces[0]._root);
    // Where several children share a host face, the last of them is returned. Host face 1 matches
    // children 0 and 1 and gives 1; host face 2 gives child 3, where the search has to stop
    // because there is no fifth child.
    EXPECT_EQ(object->findLeafByHostFace(1), &children[1]);
    EXPECT_EQ(object->findLeafByHostFace(2), &children[3]);
    EXPECT_EQ(object->findLeafByHostFace(4), object->_faces[2]._root);
    EXPECT_EQ(object->findLeafByHostFace(5), nullptr);
    // _cornerNodes[0] still holds the leaf made by makeObject. Putting it back matters because
    // locals are destroyed in reverse order: the children and the interior node go before the
    // object, which would otherwise be left with a dangling root.
    face._root = face._cornerNodes[0];
}

} // namespace
} // namespace Xo::test
