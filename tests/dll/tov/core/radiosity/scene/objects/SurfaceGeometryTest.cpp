// Face geometry evaluators: positions, parameters of points, normals,
// texture coordinates and host triangles.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/objects/ObjectFixture.h"
#include "platform/host/MeshNormalSpec.h"

namespace Xo::test {
namespace {

// Checks the face and node evaluators mostly through identities: parameters turned into a point
// must come back from that point, a leaf must agree with its face, and a host triangle must
// reproduce the face point. Objects come from makeObject, over random quadrilaterals or a few
// vertices written out by hand. Each random test seeds its own generator with a constant, so it
// does not depend on the order of the tests. Cases with known numbers cover clamping, folding,
// collinear corners, texture coordinates and normals that cancel out.
Point3 toPoint3(const GePoint3<float>& p) { return Point3(p.x, p.y, p.z); }

// A random convex quadrilateral in a random plane of space.
std::vector<Point3> randomConvexQuad(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float twoPi = 6.2831853f;
    // Four angles, one per quarter turn, keep the polygon convex and its
    // corners counter-clockwise.
    Point3 q[4];
    for (int k = 0; k < 4; ++k) {
        // For k = 0 the angle lies between 0.15 and 0.85 of a quarter turn, that is 13.5 to 76.5
        // degrees. Neighbouring corners are therefore at least 0.3 of a quarter turn, or 27
        // degrees, apart and cannot coincide.
        const float a = (float(k) + 0.15f + 0.7f * unit(rng)) * twoPi / 4.0f;
        const float r = 0.5f + unit(rng);
        q[k] = Point3(r * std::cos(a), r * std::sin(a), 0.0f);
    }
    // Random frame.
    Point3 n(unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f);
    n = n.Normalize();
    // The helper axis is picked away from n. With n close to the x axis, the cross product with
    // (1, 0, 0) would be almost zero and could not be normalized reliably.
    Point3 t = CrossProd(n, std::fabs(n.x) < 0.9f ? Point3(1, 0, 0) : Point3(0, 1, 0)).Normalize();
    // n and t are perpendicular unit vectors, so b has unit length without normalizing. The frame
    // thus keeps the quadrilateral flat and its lengths unchanged.
    Point3 b = CrossProd(n, t);
    const Point3 origin(10.0f * unit(rng), -5.0f * unit(rng), 3.0f * unit(rng));
    std::vector<Point3> out;
    for (const Point3& p : q)
        out.push_back(origin + t * p.x + b * p.y);
    return out;
}

TEST(SdFaceGeometry, PositionToParamsRoundTripOnRandomConvexQuads) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int shape = 0; shape < 200; ++shape) {
        const std::vector<Point3> verts = randomConvexQuad(rng);
        auto object = makeObject(verts, {{{0, 1, 2, 3}}}, false);
        const SdFace* face = &object->_faces[0];
        ASSERT_FALSE(face->isTriangle());
        for (int i = 0; i < 20; ++i) {
            const float u = unit(rng), v = unit(rng);
            const GePoint3<float> p = SdFace::evalPosition(face, u, v);
            // Starting values that cannot pass: u and v lie between 0 and 1, so an output left
            // unwritten fails the comparison.
            float pu = -1, pv = -1;
            SdFace::pointToParams(face, p, pu, pv);
            EXPECT_NEAR(pu, u, 2e-3f) << "shape " << shape << " at (" << u << ", " << v << ")";
            EXPECT_NEAR(pv, v, 2e-3f) << "shape " << shape << " at (" << u << ", " << v << ")";
        }
    }
}

TEST(SdFaceGeometry, PositionToParamsRoundTripOnTriangles) {
    std::mt19937 rng(777);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int shape = 0; shape < 100; ++shape) {
        std::vector<Point3> verts = randomConvexQuad(rng);
        // Three corners of the random quadrilateral make a triangle in a random plane.
        verts.pop_back();
        auto object = makeObject(verts, {{{0, 1, 2}}}, false);
        const SdFace* face = &object->_faces[0];
        for (int i = 0; i < 20; ++i) {
            float u = unit(rng), v = unit(rng);
            // Beyond the diagonal evalPosition folds the point back, and its inverse could return
            // only the folded pair. Mirroring the pair first keeps the round trip one to one:
            // (0.8, 0.6) becomes (0.2, 0.4).
            if (u + v > 1.0f) {
                u = 1.0f - u;
                v = 1.0f - v;
            }
            float pu, pv;
            SdFace::pointToParams(face, SdFace::evalPosition(face, u, v), pu, pv);
            EXPECT_NEAR(pu, u, 1e-3f);
            EXPECT_NEAR(pv, v, 1e-3f);
        }
    }
}

TEST(SdFaceGeometry, QuadParamsOutsideTheFaceAreClamped) {
    auto object = makeObject({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {{{0, 1, 2, 3}}}, false);
    const SdFace* face = &object->_faces[0];
    const struct { GePoint3<float> p; float u, v; } cases[] = {
        {{1.0f, 0.5f, 0.0f}, 0.5f, 0.5f},    // centre of a rectangle
        {{-3.0f, 0.5f, 0.0f}, 0.0f, 0.5f},   // beyond edge c3 c0
        {{1.0f, 7.0f, 0.0f}, 0.5f, 1.0f},    // beyond edge c2 c3
        {{5.0f, -2.0f, 0.0f}, 1.0f, 0.0f},   // beyond corner c1
    };
    // On this 2 x 1 rectangle u is x / 2 and v is y, each clamped by itself. The point (5, -2)
    // gives 2.5 and -2, which end at 1 and 0, while (-3, 0.5) keeps its v of 0.5.
    for (const auto& c : cases) {
        float u, v;
        SdFace::pointToParams(face, c.p, u, v);
        EXPECT_NEAR(u, c.u, 1e-6f);
        EXPECT_NEAR(v, c.v, 1e-6f);
    }
}

TEST(SdFaceGeometry, DegenerateFacesGiveFiniteParameters) {
    // All four corners on one line: no plane, no frame.
    auto quad = makeObject({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{{0, 1, 2, 3}}}, false);
    float u, v;
    SdFace::pointToParams(&quad->_faces[0], GePoint3<float>(1.5f, 0.0f, 0.0f), u, v);
    // Collinear corners leave no single right answer for the quadrilateral, so only finite values
    // within [0, 1] are asked for.
    EXPECT_TRUE(std::isfinite(u) && std::isfinite(v));
    EXPECT_GE(u, 0.0f);
    EXPECT_LE(u, 1.0f);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);

    auto tri = makeObject({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{{0, 1, 2}}}, false);
    SdFace::pointToParams(&tri->_faces[0], GePoint3<float>(1.0f, 0.0f, 0.0f), u, v);
    // A triangle without area has a definite fallback instead, the parameters of its centroid.
    EXPECT_FLOAT_EQ(u, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(v, 1.0f / 3.0f);
}

TEST(SdFaceGeometry, TrianglePointsBeyondTheDiagonalAreFolded) {
    const Point3 p0(1, 2, 3), p1(5, 2, 3), p2(1, 8, 3);
    auto object = makeObject({p0, p1, p2}, {{{0, 1, 2}}}, false);
    const SdFace* face = &object->_faces[0];
    // (0.75, 0.75) is the mirror image of (0.25, 0.25) through the midpoint of c1 c2.
    const GePoint3<float> folded = SdFace::evalPosition(face, 0.75f, 0.75f);
    // Corner 0 weighs 1 - 0.25 - 0.25 = 0.5, which puts the point at (2, 3.5, 3).
    const Point3 expected = p0 * 0.5f + p1 * 0.25f + p2 * 0.25f;
    EXPECT_FLOAT_EQ(folded.x, expected.x);
    EXPECT_FLOAT_EQ(folded.y, expected.y);
    EXPECT_FLOAT_EQ(folded.z, expected.z);

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 100; ++i) {
        float u = unit(rng), v = unit(rng);
        // The opposite of the round trip test: pairs inside the triangle are moved out beyond the
        // diagonal, so that a goes through the fold while b, the mirrored pair, is evaluated
        // directly.
        if (u + v <= 1.0f) {
            u = 1.0f - u;
            v = 1.0f - v;
        }
        const GePoint3<float> a = SdFace::evalPosition(face, u, v);
        const GePoint3<float> b = SdFace::evalPosition(face, 1.0f - u, 1.0f - v);
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.y, b.y, 1e-5f);
        EXPECT_NEAR(a.z, b.z, 1e-5f);
    }
}

TEST(SdFaceGeometry, CentroidIsTheCornerMean) {
    auto object = makeObject({{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}, {9, 9, 9}, {12, 9, 9}, {9, 15, 9}},
                             {{{4, 5, 6}}, {{0, 1, 2, 3}}}, false);
    // The mean of corners 4, 5 and 6: x = (9 + 12 + 9) / 3 = 10 and y = (9 + 9 + 15) / 3 = 11.
    const GePoint3<float> t = SdFace::getCentroid(&object->_faces[0]);
    EXPECT_NEAR(t.x, 10.0f, 1e-5f);
    EXPECT_NEAR(t.y, 11.0f, 1e-5f);
    const GePoint3<float> q = SdFace::getCentroid(&object->_faces[1]);
    EXPECT_FLOAT_EQ(q.x, 2.0f);
    EXPECT_FLOAT_EQ(q.y, 1.0f);
}

TEST(SdFaceGeometry, NormalsBlendSpecifiedNormalsAndRejectAZeroBlend) {
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
    auto object = std::make_unique<SdObject>(LiString("n"), mesh, nullptr, false, false);
    // Plane normal without specified normals.
    object->_nbFaces = object->_nbTriangles = 1;
    // The face and its single leaf are wired by hand here, with the links makeObject would
    // otherwise set: object, root and corner nodes.
    object->_flatNodes.reset(new SdFlatNode[1]);
    SdFlatNode* leaf = &object->_flatNodes[0];
    leaf->_flags = SdShootingNode::Leaf | SdShootingNode::Triangle;
    SdFace& face = object->_faces[0];
    face._flags = SdFace::Triangle;
    face._object = object.get();
    face._root = leaf;
    for (auto& c : face._cornerNodes)
        c = leaf;
    GeVector3<float> n = SdFace::evalNormal(&face, 0.3f, 0.3f);
    // The corners run counter-clockwise seen from +z, so the plane normal is (0, 0, 1).
    EXPECT_NEAR(n.z, 1.0f, 1e-6f);

    // Specified normals win; c1 opposite c2 blends to zero half-way between them.
    object->_meshPtr->SpecifyNormals();
    MeshNormalSpec* spec = object->_meshPtr->GetSpecifiedNormals();
    spec->SetNumFaces(1);
    spec->SetNormal(0, 0, Point3(1, 0, 0));
    spec->SetNormal(0, 1, Point3(0, 1, 0));
    spec->SetNormal(0, 2, Point3(0, -1, 0));
    // At (0, 0) all the weight is on corner 0, so its specified normal replaces the plane normal.
    n = SdFace::evalNormal(&face, 0.0f, 0.0f);
    EXPECT_NEAR(n.x, 1.0f, 1e-6f);
    n = SdFace::evalNormal(&face, 0.25f, 0.0f);
    // The blend is 0.75 * (1, 0, 0) + 0.25 * (0, 1, 0), of length about 0.79. After normalizing, x
    // is about 0.949, which shows that the result is brought back to unit length.
    EXPECT_NEAR(n.x, 0.75f / std::sqrt(0.75f * 0.75f + 0.25f * 0.25f), 1e-6f);
    try {
        // Here corner 0 weighs nothing, and half of (0, 1, 0) cancels half of (0, -1, 0) exactly.
        // The evaluator has to throw, as a zero vector has no direction to normalize.
        SdFace::evalNormal(&face, 0.5f, 0.5f);
        FAIL() << "a zero normal blend must fail";
    } catch (const ExBase& e) {
        // Another ExBase would be caught here as well; the text ties the failure to the check on
        // the length.
        EXPECT_NE(std::string(e.what()).find("len > 0"), std::string::npos) << e.what();
    }
}

// A node evaluates where its face does at the node's parameter square: the
// children of a bilinear or linear patch are the patch restricted to their
// squares, the triangle's inverted centre child included.
TEST(SdNodeGeometry, NodesAgreeWithTheirFaceOverEveryLeafSquare) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const bool pooled : {true, false}) {
        SCOPED_TRACE(pooled ? "pooled" : "flat");
        std::vector<Point3> verts = randomConvexQuad(rng);
        // The extra vertex continues edge c0 c1 by half its length. The triangle (1, 4, 2)
        // therefore lies in the plane of the quadrilateral and shares the edge from 1 to 2 with
        // it.
        verts.push_back(verts[1] + (verts[1] - verts[0]) * 0.5f);
        auto object = makeObject(verts, {FixtureFace{{1, 4, 2}}, FixtureFace{{0, 1, 2, 3}}}, pooled);
        // Channel 1 present: pooled nodes still answer their own (u, v).
        Mesh& m = *object->_meshPtr;
        m.setMapSupport(1, true);
        for (std::size_t i = 0; i < m.Map(1).tv.size(); ++i) m.Map(1).tv[i] = Point3(m.verts[i].x, m.verts[i].z, 0);
        // Run after the channel is added, so that the object takes note of it.
        object->detectMapSupport();
        if (pooled) {
            for (int level = 0; level < 2; ++level) {
                std::vector<SdShootingNode*> leaves;
                for (std::uint32_t f = 0; f < object->_nbFaces; ++f)
                    SdShootingNode::visitLeaves(object->_faces[f]._root, [&](SdShootingNode* n) {
                        leaves.push_back(n);
                        return 1;
                    });
                SdShootingSplitter splitter(*object);
                for (SdShootingNode* n : leaves)
                    if (n->isLeaf()) SdShootingLeafNode::split(splitter, SdShootingLeafNode::from(n));
            }
        }
        for (std::uint32_t f = 0; f < object->_nbFaces; ++f) {
            const SdFace* face = &object->_faces[f];
            // Both faces are flat and have no specified normals, so the normal at one point serves
            // for all their leaves.
            const GeVector3<float> faceNormal = SdFace::evalNormal(face, 0.5f, 0.25f);
            int nbLeaves = 0;
            SdShootingNode::visitLeafSquares(
                face->_root,
                [&](SdShootingNode* leaf, float uo, float vo, float size) {
                    ++nbLeaves;
                    for (int i = 0; i < 5; ++i) {
                        float u = unit(rng), v = unit(rng);
                        // Past its diagonal a triangular leaf would fold the point within itself,
                        // whereas the formula for the face below would land in a neighbouring part
                        // of the face. Only pairs inside the leaf can be compared.
                        if (leaf->isTriangle() && u + v > 1.0f) {
                            u = 1.0f - u;
                            v = 1.0f - v;
                        }
                        const GePoint3<float> p = SdShootingNode::evalPosition(leaf, u, v);
                        // The square's origin and size map leaf parameters to face parameters. For
                        // the inverted centre child the size has to be negative: after one split,
                        // origin (0.5, 0.5) and size -0.5 send its corners to (0.5, 0.5), (0, 0.5)
                        // and (0.5, 0).
                        const GePoint3<float> q = SdFace::evalPosition(face, uo + size * u, vo + size * v);
                        EXPECT_LT(p.distance(q), 1e-5f) << "face " << f;
                    }
                    EXPECT_LT((SdShootingNode::evalNormal(leaf, 0.2f, 0.3f) - faceNormal).length(), 1e-5f);
                    float tu, tv;
                    SdShootingNode::evalTexCoord(leaf, 0.25f, 0.5f, tu, tv);
                    if (pooled) {
                        EXPECT_EQ(tu, 0.25f);
                        EXPECT_EQ(tv, 0.5f);
                    } else {
                        float fu, fv;
                        // A flat leaf here is the root and covers the whole face, so the face is
                        // asked at the same parameters and both answers go through the texture
                        // channel.
                        SdFace::evalTexCoord(face, 0.25f, 0.5f, fu, fv);
                        EXPECT_FLOAT_EQ(tu, fu);
                        EXPECT_FLOAT_EQ(tv, fv);
                    }
                    return 1;
                },
                0.0f, 0.0f, 1.0f);
            // Two levels of splits into four give 4 * 4 = 16 leaves per face. The flat object is
            // not split and keeps its one root.
            EXPECT_EQ(nbLeaves, pooled ? 16 : 1);
            // In the pooled case the root is an interior node by now, so this also covers the
            // centroid of a node that has children.
            EXPECT_LT(SdShootingNode::getCentroid(face->_root).distance(SdFace::getCentroid(face)), 1e-5f);
        }
        if (!pooled) {
            // Flat leaves invert their own positions.
            for (std::uint32_t f = 0; f < object->_nbFaces; ++f) {
                const SdFlatNode* leaf = SdFlatNode::from(object->_faces[f]._root);
                const float u = 0.3f, v = 0.45f;
                float pu, pv;
                SdFlatNode::pointParameters(leaf, SdShootingNode::evalPosition(leaf, u, v), pu, pv);
                EXPECT_NEAR(pu, u, 1e-4f);
                EXPECT_NEAR(pv, v, 1e-4f);
            }
        }
    }
}

TEST(SdFaceGeometry, TexCoordsNeedMapSupport) {
    std::vector<Point3> verts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    auto object = makeObject(verts, {{{0, 1, 2, 3}}}, false);
    float tu, tv;
    SdFace::evalTexCoord(&object->_faces[0], 0.25f, 0.5f, tu, tv);
    // Without a texture channel the face parameters themselves come back.
    EXPECT_EQ(tu, 0.25f);
    EXPECT_EQ(tv, 0.5f);

    // Channel 1 with texture vertices = 2 x position + (1, 0).
    Mesh& m = *object->_meshPtr;
    m.setMapSupport(1, true);
    MeshMap& map = m.Map(1);
    for (std::size_t i = 0; i < map.tv.size(); ++i)
        map.tv[i] = Point3(2 * m.verts[i].x + 1, 2 * m.verts[i].y, 0);
    object->detectMapSupport();
    ASSERT_TRUE(object->hasMapSupport());
    SdFace::evalTexCoord(&object->_faces[0], 0.25f, 0.5f, tu, tv);
    // On the unit square (0.25, 0.5) is also the position, so the channel gives 2 * 0.25 + 1 = 1.5
    // and 2 * 0.5 = 1.
    EXPECT_FLOAT_EQ(tu, 1.5f);
    EXPECT_FLOAT_EQ(tv, 1.0f);
}

TEST(SdFaceGeometry, HostTriangleOfAQuadPointIsTheSamePoint) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int shape = 0; shape < 50; ++shape) {
    // First a parallelogram (alpha = -1, beta = 1), then random convex quads.
    const std::vector<Point3> verts =
        shape == 0 ? std::vector<Point3>{{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 1, 0}} : randomConvexQuad(rng);
    auto object = makeObject(verts, {{{0, 1, 2, 3}}}, true);
    const SdFace* face = &object->_faces[0];
    const Mesh& mesh = *object->_meshPtr;
    for (int i = 0; i < 40; ++i) {
        const float u = unit(rng), v = unit(rng);
        std::uint32_t hostFace;
        float s, t;
        SdFace::toHostTriangle(face, u, v, hostFace, s, t);
        // One quadrilateral makes two host triangles, 0 and 1. The assertion also guards the index
        // into mesh.faces below.
        ASSERT_LT(hostFace, 2u);
        // The quadrilateral is flat, so either triangle, extended over the plane, could reproduce
        // the point. These bounds prove that the triangle holding it was chosen; the 1e-5 allows
        // for rounding on the edges.
        EXPECT_GE(s + 1e-5f, 0.0f);
        EXPECT_GE(t + 1e-5f, 0.0f);
        EXPECT_LE(s + t, 1.0f + 1e-5f);
        // The host triangle point is the face point.
        const Face& f = mesh.faces[hostFace];
        const Point3 a = mesh.verts[f.v[0]], b = mesh.verts[f.v[1]], c = mesh.verts[f.v[2]];
        // s and t count from the host triangle's own first vertex. In host face 1, laid out as
        // (c2, c3, c0), s runs from c2 towards c3 and t from c2 towards c0.
        const Point3 onHost = a + (b - a) * s + (c - a) * t;
        const Point3 onFace = toPoint3(SdFace::evalPosition(face, u, v));
        EXPECT_NEAR(onHost.x, onFace.x, 1e-4f);
        EXPECT_NEAR(onHost.y, onFace.y, 1e-4f);
        EXPECT_NEAR(onHost.z, onFace.z, 1e-4f);
    }
    }
}

} // namespace
} // namespace Xo::test
