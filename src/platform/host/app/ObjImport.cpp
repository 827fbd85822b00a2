#include "platform/host/app/ObjImport.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <unordered_map>

// The loader is compiled here from its header rather than linked from the
// system's shared library, so that sanitizer and fuzzing builds instrument
// it along with the code that feeds it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
#pragma GCC diagnostic pop

#include "platform/host/MeshNormalSpec.h"
#include "platform/host/app/SceneImportError.h"

// tinyobjloader reads the numbers and the face corners. It does not check
// relative indices against zero, counts corners in a byte and drops faces
// of fewer than three corners without saying where, so a scan of our own
// goes first: it reads the lines exactly as tinyobjloader splits them,
// checks every face corner against the counts read so far, and notes each
// face's line and material name for the messages and ids afterwards. Only
// the statements used here (v, vt, vn, f, s) reach the loader, each on its
// own line; every other line is passed on empty, so line numbers stay and
// the loader's less guarded readers (skin weights, tags, lines, material
// files) never see the input.

namespace {

struct FaceLine {
    int line = 0;
    int material = 0; // index into the names in order of first use, -1 before any usemtl
    int corners = 0;
};

struct ObjScan {
    std::vector<int> vertexLines, texcoordLines, normalLines;
    std::vector<FaceLine> faces;
    std::vector<std::string> materialNames;
    std::vector<int> materialLines; // line of each name's first use
    std::string loaderText;         // what tinyobjloader reads
};

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// atoi as tinyobjloader applies it to one part of a corner, saturated
// instead of overflowing; false when the part starts with no digit.
bool parseIndex(const char* s, const char* end, long long& out)
{
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    if (s >= end || *s < '0' || *s > '9')
        return false;
    long long v = 0;
    for (; s < end && *s >= '0' && *s <= '9'; ++s)
        v = v > (1LL << 40) ? v : v * 10 + (*s - '0');
    out = negative ? -v : v;
    return true;
}

[[noreturn]] void failAt(const std::string& file, int line, const std::string& message)
{
    throw SceneImportError(file, line, message);
}

// One index of a corner against the count read so far.
void checkIndex(const char* b, const char* e, int count, const char* what, const std::string& file, int line)
{
    long long v = 0;
    if (!parseIndex(b, e, v) || v == 0)
        failAt(file, line, std::string("bad ") + what + " index \"" + std::string(b, e) + "\"");
    const long long resolved = v > 0 ? v - 1 : count + v;
    if (resolved < 0 || resolved >= count)
        failAt(file, line, std::string(what) + " index " + std::to_string(v) + " is out of range (" +
                               std::to_string(count) + " so far)");
}

// One corner token: i, i/j, i//k or i/j/k.
void checkCorner(const char* b, const char* e, const ObjScan& scan, const std::string& file, int line)
{
    const char* parts[3] = {b, nullptr, nullptr};
    const char* ends[3] = {e, nullptr, nullptr};
    int n = 1;
    for (const char* p = b; p < e; ++p) {
        if (*p != '/')
            continue;
        if (n == 3)
            failAt(file, line, "bad face corner \"" + std::string(b, e) + "\"");
        ends[n - 1] = p;
        parts[n] = p + 1;
        ends[n] = e;
        ++n;
    }
    checkIndex(parts[0], ends[0], int(scan.vertexLines.size()), "vertex", file, line);
    if (n >= 2 && !(n == 3 && parts[1] == ends[1]))
        checkIndex(parts[1], ends[1], int(scan.texcoordLines.size()), "texture vertex", file, line);
    if (n == 3)
        checkIndex(parts[2], ends[2], int(scan.normalLines.size()), "normal", file, line);
}

ObjScan scanObj(const std::string& text, const std::string& file)
{
    ObjScan scan;
    scan.loaderText.reserve(text.size() + 1);
    int currentMaterial = -1;
    std::unordered_map<std::string, int> materialIndex;
    std::size_t pos = 0;
    int line = 0;
    while (pos < text.size()) {
        // Lines end at \n, \r\n or a lone \r; a NUL ends what is read of one.
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        std::size_t next = end;
        if (next < text.size())
            next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
        ++line;
        const char* b = text.data() + pos;
        const char* e = static_cast<const char*>(std::memchr(b, '\0', end - pos));
        if (!e)
            e = text.data() + end;
        pos = next;

        while (b < e && isSpace(*b))
            ++b;
        const std::size_t n = std::size_t(e - b);
        auto at = [&](std::size_t i) { return i < n ? b[i] : '\0'; };
        bool keep = true;
        if (at(0) == 'v' && isSpace(at(1))) {
            scan.vertexLines.push_back(line);
        } else if (at(0) == 'v' && at(1) == 't' && isSpace(at(2))) {
            scan.texcoordLines.push_back(line);
        } else if (at(0) == 'v' && at(1) == 'n' && isSpace(at(2))) {
            scan.normalLines.push_back(line);
        } else if (at(0) == 's' && isSpace(at(1))) {
            // A smoothing group: read by the loader.
        } else if (at(0) == 'f' && isSpace(at(1))) {
            int corners = 0;
            const char* p = b + 2;
            while (p < e) {
                while (p < e && (isSpace(*p) || *p == '\r'))
                    ++p;
                if (p >= e)
                    break;
                const char* t = p;
                while (p < e && !isSpace(*p) && *p != '\r')
                    ++p;
                checkCorner(t, p, scan, file, line);
                if (++corners > kObjMaxCorners)
                    failAt(file, line, "a face has more than " + std::to_string(kObjMaxCorners) + " corners");
            }
            if (corners < 3)
                failAt(file, line, "a face needs at least 3 corners, this one has " + std::to_string(corners));
            scan.faces.push_back({line, currentMaterial, corners});
        } else if (n >= 6 && std::strncmp(b, "usemtl", 6) == 0) {
            const char* p = b + 6;
            while (p < e && isSpace(*p))
                ++p;
            const char* q = p;
            while (q < e && !isSpace(*q) && *q != '\r')
                ++q;
            const std::string name(p, q);
            auto [it, added] = materialIndex.emplace(name, int(scan.materialNames.size()));
            if (added) {
                scan.materialNames.push_back(name);
                scan.materialLines.push_back(line);
            }
            currentMaterial = it->second;
            keep = false;
        } else {
            keep = false;
        }
        if (keep)
            scan.loaderText.append(b, e);
        scan.loaderText += '\n';
    }
    return scan;
}

bool finite3(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

} // namespace

ObjMesh ImportObjMesh(const std::string& text, const std::string& fileName,
                      const std::map<std::string, int>* materialIds)
{
    const ObjScan scan = scanObj(text, fileName);

    // Material ids by name.
    std::vector<int> idOfName(scan.materialNames.size());
    for (std::size_t i = 0; i < scan.materialNames.size(); ++i) {
        if (!materialIds) {
            if (i > 0xffff)
                failAt(fileName, scan.materialLines[i], "more than 65536 material names");
            idOfName[i] = int(i);
            continue;
        }
        auto it = materialIds->find(scan.materialNames[i]);
        if (it == materialIds->end())
            failAt(fileName, scan.materialLines[i],
                   "material \"" + scan.materialNames[i] + "\" has no id in the scene's materialIds");
        idOfName[i] = it->second;
    }

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    std::istringstream in(scan.loaderText);
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, nullptr, false, false))
        failAt(fileName, 0, err.empty() ? "cannot be read" : err.substr(0, err.find('\n')));

    // What tinyobjloader read must match the scan, line for line.
    if (attrib.vertices.size() != 3 * scan.vertexLines.size() ||
        attrib.texcoords.size() != 2 * scan.texcoordLines.size() ||
        attrib.normals.size() != 3 * scan.normalLines.size())
        failAt(fileName, 0, "vertex counts differ from the file's v, vt and vn lines");
    std::size_t faceCount = 0, triangleCount = 0;
    for (const auto& s : shapes)
        faceCount += s.mesh.num_face_vertices.size();
    if (faceCount != scan.faces.size())
        failAt(fileName, 0, "faces differ from the file's f lines");

    for (std::size_t i = 0; i < scan.vertexLines.size(); ++i)
        if (!finite3(&attrib.vertices[3 * i]))
            failAt(fileName, scan.vertexLines[i], "vertex is not finite");
    for (std::size_t i = 0; i < scan.texcoordLines.size(); ++i)
        if (!std::isfinite(attrib.texcoords[2 * i]) || !std::isfinite(attrib.texcoords[2 * i + 1]))
            failAt(fileName, scan.texcoordLines[i], "texture vertex is not finite");
    for (std::size_t i = 0; i < scan.normalLines.size(); ++i)
        if (!finite3(&attrib.normals[3 * i]))
            failAt(fileName, scan.normalLines[i], "normal is not finite");

    const int nv = int(scan.vertexLines.size());
    const int nvt = int(scan.texcoordLines.size());
    const int nvn = int(scan.normalLines.size());
    bool anyUV = false, anyNormal = false;
    {
        std::size_t f = 0;
        for (const auto& s : shapes) {
            std::size_t k = 0;
            for (unsigned char corners : s.mesh.num_face_vertices) {
                const FaceLine& fl = scan.faces[f++];
                if (corners != fl.corners || k + corners > s.mesh.indices.size())
                    failAt(fileName, fl.line, "face corners differ from the line");
                for (unsigned c = 0; c < corners; ++c) {
                    const tinyobj::index_t& idx = s.mesh.indices[k + c];
                    if (idx.vertex_index < 0 || idx.vertex_index >= nv || idx.texcoord_index < -1 ||
                        idx.texcoord_index >= nvt || idx.normal_index < -1 || idx.normal_index >= nvn)
                        failAt(fileName, fl.line, "face index out of range");
                    anyUV = anyUV || idx.texcoord_index >= 0;
                    anyNormal = anyNormal || idx.normal_index >= 0;
                }
                k += corners;
                triangleCount += std::size_t(corners - 2);
            }
        }
    }
    if (triangleCount > std::size_t(std::numeric_limits<int>::max()))
        failAt(fileName, 0, "too many faces");

    ObjMesh out;
    Mesh& mesh = out.mesh;
    out.materialNames = scan.materialNames;
    out.polygonCount = int(faceCount);
    mesh.setNumVerts(nv);
    for (int i = 0; i < nv; ++i)
        mesh.verts[std::size_t(i)] = Point3(attrib.vertices[3 * i], attrib.vertices[3 * i + 1],
                                            attrib.vertices[3 * i + 2]);
    const int nt = int(triangleCount);
    mesh.setNumFaces(nt);

    // A corner without vt takes one extra map vertex at (0, 0, 0).
    const int noUV = nvt;
    if (anyUV) {
        mesh.setMapSupport(1, true);
        mesh.setNumMapVerts(1, nvt + 1);
        mesh.setNumMapFaces(1, nt);
        UVVert* tv = mesh.mapVerts(1);
        for (int i = 0; i < nvt; ++i)
            tv[i] = UVVert(attrib.texcoords[2 * i], attrib.texcoords[2 * i + 1], 0.0f);
        tv[noUV] = UVVert(0.0f, 0.0f, 0.0f);
    }
    MeshNormalSpec* spec = nullptr;
    if (anyNormal) {
        mesh.SpecifyNormals();
        spec = mesh.GetSpecifiedNormals();
        spec->SetNumFaces(nt);
        spec->SetNumNormals(nvn);
        for (int i = 0; i < nvn; ++i) {
            Point3 n(attrib.normals[3 * i], attrib.normals[3 * i + 1], attrib.normals[3 * i + 2]);
            const float len = Length(n);
            spec->Normal(i) = len > 0.0f ? n / len : n;
            spec->SetNormalExplicit(i, true);
        }
    }

    std::size_t f = 0;
    int t = 0;
    for (const auto& s : shapes) {
        std::size_t k = 0;
        for (std::size_t p = 0; p < s.mesh.num_face_vertices.size(); ++p) {
            const FaceLine& fl = scan.faces[f++];
            const int corners = s.mesh.num_face_vertices[p];
            const tinyobj::index_t* idx = &s.mesh.indices[k];
            k += std::size_t(corners);
            const int sm = s.mesh.smoothing_group_ids.size() > p ? int(s.mesh.smoothing_group_ids[p]) : 0;
            const std::uint32_t smGroup = sm > 0 ? 1u << ((unsigned(sm) - 1u) % 32u) : 0u;
            const MtlID matId = MtlID(fl.material < 0 ? 0 : idOfName[std::size_t(fl.material)]);
            // Fan from corner 0; only edges on the polygon's outline are visible.
            for (int c = 1; c + 1 < corners; ++c, ++t) {
                const int cs[3] = {0, c, c + 1};
                Face& face = mesh.faces[std::size_t(t)];
                face.setVerts(std::uint32_t(idx[0].vertex_index), std::uint32_t(idx[c].vertex_index),
                              std::uint32_t(idx[c + 1].vertex_index));
                face.setSmGroup(smGroup);
                face.setMatID(matId);
                face.setEdgeVisFlags(c == 1, true, c + 2 == corners);
                if (anyUV) {
                    TVFace& tf = mesh.mapFaces(1)[t];
                    for (int j = 0; j < 3; ++j) {
                        const int ti = idx[cs[j]].texcoord_index;
                        tf.t[j] = std::uint32_t(ti >= 0 ? ti : noUV);
                    }
                }
                if (spec) {
                    MeshNormalFace& nf = spec->Face(t);
                    for (int j = 0; j < 3; ++j) {
                        const int ni = idx[cs[j]].normal_index;
                        nf.SetNormalID(j, ni);
                        nf.SetSpecified(j, ni >= 0);
                    }
                }
            }
        }
    }
    mesh.InvalidateTopologyCache();
    return out;
}
