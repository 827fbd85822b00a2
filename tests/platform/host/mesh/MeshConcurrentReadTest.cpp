/*
 * Has four threads read one finished mesh through a const reference and compares their sums.
 * Everything that writes, including building the normals, happens before the first thread starts.
 * The threads share nothing they change, so no lock is used.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/host/MasterScale.h"
#include "platform/host/Mesh.h"
#include "platform/host/MeshNormalSpec.h"

namespace {

// Solver workers and render threads read a built mesh at the same time; the
// const accessors must not write anything (ThreadSanitizer checks this).
TEST(HostMeshConcurrency, ConstReadersDoNotRace)
{
    Mesh m;
    const int n = 16;
    m.setNumVerts(n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m.verts[i * n + j] = Point3(float(i), float(j), float((i * j) % 3));
    m.setNumFaces(2 * (n - 1) * (n - 1));
    int f = 0;
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            // The four corners of a grid cell; both of its triangles use the diagonal from a to d.
            const std::uint32_t a = i * n + j, b = a + 1, c = a + n, d = c + 1;
            m.faces[f].setVerts(a, b, d);
            m.faces[f++].smGroup = 1;
            m.faces[f].setVerts(a, d, c);
            m.faces[f++].smGroup = 1;
        }
    // Must come before the threads: readers may look normals up but not build them.
    m.buildNormals();
    m.SpecifyNormals();
    m.GetSpecifiedNormals()->SetNumFaces(1);

    const Mesh& cm = m;
    // Sized in advance, so that each thread writes an element of its own and the vector never
    // moves.
    std::vector<float> sums(4, 0.0f);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&cm, &sums, t] {
            float s = 0.0f;
            for (int k = 0; k < cm.getNumFaces(); ++k)
                s += cm.getFaceNormal(k).z;
            for (int v = 0; v < cm.getNumVerts(); ++v)
                s += cm.getNormal(v).z + float(cm.getRVert(v).NumNormals());
            s += cm.getBoundingBox().Width().x;
            s += float(cm.GetSpecifiedNormals()->GetNumFaces());
            s += float(GetMasterScale(UNITS_METERS));
            sums[t] = s;
        });
    for (auto& r : readers)
        r.join();
    // Exact comparison is right here, because each thread adds the same floats in the same order.
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ(sums[t], sums[0]);
}

} // namespace
