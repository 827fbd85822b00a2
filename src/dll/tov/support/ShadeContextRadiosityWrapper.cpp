/*
 * Lets a material be evaluated in the renderer's context while it sees that the radiosity solution
 * is asking. RadiosityBumpFactor builds the wrapper, has the node's material evaluate its bump
 * channel through it, turns the colour into a tilted normal and copies the public fields back.
 */
#include "dll/tov/support/ShadeContextRadiosityWrapper.h"

#include <cmath>

#include "platform/host/INode.h"
#include "platform/host/Mtl.h"

namespace {

// These are plain fields, which no override can forward, so they are copied. Construction and
// CopyBack share this list; a field left out would be lost both ways.
void copyPublicState(const ShadeContext& from, ShadeContext& to) {
    to.mode = from.mode;
    to.doMaps = from.doMaps;
    to.filterMaps = from.filterMaps;
    to.shadow = from.shadow;
    to.backFace = from.backFace;
    to.mtlNum = from.mtlNum;
    to.ambientLight = from.ambientLight;
    to.nLights = from.nLights;
    to.rayLevel = from.rayLevel;
    to.xshadeID = from.xshadeID;
    to.globContext = from.globContext;
    to.atmosSkipLight = from.atmosSkipLight;
    to.out = from.out;
}

} // namespace

ShadeContextRadiosityWrapper::ShadeContextRadiosityWrapper(ShadeContext& wrapped)
    : ShadeContext(wrapped.CurTime()), _sc(wrapped) {
    copyPublicState(wrapped, *this);
}

void ShadeContextRadiosityWrapper::CopyBack() const { copyPublicState(*this, _sc); }

BaseInterface* ShadeContextRadiosityWrapper::GetInterface(Interface_ID id) {
    // The cast selects the override-info base of this object. Other ids get null and are not
    // passed on to the wrapped context.
    if (id == RADIOSITY_MTL_OVERRIDE_INFO_INTERFACE) return static_cast<RadiosityMtlOverrideInfo*>(this);
    return nullptr;
}

float RadiosityBumpFactor(ShadeContext& sc, float scale) {
    // The host's standard channel of bump maps.
    constexpr int kBumpChannel = 8;
    INode* node = sc.Node();
    Mtl* material = node ? node->GetMtl() : nullptr;
    ShadeContextRadiosityWrapper wrapper(sc);
    float factor = 1.0f;
    Color d;
    if (material && material->EvalChannelColor(wrapper, kBumpChannel, d)) {
        Point3 dn(d.r * scale, d.g * scale, d.b * scale);
        if (sc.backFace) dn = -dn;
        const Point3 n0 = sc.OrigNormal();
        const Point3 nb = (n0 + dn).Normalize();
        const Point3 v = sc.V();
        // The 0.2 keeps the divisor above zero at grazing views. If |V . N0| is 1 and |V . Nb| is
        // 0.7, the factor is 0.9 / 1.2 = 0.75.
        factor = (std::fabs(DotProd(v, nb)) + 0.2f) / (std::fabs(DotProd(v, n0)) + 0.2f);
    }
    wrapper.CopyBack();
    return factor;
}
