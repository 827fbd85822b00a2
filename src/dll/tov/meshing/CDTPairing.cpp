// Greedy joining of triangles into quadrilaterals.
#include <algorithm>
#include <utility>
#include <vector>

#include "dll/tov/meshing/CDTMesh.h"

namespace Xo {

// Collects the neighbour-side link of each good edge, sorts by weight and takes pairs greedily, so
// a face joins at most one partner. Pairing reuses check, the check queue's link, so that queue
// must be finished first.
void CDTMesh::PairTriangles()
{
    if (!_pairTriangles)
        return;
    CDTQuality* quality = _refine.quality();
    if (!quality)
        return;
    std::vector<std::pair<float, CDTLink>> candidates;
    for (std::size_t i = _faces.size(); i-- > 0;) {
        Poll(_faces.size() - 1 - i);
        CDTFace& f = _faces[i];
        if (f.excluded())
            continue;
        for (int e = 2; e >= 0; --e) {
            if (f.constrained(e))
                continue;
            const float w = quality->PairWeight(*this, f, e);
            if (w >= 1.0f)
                candidates.emplace_back(w, f.nbr[e]);
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& c : candidates) {
        CDTFace& n = *c.second.face();
        const int ne = c.second.edge();
        CDTFace& f = *n.nbr[ne].face();
        const int fe = n.nbr[ne].edge();
        // An edge accepted from both sides is listed twice; its second entry finds the faces
        // already paired. An open edge links to its own face and is dropped.
        if (&f == &n || n.pairEdge() >= 0 || f.pairEdge() >= 0)
            continue;
        n.check = &f;
        // The field holds edge + 1, with zero for unpaired: edge 1 stores 2, and pairEdge()
        // returns 1.
        n.flags = (n.flags & ~CDTFlag::PairMask) | (std::uint32_t(ne + 1) << CDTFlag::PairShift);
        f.check = &n;
        f.flags = (f.flags & ~CDTFlag::PairMask) | (std::uint32_t(fe + 1) << CDTFlag::PairShift);
        ++_pairCount;
    }
}

}  // namespace Xo
