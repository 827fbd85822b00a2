/*
 * Builds the vertices that subdivision adds by averaging existing ones: two ends for an edge
 * midpoint, four corners for a quadrilateral centre. Each method works out position and normal,
 * takes a vertex from the object, then fills its front sets and, if it has them, its back sets.
 * The first vertex passed decides the kind and the fallback normal, so argument order matters.
 */
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"

#include <new>

#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingPools.h"

namespace Xo {

namespace {

// Normalised n, or fallback when n has no length (zero or NaN).
GeVector3<float> normalizedOr(GeVector3<float> n, const GeVector3<float>& fallback) {
    // Written as a negated test because every comparison with NaN is false; a NaN length thus
    // takes the fallback too.
    if (!(n.length() > 0.0f)) return fallback;
    return n.normalize();
}

} // namespace

SdShootingVertex* SdShootingVertex::makeMidpoint(SdObject& object, const SdShootingVertex& a,
                                                 const SdShootingVertex& b) {
    const GePoint3<float> position((a._position.x + b._position.x) / 2, (a._position.y + b._position.y) / 2,
                                   (a._position.z + b._position.z) / 2);
    // Opposite normals such as (0, 0, 1) and (0, 0, -1) average to zero, and a's (0, 0, 1) is then
    // used.
    const GeVector3<float> normal = normalizedOr((a._normal + b._normal) / 2.0f, a._normal);
    SdShootingVertex* m = object.newVertex(position, normal, a.isTwoSided());
    if (!m) return nullptr;
    for (int s = 0; s < 2; ++s) m->_front[s] = (a._front[s] + b._front[s]) * 0.5f;
    // When a is one-sided and b two-sided, b's back sets are dropped.
    if (m->isTwoSided()) {
        // A one-sided end vertex has no back sets: the start vertex's stand
        // alone.
        for (int s = 0; s < 2; ++s)
            *m->getBack(s) = b.isTwoSided() ? (*a.getBack(s) + *b.getBack(s)) * 0.5f : *a.getBack(s);
    }
    return m;
}

SdShootingVertex* SdShootingVertex::makeCentre(SdObject& object, const SdShootingVertex& c0,
                                               const SdShootingVertex& c1, const SdShootingVertex& c2,
                                               const SdShootingVertex& c3) {
    const SdShootingVertex* c[4] = {&c0, &c1, &c2, &c3};
    GePoint3<float> position(0, 0, 0);
    GeVector3<float> normalSum(0, 0, 0);
    for (const SdShootingVertex* v : c) {
        position.x += 0.25f * v->_position.x;
        position.y += 0.25f * v->_position.y;
        position.z += 0.25f * v->_position.z;
        normalSum += v->_normal * 0.25f;
    }
    const GeVector3<float> normal = normalizedOr(normalSum, c0._normal);
    SdShootingVertex* m = object.newVertex(position, normal, c0.isTwoSided());
    if (!m) return nullptr;
    for (int s = 0; s < 2; ++s) {
        Spectrum sum;
        for (const SdShootingVertex* v : c) sum += v->_front[s] * 0.25f;
        m->_front[s] = sum;
    }
    if (m->isTwoSided()) {
        // Mean over the corners that have back sets (c0 always has).
        for (int s = 0; s < 2; ++s) {
            // n is at least 1, since this branch requires c0 to be two-sided, so the division is
            // defined. With two two-sided corners holding 1 and 3, w is 0.5 and the mean is 2.
            int n = 0;
            for (const SdShootingVertex* v : c) n += v->isTwoSided() ? 1 : 0;
            const float w = n == 4 ? 0.25f : 1.0f / float(n);
            Spectrum sum;
            for (const SdShootingVertex* v : c)
                if (const Spectrum* back = v->getBack(s)) sum += *back * w;
            *m->getBack(s) = sum;
        }
    }
    return m;
}

} // namespace Xo
