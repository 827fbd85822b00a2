/*
 * Turns a list of meshes into PLY text in two steps: the faces that survive filtering are
 * flattened into one list of corners, then header, vertex lines and face lines are written from
 * that list. The header must state the counts before any data, so nothing is streamed while faces
 * are still being filtered. Corners are stored in threes, so face f is vertices 3f to 3f + 2 and
 * needs no index table.
 */
#include "platform/host/app/PlyWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <ostream>

namespace {

struct Corner {
    Point3 p, c;
};

// Clamps before scaling, so overbright colours saturate at 255 instead of leaving the uchar range;
// 0.5 gives 127.5, which rounds to 128.
int colourByte(float c) { return int(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); }

void collect(const PlyMesh& m, const PlyFaceFilter& leaveOut, std::vector<Corner>& corners)
{
    if (!m.mesh)
        return;
    const Mesh& mesh = *m.mesh;
    const MeshMap* colours = mesh.MapPtr(mesh.getVCDisplayChannel());
    const bool hasColours = colours && colours->IsUsed();
    const std::size_t nbVerts = mesh.verts.size();
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const Face& face = mesh.faces[f];
        if (face.Hidden() || face.v[0] >= nbVerts || face.v[1] >= nbVerts || face.v[2] >= nbVerts)
            continue;
        Point3 p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = mesh.verts[face.v[k]] * m.tm;
        // The normal is taken from the corners after the transform. Both skips come before the
        // first push, so a face adds three corners or none.
        if (leaveOut && leaveOut(m, int(f), CrossProd(p[1] - p[0], p[2] - p[0]).Normalize()))
            continue;
        for (int k = 0; k < 3; ++k) {
            Corner corner{p[k], Point3(0.5f, 0.5f, 0.5f)};
            // The map may hold fewer faces or vertices than the mesh needs; such a corner keeps
            // the grey.
            if (hasColours && f < colours->tf.size() && colours->tf[f].t[k] < colours->tv.size())
                corner.c = colours->tv[colours->tf[f].t[k]];
            corners.push_back(corner);
        }
    }
}

} // namespace

void WritePly(std::ostream& out, const std::vector<PlyMesh>& meshes, const PlyFaceFilter& leaveOut)
{
    std::vector<Corner> corners;
    for (const PlyMesh& m : meshes)
        collect(m, leaveOut, corners);
    out << "ply\nformat ascii 1.0\n";
    for (const PlyMesh& m : meshes) {
        // A comment runs to the end of its line.
        std::string name = m.name;
        std::replace_if(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        out << "comment object " << name << '\n';
    }
    out << "element vertex " << corners.size()
        << "\nproperty float x\nproperty float y\nproperty float z\n"
           "property uchar red\nproperty uchar green\nproperty uchar blue\n"
        << "element face " << corners.size() / 3 << "\nproperty list uchar int vertex_indices\nend_header\n";
    // The stream belongs to the caller, so its precision is put back after the vertex lines.
    const auto precision = out.precision(7);
    for (const Corner& c : corners)
        out << c.p.x << ' ' << c.p.y << ' ' << c.p.z << ' ' << colourByte(c.c.x) << ' ' << colourByte(c.c.y) << ' '
            << colourByte(c.c.z) << '\n';
    out.precision(precision);
    for (std::size_t f = 0; f < corners.size() / 3; ++f)
        out << "3 " << 3 * f << ' ' << 3 * f + 1 << ' ' << 3 * f + 2 << '\n';
}

bool WritePly(const std::string& path, const std::vector<PlyMesh>& meshes, std::string& error,
              const PlyFaceFilter& leaveOut)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    WritePly(out, meshes, leaveOut);
    // Short output may still sit in the buffer; flushing first lets a full disk show in the check
    // below.
    out.flush();
    if (!out) {
        error = "cannot write the file";
        return false;
    }
    return true;
}
