/*
 * Builds the initial mesh and then divides boundary edges where a triangle's shape and the
 * policy's score together call for it. Run drives the work: the mesh is built and made Delaunay,
 * then, if both switches are set, each of two passes repeats until it divides nothing, with the
 * Delaunay property restored after every dividing round. A pass plans first, marking chosen edges
 * in the face flags and counting them in _planned against the budget, and divides afterwards.
 * PassAllowed clears the marks, so they hold for one pass.
 */
#include "dll/tov/meshing/InitialMeshing.h"

#include <cmath>
#include <vector>

namespace Xo {

namespace {

// Computed in double from x and y, then rounded to float, so that sides differing only beyond
// float precision tie in LongestEdge.
float squaredLength(const CDTFace& f, int e)
{
    const CDTVertex* a = f.v[e];
    const CDTVertex* b = f.v[cdtNext[e]];
    const double dx = b->x - a->x, dy = b->y - a->y;
    return float(dx * dx + dy * dy);
}

double dist2(const CDTVertex* a, const CDTVertex* b)
{
    const double dx = b->x - a->x, dy = b->y - a->y;
    return dx * dx + dy * dy;
}

bool allConstrained(const CDTFace& f) { return (f.flags & CDTFlag::ConstrainedMask) == CDTFlag::ConstrainedMask; }

// Constrained (or the face excluded) and open.
bool openBoundary(const CDTFace& f, int e) { return (f.constrained(e) || f.excluded()) && f.open(e); }

}  // namespace

int LongestEdge(const CDTFace& f)
{
    const float l0 = squaredLength(f, 0), l1 = squaredLength(f, 1), l2 = squaredLength(f, 2);
    if (l0 >= l1 && l0 >= l2)
        return 0;
    return l1 >= l2 ? 1 : 2;
}

// The cross product is twice the area, so over the perimeter it gives the inradius. Sides 3, 4, 5
// on base 5 give 12 / 12 = 1 and a circle of radius 2.5, hence 2 x 1 / 2.5 = 0.8. Only the corner
// opposite e is tested for being obtuse, so e has to be the longest edge.
float ShapeQuality(const CDTFace& f, int e)
{
    const CDTVertex* a = f.v[e];
    const CDTVertex* b = f.v[cdtNext[e]];
    const CDTVertex* c = f.v[cdtPrev[e]];
    const double ab = std::sqrt(dist2(a, b)), bc = std::sqrt(dist2(b, c)), ca = std::sqrt(dist2(c, a));
    const double cross = (a->x - c->x) * (c->y - b->y) - (a->y - c->y) * (c->x - b->x);
    const double r = std::fabs(cross) / (ab + bc + ca);
    double big;
    if (dist2(a, b) > dist2(a, c) + dist2(b, c)) {
        big = ab / 2.0;
    } else {
        const double ux = b->x - a->x, uy = b->y - a->y, wx = c->x - b->x, wy = c->y - b->y;
        const double zx = a->x - c->x, zy = a->y - c->y;
        // Distance of the circumcentre from the middle of the base, in base lengths: half the
        // cotangent of the angle at c, so 0 for a right angle.
        const double t = -0.5 * (zx * wx + zy * wy) / (wx * uy - ux * wy);
        big = ab * std::sqrt(0.25 + t * t);
    }
    const double q = 2.0 * r / big;
    // Coinciding corners lead to a division by zero; a result that is not finite counts as the
    // worst shape.
    return std::isfinite(q) ? float(q) : 0.0f;
}

bool IsRectangle(const CDTFace& f, int e, const CDTFace& g, int ge)
{
    const CDTVertex* a = f.v[e];
    const CDTVertex* b = f.v[cdtNext[e]];
    const CDTVertex* c = f.v[cdtPrev[e]];
    const CDTVertex* d = g.v[cdtPrev[ge]];
    // Compares squared lengths by ratio, so the tolerance does not depend on scale. Two zero
    // lengths give NaN, which fails the test.
    const auto near1 = [](double x, double y) { return std::fabs(x / y - 1.0) < 1e-5; };
    return near1(dist2(a, b), dist2(c, d)) && near1(dist2(a, d), dist2(b, c)) && near1(dist2(a, c), dist2(b, d));
}

// Quality 0.5 gives about 0.127, quality 0.1 gives about 0.344, and from 0.04 downwards the cap of
// 0.75 holds.
float ShapeThreshold(float q) { return std::min(0.75f, 0.65f * (1.0f - q) / (24.0f * q) + 0.1f); }

InitialMeshing::InitialMeshing(CDTQuality* quality, Mesh* mesh, bool groupMaterials, Mtl* material,
                               const Matrix3* transform, std::int32_t divideBudget, bool allEdgesVisible,
                               CheckAbort* abort, std::uint32_t debugFlags, bool passSwitchA, bool passSwitchB)
    : CDTMesh(quality, mesh, groupMaterials, material, transform, 1, divideBudget, true, true, true, true,
              allEdgesVisible, abort, debugFlags),
      _faceLimit(quality ? quality->FaceLimit() : -1),
      _switchA(passSwitchA),
      _switchB(passSwitchB)
{
}

InitialMeshing::~InitialMeshing() = default;

void InitialMeshing::Run()
{
    BuildFromMesh();
    QueueAllForCheck();
    RestoreDelaunay();
    if (_switchA && _switchB) {
        while (SplitBoundaryTriangles())
            RestoreDelaunay();
        while (SplitRectangles())
            RestoreDelaunay();
    }
    if (_debugFlags & DebugDelaunay)
        CheckDelaunay();
    PairTriangles();
}

// Leaves the score in f.key as well. Without a policy a face scores 1, which the triangle pass
// leaves alone, while two such faces still combine to 0.5 in the rectangle pass.
float InitialMeshing::Quality(CDTFace& f)
{
    CDTQuality* q = _refine.quality();
    f.key = q ? q->FaceQuality(*this, f) : 1.0f;
    return f.key;
}

bool InitialMeshing::PassAllowed()
{
    const std::size_t n = _faces.size();
    // Tested once per pass: with a limit of 100, a pass starting at 100 faces runs and one
    // starting at 101 does not. A negative limit means none.
    if (_faceLimit >= 0 && n > std::size_t(_faceLimit))
        return false;
    for (std::size_t i = 0; i < n; ++i)
        _faces[i].flags &= ~CDTFlag::SplitMask;
    _planned = 0;
    return true;
}

void InitialMeshing::MarkAround(CDTFace& f, int e)
{
    // Follows the neighbour links around the edge until they lead back to f, so they must form a
    // closed ring. The face f itself is left to the caller to mark.
    const CDTLink start(&f, e);
    for (CDTLink cur = f.nbr[e]; !(cur == start); cur = cur.face()->nbr[cur.edge()])
        SetSplitEdge(*cur.face(), cur.edge());
}

bool InitialMeshing::SplitBoundaryTriangles()
{
    if (!PassAllowed())
        return false;
    const std::size_t n = _faces.size();
    std::vector<CDTFace*> planned;
    for (std::size_t i = 0; i < n; ++i) {
        Poll(i);
        CDTFace& f = _faces[i];
        if (SplitEdge(f) >= 0 || BudgetLeft() == 0)
            continue;
        if (!f.excluded() && !(f.flags & CDTFlag::ConstrainedMask))
            continue;  // not on a boundary
        if (!f.excluded() && allConstrained(f))
            continue;
        const int e = LongestEdge(f);
        if (!openBoundary(f, e))
            continue;
        const float q = Quality(f);
        if (!(q < 1.0f))
            continue;
        if (ShapeQuality(f, e) < ShapeThreshold(q)) {
            ++_planned;
            SetSplitEdge(f, e);
            planned.push_back(&f);
            MarkAround(f, e);
        }
    }
    for (std::size_t k = planned.size(); k-- > 0;) {
        CDTFace& f = *planned[k];
        const int e = SplitEdge(f);
        const CDTVertex* a = f.v[e];
        const CDTVertex* b = f.v[cdtNext[e]];
        const CDTVertex* c = f.v[cdtPrev[e]];
        // Foot of the altitude from c as a fraction of the way from a to b. With a = (0,0), b =
        // (4,0), c = (1,1) it is 4 / 16 = 0.25. As the edge is the longest one, the foot falls
        // between its ends.
        const float t = float(((c->x - a->x) * (b->x - a->x) + (c->y - a->y) * (b->y - a->y)) / dist2(a, b));
        DivideEdge(CDTLink(&f, e), t);
    }
    _planned = 0;
    return !planned.empty();
}

CDTFace* InitialMeshing::FindRectangleSplit(CDTFace& f, int& edge, int& side)
{
    // A rectangle takes two divisions, so one left is not enough; a negative value means no limit
    // and passes.
    const std::int64_t left = BudgetLeft();
    if (left == 0 || left == 1)
        return nullptr;
    if (!f.excluded() && allConstrained(f))
        return nullptr;
    const int e = LongestEdge(f);
    if (f.constrained(e) || f.excluded())
        return nullptr;
    CDTFace& g = *f.nbr[e].face();
    const int ge = f.nbr[e].edge();
    const float qf = Quality(f), qg = Quality(g);
    // Adds the reciprocals of the scores: two faces of 0.8 combine to 0.4, so a pair can qualify
    // although its halves are judged less severely.
    const float combined = 1.0f / (1.0f / qg + 1.0f / qf);
    if (!(combined < 1.0f))
        return nullptr;
    const bool nextOk = openBoundary(f, cdtNext[e]) && openBoundary(g, cdtNext[ge]);
    const bool prevOk = openBoundary(f, cdtPrev[e]) && openBoundary(g, cdtPrev[ge]);
    if (!nextOk && !prevOk)
        return nullptr;
    if (!IsRectangle(f, e, g, ge))
        return nullptr;
    // The edges after the diagonal in f and g are opposite sides, and so are the edges before it.
    // The shorter pair gives the ratio: sides 1 and 3 give 2 x 1 / 10 = 0.2, whose root is 0.447,
    // while a square gives 1.
    const float dn = squaredLength(f, cdtNext[e]), dp = squaredLength(f, cdtPrev[e]);
    float ratio;
    if (dn <= dp) {
        if (!prevOk)
            return nullptr;
        side = 0;
        ratio = 2.0f * dn / (dp + dn);
    } else {
        if (!nextOk)
            return nullptr;
        side = 1;
        ratio = 2.0f * dp / (dp + dn);
    }
    if (!(std::sqrt(ratio) < ShapeThreshold(combined)))
        return nullptr;
    // Reserves both divisions at once, so a caller that receives a partner is expected to split
    // both sides.
    _planned += 2;
    edge = e;
    return &g;
}

bool InitialMeshing::SplitRectangles()
{
    if (!PassAllowed())
        return false;
    const std::size_t n = _faces.size();
    std::vector<CDTFace*> planned;
    for (std::size_t i = 0; i < n; ++i) {
        Poll(i);
        CDTFace& f = _faces[i];
        if (SplitEdge(f) >= 0)
            continue;
        int e = 0, side = 0;
        CDTFace* g = FindRectangleSplit(f, e, side);
        if (!g)
            continue;
        const int ge = f.nbr[e].edge();
        const int fe = side == 0 ? cdtPrev[e] : cdtNext[e];
        const int gs = side == 0 ? cdtPrev[ge] : cdtNext[ge];
        SetSplitEdge(f, fe);
        planned.push_back(&f);
        MarkAround(f, fe);
        SetSplitEdge(*g, gs);
        planned.push_back(g);
        MarkAround(*g, gs);
    }
    for (std::size_t k = planned.size(); k-- > 0;)
        DivideEdge(CDTLink(planned[k], SplitEdge(*planned[k])), 0.5f);
    _planned = 0;
    return !planned.empty();
}

}  // namespace Xo
