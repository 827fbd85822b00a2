// Construction of the triangulation from the host mesh: welding, material
// groups, face records, clustering, edge rings and constraints.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "dll/tov/meshing/CDTMesh.h"
#include "dll/tov/meshing/CoplanarClusterer.h"
#include "dll/tov/meshing/MaterialIdentity.h"
#include "dll/tov/meshing/MeshError.h"
#include "dll/tov/meshing/Predicates.h"
#include "platform/host/Mesh.h"
#include "platform/host/Mtl.h"

namespace Xo {

namespace {

// Positions weld by value; -0 and +0 are made one pattern first so that
// equal values also hash alike.
struct PositionKey {
    float c[3];
    bool operator==(const PositionKey& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
};
// Hashing reads the raw bits while equality compares values, so a key must have its zeros folded
// before it is built. A NaN coordinate compares unequal even to itself, so such a position never
// welds to another.
struct PositionKeyHash {
    std::size_t operator()(const PositionKey& k) const
    {
        std::uint32_t b[3];
        std::memcpy(b, k.c, sizeof b);
        std::uint64_t h = b[0];
        h = h * 0x9e3779b97f4a7c15ull ^ b[1];
        h = h * 0x9e3779b97f4a7c15ull ^ b[2];
        return std::size_t(h ^ (h >> 29));
    }
};

// Fills table so that each index maps to the lowest index holding the same position: emplace
// leaves an existing entry alone and returns it. Positions A, B, A give 0, 1, 0. The match is
// exact, with no tolerance.
void weldPositions(const Point3* p, std::size_t n, std::vector<std::uint32_t>& table, CDTMesh::CheckAbort* abort)
{
    table.resize(n);
    std::unordered_map<PositionKey, std::uint32_t, PositionKeyHash> first;
    first.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (abort && (i & 1023) == 0)
            abort->Check();
        const PositionKey k{{p[i].x + 0.0f, p[i].y + 0.0f, p[i].z + 0.0f}};
        table[i] = first.emplace(k, std::uint32_t(i)).first->second;
    }
}

bool finitePoint(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

// The order of steps matters. CreateFaces needs the weld table and the transformed positions,
// clustering needs the material groups, and LinkEdges matches edges by the vertex records the
// faces hold by then.
void CDTMesh::BuildFromMesh()
{
    _mesh->checkNormals(true);
    WeldVertices();
    _mapWelds.clear();
    // Hidden channels have negative numbers, hence the start below zero.
    for (int ch = -NUM_HIDDENMAPS; ch < _mesh->getNumMaps(); ++ch) {
        if (!_mesh->mapSupport(ch))
            continue;
        // The channel number is stored with its table because unsupported channels are skipped, so
        // a position in _mapWelds does not give the channel. The reference from back() is used up
        // before the next push_back can move the elements.
        _mapWelds.push_back(MapChannelWeld{ch, {}});
        WeldMapVertices(ch, _mapWelds.back().weld);
    }
    GroupMaterials();
    TransformVertices();
    CreateFaces();
    ClusterCoplanarFaces();
    if (_removeTJunctions)
        RemoveTJunctions();
    LinkEdges();

    const std::size_t n = _faces.size();
    // MarkConstraint returns at once on a slot that is already constrained, so stale bits would
    // leave parts of a ring unjudged.
    for (std::size_t i = 0; i < n; ++i)
        _faces[i].flags &= ~CDTFlag::ConstrainedMask;
    for (std::size_t i = 0; i < n; ++i)
        for (int e = 0; e < 3; ++e)
            MarkConstraint(_faces[i], e);
    // Creases come after marking. A ring of three or more is constrained by then and keeps its
    // bits when split, while a free pair that falls apart is constrained by the split itself.
    if (_splitAtCreases)
        for (std::size_t i = n; i-- > 0;)
            for (int e = 0; e < 3; ++e)
                SplitRingsAtCreases(_faces[i], e);

    // This sets the base count; SplitFace later adds just the faces it newly excludes.
    _excludedCount = 0;
    for (std::size_t i = 0; i < n; ++i)
        _excludedCount += _faces[i].excluded() ? 1 : 0;

    if (_debugFlags & DebugEdgeRings)
        for (std::size_t i = 0; i < n; ++i)
            if (!CheckFaceRings(_faces[i]))
                MeshError("Bad edge after initial edge creation for face %d", int(i));
    if (_debugFlags & DebugDegenerate)
        for (std::size_t i = 0; i < n; ++i)
            if (!_faces[i].excluded() && !IsCCW(_faces[i]))
                MeshError("Degenerate triangle input from mesh");
}

void CDTMesh::WeldVertices() { weldPositions(_mesh->verts.data(), _mesh->verts.size(), _vertexWeld, _abort); }

void CDTMesh::WeldMapVertices(int channel, std::vector<std::uint32_t>& table)
{
    const MeshMap& map = _mesh->Map(channel);
    weldPositions(map.tv.data(), map.tv.size(), table, _abort);
}

// Maps each material ID to the smallest used ID with an equal material. If 0, 2 and 5 are used and
// 2 equals 5, then 5 maps to 2. Without grouping, or without a material, each ID stays its own
// group.
void CDTMesh::GroupMaterials()
{
    // Starting at zero gives the table at least one entry, even for a mesh without faces.
    int maxId = 0;
    for (std::size_t i = 0; i < _mesh->faces.size(); ++i) {
        Poll(i);
        maxId = std::max(maxId, int(_mesh->faces[i].getMatID()));
    }
    _materialGroups.resize(std::size_t(maxId) + 1);
    for (int id = 0; id <= maxId; ++id)
        _materialGroups[std::size_t(id)] = std::uint16_t(id);
    if (!_groupMaterials || !_material)
        return;
    // IDs that no face uses are left out of the material comparison and keep their identity entry.
    std::vector<bool> used(std::size_t(maxId) + 1, false);
    for (const Face& f : _mesh->faces)
        used[f.getMatID()] = true;
    std::unordered_map<int, std::uint16_t, MaterialIdentityHash, MaterialIdentityEqual> groups(
        16, MaterialIdentityHash{_material}, MaterialIdentityEqual{_material});
    std::size_t visited = 0;
    for (int id = 0; id <= maxId; ++id) {
        if (!used[std::size_t(id)])
            continue;
        Poll(visited++);
        // IDs in increasing order: the first of a group is its smallest.
        _materialGroups[std::size_t(id)] = groups.emplace(id, std::uint16_t(id)).first->second;
    }
}

// The transformed positions go to a separate array, so the host mesh keeps its own coordinates.
void CDTMesh::TransformVertices()
{
    const std::size_t n = _mesh->verts.size();
    _positions.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Poll(i);
        _positions[i] = _mesh->verts[i] * _transform;
    }
}

// Each host face gets a record, including unusable ones, so record order follows host face order.
// A usable face's key is its area after the transform.
void CDTMesh::CreateFaces()
{
    const std::size_t n = _mesh->faces.size();
    for (std::size_t i = 0; i < n; ++i) {
        Poll(i);
        CDTFace& f = *NewFace();
        f.hostFace = std::uint32_t(i);
        const Face& hf = _mesh->faces[i];
        const std::uint32_t w0 = WeldedHostVertex(std::uint32_t(i), 0);
        const std::uint32_t w1 = WeldedHostVertex(std::uint32_t(i), 1);
        const std::uint32_t w2 = WeldedHostVertex(std::uint32_t(i), 2);
        // Comparing welded ids also catches a face whose corners are distinct host vertices at the
        // same position.
        bool usable = w0 != w1 && w1 != w2 && w2 != w0;
        // The index test must come first, since it guards the read of _positions here and the
        // three reads further down. WeldedHostVertex lets an out-of-range index through unchanged,
        // so the check above does not catch one.
        for (int c = 0; c < 3 && usable; ++c)
            usable = hf.v[c] < _positions.size() && finitePoint(_positions[hf.v[c]]);
        if (!usable) {
            f.flags |= CDTFlag::Excluded;
            f.key = 0.0f;
            continue;
        }
        const Point3& p0 = _positions[hf.v[0]];
        const Point3& p1 = _positions[hf.v[1]];
        const Point3& p2 = _positions[hf.v[2]];
        // Edges are taken from corner 1 in double precision before the cross product. Half its
        // length is the area: legs of 3 and 4 at a right angle give 12, so the key is 6.
        const double a[3] = {double(p0.x) - p1.x, double(p0.y) - p1.y, double(p0.z) - p1.z};
        const double b[3] = {double(p2.x) - p1.x, double(p2.y) - p1.y, double(p2.z) - p1.z};
        const double cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2], cz = a[0] * b[1] - a[1] * b[0];
        const float area = float(0.5 * std::sqrt(cx * cx + cy * cy + cz * cz));
        // A finite double area can still exceed the float range, so finiteness is tested after the
        // conversion. Such a face is excluded with key zero.
        f.key = std::isfinite(area) ? area : 0.0f;
        if (!std::isfinite(area))
            f.flags |= CDTFlag::Excluded;
    }
}

// Hands each material group to the clusterer as its own list, so faces of different groups are
// never passed together. Excluded faces are in the lists too.
void CDTMesh::ClusterCoplanarFaces()
{
    const std::size_t n = _faces.size();
    std::vector<std::vector<std::uint32_t>> groups;
    // Turns a material group into a position in groups, with -1 until its first face is met.
    // Sizing it like _materialGroups is enough, as a group number is never above the ID it stands
    // for.
    std::vector<int> groupOf(_materialGroups.size(), -1);
    for (std::size_t k = 0; k < n; ++k) {
        Poll(k);
        // Faces are walked from last to first, which fixes both the order of the groups and the
        // order inside each. Four faces in groups 0, 1, 0, 1 give the lists {3, 1} and then {2,
        // 0}.
        const std::size_t i = n - 1 - k;
        const std::uint16_t g = _materialGroups[_mesh->faces[_faces[i].hostFace].getMatID()];
        if (groupOf[g] < 0) {
            groupOf[g] = int(groups.size());
            groups.emplace_back();
        }
        groups[std::size_t(groupOf[g])].push_back(std::uint32_t(i));
    }
    CoplanarClusterer clusterer(*this, NormalCosine, 1e-5f);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        Poll(g);
        clusterer.ProcessGroup(groups[g]);
    }
    // Taken before DivideEdge starts to allocate further vertices, so it separates those from the
    // ones present after clustering.
    _projectedVertexCount = _vertices.size();
}


// Joins face-edges with the same two welded ends into circular lists through nbr. It relies on
// each slot starting out linked to itself; a border edge, or an edge of an excluded face, simply
// stays that way.
void CDTMesh::LinkEdges()
{
    // Face-edges bucketed by their lower welded vertex id (a counting sort),
    // then matched by the higher id within each small bucket.
    const std::size_t n = _faces.size();
    std::size_t idCount = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const CDTFace& f = _faces[i];
        if (!f.excluded())
            for (int e = 0; e < 3; ++e)
                idCount = std::max(idCount, std::size_t(WeldedId(f.v[e]) + 1));
    }
    // Counts go one place to the right, so the running sum turns start[v] into the first entry of
    // bucket v and start[v + 1] into its end. Lower ids 0, 0, 1 with idCount 3 give counts {0, 2,
    // 1, 0} and then offsets {0, 2, 3, 3}.
    std::vector<std::uint32_t> start(idCount + 1, 0);
    struct Entry {
        std::uint32_t hi;
        CDTLink link;
    };
    // Sorting the two ids drops the edge's direction, so neighbours that run along it in opposite
    // ways still match.
    const auto ends = [&](const CDTFace& f, int e, std::uint32_t& lo, std::uint32_t& hi) {
        const std::uint32_t a = std::uint32_t(WeldedId(f.v[e])), b = std::uint32_t(WeldedId(f.v[cdtNext[e]]));
        lo = std::min(a, b);
        hi = std::max(a, b);
    };
    for (std::size_t i = 0; i < n; ++i) {
        Poll(i);
        const CDTFace& f = _faces[i];
        if (f.excluded())
            continue;
        for (int e = 0; e < 3; ++e) {
            std::uint32_t lo, hi;
            ends(f, e, lo, hi);
            ++start[lo + 1];
        }
    }
    for (std::size_t i = 1; i <= idCount; ++i)
        start[i] += start[i - 1];
    std::vector<Entry> entries(start[idCount]);
    // A separate set of write positions, because start must stay intact to delimit the buckets in
    // the matching pass.
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        Poll(i);
        CDTFace& f = _faces[i];
        if (f.excluded())
            continue;
        for (int e = 0; e < 3; ++e) {
            std::uint32_t lo, hi;
            ends(f, e, lo, hi);
            entries[fill[lo]++] = Entry{hi, CDTLink(&f, e)};
        }
    }
    for (std::size_t v = 0; v < idCount; ++v) {
        const std::uint32_t b = start[v], end = start[v + 1];
        for (std::uint32_t i = b; i < end; ++i) {
            if (entries[i].hi == 0xffffffffu)
                continue;  // already in a ring
            // Every later entry with the same pair joins the ring after the first.
            const CDTLink first = entries[i].link;
            for (std::uint32_t j = i + 1; j < end; ++j) {
                if (entries[j].hi != entries[i].hi)
                    continue;
                const CDTLink m = entries[j].link;
                // Inserting right behind the first entry keeps the ring closed at each step. A, B,
                // C become A to B to A, and then A to C to B to A.
                m.face()->nbr[m.edge()] = first.face()->nbr[first.edge()];
                first.face()->nbr[first.edge()] = m;
                entries[j].hi = 0xffffffffu;
            }
        }
    }
}

// Decides whether an edge may be swapped. It stays free when exactly two usable faces meet there,
// their smoothing agrees, they share both vertex records and they lie on opposite sides; otherwise
// the whole ring is constrained.
void CDTMesh::MarkConstraint(CDTFace& f, int e)
{
    if (f.constrained(e) || f.excluded())
        return;
    const CDTLink link = f.nbr[e];
    CDTFace& g = *link.face();
    const int ge = link.edge();
    // A link back to this slot means the ring has two members. A border edge links to itself and
    // fails the first test.
    bool free = &g != &f && !g.excluded() && !g.constrained(ge) && g.nbr[ge] == CDTLink(&f, e);
    if (free) {
        const std::uint32_t sf = _mesh->faces[f.hostFace].smGroup, sg = _mesh->faces[g.hostFace].smGroup;
        // Groups 1 and 3 share a bit and pass, 1 and 2 do not. Two faces without any smoothing
        // group also pass, but 0 against 1 does not.
        free = (sf & sg) != 0 || (sf == 0 && sg == 0);
    }
    if (free) {
        const CDTVertex* a = f.v[e];
        const CDTVertex* b = f.v[cdtNext[e]];
        const CDTVertex* ga = g.v[ge];
        const CDTVertex* gb = g.v[cdtNext[ge]];
        // Ring members agree in welded ids, but the records must be identical too, so that the
        // side test below works on one set of x and y values.
        free = (a == ga && b == gb) || (a == gb && b == ga);
        if (free) {
            const CDTVertex* c = f.v[cdtPrev[e]];
            const CDTVertex* d = g.v[cdtPrev[ge]];
            // (wx, wy) is perpendicular to the edge, so sc and sd carry the side of each apex. For
            // a = (0,0), b = (1,0), apexes (0,1) and (0,-1) give 1 and -1, which is free. A fold
            // onto the same side, or an apex on the line, is constrained.
            const double wx = -(b->y - a->y), wy = b->x - a->x;
            const double sc = (c->x - a->x) * wx + (c->y - a->y) * wy;
            const double sd = (d->x - a->x) * wx + (d->y - a->y) * wy;
            free = sc * sd < 0.0;
        }
    }
    if (free)
        return;
    const CDTLink start(&f, e);
    CDTLink cur = start;
    // Marking every member keeps the ring consistent, which the early return above depends on. The
    // do-while also covers a ring of one.
    do {
        cur.face()->setConstrained(cur.edge(), true);
        cur = cur.face()->nbr[cur.edge()];
    } while (!(cur == start));
}

// Splits a ring into the members whose normals at both ends match this face's and the rest. The
// rest is not divided further here; its members get their own turn as the caller visits every
// face-edge.
void CDTMesh::SplitRingsAtCreases(CDTFace& f, int e)
{
    const CDTLink start(&f, e);
    if (f.nbr[e] == start)
        return;
    const std::int64_t ida = WeldedId(f, e);
    const Point3 na = FaceCornerNormal(f, e), nb = FaceCornerNormal(f, cdtNext[e]);
    // For unit normals this allows about a quarter of a degree.
    constexpr float cosine = 0.99999f;
    std::vector<CDTLink> agree{start}, other;
    for (CDTLink cur = f.nbr[e]; !(cur == start); cur = cur.face()->nbr[cur.edge()]) {
        const CDTFace& m = *cur.face();
        const int me = cur.edge();
        // A member may run along the edge in the other direction, so its corners are paired by
        // welded id before normals are compared.
        int ca = me, cb = cdtNext[me];
        if (WeldedId(m, me) != ida)
            std::swap(ca, cb);
        const bool ok = DotProd(FaceCornerNormal(m, ca), na) >= cosine && DotProd(FaceCornerNormal(m, cb), nb) >= cosine;
        (ok ? agree : other).push_back(cur);
    }
    if (other.empty())
        return;
    const auto relink = [](const std::vector<CDTLink>& ring) {
        for (std::size_t i = 0; i < ring.size(); ++i)
            ring[i].face()->nbr[ring[i].edge()] = ring[(i + 1) % ring.size()];
        // A face left alone has no partner to swap with, so its edge is constrained. Larger rings
        // keep the bits they had.
        if (ring.size() == 1)
            ring[0].face()->setConstrained(ring[0].edge(), true);
    };
    relink(agree);
    relink(other);
}

}  // namespace Xo
