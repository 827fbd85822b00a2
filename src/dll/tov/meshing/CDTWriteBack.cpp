// Writing the triangulation back into the host mesh: map channels,
// specified normals, vertices, faces with their face data, edge visibility
// and selection. Lone triangles come first, then each pair as two
// consecutive faces whose shared edge is their hidden third edge.
#include <algorithm>
#include <cmath>
#include <vector>

#include "dll/tov/meshing/CDTInterpolation.h"
#include "dll/tov/meshing/CDTMesh.h"
#include "dll/tov/meshing/ConvertFaces.h"
#include "dll/tov/meshing/FlatHashMap.h"
#include "platform/host/Mesh.h"
#include "platform/host/MeshFaceData.h"
#include "platform/host/MeshNormalSpec.h"

namespace Xo {

namespace {

// Numbers the created records of one output array: records made from the
// same two source indices at the same parameter share an index.
class CreatedVertexNumbering {
public:
    explicit CreatedVertexNumbering(std::size_t expected) : _heads(expected) {}

    // The index of a record with sources (a, b) at parameter s, or next (then
    // next grows).
    std::int32_t number(std::int32_t a, std::int32_t b, float s, std::int32_t& next)
    {
        // Faces on either side of an edge may name its ends in opposite order. Ordering the pair
        // makes them agree: sources (7, 3) at 0.25 become (3, 7) at 0.75.
        if (a > b) {
            std::swap(a, b);
            s = 1.0f - s;
        }
        // The key holds both indices in full, so a chain contains records of one source pair only
        // and just the parameter is left to compare.
        const std::uint64_t key = (std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b);
        const std::uint32_t head = _heads.find(key);
        for (std::uint32_t i = head; i != FlatHashMap::None; i = _items[i].next)
            if (std::fabs(_items[i].s - s) <= 1e-5f)
                return _items[i].index;
        _items.push_back(Item{s, next, head});
        _heads.set(key, std::uint32_t(_items.size() - 1));
        return next++;
    }

private:
    // One numbered point: its parameter after ordering, its output index, and the item added
    // before it for the same source pair, or None at the chain's end.
    struct Item {
        float s;
        std::int32_t index;
        std::uint32_t next;
    };
    FlatHashMap _heads;
    std::vector<Item> _items;
};

// Unit normals with an index each; two normals are one when their dot
// product reaches the cosine. Looked up through a grid of cells on the
// direction, so that each lookup tests only nearby normals.
class NormalMap {
public:
    explicit NormalMap(float cosine) : _cosine(cosine) {}
    // Returns the index of a matching normal and adds n when there is none. A zero or NaN normal
    // never reaches the cosine, so each lookup of one adds an entry.
    std::int32_t find(const Point3& n)
    {
        const int c[3] = {cell(n.x), cell(n.y), cell(n.z)};
        std::int32_t best = -1;
        // A match may lie across a cell border, so all 27 cells around n are searched. The lowest
        // matching index wins, which keeps the result independent of the order in which cells and
        // chains are visited.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz)
                    for (std::uint32_t i = _heads.find(key(c[0] + dx, c[1] + dy, c[2] + dz)); i != FlatHashMap::None;
                         i = _next[i])
                        if (DotProd(_normals[i], n) >= _cosine && (best < 0 || std::int32_t(i) < best))
                            best = std::int32_t(i);
        if (best >= 0)
            return best;
        const std::uint64_t k = key(c[0], c[1], c[2]);
        // The old head must be saved as this entry's successor before set() replaces it. _next and
        // _normals grow together and share their indices.
        _next.push_back(_heads.find(k));
        _normals.push_back(n);
        _heads.set(k, std::uint32_t(_normals.size() - 1));
        return std::int32_t(_normals.size() - 1);
    }
    const std::vector<Point3>& normals() const { return _normals; }

private:
    // Cells of 0.01: normals within the tolerance (distance below 0.009)
    // lie in neighbouring cells.
    static int cell(float v) { return std::isfinite(v) ? int(std::floor(v * 100.0f)) : 0; }
    // Ten bits per axis. Unit components give cells -100 to 100, neighbours reach -101 to 101, and
    // adding 512 yields 411 to 613, so nothing wraps.
    static std::uint64_t key(int x, int y, int z)
    {
        return (std::uint64_t(std::uint32_t(x + 512) & 0x3ff) << 20) | (std::uint64_t(std::uint32_t(y + 512) & 0x3ff) << 10) |
               (std::uint32_t(z + 512) & 0x3ff);
    }
    float _cosine;
    FlatHashMap _heads;
    std::vector<std::uint32_t> _next;
    std::vector<Point3> _normals;
};

// The output normal entry of a record: a corner record's corner normal
// (read from the old normal faces), a created record's sources' normals
// interpolated and normalised, cached on the record.
std::pair<Point3, std::int32_t> OutputNormal(const CDTMesh& mesh, const CDTVertex* v, NormalMap& table,
                                             const MeshNormalSpec* lookup)
{
    // Corner records have no origin to cache in, so they are looked up again on each call.
    if (!v->origin) {
        const Point3 n = mesh.CornerNormal(v->tagFace(), v->tagCorner(), lookup);
        return {n, table.find(n)};
    }
    CDTVertexOrigin& o = *v->origin;
    // The cache keeps the record's own normal beside the table index. Interpolation therefore uses
    // exact source normals and not the slightly different table entry they were matched to.
    if (o.normalIndex >= 0)
        return {Point3(o.normal[0], o.normal[1], o.normal[2]), o.normalIndex};
    Point3 n;
    // Three sources mean a point inside a triangle, two a point on an edge. The recursion ends at
    // corner records or at sources already cached.
    if (o.source[2]) {
        const Point3 b = BaryWeights(*v);
        n = OutputNormal(mesh, o.source[0], table, lookup).first * b.x +
            OutputNormal(mesh, o.source[1], table, lookup).first * b.y +
            OutputNormal(mesh, o.source[2], table, lookup).first * (1.0f - b.x - b.y);
    } else {
        const Point3 p = OutputNormal(mesh, o.source[0], table, lookup).first;
        const Point3 q = OutputNormal(mesh, o.source[1], table, lookup).first;
        n = p + (q - p) * EdgeParameter(*v);
    }
    n = n.FNormalize();
    o.normalIndex = table.find(n);
    o.normal[0] = n.x, o.normal[1] = n.y, o.normal[2] = n.z;
    return {n, o.normalIndex};
}

// Stores the distinct normals, explicit. They follow the transform's inverse
// transpose, so that they stay normal to the transformed surface under
// non-uniform scales and shears (the same as the transform itself for
// rotations, uniform scales and mirrors).
void StoreNormals(MeshNormalSpec& out, const NormalMap& table, const Matrix3& transform)
{
    const bool identity = (transform.GetIdentFlags() & MAT_IDENT) == MAT_IDENT;
    // Normals are directions, so the translation is dropped before inverting.
    Matrix3 inverse = transform;
    inverse.NoTrans();
    inverse.Invert();
    const std::vector<Point3>& normals = table.normals();
    out.SetNumNormals(int(normals.size()));
    for (std::size_t k = 0; k < normals.size(); ++k) {
        Point3 n = normals[k];
        // With x scaled by 2, the normal (0.707, 0.707, 0) becomes (0.354, 0.707, 0), then (0.447,
        // 0.894, 0) once normalised. That is still perpendicular to the tangent (1, -1, 0), which
        // the scale turns into (2, -1, 0).
        if (!identity) {
            // n times the inverse's transpose: component j = row j of the inverse . n.
            n = Point3(DotProd(inverse.GetRow(0), n), DotProd(inverse.GetRow(1), n), DotProd(inverse.GetRow(2), n));
        }
        out.Normal(int(k)) = n.FNormalize();
        out.SetNormalExplicit(int(k), true);
    }
}

// A created record's value in one map channel, from its sources' values.
Point3 InterpolateMapVertex(const CDTVertex& v, const Point3* values)
{
    const CDTVertexOrigin& o = *v.origin;
    if (o.source[2]) {
        const Point3 b = BaryWeights(v);
        return values[0] * b.x + values[1] * b.y + values[2] * (1.0f - b.x - b.y);
    }
    return values[0] + (values[1] - values[0]) * EdgeParameter(v);
}

}  // namespace

// Gives each usable face its output index; excluded faces keep -1 and are left out by the writers.
// With five usable faces of which two form a pair, the lone ones get 0 to 2 and the pair gets 3
// and 4.
void CDTMesh::NumberOutputFaces(CDTOutputOrder& order)
{
    const std::size_t n = _faces.size();
    order.index.assign(n, -1);
    order.shared.assign(n, 2);
    std::uint32_t usable = 0;
    for (std::size_t i = 0; i < n; ++i)
        usable += _faces[i].excluded() ? 0 : 1;
    order.count = usable;
    std::uint32_t pairs = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const CDTFace& f = _faces[i];
        if (!f.excluded() && f.pairEdge() >= 0 && f.partner() && !f.partner()->excluded())
            ++pairs;
    }
    // The loop counted each pair once from either face.
    pairs /= 2;
    std::int32_t lone = 0;
    std::int32_t paired = std::int32_t(usable - 2 * pairs);
    for (std::size_t i = 0; i < n; ++i) {
        CDTFace& f = _faces[i];
        if (f.excluded())
            continue;
        // A face whose partner is excluded counts as lone. This test must match the counting loop
        // above, or the lone and paired index ranges would overlap.
        const bool pairedFace = f.pairEdge() >= 0 && f.partner() && !f.partner()->excluded();
        if (!pairedFace) {
            order.index[i] = lone++;
            continue;
        }
        order.shared[i] = std::uint8_t(f.pairEdge());
        if (f.flags & CDTFlag::Written)
            continue;  // numbered with its partner
        order.index[i] = paired;
        // Both halves are numbered together to keep them consecutive; the flag makes the loop pass
        // over the partner when it gets there.
        f.partner()->flags |= CDTFlag::Written;
        order.index[f.partner()->index] = paired + 1;
        order.shared[f.partner()->index] = std::uint8_t(f.partner()->pairEdge());
        paired += 2;
    }
}

// The order of the steps matters. The map, normal and vertex steps find corner records through old
// host faces, so the faces are written last. Normals come before WriteVertices, which empties the
// working positions.
void CDTMesh::WriteToMesh()
{
    CDTOutputOrder order;
    NumberOutputFaces(order);

    // Hidden map channels have negative numbers, hence the start below zero. Each channel reuses
    // outputIndex in the origins, so its faces must be written before the next channel's vertices
    // are numbered.
    for (int ch = -NUM_HIDDENMAPS; ch < _mesh->getNumMaps(); ++ch) {
        if (!_mesh->mapSupport(ch))
            continue;
        std::vector<TVFace> oldFaces = _mesh->Map(ch).tf;
        WriteMapVertices(ch);
        WriteMapFaces(ch, order, oldFaces);
    }
    if (_writeNormals)
        WriteNormals(order);
    WriteVertices();
    {
        ConvertFaces faces(*_mesh, _faces, order, _pairTriangles, _allEdgesVisible);
        faces.WriteFaces();
    }
    _mesh->InvalidateGeomCache();
    _mesh->InvalidateTopologyCache();
}

// Keeps the channel's existing vertices at their indices and appends the created ones. The first
// pass numbers them, the second fills in values once the array has its final size.
void CDTMesh::WriteMapVertices(int channel)
{
    MeshMap& map = _mesh->Map(channel);
    const std::vector<TVFace> faces = map.tf;
    // Index of a record in this channel: the number just given to a created one, or the old map
    // face's corner. Host faces beyond the channel's face list fall back to 0.
    const auto sourceIndex = [&](const CDTVertex* v) -> std::int32_t {
        if (v->origin)
            return v->origin->outputIndex;
        const std::uint32_t hf = v->tagFace();
        return hf < faces.size() ? std::int32_t(faces[hf].t[v->tagCorner()]) : 0;
    };
    std::int32_t next = map.getNumVerts();
    const std::size_t first = _projectedVertexCount, n = _vertices.size();
    CreatedVertexNumbering numbering(n - first);
    // Creation order matters: a source that was itself created needs its index before the records
    // built on it. The same holds for values in the second pass.
    for (std::size_t i = first; i < n; ++i) {
        CDTVertex& v = _vertices[i];
        if (!v.origin)
            continue;
        // Points inside a triangle get an index each; only edge points are matched. Matching uses
        // this channel's indices, so the two sides of a map seam, with different map vertices,
        // keep separate points.
        if (v.origin->source[2])
            v.origin->outputIndex = next++;
        else
            v.origin->outputIndex = numbering.number(sourceIndex(v.origin->source[0]), sourceIndex(v.origin->source[1]),
                                                     EdgeParameter(v), next);
    }
    map.setNumVerts(next, true);
    // An index outside the vertex array reads as a zero point.
    const auto value = [&](const CDTVertex* v) {
        const std::int32_t k = sourceIndex(v);
        return k >= 0 && k < map.getNumVerts() ? map.tv[std::size_t(k)] : Point3();
    };
    for (std::size_t i = first; i < n; ++i) {
        CDTVertex& v = _vertices[i];
        if (!v.origin)
            continue;
        const CDTVertexOrigin& o = *v.origin;
        const Point3 values[3] = {value(o.source[0]), value(o.source[1]), o.source[2] ? value(o.source[2]) : Point3()};
        map.tv[std::size_t(o.outputIndex)] = InterpolateMapVertex(v, values);
    }
}

// Builds the new face list apart and then replaces the channel's list, using the outputIndex
// values WriteMapVertices has just left. The caller's oldFaces is emptied.
void CDTMesh::WriteMapFaces(int channel, const CDTOutputOrder& order, std::vector<TVFace>& oldFaces)
{
    std::vector<TVFace> out(order.count);
    for (std::size_t i = 0; i < _faces.size(); ++i) {
        if (order.index[i] < 0)
            continue;
        const CDTFace& f = _faces[i];
        TVFace& t = out[std::size_t(order.index[i])];
        for (int c = 0; c < 3; ++c) {
            const CDTVertex* v = f.v[c];
            std::uint32_t k = 0;
            if (v->origin)
                k = std::uint32_t(v->origin->outputIndex);
            else if (v->tagFace() < oldFaces.size())
                k = oldFaces[v->tagFace()].t[v->tagCorner()];
            // The order decides which output corner each corner goes to, so pairs get their shared
            // edge in the right place. Normals must use the same mapping.
            t.t[order.corner(i, c)] = k;
        }
    }
    _mesh->Map(channel).tf = std::move(out);
    oldFaces.clear();
}

// Recomputes the whole chain of sources on each call and caches nothing, unlike OutputNormal. A
// null record, or one with neither origin nor tag, gives a zero normal.
Point3 CDTMesh::VertexNormal(const CDTVertex* v) const
{
    if (!v)
        return Point3();
    if (!v->origin)
        return v->isCorner() ? CornerNormal(v->tagFace(), v->tagCorner()) : Point3();
    const CDTVertexOrigin& o = *v->origin;
    Point3 n;
    if (o.source[2]) {
        const Point3 b = BaryWeights(*v);
        n = VertexNormal(o.source[0]) * b.x + VertexNormal(o.source[1]) * b.y +
            VertexNormal(o.source[2]) * (1.0f - b.x - b.y);
    } else {
        const Point3 p = VertexNormal(o.source[0]), q = VertexNormal(o.source[1]);
        n = p + (q - p) * EdgeParameter(*v);
    }
    return n.FNormalize();
}

void CDTMesh::WriteNormals(const CDTOutputOrder& order)
{
    // Lookups keep seeing the old normal faces while the new ones are written.
    MeshNormalSpec old;
    if (_mesh->GetSpecifiedNormals())
        old = *_mesh->GetSpecifiedNormals();
    else
        _mesh->SpecifyNormals();
    // Fetched only now, since SpecifyNormals may just have created it.
    MeshNormalSpec* out = _mesh->GetSpecifiedNormals();
    const MeshNormalSpec* lookup = old.IsEmpty() ? nullptr : &old;

    // Indices from an earlier write would point into another table.
    for (std::size_t i = _projectedVertexCount; i < _vertices.size(); ++i)
        if (_vertices[i].origin)
            _vertices[i].origin->normalIndex = -1;

    NormalMap table(NormalCosine);
    // Fills the table in record order, so normal indices do not depend on the order of the faces.
    for (std::size_t i = 0; i < _vertices.size(); ++i)
        OutputNormal(*this, &_vertices[i], table, lookup);

    out->SetNumFaces(0);
    out->SetNumFaces(int(order.count));
    for (std::size_t i = 0; i < _faces.size(); ++i) {
        if (order.index[i] < 0)
            continue;
        const CDTFace& f = _faces[i];
        MeshNormalFace& nf = out->Face(order.index[i]);
        for (int c = 0; c < 3; ++c)
            nf.SetNormalID(order.corner(i, c), OutputNormal(*this, f.v[c], table, lookup).second);
        nf.SetSpecifiedFlags(7);
    }

    StoreNormals(*out, table, _transform);
}

// Host vertices keep their indices and created ones follow. All reads of _mesh->faces here expect
// the old faces, as ConvertFaces has not run yet.
void CDTMesh::WriteVertices()
{
    const std::uint32_t hostVerts = std::uint32_t(_positions.size());
    // Uses the host face's own vertex, not the weld table, so host vertices that merely coincide
    // stay separate.
    const auto sourceIndex = [&](const CDTVertex* v) -> std::int32_t {
        if (v->origin)
            return v->origin->outputIndex;
        return std::int32_t(_mesh->faces[v->tagFace()].v[v->tagCorner()]);
    };
    std::int32_t next = std::int32_t(hostVerts);
    const std::size_t first = _projectedVertexCount, n = _vertices.size();
    CreatedVertexNumbering numbering(n - first);
    for (std::size_t i = first; i < n; ++i) {
        CDTVertex& v = _vertices[i];
        if (!v.origin)
            continue;
        // A record with both an origin and a corner tag stands on an existing host vertex and
        // reuses it. In map channels and normals the same record still gets an interpolated value.
        if (v.isCorner())
            v.origin->outputIndex = std::int32_t(_mesh->faces[v.tagFace()].v[v.tagCorner()]);
        else if (v.origin->source[2])
            v.origin->outputIndex = next++;
        else
            v.origin->outputIndex = numbering.number(sourceIndex(v.origin->source[0]), sourceIndex(v.origin->source[1]),
                                                     EdgeParameter(v), next);
    }

    // Vertex-data channels still supported: their values, kept aside.
    std::vector<std::pair<int, std::vector<float>>> vdata;
    for (int vd = 0; vd < _mesh->getNumVData(); ++vd)
        if (_mesh->vDataSupport(vd) && _mesh->vertexFloat(vd))
            vdata.emplace_back(vd, std::vector<float>(_mesh->vertexFloat(vd), _mesh->vertexFloat(vd) + hostVerts));

    // The old contents are not kept, which is why positions come from _positions and vertex data
    // from the copies.
    _mesh->setNumVerts(next, false);
    std::copy(_positions.begin(), _positions.end(), _mesh->verts.begin());
    for (auto& [vd, values] : vdata) {
        // The pointer is fetched again, because resizing may have moved the array.
        float* out = _mesh->vertexFloat(vd);
        std::copy(values.begin(), values.end(), out);
    }
    // Frees the memory; workingPositions() is empty from here on.
    std::vector<Point3>().swap(_positions);
    // Every record's output vertex, for the face writer.
    for (std::size_t i = 0; i < n; ++i) {
        CDTVertex& v = _vertices[i];
        v.outputSlot = v.origin ? v.origin->outputIndex : std::int32_t(_mesh->faces[v.tagFace()].v[v.tagCorner()]);
    }

    // Runs in creation order, so sources that were created themselves already have their position
    // and vertex data. Records on a host corner are skipped, as that vertex has its values
    // already.
    for (std::size_t i = first; i < n; ++i) {
        CDTVertex& v = _vertices[i];
        if (!v.origin || v.isCorner())
            continue;
        const CDTVertexOrigin& o = *v.origin;
        const std::size_t to = std::size_t(o.outputIndex);
        if (o.source[2]) {
            const Point3 b = BaryWeights(v);
            // The third weight is the remainder, so the weights sum to one: 0.2 and 0.3 leave 0.5.
            const float w[3] = {b.x, b.y, 1.0f - b.x - b.y};
            Point3 p;
            for (int k = 0; k < 3; ++k)
                p += _mesh->verts[std::size_t(sourceIndex(o.source[k]))] * w[k];
            _mesh->verts[to] = p;
            for (auto& entry : vdata) {
                float* out = _mesh->vertexFloat(entry.first);
                float s = 0.0f;
                for (int k = 0; k < 3; ++k)
                    s += out[sourceIndex(o.source[k])] * w[k];
                out[to] = s;
            }
        } else {
            const float s = EdgeParameter(v);
            const std::size_t a = std::size_t(sourceIndex(o.source[0])), b = std::size_t(sourceIndex(o.source[1]));
            const Point3 p = _mesh->verts[a], q = _mesh->verts[b];
            _mesh->verts[to] = p + (q - p) * s;
            for (auto& entry : vdata) {
                float* out = _mesh->vertexFloat(entry.first);
                out[to] = out[a] + (out[b] - out[a]) * s;
            }
        }
    }
}

}  // namespace Xo
