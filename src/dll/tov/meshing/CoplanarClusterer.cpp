/*
 * Sorts the faces of a group into planes and flattens every plane into 2D vertex records.
 * ProcessGroup computes a normal and offset per face, feeds the faces by increasing key into a
 * randomised search tree of planes, then walks that tree in order. A plane takes its PlaneFrame
 * from its key face; the corners of its faces are projected into that frame, and matching corners
 * share a record. Normals, offsets and corner chains live as long as the object, while the tree is
 * rebuilt for every group. Faces without a usable normal, or not counter-clockwise in 2D, end up
 * flagged as excluded.
 */
#include "dll/tov/meshing/CoplanarClusterer.h"

#include <algorithm>
#include <cmath>

#include "dll/tov/meshing/CDTMesh.h"
#include "dll/tov/meshing/Predicates.h"
#include "platform/host/Mesh.h"

namespace Xo {

namespace {

// A zero vector stays as it is, which lets FaceNormal recognise a degenerate triangle by its zero
// result.
void normalise(double* a)
{
    const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (l > 0.0)
        for (int i = 0; i < 3; ++i)
            a[i] /= l;
}

void cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

bool finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

PlaneFrame::PlaneFrame(const Point3& nf, float d, const Point3& p0, const Point3& p1, const Point3& p2)
{
    const double n[3] = {nf.x, nf.y, nf.z};
    const double an[3] = {std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])};
    const int k = (an[0] >= an[1] && an[0] >= an[2]) ? 0 : (an[1] >= an[2] ? 1 : 2);
    // k is the axis where the normal is largest, at least 0.577 for a unit normal, so u cannot
    // come out near zero. The two products of u with n cancel, which makes them perpendicular. As
    // v is n cross u, the three form a right-handed set, and a face wound counter-clockwise about
    // n stays so in 2D.
    if (n[k] != 0.0) {
        double uu[3];
        uu[cdtNext[k]] = -n[k];
        uu[cdtPrev[k]] = 0.0;
        uu[k] = n[cdtNext[k]];
        normalise(uu);
        double vv[3];
        cross(n, uu, vv);
        normalise(vv);
        for (int i = 0; i < 3; ++i) {
            u[i] = uu[i];
            v[i] = vv[i];
        }
    } else {
        const Point3 edges[3] = {p1 - p0, p2 - p1, p0 - p2};
        int longest = 0;
        for (int i = 1; i < 3; ++i)
            if (edges[i].LengthSquared() > edges[longest].LengthSquared())
                longest = i;
        const Point3& le = edges[longest];
        if (le.LengthSquared() > 0.0f && finite(le)) {
            double uu[3] = {le.x, le.y, le.z};
            normalise(uu);
            const double au[3] = {std::fabs(uu[0]), std::fabs(uu[1]), std::fabs(uu[2])};
            // Crossing with the axis the edge leans on least keeps the product well away from
            // zero. An edge along x picks y, and v becomes (0, 0, -1).
            const int s = (au[0] <= au[1] && au[0] <= au[2]) ? 0 : (au[1] <= au[2] ? 1 : 2);
            double axis[3] = {0.0, 0.0, 0.0};
            axis[s] = 1.0;
            double vv[3];
            cross(axis, uu, vv);
            normalise(vv);
            for (int i = 0; i < 3; ++i) {
                u[i] = uu[i];
                v[i] = vv[i];
            }
        } else {
            // The longest edge has no length or is not finite, so a fixed pair of perpendicular
            // axes stands in.
            u[0] = 1.0, u[1] = 0.0, u[2] = 0.0;
            v[0] = 0.0, v[1] = 1.0, v[2] = 0.0;
        }
    }
    const double p[3] = {p0.x, p0.y, p0.z};
    // h is the signed distance of p0 from the plane. The offset is a mean over three corners, so
    // p0 may lie slightly off the plane, and subtracting n * h moves the origin onto it. With a
    // zero normal and offset the origin is p0 itself.
    const double h = double(d) + n[0] * p[0] + n[1] * p[1] + n[2] * p[2];
    for (int i = 0; i < 3; ++i)
        origin[i] = p[i] - n[i] * h;
}

double PlaneFrame::projectU(const Point3& p) const
{
    return (double(p.x) - origin[0]) * u[0] + (double(p.y) - origin[1]) * u[1] + (double(p.z) - origin[2]) * u[2];
}

double PlaneFrame::projectV(const Point3& p) const
{
    return (double(p.x) - origin[0]) * v[0] + (double(p.y) - origin[1]) * v[1] + (double(p.z) - origin[2]) * v[2];
}

// The normal and offset tables take their size from the face count at this moment, so the mesh
// must hold its faces before construction; a face added later has no slot.
CoplanarClusterer::CoplanarClusterer(CDTMesh& mesh, float normalTolerance, float distanceTolerance)
    : _mesh(mesh),
      _normalTolerance(normalTolerance),
      _distanceTolerance(distanceTolerance),
      _normals(mesh._faces.size()),
      _offsets(mesh._faces.size(), 0.0f),
      _cornerHeads(mesh._faces.size() * 2)
{
}

Point3 CoplanarClusterer::Position(std::uint32_t face, int corner) const
{
    // The face being inserted is answered from its staged copy. Other faces go through their host
    // face to the position table, where an index past the end reads as the origin.
    if (face == _staged.face)
        return _staged.p[corner];
    const std::uint32_t hv = _mesh._mesh->faces[_mesh._faces[face].hostFace].v[corner];
    if (hv >= _mesh._positions.size())
        return Point3(0.0f, 0.0f, 0.0f);
    return _mesh._positions[hv];
}

// The normal is (p2 - p1) x (p0 - p1), taken in double precision. Non-finite corners and zero
// areas both end as a zero normal; such a face is flagged here, yet it keeps its slot and still
// goes through the tree.
void CoplanarClusterer::FaceNormal(std::uint32_t face)
{
    const Point3 p0 = Position(face, 0), p1 = Position(face, 1), p2 = Position(face, 2);
    Point3 n;
    if (finite(p0) && finite(p1) && finite(p2)) {
        const double a[3] = {double(p2.x) - p1.x, double(p2.y) - p1.y, double(p2.z) - p1.z};
        const double b[3] = {double(p0.x) - p1.x, double(p0.y) - p1.y, double(p0.z) - p1.z};
        double c[3];
        cross(a, b, c);
        normalise(c);
        n = Point3(c[0], c[1], c[2]);
        if (!finite(n))
            n = Point3();
    }
    CDTFace& f = _mesh._faces[face];
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        f.flags |= CDTFlag::Excluded;
        _normals[face] = Point3();
        _offsets[face] = 0.0f;
        return;
    }
    _normals[face] = n;
    // The offset is the negated mean of n.p over the corners, so that n.p + d is a signed
    // distance: a face at z = 5 with normal (0, 0, 1) gets about -5.
    _offsets[face] = -(DotProd(n, p0) + DotProd(n, p2) + DotProd(n, p1)) * 0.33333334f;
}

int CoplanarClusterer::ComparePlanes(std::uint32_t a, std::uint32_t b) const
{
    if (a == b)
        return 0;
    // The plane tested against is that of the lower index, whichever way round the arguments come,
    // so swapping them cannot change whether two faces count as coplanar.
    const std::uint32_t lo = std::min(a, b), hi = std::max(a, b);
    const Point3& nl = _normals[lo];
    if (DotProd(nl, _normals[hi]) >= _normalTolerance) {
        const double dl = _offsets[lo];
        // The allowance grows with the offset once that exceeds 1: a tolerance of 0.001 permits
        // 0.001 at offset 0.5, but 0.5 at offset -500.
        const double limit = double(_distanceTolerance) * std::max(1.0, std::fabs(dl));
        bool coplanar = true;
        for (int c = 0; c < 3 && coplanar; ++c) {
            const Point3 p = Position(hi, c);
            const double dist = double(nl.x) * p.x + double(nl.y) * p.y + double(nl.z) * p.z + dl;
            coplanar = std::fabs(dist) <= limit;
        }
        if (coplanar)
            return 0;
    }
    const auto key = [&](std::uint32_t f) { return CDTMesh::NormalKey(_normals[f]) + double(_offsets[f]); };
    const double ka = key(a), kb = key(b);
    if (ka < kb)
        return -1;
    if (ka > kb)
        return 1;
    // Zero would merge the faces, so equal keys on different planes still need an order: the
    // higher index goes first.
    return a > b ? -1 : 1;
}

std::uint32_t CoplanarClusterer::MapVertex(std::size_t channel, std::uint32_t face, int corner) const
{
    const CDTMesh::MapChannelWeld& w = _mesh._mapWelds[channel];
    const MeshMap& map = _mesh._mesh->Map(w.channel);
    const std::uint32_t hf = _mesh._faces[face].hostFace;
    // Two corners the map does not cover both yield None and therefore compare equal in this
    // channel.
    if (hf >= map.tf.size())
        return FlatHashMap::None;
    const std::uint32_t t = map.tf[hf].t[corner];
    return t < w.weld.size() ? w.weld[t] : t;
}

bool CoplanarClusterer::CornerKeyLess(std::uint32_t fa, int ca, std::uint32_t fb, int cb) const
{
    const std::uint32_t va = _mesh.WeldedHostVertex(_mesh._faces[fa].hostFace, ca);
    const std::uint32_t vb = _mesh.WeldedHostVertex(_mesh._faces[fb].hostFace, cb);
    if (va != vb)
        return va < vb;
    for (std::size_t m = 0; m < _mesh._mapWelds.size(); ++m) {
        const std::uint32_t ma = MapVertex(m, fa, ca), mb = MapVertex(m, fb, cb);
        if (ma != mb)
            return ma < mb;
    }
    // Without crease splitting or seam tracking, normals play no part, and corners that differ
    // only in their normal share a record.
    if (!_mesh._splitAtCreases && !_mesh._trackNormalSeams)
        return false;
    return CDTMesh::NormalKeyLess(_mesh.CornerNormal(_mesh._faces[fa].hostFace, ca),
                                  _mesh.CornerNormal(_mesh._faces[fb].hostFace, cb), _normalTolerance);
}

// The tree is ordered by ComparePlanes and kept a max-heap on pseudo-random priorities, which
// holds its expected depth logarithmic even for sorted input. A coplanar face joins the first
// matching node on its path; otherwise a new leaf is made. The return value is the subtree's root,
// which the caller must store because a rotation can change it.
int CoplanarClusterer::Insert(int node, std::uint32_t face, bool& joined)
{
    if (node < 0) {
        _seed ^= _seed << 13;
        _seed ^= _seed >> 17;
        _seed ^= _seed << 5;
        Plane p;
        p.keyFace = face;
        p.priority = _seed;
        _planes.push_back(std::move(p));
        return int(_planes.size() - 1);
    }
    const int c = ComparePlanes(face, _planes[node].keyFace);
    if (c == 0) {
        _planes[node].members.push_back(face);
        joined = true;
        return node;
    }
    if (c < 0) {
        // The recursion can grow _planes and move its elements, so the result is held in a local
        // and the node is looked up again by index.
        const int l = Insert(_planes[node].left, face, joined);
        _planes[node].left = l;
        // A child with the higher priority is rotated above its parent, handing over its inner
        // subtree so that the search order is kept.
        if (_planes[l].priority > _planes[node].priority) {
            _planes[node].left = _planes[l].right;
            _planes[l].right = node;
            return l;
        }
    } else {
        const int r = Insert(_planes[node].right, face, joined);
        _planes[node].right = r;
        if (_planes[r].priority > _planes[node].priority) {
            _planes[node].right = _planes[r].left;
            _planes[r].left = node;
            return r;
        }
    }
    return node;
}

void CoplanarClusterer::AddFace(std::uint32_t face)
{
    bool joined = false;
    _root = Insert(_root, face, joined);
}

void CoplanarClusterer::ProcessGroup(std::vector<std::uint32_t>& faces)
{
    _planes.clear();
    _root = -1;
    // Normals first, in list order (memory order), then the faces by
    // increasing area; equal areas have no defined order, the index decides.
    // Each entry carries the face's corners, which the plane comparisons
    // read, so that the insertion in area order reads no table at random.
    std::vector<Staged> order(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        _mesh.Poll(i);
        FaceNormal(faces[i]);
        Staged& s = order[i];
        s.key = _mesh._faces[faces[i]].key;
        s.face = faces[i];
        for (int c = 0; c < 3; ++c)
            s.p[c] = Position(faces[i], c);
    }
    // Smallest key first: the first face to reach a plane becomes its key face and fixes the
    // normal and offset that later faces are tested against.
    std::sort(order.begin(), order.end(),
              [](const Staged& a, const Staged& b) { return a.key < b.key || (a.key == b.key && a.face < b.face); });
    for (std::size_t i = 0; i < order.size(); ++i) {
        _mesh.Poll(i);
        _staged = order[i];
        AddFace(order[i].face);
    }
    _staged = Staged{};
    // Planes in map order (in-order walk of the tree).
    std::vector<int> stack;
    std::size_t projected = 0;
    for (int n = _root; n >= 0 || !stack.empty();) {
        if (n >= 0) {
            stack.push_back(n);
            n = _planes[n].left;
            continue;
        }
        n = stack.back();
        stack.pop_back();
        _mesh.Poll(projected++);
        ProjectCluster(_planes[n]);
        n = _planes[n].right;
    }
    _planes.clear();
    _root = -1;
}

void CoplanarClusterer::ProjectCluster(const Plane& plane)
{
    const std::uint32_t k = plane.keyFace;
    const PlaneFrame frame(_normals[k], _offsets[k], Position(k, 0), Position(k, 1), Position(k, 2));
    // A new serial puts the chains of earlier planes out of reach, so no record is shared between
    // planes and the corner table needs no clearing.
    ++_planeSerial;
    const std::uint32_t planeId = _mesh._faces[k].hostFace;
    // The key face is not in its own member list, hence the separate call. Going first, it creates
    // records that the members can reuse.
    ProjectFace(frame, k, planeId);
    // Members in index order, which is memory order for every table read.
    std::vector<std::uint32_t> members = plane.members;
    std::sort(members.begin(), members.end());
    for (std::size_t i = 0; i < members.size(); ++i) {
        _mesh.Poll(i);
        ProjectFace(frame, members[i], planeId);
    }
}

CDTVertex* CoplanarClusterer::GetVertex2D(const PlaneFrame& frame, std::uint32_t face, int corner)
{
    const std::uint32_t welded = _mesh.WeldedHostVertex(_mesh._faces[face].hostFace, corner);
    // The serial fills the upper 32 bits and the welded vertex the lower: plane 3 and vertex 7
    // give 0x0000000300000007.
    const std::uint64_t key = (std::uint64_t(_planeSerial) << 32) | welded;
    const std::uint32_t head = _cornerHeads.find(key);
    for (std::uint32_t c = head; c != FlatHashMap::None; c = _corners[c].next) {
        const Corner& k = _corners[c];
        // Corners match when neither is less than the other. The record found keeps the
        // coordinates and tag of the corner that created it.
        if (!CornerKeyLess(k.face, k.corner, face, corner) && !CornerKeyLess(face, corner, k.face, k.corner))
            return k.record;
    }
    CDTVertex* v = _mesh._vertices.allocate();
    const Point3 p = Position(face, corner);
    v->x = frame.projectU(p);
    v->y = frame.projectV(p);
    v->tag = CDTVertex::makeTag(_mesh._faces[face].hostFace, corner);
    // The new corner goes to the front of its chain, with the former head as its successor;
    // indices are used because _corners may move when it grows.
    _corners.push_back(Corner{face, corner, v, head});
    _cornerHeads.set(key, std::uint32_t(_corners.size() - 1));
    return v;
}

void CoplanarClusterer::ProjectFace(const PlaneFrame& frame, std::uint32_t face, std::uint32_t planeId)
{
    CDTFace& f = _mesh._faces[face];
    f.planeId = planeId;
    for (int c = 0; c < 3; ++c)
        f.v[c] = GetVertex2D(frame, face, c);
    // Normals come from the shared record's tag, not from this face's own corner. Edge e runs from
    // corner e to the next one and is a seam when their normals differ by more than the tolerance.
    if (_mesh._trackNormalSeams) {
        Point3 n[3];
        for (int c = 0; c < 3; ++c)
            n[c] = _mesh.CornerNormal(f.v[c]->tagFace(), f.v[c]->tagCorner());
        for (int e = 0; e < 3; ++e)
            if (DotProd(n[e], n[cdtNext[e]]) < _normalTolerance)
                f.setSeam(e, true);
    }
    if (f.excluded())
        return;
    // A face can have a valid normal of its own and still collapse or turn over in the key face's
    // frame.
    if (!CDTMesh::IsCCW(f))
        f.flags |= CDTFlag::Excluded;
}

}  // namespace Xo
