// Writing the triangulation back into the host mesh: map channels,
// specified normals, vertices, faces with their face data, edge visibility
// and selection. Lone triangles come first, then each pair as two
// consecutive faces whose shared edge is their hidden third edge.
#include <algorithm>
#include <cmath>
#include <vector>

#include "dll/tov/meshing/CDTInterpolation.h"
#include "dll/tov/meshing/CDTMesh.h"
#include "dll/tov/meshing/FlatHashMap.h"
#include "platform/host/Mesh.h"
#include "platform/host/MeshFaceData.h"
#include "platform/host/MeshNormalSpec.h"

namespace Xo {

// Output index and shared edge (2 for a lone triangle) of every face record;
// -1 for an excluded one.
struct CDTMesh::OutputOrder {
    std::vector<std::int32_t> index;
    std::vector<std::uint8_t> shared;
    std::uint32_t count = 0;
    int corner(std::size_t face, int i) const { return (i + 2 - shared[face]) % 3; }
};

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
        if (a > b) {
            std::swap(a, b);
            s = 1.0f - s;
        }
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
class NormalTable {
public:
    explicit NormalTable(float cosine) : _cosine(cosine) {}
    std::int32_t find(const Point3& n)
    {
        const int c[3] = {cell(n.x), cell(n.y), cell(n.z)};
        std::int32_t best = -1;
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

// Visits every face-data channel with one operation.
template <typename F>
class ChannelVisitor : public IFaceDataChannelsEnumCallBack {
public:
    explicit ChannelVisitor(F f) : _f(f) {}
    bool Proc(IFaceDataChannel* channel) override
    {
        _f(*channel);
        return true;
    }

private:
    F _f;
};
template <typename F>
void forEachChannel(IFaceDataMgr* mgr, F f)
{
    if (!mgr)
        return;
    ChannelVisitor<F> v(f);
    mgr->EnumFaceDataChans(v);
}

}  // namespace

void CDTMesh::NumberOutputFaces(OutputOrder& order)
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
    pairs /= 2;
    std::int32_t lone = 0;
    std::int32_t paired = std::int32_t(usable - 2 * pairs);
    for (std::size_t i = 0; i < n; ++i) {
        CDTFace& f = _faces[i];
        if (f.excluded())
            continue;
        const bool pairedFace = f.pairEdge() >= 0 && f.partner() && !f.partner()->excluded();
        if (!pairedFace) {
            order.index[i] = lone++;
            continue;
        }
        order.shared[i] = std::uint8_t(f.pairEdge());
        if (f.flags & CDTFlag::Written)
            continue;  // numbered with its partner
        order.index[i] = paired;
        f.partner()->flags |= CDTFlag::Written;
        order.index[f.partner()->index] = paired + 1;
        order.shared[f.partner()->index] = std::uint8_t(f.partner()->pairEdge());
        paired += 2;
    }
}

void CDTMesh::WriteToMesh()
{
    OutputOrder order;
    NumberOutputFaces(order);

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
    WriteFaces(order);
    _mesh->InvalidateGeomCache();
    _mesh->InvalidateTopologyCache();
}

void CDTMesh::WriteMapVertices(int channel)
{
    MeshMap& map = _mesh->Map(channel);
    const std::vector<TVFace> faces = map.tf;
    const auto sourceIndex = [&](const CDTVertex* v) -> std::int32_t {
        if (v->origin)
            return v->origin->outputIndex;
        const std::uint32_t hf = v->tagFace();
        return hf < faces.size() ? std::int32_t(faces[hf].t[v->tagCorner()]) : 0;
    };
    std::int32_t next = map.getNumVerts();
    const std::size_t first = _projectedVertexCount, n = _vertices.size();
    CreatedVertexNumbering numbering(n - first);
    for (std::size_t i = first; i < n; ++i) {
        CDTVertex& v = _vertices[i];
        if (!v.origin)
            continue;
        if (v.origin->source[2])
            v.origin->outputIndex = next++;
        else
            v.origin->outputIndex = numbering.number(sourceIndex(v.origin->source[0]), sourceIndex(v.origin->source[1]),
                                                     EdgeParameter(v), next);
    }
    map.setNumVerts(next, true);
    const auto value = [&](const CDTVertex* v) {
        const std::int32_t k = sourceIndex(v);
        return k >= 0 && k < map.getNumVerts() ? map.tv[std::size_t(k)] : Point3();
    };
    for (std::size_t i = first; i < n; ++i) {
        CDTVertex& v = _vertices[i];
        if (!v.origin)
            continue;
        const CDTVertexOrigin& o = *v.origin;
        Point3 r;
        if (o.source[2]) {
            const Point3 b = BaryWeights(v);
            r = value(o.source[0]) * b.x + value(o.source[1]) * b.y + value(o.source[2]) * (1.0f - b.x - b.y);
        } else {
            const Point3 p = value(o.source[0]), q = value(o.source[1]);
            r = p + (q - p) * EdgeParameter(v);
        }
        map.tv[std::size_t(o.outputIndex)] = r;
    }
}

void CDTMesh::WriteMapFaces(int channel, const OutputOrder& order, std::vector<TVFace>& oldFaces)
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
            t.t[order.corner(i, c)] = k;
        }
    }
    _mesh->Map(channel).tf = std::move(out);
    oldFaces.clear();
}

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

void CDTMesh::WriteNormals(const OutputOrder& order)
{
    // Lookups keep seeing the old normal faces while the new ones are written.
    MeshNormalSpec old;
    if (_mesh->GetSpecifiedNormals())
        old = *_mesh->GetSpecifiedNormals();
    else
        _mesh->SpecifyNormals();
    MeshNormalSpec* out = _mesh->GetSpecifiedNormals();
    const MeshNormalSpec* lookup = old.IsEmpty() ? nullptr : &old;

    for (std::size_t i = _projectedVertexCount; i < _vertices.size(); ++i)
        if (_vertices[i].origin)
            _vertices[i].origin->normalIndex = -1;

    NormalTable table(NormalCosine);
    // Corner records are looked up per face corner; created records once.
    const auto outputNormal = [&](const CDTVertex* v, auto& self) -> std::pair<Point3, std::int32_t> {
        if (!v->origin) {
            const Point3 n = CornerNormal(v->tagFace(), v->tagCorner(), lookup);
            return {n, table.find(n)};
        }
        CDTVertexOrigin& o = *v->origin;
        if (o.normalIndex >= 0)
            return {Point3(o.normal[0], o.normal[1], o.normal[2]), o.normalIndex};
        Point3 n;
        if (o.source[2]) {
            const Point3 b = BaryWeights(*v);
            n = self(o.source[0], self).first * b.x + self(o.source[1], self).first * b.y +
                self(o.source[2], self).first * (1.0f - b.x - b.y);
        } else {
            const Point3 p = self(o.source[0], self).first, q = self(o.source[1], self).first;
            n = p + (q - p) * EdgeParameter(*v);
        }
        n = n.FNormalize();
        o.normalIndex = table.find(n);
        o.normal[0] = n.x, o.normal[1] = n.y, o.normal[2] = n.z;
        return {n, o.normalIndex};
    };
    for (std::size_t i = 0; i < _vertices.size(); ++i)
        outputNormal(&_vertices[i], outputNormal);

    out->SetNumFaces(0);
    out->SetNumFaces(int(order.count));
    for (std::size_t i = 0; i < _faces.size(); ++i) {
        if (order.index[i] < 0)
            continue;
        const CDTFace& f = _faces[i];
        MeshNormalFace& nf = out->Face(order.index[i]);
        for (int c = 0; c < 3; ++c)
            nf.SetNormalID(order.corner(i, c), outputNormal(f.v[c], outputNormal).second);
        nf.SetSpecifiedFlags(7);
    }

    // Normals follow the transform's inverse transpose, so that they stay
    // normal to the transformed surface under non-uniform scales and shears.
    const bool identity = (_transform.GetIdentFlags() & MAT_IDENT) == MAT_IDENT;
    Matrix3 normalMatrix = _transform;
    normalMatrix.NoTrans();
    normalMatrix.Invert();
    const std::vector<Point3>& normals = table.normals();
    out->SetNumNormals(int(normals.size()));
    for (std::size_t k = 0; k < normals.size(); ++k) {
        Point3 n = normals[k];
        if (!identity) {
            // n times the inverse's transpose: component j = row j of the inverse . n.
            const Point3 r0 = normalMatrix.GetRow(0), r1 = normalMatrix.GetRow(1), r2 = normalMatrix.GetRow(2);
            n = Point3(DotProd(r0, n), DotProd(r1, n), DotProd(r2, n));
        }
        out->Normal(int(k)) = n.FNormalize();
        out->SetNormalExplicit(int(k), true);
    }
}

void CDTMesh::WriteVertices()
{
    const std::uint32_t hostVerts = std::uint32_t(_positions.size());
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

    _mesh->setNumVerts(next, false);
    std::copy(_positions.begin(), _positions.end(), _mesh->verts.begin());
    for (auto& [vd, values] : vdata) {
        float* out = _mesh->vertexFloat(vd);
        std::copy(values.begin(), values.end(), out);
    }
    std::vector<Point3>().swap(_positions);
    // Every record's output vertex, for the face writer.
    for (std::size_t i = 0; i < n; ++i) {
        CDTVertex& v = _vertices[i];
        v.outputSlot = v.origin ? v.origin->outputIndex : std::int32_t(_mesh->faces[v.tagFace()].v[v.tagCorner()]);
    }

    for (std::size_t i = first; i < n; ++i) {
        CDTVertex& v = _vertices[i];
        if (!v.origin || v.isCorner())
            continue;
        const CDTVertexOrigin& o = *v.origin;
        const std::size_t to = std::size_t(o.outputIndex);
        if (o.source[2]) {
            const Point3 b = BaryWeights(v);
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

void CDTMesh::WriteFaces(const OutputOrder& order)
{
    const std::vector<Face> oldFaces = std::move(_mesh->faces);
    const BitArray oldSelection = _mesh->faceSel;
    _mesh->faces.clear();
    _mesh->setNumFaces(int(order.count), false);
    _mesh->faceSel.ClearAll();

    // Face data goes by create, copy, delete, so that no copy overwrites
    // data still to be read and none writes past a channel's count.
    IFaceDataMgr* mgr = _mesh->GetFaceDataMgr();
    std::vector<std::pair<IFaceDataChannel*, std::uint32_t>> channels;
    forEachChannel(mgr, [&](IFaceDataChannel& ch) {
        const std::uint32_t offset = ch.Count();
        if (ch.FacesCreated(offset, order.count))
            channels.emplace_back(&ch, offset);
    });

    for (std::size_t i = 0; i < _faces.size(); ++i) {
        const std::int32_t j = order.index[i];
        if (j < 0)
            continue;
        const CDTFace& f = _faces[i];
        const std::uint32_t h = f.hostFace;
        Face& out = _mesh->faces[std::size_t(j)];
        if (h < oldFaces.size()) {
            out.smGroup = oldFaces[h].smGroup;
            out.flags = oldFaces[h].flags;
        }
        const int k = order.shared[i];
        for (int c = 0; c < 3; ++c) {
            const CDTVertex* v = f.v[c];
            out.v[order.corner(i, c)] = std::uint32_t(v->outputSlot);
        }
        for (int e = 0; e < 3; ++e) {
            bool visible;
            if (_pairTriangles)
                visible = !(f.pairEdge() >= 0 && k == e && f.pairEdge() == e);
            else
                visible = _allEdgesVisible || f.constrained(e);
            out.setEdgeVis(order.corner(i, e), visible);
        }
        for (auto& [ch, offset] : channels)
            if (h < offset)
                ch->FaceCopied(h, offset + std::uint32_t(j));
        _mesh->faceSel.Set(j, oldSelection[int(h)]);
    }
    for (auto& [ch, offset] : channels)
        ch->FacesDeleted(0, offset);
}

}  // namespace Xo
