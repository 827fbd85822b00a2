#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/host/GraphicsWindow.h"
#include "platform/host/Mesh.h"
#include "platform/host/MeshDisplay.h"

namespace {

const Color kBlack(0, 0, 0);
const Color kRed(1, 0, 0), kGreen(0, 1, 0), kBlue(0, 0, 1);

// The default view: the camera at the origin looking down -z, 90 degrees wide.
GraphicsWindow window(int w, int h)
{
    GraphicsWindow gw(w, h, kBlack);
    View v;
    v.fov = 1.5707963f;
    gw.setView(v);
    return gw;
}

Rect drawFlat(GraphicsWindow& gw, Point3 a, Point3 b, Point3 c, const Color& colour)
{
    const Point3 p[3] = {a, b, c};
    const Color rgb[3] = {colour, colour, colour};
    return gw.triangle(p, rgb);
}

} // namespace

// Two screen triangles that share the square's diagonal cover each of its 16
// pixels exactly once and nothing outside it.
TEST(Rasteriser, TrianglesSharingAnEdgeCoverTheirPixelsOnce)
{
    GraphicsWindow gw(10, 10, kBlack);
    const Point3 a[3] = {Point3(2, 2, 1), Point3(2, 6, 1), Point3(6, 6, 1)};
    const Point3 b[3] = {Point3(2, 2, 1), Point3(6, 6, 1), Point3(6, 2, 1)};
    const Color red[3] = {kRed, kRed, kRed}, green[3] = {kGreen, kGreen, kGreen};
    const Rect ra = gw.hTriangle(a, red);
    const Rect rb = gw.hTriangle(b, green);
    EXPECT_EQ(gw.fragmentCount(), 16u);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inSquare = x >= 2 && x < 6 && y >= 2 && y < 6;
            const Color c = gw.getPixel(x, y);
            EXPECT_EQ(c != kBlack, inSquare) << x << "," << y;
            // Below the diagonal (larger y) is triangle a.
            if (inSquare && x != y)
                EXPECT_EQ(c, y > x ? kRed : kGreen) << x << "," << y;
        }
    Rect both = ra;
    both.Include(rb);
    EXPECT_EQ(both.left, 2);
    EXPECT_EQ(both.top, 2);
    EXPECT_EQ(both.right, 6);
    EXPECT_EQ(both.bottom, 6);
}

// The nearer triangle shows whatever the drawing order; without the depth
// test the last one drawn does.
TEST(Rasteriser, DepthBufferKeepsTheNearerTriangle)
{
    for (bool nearFirst : {true, false}) {
        GraphicsWindow gw = window(40, 40);
        auto drawNear = [&] { drawFlat(gw, Point3(-1, -1, -2), Point3(1, -1, -2), Point3(0, 1, -2), kRed); };
        auto drawFar = [&] { drawFlat(gw, Point3(-4, -4, -4), Point3(4, -4, -4), Point3(0, 4, -4), kGreen); };
        if (nearFirst) {
            drawNear();
            drawFar();
        } else {
            drawFar();
            drawNear();
        }
        EXPECT_EQ(gw.getPixel(20, 20), kRed) << nearFirst;
        EXPECT_NEAR(gw.getInverseDepth(20, 20), 0.5f, 1e-6f);
        EXPECT_EQ(gw.getPixel(20, 35), kGreen) << nearFirst;
    }
    GraphicsWindow gw = window(40, 40);
    gw.setRndLimits(gw.getRndLimits() & ~GW_Z_BUFFER);
    drawFlat(gw, Point3(-1, -1, -2), Point3(1, -1, -2), Point3(0, 1, -2), kRed);
    drawFlat(gw, Point3(-4, -4, -4), Point3(4, -4, -4), Point3(0, 4, -4), kGreen);
    EXPECT_EQ(gw.getPixel(20, 20), kGreen);
}

TEST(Rasteriser, ColoursInterpolateToTheMeanAtTheCentroid)
{
    GraphicsWindow gw = window(61, 61);
    // Centroid on the view axis: it projects onto the centre of pixel (30, 30).
    const Point3 p[3] = {Point3(-3, -3, -5), Point3(3, -3, -5), Point3(0, 6, -5)};
    const Color rgb[3] = {kRed, kGreen, kBlue};
    gw.triangle(p, rgb);
    const Color c = gw.getPixel(30, 30);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(c[k], 1.0f / 3.0f, 1e-5f) << k;
}

// A floor running away from the camera, red at the near edge and green at
// the far one: where the floor's midpoint projects the colour is the mean,
// not the screen-space blend.
TEST(Rasteriser, InterpolationIsPerspectiveCorrect)
{
    GraphicsWindow gw = window(101, 101);
    const Point3 p[4] = {Point3(-2, -1, -2), Point3(2, -1, -2), Point3(2, -1, -10), Point3(-2, -1, -10)};
    const Color rgb[4] = {kRed, kRed, kGreen, kGreen};
    const Point3 t0[3] = {p[0], p[1], p[2]}, t1[3] = {p[0], p[2], p[3]};
    const Color c0[3] = {rgb[0], rgb[1], rgb[2]}, c1[3] = {rgb[0], rgb[2], rgb[3]};
    gw.triangle(t0, c0);
    gw.triangle(t1, c1);
    Point3 mid;
    ASSERT_TRUE(gw.transformPoint(Point3(0, -1, -6), mid));
    // The row whose centre is nearest the midpoint's image; one row is a
    // small step in depth there.
    const int y = int(std::floor(mid.y));
    const Color c = gw.getPixel(50, y);
    EXPECT_NEAR(c.r, 0.5f, 0.04f);
    EXPECT_NEAR(c.g, 0.5f, 0.04f);
}

TEST(Rasteriser, NearPlaneClipsTrianglesThatReachBehindTheCamera)
{
    struct Case {
        const char* what;
        Point3 a, b, c;
        bool drawsCentre;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const Case cases[] = {
        {"one corner behind", Point3(-1, -1, -2), Point3(1, -1, -2), Point3(0, 3, 2), true},
        {"two corners behind", Point3(-1, -1, 3), Point3(1, -1, 3), Point3(0, 0.5f, -2), true},
        {"a corner at the eye (seen edge-on)", Point3(0, 0, 0), Point3(2, -1, -3), Point3(-2, -1, -3), false},
        {"all behind", Point3(-1, -1, 2), Point3(1, -1, 2), Point3(0, 1, 2), false},
        {"in the plane of the eye", Point3(-1, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), false},
        {"a corner at infinity", Point3(-1, -1, -2), Point3(1, -1, -2), Point3(0, inf, -2), false},
        {"a corner not a number", Point3(-1, -1, -2), Point3(nan, -1, -2), Point3(0, 1, -2), false},
    };
    for (const Case& k : cases) {
        GraphicsWindow gw = window(41, 41);
        drawFlat(gw, k.a, k.b, k.c, kRed);
        EXPECT_EQ(gw.getPixel(20, 20) == kRed, k.drawsCentre) << k.what;
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 41; ++x)
                ASSERT_TRUE(std::isfinite(gw.getInverseDepth(x, y))) << k.what;
    }
    // Manual clipping: nothing nearer than the near plane nor beyond the far one.
    GraphicsWindow gw = window(41, 41);
    View v = gw.getView();
    v.nearClip = 3.0f;
    v.farClip = 8.0f;
    gw.setView(v);
    drawFlat(gw, Point3(-1, -1, -2), Point3(1, -1, -2), Point3(0, 1, -2), kRed);
    drawFlat(gw, Point3(-9, -9, -9), Point3(9, -9, -9), Point3(0, 9, -9), kGreen);
    EXPECT_EQ(gw.fragmentCount(), 0u);
}

TEST(Rasteriser, BackFacesAreCulledOnlyWhenTheLimitsSaySo)
{
    // Corners clockwise as the camera sees them: a back face.
    const Point3 a(-1, -1, -3), b(0, 1, -3), c(1, -1, -3);
    for (bool cull : {false, true})
        for (bool mirror : {false, true}) {
            GraphicsWindow gw = window(21, 21);
            if (cull)
                gw.setRndLimits(gw.getRndLimits() | GW_BACKCULL);
            if (mirror)
                gw.setTransform(ScaleMatrix(Point3(-1, 1, 1)));
            drawFlat(gw, a, b, c, kRed);
            // A mirror reverses the corners' order on screen but not the
            // side the face turns to the camera.
            EXPECT_EQ(gw.getPixel(10, 10) == kRed, !cull) << cull << mirror;
        }
}

// Mesh::render: vertex colours where the limits ask for them and the mesh
// has them, else the face's material by id; hidden and broken faces are left out.
TEST(Rasteriser, MeshRenderPicksVertexColoursOrMaterials)
{
    Mesh mesh;
    mesh.setNumVerts(4);
    mesh.verts = {Point3(-2, -2, -4), Point3(2, -2, -4), Point3(2, 2, -4), Point3(-2, 2, -4)};
    mesh.setNumFaces(3);
    mesh.faces[0].setVerts(0, 1, 2);
    mesh.faces[1].setVerts(0, 2, 3);
    mesh.faces[1].setMatID(3);
    mesh.faces[2].setVerts(0, 2, 7); // out of range
    mesh.setMapSupport(0);
    for (Point3& c : mesh.Map(0).tv)
        c = Point3(0, 0, 1);
    Material materials[2] = {Material(kRed), Material(kGreen)};

    GraphicsWindow gw = window(40, 40);
    Rect damage;
    mesh.render(&gw, materials, &damage, COMP_ALL, 2);
    EXPECT_EQ(gw.getPixel(25, 28), kRed);   // face 0, id 0
    EXPECT_EQ(gw.getPixel(10, 15), kGreen); // face 1, id 3 mod 2

    gw.clearScreen();
    gw.setRndLimits(gw.getRndLimits() | GW_VERT_COLORS);
    mesh.faces[0].Hide();
    mesh.render(&gw, materials, &damage, COMP_ALL | COMP_OBJSELECTED, 2);
    EXPECT_EQ(gw.getPixel(25, 28), kBlack);
    EXPECT_EQ(gw.getPixel(10, 15), kBlue);
    EXPECT_EQ(damage.left, 10);
    EXPECT_EQ(damage.right, 30);

    ASSERT_EQ(gw.drawLog().size(), 2u);
    EXPECT_EQ(gw.drawLog()[0].compFlags, 0xff);
    EXPECT_FALSE(gw.drawLog()[0].vertexColors);
    EXPECT_EQ(gw.drawLog()[1].compFlags, 0x1ff);
    EXPECT_TRUE(gw.drawLog()[1].vertexColors);
    EXPECT_EQ(gw.drawLog()[1].trianglesDrawn, 1);
    ASSERT_NE(mesh.GetDisplayData(), nullptr);
    EXPECT_TRUE(mesh.GetDisplayData()->HasCachedData());
}
