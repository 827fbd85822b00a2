/*
 * Sets up the triangulation's state from the host mesh and answers the questions the other steps
 * ask of it: which corners are the same vertex, which normal a corner has, and whether edge rings
 * and triangles are sound. Vertex identity runs through WeldedId, which covers host corners and
 * created vertices with one number range. Edge linking, crease splitting and ring checks compare
 * those ids rather than record pointers. Host corners resolve properly only once the weld table is
 * filled.
 */
#include "dll/tov/meshing/CDTMesh.h"

#include "dll/tov/meshing/Predicates.h"
#include "platform/host/Mesh.h"
#include "platform/host/MeshNormalSpec.h"

namespace Xo {

CDTMesh::CDTMesh(CDTQuality* quality, Mesh* mesh, bool groupMaterials, Mtl* material, const Matrix3* transform,
                 int bucketCount, std::int32_t divideBudget, bool pairTriangles, bool splitAtCreases,
                 bool trackNormalSeams, bool removeTJunctions, bool allEdgesVisible, CheckAbort* abort,
                 std::uint32_t debugFlags)
    : _mesh(mesh),
      _groupMaterials(groupMaterials),
      _material(material),
      _transform(transform ? *transform : Matrix3()),
      _refine(quality, bucketCount),
      _divideBudget(divideBudget),
      _debugFlags(debugFlags),
      _pairTriangles(pairTriangles),
      _allEdgesVisible(allEdgesVisible),
      _splitAtCreases(splitAtCreases),
      _trackNormalSeams(trackNormalSeams),
      _removeTJunctions(removeTJunctions),
      _sizeParameter(quality ? quality->SizeParameter() : 0.0f),
      _abort(abort)
{
    // The mesh is read at once and must not be null. Created vertices are numbered from the host
    // vertex count upwards, so with 8 host vertices the first gets 8.
    _hostVertexCount = std::uint32_t(mesh->getNumVerts());
    _hostFaceCount = std::uint32_t(mesh->getNumFaces());
    _nextOutputVertex = std::int32_t(_hostVertexCount);
    MeshNormalSpec* spec = mesh->GetSpecifiedNormals();
    // An empty set of specified normals is treated as none, which leaves _normalSpec unset.
    if (spec && !spec->IsEmpty()) {
        _normalSpec = spec;
        _writeNormals = true;
    }
    for (int vd = mesh->getNumVData() - 1; vd >= 0; --vd)
        if (mesh->vDataSupport(vd) && mesh->vDataType(vd) != VDATA_TYPE_NONE)
            mesh->freeVData(vd);
}

CDTMesh::~CDTMesh() = default;

std::uint32_t CDTMesh::WeldedHostVertex(std::uint32_t hostFace, int corner) const
{
    const std::uint32_t v = _mesh->faces[hostFace].v[corner];
    // An index outside the table, as before welding or on a bad face, comes back unchanged.
    return v < _vertexWeld.size() ? _vertexWeld[v] : v;
}

// A host corner yields its welded vertex and a created vertex its output index. Null, or a record
// with neither, yields -1.
std::int64_t CDTMesh::WeldedId(const CDTVertex* v) const
{
    if (!v)
        return -1;
    if (v->isCorner())
        return WeldedHostVertex(v->tagFace(), v->tagCorner());
    return v->origin ? v->origin->outputIndex : -1;
}

// A slot without a vertex record falls back to the host face's corner of the same number.
std::int64_t CDTMesh::WeldedId(const CDTFace& f, int corner) const
{
    if (f.v[corner])
        return WeldedId(f.v[corner]);
    return f.hostFace < _hostFaceCount ? std::int64_t(WeldedHostVertex(f.hostFace, corner)) : -1;
}

Point3 CDTMesh::CornerNormal(std::uint32_t hostFace, int corner) const
{
    return CornerNormal(hostFace, corner, _normalSpec);
}

// Takes the first that applies: a specified normal, a vertex normal whose smoothing groups overlap
// the face's, or the flat face normal. The vertex normals have to be built first, which
// BuildFromMesh requests at its start.
Point3 CDTMesh::CornerNormal(std::uint32_t hostFace, int corner, const MeshNormalSpec* normals) const
{
    if (normals && int(hostFace) < normals->GetNumFaces() && normals->Face(int(hostFace)).GetSpecified(corner))
        return normals->GetNormal(int(hostFace), corner);
    const Face& face = _mesh->faces[hostFace];
    const std::uint32_t hv = face.v[corner];
    if (face.smGroup != 0 && int(hv) < _mesh->getNumRVerts()) {
        const RVertex& rv = _mesh->getRVert(int(hv));
        for (int i = 0; i < rv.NumNormals(); ++i) {
            const RNormal& rn = rv.GetRNormal(i);
            if (rn.smGroup & face.smGroup)
                return rn.normal;
        }
    }
    return _mesh->getFaceNormal(int(hostFace));
}

// A host corner record names its own face and corner, and that is used in preference to the slot,
// since records can be shared or moved between slots by swaps.
Point3 CDTMesh::FaceCornerNormal(const CDTFace& f, int corner) const
{
    const CDTVertex* v = f.v[corner];
    if (v && v->isCorner())
        return CornerNormal(v->tagFace(), v->tagCorner());
    return CornerNormal(f.hostFace, corner);
}

// Returns 0 for a sound ring, 1 if the slot links to another edge of its own face, and 2 if the
// ring is broken: it loops without returning, meets a null face or contains an edge with other
// ends.
int CDTMesh::CheckEdgeRing(CDTLink link) const
{
    const CDTFace* f = link.face();
    const int e = link.edge();
    const CDTLink first = f->nbr[e];
    if (first.face() == f && first.edge() != e)
        return 1;
    const std::int64_t a = WeldedId(*f, e), b = WeldedId(*f, cdtNext[e]);
    // A sound ring returns to the start before it meets a slot twice.
    std::vector<std::uintptr_t> seen;
    CDTLink cur = first;
    while (!(cur == link)) {
        for (std::uintptr_t s : seen)
            if (s == cur.bits())
                return 2;
        seen.push_back(cur.bits());
        const CDTFace* m = cur.face();
        const int me = cur.edge();
        if (!m)
            return 2;
        const std::int64_t ma = WeldedId(*m, me), mb = WeldedId(*m, cdtNext[me]);
        // Either direction is accepted, as neighbours usually run along an edge in opposite ways.
        if (!((ma == a && mb == b) || (ma == b && mb == a)))
            return 2;
        cur = m->nbr[me];
    }
    return 0;
}

bool CDTMesh::CheckFaceRings(const CDTFace& f) const
{
    for (int i = 0; i < 3; ++i)
        if (CheckEdgeRing(CDTLink(const_cast<CDTFace*>(&f), i)) != 0)
            return false;
    return true;
}

// Strict, so a flat triangle does not count. (0,0), (1,0), (0,1) passes.
bool CDTMesh::IsCCW(const CDTFace& f) { return orient2d(f.v[0]->xy(), f.v[1]->xy(), f.v[2]->xy()) > 0.0; }

// Unequal weights keep the axes apart: x gives 3.1415, y 2.7178 and z 1.
double CDTMesh::NormalKey(const Point3& n) { return 3.1415 * double(n.x) + 2.7178 * double(n.y) + double(n.z); }

// Normals within the cosine count as equal, so neither is less than the other.
bool CDTMesh::NormalKeyLess(const Point3& a, const Point3& b, float cosine)
{
    if (DotProd(a, b) >= cosine)
        return false;
    return NormalKey(a) < NormalKey(b);
}

}  // namespace Xo
