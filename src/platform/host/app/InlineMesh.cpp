/*
 * Builds a Mesh from a JSON object, checking list lengths and indices before they are used to
 * write into the mesh. Vertices and faces are read first because the later lists depend on their
 * counts: material ids and smoothing groups need one entry per face, while UVs and normals need
 * index triangles, either their own or borrowed from the faces. A value that JsonRef rejects
 * throws, so the caller gets a finished mesh or an exception.
 */
#include "platform/host/app/InlineMesh.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>
#include <optional>

#include "platform/host/MeshNormalSpec.h"
#include "platform/host/app/JsonDocument.h"
#include "platform/host/app/SceneValues.h"

namespace {

// Arrays stay below what an int counts.
constexpr std::size_t kMaxElements = std::size_t(1) << 30;

// [a, b, c] of indices below count.
void readTriangle(const JsonRef& v, std::size_t count, std::uint32_t out[3])
{
    v.expectSize(3, 3);
    // With an empty list the upper bound below would be -1, and each index would be refused with
    // the puzzling range [0, -1].
    if (count == 0)
        v.fail("indexes an empty list");
    // The largest index accepted is count - 1: with 4 entries, 0 to 3 pass and 4 fails.
    for (std::size_t i = 0; i < 3; ++i)
        out[i] = std::uint32_t(v.integerAt(i, 0, (long long)(count) - 1));
}

// Index triangles for a channel: its own list (one per face) or, when the
// channel has one entry per vertex, the faces themselves.
std::vector<std::array<std::uint32_t, 3>> readChannelFaces(const JsonRef& mesh, const char* key,
                                                           const JsonRef& values, std::size_t nv,
                                                           const std::vector<Face>& faces)
{
    std::vector<std::array<std::uint32_t, 3>> out(faces.size());
    if (auto f = mesh.find(key)) {
        f->expectSize(faces.size(), faces.size());
        // Indices are bounded by the channel's own length, not by the vertex count, because the
        // two may differ when the channel has its own triangles.
        for (std::size_t i = 0; i < faces.size(); ++i)
            readTriangle((*f)[i], values.size(), out[i].data());
        return out;
    }
    // The faces' indices were checked against nv, so they fit this channel only if it has exactly
    // nv entries; the copy below then needs no check of its own.
    if (values.size() != nv)
        values.fail("without '" + std::string(key) + "' it needs one entry per vertex (" + std::to_string(nv) +
                    "), it has " + std::to_string(values.size()));
    for (std::size_t i = 0; i < faces.size(); ++i)
        for (int j = 0; j < 3; ++j)
            out[i][std::size_t(j)] = faces[i].v[j];
    return out;
}

} // namespace

Mesh ReadInlineMesh(const JsonRef& v)
{
    v.allowKeys({"vertices", "faces", "materialIds", "smoothingGroups", "uvs", "uvFaces", "normals",
                 "normalFaces"});
    Mesh mesh;
    const JsonRef verts = v.at("vertices");
    // An empty list is accepted. The upper bound keeps the int casts of the counts below from
    // overflowing.
    verts.expectSize(0, kMaxElements);
    const JsonRef faces = v.at("faces");
    faces.expectSize(0, kMaxElements);
    const std::size_t nv = verts.size(), nf = faces.size();

    mesh.setNumVerts(int(nv));
    for (std::size_t i = 0; i < nv; ++i)
        mesh.verts[i] = ReadPoint3(verts[i]);
    mesh.setNumFaces(int(nf));
    for (std::size_t i = 0; i < nf; ++i) {
        // With no vertices even one face fails here, so a mesh without vertices must also be
        // without faces.
        readTriangle(faces[i], nv, mesh.faces[i].v);
        mesh.faces[i].setEdgeVisFlags(true, true, true);
    }
    if (auto ids = v.find("materialIds")) {
        ids->expectSize(nf, nf);
        for (std::size_t i = 0; i < nf; ++i)
            mesh.faces[i].setMatID(MtlID(ids->integerAt(i, 0, 0xffff)));
    }
    if (auto groups = v.find("smoothingGroups")) {
        groups->expectSize(nf, nf);
        // The range is the full 32 bits, so the cast to uint32_t loses nothing.
        for (std::size_t i = 0; i < nf; ++i)
            mesh.faces[i].setSmGroup(std::uint32_t(groups->integerAt(i, 0, 0xffffffffLL)));
    }
    if (auto uvs = v.find("uvs")) {
        uvs->expectSize(0, kMaxElements);
        const auto tf = readChannelFaces(v, "uvFaces", *uvs, nv, mesh.faces);
        mesh.setMapSupport(1, true);
        mesh.setNumMapVerts(1, int(uvs->size()));
        mesh.setNumMapFaces(1, int(nf));
        for (std::size_t i = 0; i < uvs->size(); ++i) {
            const JsonRef uv = (*uvs)[i];
            uv.expectSize(2, 3);
            // The third coordinate is optional: [0.5, 1] is stored as (0.5, 1, 0).
            mesh.Map(1).tv[i] = UVVert(float(uv[0].number(-kMaxCoordinate, kMaxCoordinate)),
                                       float(uv[1].number(-kMaxCoordinate, kMaxCoordinate)),
                                       uv.size() == 3 ? float(uv[2].number(-kMaxCoordinate, kMaxCoordinate)) : 0.0f);
        }
        for (std::size_t i = 0; i < nf; ++i)
            mesh.Map(1).tf[i].setTVerts(tf[i][0], tf[i][1], tf[i][2]);
    } else if (auto f = v.find("uvFaces")) {
        // Index triangles without a list to index are refused instead of being ignored;
        // normalFaces is treated the same way below.
        f->fail("needs 'uvs'");
    }
    if (auto normals = v.find("normals")) {
        normals->expectSize(0, kMaxElements);
        const auto nfaces = readChannelFaces(v, "normalFaces", *normals, nv, mesh.faces);
        mesh.SpecifyNormals();
        MeshNormalSpec* spec = mesh.GetSpecifiedNormals();
        spec->SetNumNormals(int(normals->size()));
        spec->SetNumFaces(int(nf));
        for (std::size_t i = 0; i < normals->size(); ++i) {
            const JsonRef nref = (*normals)[i];
            const Point3 n = ReadPoint3(nref);
            // A zero vector must be refused before the division by its length. Other lengths are
            // accepted and scaled to one, so (0, 0, 2) becomes (0, 0, 1).
            if (Length(n) <= 0.0f)
                nref.fail("a normal has no direction");
            spec->Normal(int(i)) = n / Length(n);
            spec->SetNormalExplicit(int(i), true);
        }
        for (std::size_t i = 0; i < nf; ++i) {
            MeshNormalFace& face = spec->Face(int(i));
            for (int j = 0; j < 3; ++j)
                face.SetNormalID(j, int(nfaces[i][std::size_t(j)]));
            face.SpecifyAll(true);
        }
    } else if (auto f = v.find("normalFaces")) {
        f->fail("needs 'normals'");
    }
    // Comes last, once the vertices and faces have their final values.
    mesh.InvalidateTopologyCache();
    return mesh;
}
