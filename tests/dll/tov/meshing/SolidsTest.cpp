#include <gtest/gtest.h>

#include "Shapes.h"
#include "dll/tov/meshing/InitialMeshing.h"
#include "dll/tov/meshing/RivaraRefine.h"

namespace {

using namespace XoTest;

// Both runs on closed solids, one with a T-junction: the written mesh is
// closed (no crack, no T-junction), keeps its area, counts its polygons as
// faces minus pairs, and every debug check stays silent.
TEST(Solids, BothRunsWriteWatertightMeshes)
{
    struct Case {
        const char* name;
        Mesh (*make)();
        double size;
    };
    const Case cases[] = {
        {"box", [] { return boxMesh(); }, 0.3},
        {"box with a T-junction", [] { return boxWithTJunction(); }, 0.3},
        {"cylinder", [] { return cylinderMesh(14, 2.0f); }, 0.35},
    };
    for (const Case& c : cases)
        for (const bool rivara : {true, false}) {
            Mesh mesh = c.make();
            const double area = meshArea(mesh);
            // T-junction window (0.3, 0.6] holds the box's side faces (0.5).
            SizeQuality q(c.size, 0.3f);
            Diagnostics d;
            std::size_t faces = 0, pairs = 0;
            if (rivara) {
                Xo::RivaraRefine r(&q, &mesh, true, nullptr, nullptr, 512, -1, true, true, nullptr, 1 | 2 | 8 | 16,
                                   true, true);
                r.Run();
                faces = r.faceCount() - r.excludedFaceCount();
                pairs = r.pairCount();
                r.WriteToMesh();
            } else {
                Xo::InitialMeshing m(&q, &mesh, true, nullptr, nullptr, -1, true, nullptr, 1 | 2 | 8 | 16, true, true);
                m.Run();
                faces = m.faceCount() - m.excludedFaceCount();
                pairs = m.pairCount();
                m.WriteToMesh();
            }
            const std::string what = std::string(c.name) + (rivara ? " refined" : " initial");
            EXPECT_EQ(std::size_t(mesh.getNumFaces()), faces) << what;
            EXPECT_GT(pairs, 0u) << what;
            EXPECT_EQ(watertightFault(mesh), "") << what;
            EXPECT_NEAR(meshArea(mesh), area, 1e-5 * area) << what;
            EXPECT_EQ(d.text(), "") << what;
        }
}

// Without the T-junction pass the same box keeps its crack, which is what
// the watertightness check above would catch.
TEST(Solids, TheTJunctionBoxIsOpenWithoutThePass)
{
    Mesh mesh = boxWithTJunction();
    SizeQuality q(1.0, 0.3f);
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    cdt.WriteToMesh();
    EXPECT_NE(watertightFault(mesh), "");
}

}  // namespace

namespace {

using namespace XoTest;

// Face, pair and polygon counts of both runs on small meshes, counted by hand.
TEST(Solids, HandCountedFacesPairsAndPolygons)
{
    struct Case {
        const char* name;
        bool rivara;
        double size;
        int faces, pairs;
    };
    const Case cases[] = {
        {"square, initial meshing", false, 2.0, 2, 1},
        {"square, refinement without divisions", true, 2.0, 2, 1},
        // Faces of area 1/2 need one division of the diagonal: four equal
        // triangles around the centre, joined into two pairs.
        {"square, one refinement division", true, std::sqrt(0.5) * 1.000001, 4, 2},
        // Faces of area 1/8 at most: 8 triangles, 4 pairs.
        {"square, refined twice", true, 0.5 * 1.000001, 8, 4},
    };
    for (const Case& c : cases) {
        Mesh mesh = squareMesh();
        SizeQuality q(c.size);
        std::uint32_t pairs = 0;
        if (c.rivara) {
            Xo::RivaraRefine r(&q, &mesh, true, nullptr, nullptr, 512, -1, true, true, nullptr, 1 | 2 | 8 | 16, true,
                               true);
            r.Run();
            r.WriteToMesh();
            pairs = r.pairCount();
        } else {
            Xo::InitialMeshing m(&q, &mesh, true, nullptr, nullptr, -1, true, nullptr, 1 | 2 | 8 | 16, true, true);
            m.Run();
            m.WriteToMesh();
            pairs = m.pairCount();
        }
        EXPECT_EQ(mesh.getNumFaces(), c.faces) << c.name;
        EXPECT_EQ(int(pairs), c.pairs) << c.name;
        int hidden = 0;
        for (const Face& f : mesh.faces)
            for (int e = 0; e < 3; ++e)
                hidden += f.getEdgeVis(e) ? 0 : 1;
        EXPECT_EQ(hidden, 2 * c.pairs) << c.name;  // polygons = faces - pairs
        EXPECT_NEAR(meshArea(mesh), 1.0, 1e-6) << c.name;
    }
}

}  // namespace
