/*
 * Improves poor faces by following a path from the worst one across longest edges, up to an edge
 * that is longest in every face sharing it, and dividing that edge. The queue supplies the
 * starting face; the path is a linked list whose entries a hash map owns. Splits and swaps reach
 * the hooks here, which cut the path where the mesh changed. A step ends once the path is empty or
 * the budget is spent.
 */
#include "dll/tov/meshing/RivaraRefine.h"

namespace Xo {

std::uint32_t LongestEdgeMask(const CDTFace& f)
{
    float l[3];
    for (int i = 0; i < 3; ++i) {
        const CDTVertex* a = f.v[i];
        const CDTVertex* b = f.v[cdtNext[i]];
        const double dx = b->x - a->x, dy = b->y - a->y;
        // Faces sharing an edge get the same value, as direction only flips signs. Squared lengths
        // 9, 16 and 25 set one bit; three equal ones give mask 7.
        l[i] = float(dx * dx + dy * dy);
    }
    const float m = std::max(l[0], std::max(l[1], l[2]));
    std::uint32_t mask = 0;
    for (int i = 0; i < 3; ++i)
        if (l[i] == m)
            mask |= 1u << i;
    return mask ? mask : 1u;  // NaN lengths: try edge 0
}

RivaraRefine::RivaraRefine(CDTQuality* quality, Mesh* mesh, bool groupMaterials, Mtl* material,
                           const Matrix3* transform, int bucketCount, std::int32_t divideBudget, bool pairTriangles,
                           bool allEdgesVisible, CheckAbort* abort, std::uint32_t debugFlags, bool refineSwitchA,
                           bool refineSwitchB)
    : CDTMesh(quality, mesh, groupMaterials, material, transform, bucketCount, divideBudget, pairTriangles, false,
              true, true, allEdgesVisible, abort, debugFlags),
      _switchA(refineSwitchA),
      _switchB(refineSwitchB)
{
}

RivaraRefine::~RivaraRefine() = default;

// A negative budget passes this test; only exactly zero stops the refinement.
bool RivaraRefine::NeedsRefinement() const { return _divideBudget != 0 && _refine.count() > 0; }

void RivaraRefine::Run()
{
    BuildFromMesh();
    QueueAllForCheck();
    RestoreDelaunay();
    if (_switchA && _switchB) {
        UpdateRefineQueue();
        // A step that finds no face ends the refinement, even when the count
        // says otherwise.
        while (NeedsRefinement()) {
            if (!RefineStep())
                break;
            UpdateRefineQueue();
        }
    }
    if (_debugFlags & DebugDelaunay)
        CheckDelaunay();
    PairTriangles();
}

RivaraRefine::PathEntry* RivaraRefine::Entry(CDTFace* face) const
{
    // The flag spares the look-up for the many faces on no path.
    if (!(face->flags & CDTFlag::OnPath))
        return nullptr;
    const auto it = _entries.find(face);
    return it == _entries.end() ? nullptr : it->second.get();
}

// The face must not be on the path yet: storing over its entry would free one that the list still
// links to.
void RivaraRefine::Push(CDTFace* face)
{
    auto entry = std::make_unique<PathEntry>();
    entry->face = face;
    entry->prev = _tail;
    if (_tail)
        _tail->next = entry.get();
    _tail = entry.get();
    face->flags |= CDTFlag::OnPath;
    _entries[face] = std::move(entry);
}

void RivaraRefine::TruncatePath(CDTFace* face)
{
    PathEntry* e = Entry(face);
    if (!e)
        return;
    _tail = e->prev;
    if (_tail)
        _tail->next = nullptr;
    while (e) {
        // Read before the erase, which frees the entry.
        PathEntry* next = e->next;
        e->face->flags &= ~CDTFlag::OnPath;
        _entries.erase(e->face);
        e = next;
    }
}

void RivaraRefine::TruncatePathsAround(CDTFace* face, int edge)
{
    const CDTLink start(face, edge);
    for (CDTLink cur = face->nbr[edge]; !(cur == start); cur = cur.face()->nbr[cur.edge()]) {
        PathEntry* e = Entry(cur.face());
        // The neighbour keeps its entry and only what follows it goes: if the neighbour is B, path
        // A, B, C becomes A, B.
        if (e && e->next)
            TruncatePath(e->next->face);
    }
}

void RivaraRefine::OnFaceSplit(CDTFace& kept, CDTFace& made, int edge)
{
    TruncatePath(&kept);
    TruncatePathsAround(&kept, cdtNext[edge]);
    TruncatePathsAround(&kept, cdtPrev[edge]);
    TruncatePathsAround(&made, cdtNext[edge]);
    TruncatePathsAround(&made, cdtPrev[edge]);
}

void RivaraRefine::OnEdgeSwapped(CDTFace& face, int edge)
{
    TruncatePath(&face);
    TruncatePathsAround(&face, cdtNext[edge]);
    TruncatePathsAround(&face, cdtPrev[edge]);
    CDTFace* g = face.nbr[edge].face();
    const int ge = face.nbr[edge].edge();
    TruncatePathsAround(g, cdtNext[ge]);
    TruncatePathsAround(g, cdtPrev[ge]);
}

bool RivaraRefine::RefineStep()
{
    if (_divideBudget == 0)
        return false;
    int b = _refine.highestBucket();
    // The lowered value is stored, so later steps skip these empty buckets until key() raises it
    // again.
    while (b >= 0 && _refine.bucketEmpty(b)) {
        --b;
        _refine.setHighestBucket(b);
    }
    if (b < 0)
        return false;
    Push(_refine.bucketHead(b));
    for (;;) {
        if (_divideBudget == 0)
            return true;
        PathEntry* e = _tail;
        CDTFace* f = e->face;
        // Zero also marks an entry whose edges were all tried; when truncation makes it the tail
        // again, its longest edges are computed afresh.
        if (e->mask == 0)
            e->mask = LongestEdgeMask(*f);
        const int edge = cdtLowestBit[e->mask & 7];
        // The first face around the edge that does not have it among its
        // longest edges; none makes the edge terminal.
        const CDTLink start(f, edge);
        CDTLink stop;
        bool terminal = true;
        for (CDTLink cur = f->nbr[edge]; !(cur == start); cur = cur.face()->nbr[cur.edge()]) {
            if (!(LongestEdgeMask(*cur.face()) & (1u << cur.edge()))) {
                stop = cur;
                terminal = false;
                break;
            }
        }
        // Must come before DivideEdge, since the truncation it sets off can free e.
        e->mask &= ~(1u << edge);
        if (terminal) {
            DivideEdge(start, 0.5f);
            RestoreDelaunay();
        } else if (e->mask == 0) {
            // All tied edges are used up, so the path moves to the face that blocked the last one.
            // For finite lengths its longest edge is strictly longer, for instance 49 against 25
            // squared.
            CDTFace* n = stop.face();
            if (PathEntry* ne = Entry(n)) {
                // The path closed a loop: divide that face's longest edge.
                if (ne->mask == 0)
                    ne->mask = LongestEdgeMask(*n);
                DivideEdge(CDTLink(n, cdtHighestBit[ne->mask & 7]), 0.5f);
                RestoreDelaunay();
            } else {
                Push(n);
            }
        }
        // Truncation has removed the starting face too, so this propagation is finished.
        if (!_tail)
            return true;
    }
}

}  // namespace Xo
