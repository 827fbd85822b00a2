/*
 * Splits face edges at mesh vertices that lie on them, so that neighbouring faces meet at common
 * vertices. The constructor lists the 2D records of every welded host vertex, then bins the
 * vertices in a uniform grid. RemoveTJunctions runs ProcessFace over the faces; for every open
 * edge the grid yields the vertices near the segment, sorted along it, and SplitEdgeAt cuts off
 * one new face per accepted hit. Refresh then recomputes the area and exclusion of the changed
 * faces. Per-edge done bits in the face flags keep finished edges from being searched again.
 */
#include "dll/tov/meshing/EdgeVertexGrid.h"

#include <algorithm>
#include <cmath>

#include "dll/tov/meshing/CDTInterpolation.h"
#include "dll/tov/meshing/CDTMesh.h"
#include "dll/tov/meshing/Predicates.h"
#include "platform/host/Mesh.h"

namespace Xo {

namespace {

bool finitePoint(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Folds a map value into one number for ordering. Different values can share a key, as (1, 0, 0)
// and (0, 0, 3.1415) do, so VertexMapLess also checks the distance.
double mapKey(const Point3& v) { return 3.1415 * double(v.x) + 2.7178 * double(v.y) + double(v.z); }

}  // namespace

// Follows a vertex back to host corners: one without an origin reads the map directly, one with
// three sources blends them by barycentric weights, and one with two is interpolated along its
// edge. Sources may have origins themselves, hence the recursion. A null vertex, an absent channel
// or an index out of range yields the default point.
Point3 EvaluateMapChannel(const CDTMesh& mesh, int channel, const CDTVertex* v)
{
    if (!v)
        return Point3();
    if (!v->origin) {
        const MeshMap* map = mesh._mesh->MapPtr(channel);
        if (!map || !v->isCorner() || v->tagFace() >= map->tf.size())
            return Point3();
        const std::uint32_t t = map->tf[v->tagFace()].t[v->tagCorner()];
        return t < map->tv.size() ? map->tv[t] : Point3();
    }
    const CDTVertexOrigin& o = *v->origin;
    if (o.source[2]) {
        const Point3 b = BaryWeights(*v);
        return EvaluateMapChannel(mesh, channel, o.source[0]) * b.x + EvaluateMapChannel(mesh, channel, o.source[1]) * b.y +
               EvaluateMapChannel(mesh, channel, o.source[2]) * (1.0f - b.x - b.y);
    }
    const Point3 p = EvaluateMapChannel(mesh, channel, o.source[0]), q = EvaluateMapChannel(mesh, channel, o.source[1]);
    return p + (q - p) * EdgeParameter(*v);
}

void CDTMesh::RemoveTJunctions()
{
    if (!_removeTJunctions)
        return;
    EdgeVertexGrid grid(*this, NormalCosine);
    // The size is read again on every pass, so faces added to the pool by splitting get their turn
    // too.
    for (std::size_t i = 0; i < _faces.size(); ++i) {
        Poll(i);
        grid.ProcessFace(i);
    }
}

// The order matters: BuildGrid bins the vertices that BuildAdjacency has marked in _hasFace.
EdgeVertexGrid::EdgeVertexGrid(CDTMesh& mesh, float cosine) : _mesh(mesh), _cosine(cosine)
{
    BuildAdjacency();
    BuildGrid();
}

// The record's tag takes precedence over the face's own corner. A face made by splitting has a
// corner its host face lacks, and only the tag leads to the right host vertex there.
std::uint32_t EdgeVertexGrid::HostVertexOf(const CDTFace& f, int corner) const
{
    const CDTVertex* v = f.v[corner];
    if (v && v->isCorner())
        return _mesh.WeldedHostVertex(v->tagFace(), v->tagCorner());
    return _mesh.WeldedHostVertex(f.hostFace, corner);
}

// Lists are indexed by welded vertex, so a vertex welded onto another gets no entries and is never
// binned. Excluded faces contribute their records as well.
void EdgeVertexGrid::BuildAdjacency()
{
    const std::size_t nv = _mesh._positions.size();
    _records.assign(nv, {});
    _visited.assign(nv, 0);
    _hasFace.assign(nv, false);
    for (std::size_t i = 0; i < _mesh._faces.size(); ++i) {
        CDTFace& f = _mesh._faces[i];
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t hv = HostVertexOf(f, c);
            if (hv >= nv || !f.v[c])
                continue;
            _hasFace[hv] = true;
            _records[hv].push_back(PlaneRecord{f.v[c], f.planeId});
        }
    }
    // Distinct records, in an exact order (equivalents are found by a scan).
    for (auto& list : _records) {
        std::sort(list.begin(), list.end(), [](const PlaneRecord& a, const PlaneRecord& b) {
            return a.plane < b.plane || (a.plane == b.plane && std::less<CDTVertex*>()(a.record, b.record));
        });
        list.erase(std::unique(list.begin(), list.end(),
                               [](const PlaneRecord& a, const PlaneRecord& b) { return a.record == b.record; }),
                   list.end());
    }
}

// Compares plane, then map values channel by channel, then normals. A smaller key decides at once;
// failing that, values at least 1e-4 apart end the comparison with false, and closer ones pass on
// to the next channel. SplitEdgeAt asks both ways round and takes two negative answers as a match.
bool EdgeVertexGrid::VertexMapLess(const PlaneRecord& a, const PlaneRecord& b) const
{
    if (a.plane != b.plane)
        return a.plane < b.plane;
    for (int m = -NUM_HIDDENMAPS; m < _mesh._mesh->getNumMaps(); ++m) {
        if (!_mesh._mesh->mapSupport(m))
            continue;
        const Point3 va = EvaluateMapChannel(_mesh, m, a.record), vb = EvaluateMapChannel(_mesh, m, b.record);
        if (mapKey(va) < mapKey(vb))
            return true;
        if ((va - vb).LengthSquared() >= 1e-8f)
            return false;
    }
    if (!_mesh._splitAtCreases && !_mesh._trackNormalSeams)
        return false;
    const Point3 na = _mesh.VertexNormal(a.record), nb = _mesh.VertexNormal(b.record);
    // Normals within the cosine limit count as equal; only beyond it does the key give them an
    // order.
    return DotProd(na, nb) < _cosine && CDTMesh::NormalKey(na) < CDTMesh::NormalKey(nb);
}

void EdgeVertexGrid::BuildGrid()
{
    const std::vector<Point3>& pos = _mesh._positions;
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    std::size_t count = 0;
    for (std::size_t v = 0; v < pos.size(); ++v) {
        // Only finite positions are binned.
        if (!_hasFace[v] || !finitePoint(pos[v])) {
            // Clearing the mark keeps FillGrid from converting a non-finite coordinate to a cell
            // index.
            _hasFace[v] = false;
            continue;
        }
        ++count;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], double(pos[v][k]));
            hi[k] = std::max(hi[k], double(pos[v][k]));
        }
    }
    if (count == 0) {
        _cellStart.assign(2, 0);
        return;
    }
    double diag2 = 0.0, withOrigin2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        diag2 += (hi[k] - lo[k]) * (hi[k] - lo[k]);
        const double a = std::min(lo[k], 0.0), b = std::max(hi[k], 0.0);
        withOrigin2 += (b - a) * (b - a);
    }
    // The tolerance scales with the box extended to the origin, because float rounding grows with
    // the size of the coordinates: a unit-sized mesh 1000 units away gets about 0.001, not
    // 0.000001.
    _eps = 1e-6 * std::sqrt(withOrigin2);
    _eps2 = _eps * _eps;
    // The margin gives flat meshes a non-zero extent on every axis, and at 100 times the tolerance
    // it keeps each binned vertex's tolerance box inside the grid.
    const double margin = std::max({100.0 * _eps, 0.01 * std::sqrt(diag2), 0.0001});
    double extent[3];
    for (int k = 0; k < 3; ++k) {
        _origin[k] = lo[k] - margin;
        extent[k] = hi[k] - lo[k] + 2.0 * margin;
    }
    // c is the number of cells per unit length that gives about one cell per vertex: 1000 vertices
    // in a 10 x 10 x 10 box give c = 1 and 10 cells per axis.
    const float c = std::cbrt(float(count) / float(extent[0] * extent[1] * extent[2]));
    double cells = 1.0;
    for (int k = 0; k < 3; ++k) {
        _n[k] = std::max(1, int(std::min(1e6, std::trunc(extent[k] * c + 0.5))));
        cells *= _n[k];
    }
    // Rounding up thin axes can inflate the grid: keep it near one cell per vertex.
    const double cap = 4.0 * double(count) + 64.0;
    // For 1000 vertices the cap is 4064; a grid of 32512 cells is eight times that, so every axis
    // is halved, though never below one cell.
    if (cells > cap) {
        const double shrink = std::cbrt(cap / cells);
        for (int k = 0; k < 3; ++k)
            _n[k] = std::max(1, int(_n[k] * shrink));
    }
    for (int k = 0; k < 3; ++k)
        _cell[k] = extent[k] / _n[k];
    // The counting pass must come first, as it sizes the item table and sets the cell ends that
    // the filling pass counts down from.
    FillGrid(false);
    FillGrid(true);
}

bool EdgeVertexGrid::CellOf(const Point3& p, int* c) const
{
    for (int k = 0; k < 3; ++k) {
        const double x = std::floor((double(p[k]) - _origin[k]) / _cell[k]);
        // The negated test also rejects NaN, and it runs before the conversion to int.
        if (!(x >= 0.0 && x < _n[k]))
            return false;
        c[k] = int(x);
    }
    return true;
}

void EdgeVertexGrid::FillGrid(bool fill)
{
    const std::size_t cells = std::size_t(_n[0]) * _n[1] * _n[2];
    if (!fill)
        _cellStart.assign(cells + 1, 0);
    const std::vector<Point3>& pos = _mesh._positions;
    for (std::size_t v = 0; v < pos.size(); ++v) {
        if (!_hasFace[v])
            continue;
        int c0[3], c1[3];
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            // A vertex enters every cell its tolerance box touches, so a segment running just
            // across a cell border still finds it. With cells of 1 and a tolerance of 0.001, a
            // coordinate of 2.9995 from the grid's origin lands in cells 2 and 3.
            const double a = std::floor((double(pos[v][k]) - _eps - _origin[k]) / _cell[k]);
            const double b = std::floor((double(pos[v][k]) + _eps - _origin[k]) / _cell[k]);
            inside = a >= 0.0 && b < _n[k];
            c0[k] = int(a);
            c1[k] = int(b);
        }
        if (!inside)
            continue;
        for (int x = c0[0]; x <= c1[0]; ++x)
            for (int y = c0[1]; y <= c1[1]; ++y)
                for (int z = c0[2]; z <= c1[2]; ++z) {
                    const std::size_t cell = (std::size_t(x) * _n[1] + y) * _n[2] + z;
                    // Counts become running totals (the end of each cell);
                    // filling counts them back down to each cell's start.
                    if (fill)
                        _cellItems[--_cellStart[cell]] = std::uint32_t(v);
                    else
                        ++_cellStart[cell];
                }
    }
    if (!fill) {
        for (std::size_t i = 1; i < cells; ++i)
            _cellStart[i] += _cellStart[i - 1];
        // The extra entry closes the last cell. Counts 2, 0, 3 become ends 2, 2, 5 followed by 5;
        // after filling, the starts are 0, 2, 2 and the closing 5 remains, so cell i spans entries
        // i to i + 1.
        _cellStart[cells] = cells ? _cellStart[cells - 1] : 0;
        _cellItems.assign(_cellStart[cells], 0);
    }
}

void EdgeVertexGrid::ProcessFace(std::size_t faceIndex)
{
    CDTFace& f = _mesh._faces[faceIndex];
    // Written as a negated comparison, the size test also skips a face whose key is NaN.
    if (f.excluded() || !(f.key > _mesh._sizeParameter))
        return;
    // ProcessEdge sets the edge's bit even when it finds nothing, which is what ends this loop.
    while ((f.flags & CDTFlag::EdgeDoneMask) != CDTFlag::EdgeDoneMask)
        for (int e = 0; e < 3; ++e)
            if (!(f.flags & (1u << (CDTFlag::EdgeDoneShift + e))))
                ProcessEdge(f, e);
}

void EdgeVertexGrid::ProcessEdge(CDTFace& f, int e)
{
    const std::uint32_t ha = HostVertexOf(f, e), hb = HostVertexOf(f, cdtNext[e]);
    std::vector<Hit> hits;
    CollectEdgeVertices(ha, hb, hits);
    if (!hits.empty()) {
        // The end points are kept before any split, because every split moves f.v[e] while the hit
        // parameters still refer to the whole edge from a to b.
        CDTVertex* a = f.v[e];
        CDTVertex* b = f.v[cdtNext[e]];
        const float gap = f.key / (4.0f * _mesh._sizeParameter);
        float lo = gap;
        // Hits arrive sorted by t, so one lower bound is enough for the spacing. With a gap of
        // 0.3, hits at 0.35, 0.5 and 0.68 are taken at 0.35, which raises the bound to 0.65,
        // skipped at 0.5 and taken at 0.68.
        for (const Hit& h : hits)
            if (lo <= h.t && h.t <= 1.0f - gap) {
                lo = h.t + gap;
                SplitEdgeAt(f, e, a, b, h);
            }
        Refresh(f);
    }
    f.flags |= 1u << (CDTFlag::EdgeDoneShift + e);
}

void EdgeVertexGrid::CollectEdgeVertices(std::uint32_t ha, std::uint32_t hb, std::vector<Hit>& hits)
{
    if (ha == hb || !Usable(ha) || !Usable(hb))
        return;
    const Point3& pa = _mesh._positions[ha];
    const Point3& pb = _mesh._positions[hb];
    int ca[3], cb[3];
    if (!CellOf(pa, ca) || !CellOf(pb, cb))
        return;
    const double a[3] = {pa.x, pa.y, pa.z};
    const double d[3] = {double(pb.x) - pa.x, double(pb.y) - pa.y, double(pb.z) - pa.z};
    const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (len2 <= _eps2)
        return;
    // A new stamp unmarks all vertices at once; a vertex binned in several cells is then tested
    // once per edge.
    ++_stamp;
    // Cells crossed by the segment (three-dimensional DDA).
    int cell[3] = {ca[0], ca[1], ca[2]}, step[3];
    double tNext[3], tDelta[3];
    // tNext is the segment parameter at which the next cell border on an axis is crossed, tDelta
    // the step between borders. With cells of 1, a start at 0.5 and a length of 2 along x, the
    // borders come at 0.25 and 0.75. An axis without movement gets infinity, so it is not stepped.
    for (int k = 0; k < 3; ++k) {
        if (d[k] > 0.0) {
            step[k] = 1;
            tDelta[k] = _cell[k] / d[k];
            tNext[k] = ((_origin[k] + (cell[k] + 1) * _cell[k]) - a[k]) / d[k];
        } else if (d[k] < 0.0) {
            step[k] = -1;
            tDelta[k] = -_cell[k] / d[k];
            tNext[k] = ((_origin[k] + cell[k] * _cell[k]) - a[k]) / d[k];
        } else {
            step[k] = 0;
            tDelta[k] = INFINITY;
            tNext[k] = INFINITY;
        }
    }
    // Each step changes one axis by one cell, so the Manhattan distance plus one bounds the walk
    // even if rounding upsets the exit test.
    const int visits = std::abs(cb[0] - ca[0]) + std::abs(cb[1] - ca[1]) + std::abs(cb[2] - ca[2]) + 1;
    double t = 0.0;
    for (int i = 0; i < visits; ++i) {
        const std::size_t id = (std::size_t(cell[0]) * _n[1] + cell[1]) * _n[2] + cell[2];
        for (std::uint32_t k = _cellStart[id]; k < _cellStart[id + 1]; ++k) {
            const std::uint32_t v = _cellItems[k];
            if (_visited[v] == _stamp || v == ha || v == hb)
                continue;
            _visited[v] = _stamp;
            const Point3& p = _mesh._positions[v];
            const double r[3] = {double(p.x) - a[0], double(p.y) - a[1], double(p.z) - a[2]};
            const double s = (r[0] * d[0] + r[1] * d[1] + r[2] * d[2]) / len2;
            if (!(s > 0.0 && s < 1.0))
                continue;
            // The vector from the vertex to its foot on the segment; its squared length is
            // compared, which avoids a root.
            const double ex = s * d[0] - r[0], ey = s * d[1] - r[1], ez = s * d[2] - r[2];
            if (!(ex * ex + ey * ey + ez * ez < _eps2))
                continue;
            // One hit per welded vertex and per parameter; the first found stays.
            const float ts = float(s);
            const std::uint32_t wv = _mesh._vertexWeld.size() > v ? _mesh._vertexWeld[v] : v;
            bool known = false;
            for (const Hit& h : hits)
                known |= h.t == ts || (_mesh._vertexWeld.size() > h.vertex ? _mesh._vertexWeld[h.vertex] : h.vertex) == wv;
            if (!known)
                hits.push_back(Hit{v, ts});
        }
        // Step along the axis whose border is nearest, the lower axis winning a tie; a crossing at
        // 1 or beyond means the end point's cell has been searched.
        const int k = tNext[0] <= tNext[1] ? (tNext[0] <= tNext[2] ? 0 : 2) : (tNext[1] <= tNext[2] ? 1 : 2);
        t = tNext[k];
        if (t >= 1.0)
            break;
        cell[k] += step[k];
        if (cell[k] < 0 || cell[k] >= _n[k])
            break;
        tNext[k] += tDelta[k];
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& x, const Hit& y) { return x.t < y.t; });
}

// Cuts the part from f.v[e] to the hit off as a new face g and leaves f the rest up to b. A later
// hit on the same edge thus splits what remains of f. An existing record of the hit vertex is
// reused when it matches the probe, so neighbours in the plane share it.
void EdgeVertexGrid::SplitEdgeAt(CDTFace& f, int e, CDTVertex* a, CDTVertex* b, const Hit& hit)
{
    std::vector<PlaneRecord>& list = _records[hit.vertex];
    if (list.empty())
        return;
    // The probe: at the hit in F's plane, with map values along F's edge,
    // standing for the host vertex.
    CDTVertex probe;
    CDTVertexOrigin probeOrigin;
    probe.x = a->x + (b->x - a->x) * double(hit.t);
    probe.y = a->y + (b->y - a->y) * double(hit.t);
    probe.tag = list.front().record->tag;
    probe.origin = &probeOrigin;
    probe.origin->source[0] = a;
    probe.origin->source[1] = b;
    const PlaneRecord key{&probe, f.planeId};
    CDTVertex* s = nullptr;
    for (const PlaneRecord& r : list)
        if (r.plane == f.planeId && !VertexMapLess(r, key) && !VertexMapLess(key, r)) {
            s = r.record;
            break;
        }
    if (!s) {
        s = _mesh._vertices.allocate();
        s->x = probe.x;
        s->y = probe.y;
        s->tag = probe.tag;
        // The origin is copied into the mesh's pool because probeOrigin lives on this call's
        // stack.
        s->origin = _mesh._origins.allocate();
        *s->origin = probeOrigin;
        s->origin->outputIndex = _mesh._nextOutputVertex++;
        // Listed at once, so that the next face in this plane hitting the same vertex can find it;
        // the search is a linear scan, so appending out of order does no harm.
        list.push_back(PlaneRecord{s, f.planeId});
    }

    CDTFace& g = *_mesh.NewFace();
    // With the host face carried over, ConvertFaces gives the new face the same smoothing group,
    // flags, selection and face data.
    g.hostFace = f.hostFace;
    g.planeId = f.planeId;
    const int n = cdtNext[e], p = cdtPrev[e];
    g.v[p] = f.v[p];
    g.v[e] = f.v[e];
    g.v[n] = s;
    f.v[e] = s;
    // Edge e of g is the piece just cut off and edge p is f's old edge, so both inherit their
    // seams. Edge n, from the hit to the opposite corner, is new and stays open for ProcessFace.
    g.setSeam(e, f.seam(e));
    g.setSeam(p, f.seam(p));
    g.flags |= 1u << (CDTFlag::EdgeDoneShift + e);
    if (f.flags & (1u << (CDTFlag::EdgeDoneShift + p)))
        g.flags |= 1u << (CDTFlag::EdgeDoneShift + p);
    Refresh(g);
}

// Recomputes key and exclusion after a corner has changed. The area comes from the 3D host
// positions, half the cross product's length: legs of 3 and 4 give 6. Two corners welded together,
// or an index without a position, exclude the face with a zero key.
void EdgeVertexGrid::Refresh(CDTFace& f)
{
    const std::uint32_t w[3] = {HostVertexOf(f, 0), HostVertexOf(f, 1), HostVertexOf(f, 2)};
    const bool degenerate = w[0] == w[1] || w[1] == w[2] || w[2] == w[0];
    if (degenerate) {
        f.flags |= CDTFlag::Excluded;
        f.key = 0.0f;
        return;
    }
    // The flag is cleared first because the new shape may be valid where the old one was not; the
    // tests below set it again if needed.
    f.flags &= ~CDTFlag::Excluded;
    const std::vector<Point3>& pos = _mesh._positions;
    if (w[0] >= pos.size() || w[1] >= pos.size() || w[2] >= pos.size()) {
        f.flags |= CDTFlag::Excluded;
        f.key = 0.0f;
        return;
    }
    const Point3 p0 = pos[w[0]], p1 = pos[w[1]], p2 = pos[w[2]];
    const double ax = double(p0.x) - p1.x, ay = double(p0.y) - p1.y, az = double(p0.z) - p1.z;
    const double bx = double(p2.x) - p1.x, by = double(p2.y) - p1.y, bz = double(p2.z) - p1.z;
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    const float area = float(0.5 * std::sqrt(cx * cx + cy * cy + cz * cz));
    f.key = std::isfinite(area) ? area : 0.0f;
    if (!CDTMesh::IsCCW(f) || !std::isfinite(area))
        f.flags |= CDTFlag::Excluded;
}

}  // namespace Xo
