// Edge swaps (Lawson flips), edge division and the hand-over to the
// refinement queue.
#include <utility>

#include "dll/tov/meshing/CDTMesh.h"
#include "dll/tov/meshing/MeshError.h"
#include "dll/tov/meshing/Predicates.h"
#include "platform/host/Mesh.h"

namespace Xo {

// The index matches the record's place in the pool, which holds as long as faces are created
// through here and none is removed.
CDTFace* CDTMesh::NewFace()
{
    CDTFace* f = _faces.allocate();
    f->index = std::uint32_t(_faces.size() - 1);
    return f;
}

// Appends to a first-in, first-out list threaded through check. The Queued bit keeps a face from
// being linked twice, and a face without pending edges is not added.
void CDTMesh::Enqueue(CDTFace& f)
{
    if ((f.flags & CDTFlag::Queued) || !(f.flags & CDTFlag::PendingMask))
        return;
    f.flags |= CDTFlag::Queued;
    f.check = nullptr;
    if (_checkTail)
        _checkTail->check = &f;
    else
        _checkHead = &f;
    _checkTail = &f;
}

// Removes a face only if it is the head and has nothing pending. The list has single links, so an
// idle face further back stays until it becomes the head, where RestoreDelaunay finds no pending
// bit and drops it.
void CDTMesh::DropIdleHead(CDTFace& f)
{
    if (_checkHead != &f || (f.flags & CDTFlag::PendingMask))
        return;
    _checkHead = f.check;
    if (_checkTail == &f)
        _checkTail = nullptr;
    f.check = nullptr;
    f.flags &= ~CDTFlag::Queued;
}

// Pass -1 as except to cover all three edges. If no edge is free and none was pending, Enqueue
// leaves the face out.
void CDTMesh::QueueUnconstrained(CDTFace& f, int except)
{
    if (f.excluded())
        return;
    for (int i = 0; i < 3; ++i)
        if (i != except && !f.constrained(i))
            f.setPending(i, true);
    Enqueue(f);
}

// Constrains the three edges of f in each face that shares them, so that no neighbour tries to
// swap against it. The rings must be closed when this is called.
void CDTMesh::ConstrainAround(CDTFace& f)
{
    for (int i = 0; i < 3; ++i) {
        CDTLink start(&f, i);
        CDTLink cur = start;
        do {
            CDTFace* m = cur.face();
            m->setConstrained(cur.edge(), true);
            m->setPending(cur.edge(), false);
            DropIdleHead(*m);
            cur = m->nbr[cur.edge()];
        } while (!(cur == start));
    }
}

void CDTMesh::QueueAllForCheck()
{
    const std::size_t n = _faces.size();
    for (std::size_t i = 0; i < n; ++i) {
        Poll(i);
        QueueUnconstrained(_faces[i], -1);
    }
}

namespace {

// Expects a free edge, whose ring is a pair. Each apex is tested against the other triangle's
// circle. The comparison is strict, so the four corners of a square give zero and keep their
// diagonal instead of flipping back and forth.
bool shouldSwap(const CDTFace& f, int e)
{
    const CDTFace& g = *f.nbr[e].face();
    const int ge = f.nbr[e].edge();
    const CDTVertex* r = f.v[cdtPrev[e]];
    const CDTVertex* s = g.v[cdtPrev[ge]];
    if (incircle(f.v[0]->xy(), f.v[1]->xy(), f.v[2]->xy(), s->xy()) > 0.0)
        return true;
    return incircle(g.v[0]->xy(), g.v[1]->xy(), g.v[2]->xy(), r->xy()) > 0.0;
}

}  // namespace

// Works through the queue one pending edge at a time. A swap queues the outer edges of both faces,
// so the work spreads until no edge wants to flip. A face stays at the head while it has pending
// bits.
void CDTMesh::RestoreDelaunay()
{
    std::size_t tested = 0;
    while (_checkHead) {
        CDTFace& f = *_checkHead;
        const int e = cdtLowestBit[(f.flags & CDTFlag::PendingMask) >> CDTFlag::PendingShift];
        // The bit is cleared before the test, as SwapEdge may set pending bits on this same face
        // again.
        if (e >= 0)
            f.setPending(e, false);
        DropIdleHead(f);
        // The head had nothing pending; DropIdleHead has just moved the queue on, so the loop
        // still advances.
        if (e < 0)
            continue;
        CDTFace& g = *f.nbr[e].face();
        const bool swap = !f.constrained(e) && shouldSwap(f, e);
        if (swap) {
            SwapEdge(f, e, _trackNormalSeams);
            OnEdgeSwapped(f, cdtNext[e]);
            if (_debugFlags & DebugBuckets)
                _refine.CheckBuckets();
            if ((_debugFlags & DebugEdgeRings) && (!CheckFaceRings(f) || !CheckFaceRings(g)))
                MeshError("Bad edge after edge swap");
            if ((_debugFlags & DebugDegenerate) && !(IsCCW(f) && IsCCW(g)))
                MeshError("Degenerate triangle formed while swapping edge");
        }
        Poll(tested++);
    }
}

// Replaces diagonal P-Q by R-S, reusing both faces. With e and ge both 0, F goes from (P, Q, R) to
// (P, S, R) and G from (Q, P, S) to (Q, R, S). The new diagonal sits in slot a of F and slot b of
// G.
void CDTMesh::SwapEdge(CDTFace& f, int e, bool trackNormalSeams)
{
    const int a = cdtNext[e];
    CDTFace& g = *f.nbr[e].face();
    const int ge = f.nbr[e].edge();
    const int b = cdtNext[ge];
    CDTVertex* r = f.v[cdtPrev[e]];
    CDTVertex* s = g.v[cdtPrev[ge]];

    if (trackNormalSeams) {
        // Seam bits travel with the outer edges that change faces. The new diagonal counts as a
        // seam if either face had one anywhere.
        const bool anySeam = (f.flags & CDTFlag::SeamMask) || (g.flags & CDTFlag::SeamMask);
        const bool fa = f.seam(a);
        f.setSeam(e, g.seam(b));
        g.setSeam(ge, fa);
        f.setSeam(a, anySeam);
        g.setSeam(b, anySeam);
    }

    SpliceNeighbour(f, e, g, b);   // F's edge e becomes P-S
    SpliceNeighbour(g, ge, f, a);  // G's edge g becomes Q-R

    // The diagonal slots are linked to each other only now, because the two splices above still
    // read the old rings through them.
    f.nbr[a] = CDTLink(&g, b);
    f.setConstrained(a, false);
    f.setPending(a, false);
    DropIdleHead(f);
    g.nbr[b] = CDTLink(&f, a);
    g.setConstrained(b, false);
    g.setPending(b, false);
    DropIdleHead(g);

    g.v[b] = r;
    f.v[a] = s;

    // Both circles have changed, so the free outer edges need a new test. The diagonal itself was
    // just chosen and is left out.
    QueueUnconstrained(f, a);
    QueueUnconstrained(g, b);
    g.setPending(b, false);
    DropIdleHead(g);

    _refine.MarkDirty(f);
    _refine.MarkDirty(g);
}

// Puts slot i of f into the ring position held by slot j of g, along with its constraint and
// pending state. The slot of g keeps its old contents, so the caller has to overwrite it.
void CDTMesh::SpliceNeighbour(CDTFace& f, int i, CDTFace& g, int j)
{
    const CDTLink gj(&g, j);
    if (g.nbr[j] == gj) {
        f.nbr[i] = CDTLink(&f, i);
    } else {
        // Links run one way, so the predecessor is found by walking round the ring. In a pair it
        // is the neighbour itself.
        CDTLink pred = g.nbr[j];
        while (!(pred.face()->nbr[pred.edge()] == gj))
            pred = pred.face()->nbr[pred.edge()];
        pred.face()->nbr[pred.edge()] = CDTLink(&f, i);
        f.nbr[i] = g.nbr[j];
    }
    f.setConstrained(i, g.constrained(j) || g.excluded());
    if (g.pending(j)) {
        if (!f.excluded()) {
            if (!f.constrained(i))
                f.setPending(i, true);
            Enqueue(f);
        }
    } else {
        f.setPending(i, false);
        DropIdleHead(f);
    }
}

// Cuts a face at v on its edge e. With e = 0, (A, B, C) becomes (A, v, C) in f and (v, B, C) in n.
// The caller must have detached slot e from its ring first; the two tails collect the halves into
// new rings.
void CDTMesh::SplitFace(CDTLink link, CDTVertex* v, CDTLink** keptTail, CDTLink** newTail)
{
    PollNow();
    CDTFace& f = *link.face();
    const int e = link.edge();
    const int a = cdtNext[e], c = cdtPrev[e];
    // References and links to f are held across this allocation, so the pool must not move
    // existing records.
    CDTFace& n = *NewFace();

    n.v[e] = v;
    n.v[a] = f.v[a];
    n.v[c] = f.v[c];
    f.v[a] = v;

    if (_trackNormalSeams) {
        const bool interior = f.seam(e) || f.seam(a);
        n.setSeam(e, f.seam(e));
        n.setSeam(a, f.seam(a));
        f.setSeam(a, interior);
        n.setSeam(c, interior);
    }

    // Edge B-C now belongs to n. This must precede the relinking of f's slot a to the interior
    // edge.
    SpliceNeighbour(n, a, f, a);

    bool newlyExcludedF = false, newlyExcludedN = false;
    if (!f.excluded()) {
        // The new vertex has rounded coordinates, so a thin half can come out flat or reversed and
        // is then excluded. Halves of an excluded face are excluded without a test.
        if (!IsCCW(f)) {
            f.flags |= CDTFlag::Excluded;
            newlyExcludedF = true;
        }
        if (!IsCCW(n)) {
            n.flags |= CDTFlag::Excluded;
            newlyExcludedN = true;
        }
    } else {
        n.flags |= CDTFlag::Excluded;
        newlyExcludedN = true;
    }
    _excludedCount += std::uint32_t(newlyExcludedF) + std::uint32_t(newlyExcludedN);

    // The interior edge is free only between two usable halves.
    const bool halvesUsable = !f.excluded() && !n.excluded();
    n.setConstrained(c, !halvesUsable);
    f.setConstrained(a, !halvesUsable);
    if (!f.constrained(e) && halvesUsable)
        n.setConstrained(e, false);

    f.nbr[a] = CDTLink(&n, c);
    n.nbr[c] = CDTLink(&f, a);

    if (f.excluded()) {
        f.flags &= ~CDTFlag::PendingMask;
        DropIdleHead(f);
    }
    if (n.excluded())
        n.flags &= ~CDTFlag::PendingMask;
    // Comes after the interior links are set, since it walks the rings of all three edges.
    if (newlyExcludedF)
        ConstrainAround(f);
    if (newlyExcludedN)
        ConstrainAround(n);

    QueueUnconstrained(f, -1);
    QueueUnconstrained(n, -1);

    n.hostFace = f.hostFace;

    _refine.MarkDirty(f);
    _refine.MarkDirty(n);
    if (_debugFlags & DebugBuckets)
        _refine.CheckBuckets();

    // Rebuild the two rings of the split edge's halves.
    if (*keptTail) {
        // The tail points at the nbr slot of the last half added, which holds the link back to the
        // first. The new half takes that link and the old tail points to the new half. For the
        // first half the tail is null and its self link serves as a ring of one.
        f.nbr[e] = **keptTail;
        **keptTail = CDTLink(&f, e);
    }
    *keptTail = &f.nbr[e];
    if (*newTail) {
        n.nbr[e] = **newTail;
        **newTail = CDTLink(&n, e);
    }
    *newTail = &n.nbr[e];

    if ((_debugFlags & DebugEdgeRings) && (!CheckFaceRings(f) || !CheckFaceRings(n)))
        MeshError("Bad edge after edge divide");
    if ((_debugFlags & DebugDegenerate) && ((!f.excluded() && !IsCCW(f)) || (!n.excluded() && !IsCCW(n))))
        MeshError("Degenerate triangle formed while dividing edge");

    OnFaceSplit(f, n, e);
}

// Divides an edge at t, measured from the start of link, in every face of its ring. All new vertex
// records share one output index, so the faces still meet in one output vertex.
void CDTMesh::DivideEdge(CDTLink link, float t)
{
    PollNow();
    // Zero stops division, a positive budget counts down, and a negative one sets no limit.
    if (_divideBudget == 0)
        return;
    if (_divideBudget > 0)
        --_divideBudget;

    CDTFace& f0 = *link.face();
    const int e0 = link.edge();
    // The far end and the free state are read up front, because splitting overwrites both.
    const std::int64_t endId = WeldedId(f0, cdtNext[e0]);
    const bool edgeFree = !f0.constrained(e0);

    // The ring's members, starting after F and ending with F. The scratch
    // lists keep their storage from one division to the next.
    std::vector<CDTLink>& members = _divisionMembers;
    // Members are copied out first, as the loop below takes the ring apart while it runs.
    members.clear();
    for (CDTLink cur = f0.nbr[e0];; cur = cur.face()->nbr[cur.edge()]) {
        members.push_back(cur);
        if (cur == link)
            break;
    }

    std::vector<DivisionRecord>& made = _divisionRecords;
    made.clear();
    std::vector<CDTLink>& halves = _divisionHalves;
    halves.clear();
    CDTLink* keptTail = nullptr;
    CDTLink* newTail = nullptr;
    for (const CDTLink& m : members) {
        CDTFace& fi = *m.face();
        const int ei = m.edge();
        // Detach from what is left of the ring.
        if (!fi.open(ei)) {
            CDTLink pred = fi.nbr[ei];
            while (!(pred.face()->nbr[pred.edge()] == m))
                pred = pred.face()->nbr[pred.edge()];
            pred.face()->nbr[pred.edge()] = fi.nbr[ei];
            fi.nbr[ei] = m;
        }
        // The starting link counts as forward even if both its ends have the same welded id.
        const bool opposite = WeldedId(fi, ei) == endId && !(m == link);
        if (fi.seam(ei))
            _writeNormals = true;
        CDTVertex* va = fi.v[ei];
        CDTVertex* vb = fi.v[cdtNext[ei]];
        CDTVertex* nv = nullptr;
        // Faces that share both end records also share the new one; faces with records of their
        // own get a separate vertex.
        for (const DivisionRecord& k : made)
            if ((k.a == va && k.b == vb) || (k.a == vb && k.b == va))
                nv = k.v;
        if (!nv) {
            // With t = 0.25 on an edge from x = 0 to 8, a forward face computes 0 + 8 * 0.25 = 2,
            // and a reversed one 8 - 8 * 0.75 = 2.
            const double s = opposite ? 1.0 - double(t) : double(t);
            nv = _vertices.allocate();
            nv->x = va->x + (vb->x - va->x) * s;
            nv->y = va->y + (vb->y - va->y) * s;
            nv->tag = 0;
            nv->origin = _origins.allocate();
            nv->origin->source[0] = va;
            nv->origin->source[1] = vb;
            nv->origin->outputIndex = _nextOutputVertex;
            made.push_back({va, vb, nv});
        }
        const std::size_t before = _faces.size();
        // In a reversed face the kept half lies at the far end, so it joins the ring of the
        // others' new halves.
        if (opposite)
            SplitFace(m, nv, &newTail, &keptTail);
        else
            SplitFace(m, nv, &keptTail, &newTail);
        halves.push_back(m);
        if (_faces.size() > before)
            halves.push_back(CDTLink(&_faces[before], ei));
    }
    ++_nextOutputVertex;

    // The halves of a free edge stay free only between two usable faces;
    // nothing may flip against an excluded half.
    for (const CDTLink& h : halves) {
        CDTFace& hf = *h.face();
        const CDTLink p = hf.nbr[h.edge()];
        const bool free = edgeFree && p.face() != &hf && !hf.excluded() && !p.face()->excluded();
        hf.setConstrained(h.edge(), !free);
        hf.setPending(h.edge(), free);
        if (free)
            Enqueue(hf);
        else
            DropIdleHead(hf);
    }
    // Runs after the pass above, so that no half of an excluded face is left free or pending by
    // it.
    for (const CDTLink& h : halves)
        if (h.face()->excluded())
            ConstrainAround(*h.face());
}

bool CDTMesh::UpdateRefineQueue()
{
    return _refine.Update(*this, _faces, _hostFaceCount, (_debugFlags & DebugBuckets) != 0);
}

// Applies the same test as RestoreDelaunay to each free edge, and stops at the first failure.
void CDTMesh::CheckDelaunay()
{
    for (std::size_t i = _faces.size(); i-- > 0;) {
        CDTFace& f = _faces[i];
        if (f.excluded())
            continue;
        for (int e = 0; e < 3; ++e) {
            if (f.constrained(e))
                continue;
            if (shouldSwap(f, e)) {
                MeshError("Delauny triangulation failed");
                return;
            }
        }
    }
}

}  // namespace Xo
