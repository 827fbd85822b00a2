/*
 * Orders and hashes material IDs by the sub-materials they select, so that IDs with the same
 * effective material compare equal and hash alike. Both walks must wrap IDs, descend and stop at
 * the same depth, or equal IDs could get different hashes.
 */
#include "dll/tov/meshing/MaterialIdentity.h"

#include <functional>

#include "platform/host/Mtl.h"

namespace Xo {

namespace {

// -1, 0, 1 as a orders before, with or after b under the material.
int compareIds(const Mtl* m, int a, int b, int depth)
{
    if (!m || depth > 64)
        return 0;
    const int n = m->NumSubMtls();
    if (m->IsMultiMtl()) {
        if (n <= 0)
            return 0;
        // The double modulo brings negative IDs into range: -1 with 3 sub-materials selects slot
        // 2.
        const Mtl* sa = m->GetSubMtl(((a % n) + n) % n);
        const Mtl* sb = m->GetSubMtl(((b % n) + n) % n);
        if (sa == sb)
            return 0;
        // Orders by address, so the order can differ between runs.
        return std::less<const Mtl*>()(sa, sb) ? -1 : 1;
    }
    // The first sub-material that tells the IDs apart decides.
    for (int i = 0; i < n; ++i) {
        const int c = compareIds(m->GetSubMtl(i), a, b, depth + 1);
        if (c != 0)
            return c;
    }
    return 0;
}

std::size_t combine(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }

std::size_t hashId(const Mtl* m, int id, int depth)
{
    if (!m || depth > 64)
        return 0;
    const std::size_t self = std::hash<const Mtl*>()(m);
    const int n = m->NumSubMtls();
    if (m->IsMultiMtl()) {
        if (n <= 0)
            return self;
        return combine(self, std::hash<const Mtl*>()(m->GetSubMtl(((id % n) + n) % n)));
    }
    std::size_t h = self;
    for (int i = 0; i < n; ++i)
        h = combine(h, hashId(m->GetSubMtl(i), id, depth + 1));
    return h;
}

}  // namespace

bool MaterialIdentityLess::operator()(int a, int b) const { return compareIds(material, a, b, 0) < 0; }

std::size_t MaterialIdentityHash::operator()(int id) const { return hashId(material, id, 0); }

}  // namespace Xo
