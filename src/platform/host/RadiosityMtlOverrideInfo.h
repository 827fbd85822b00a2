#pragma once
// Carried by the shade contexts that evaluate materials on behalf of the
// radiosity solution: a material that finds it knows the solution asks, and
// which of its radiosity overrides apply.

#include "platform/host/HostIds.h"

constexpr Interface_ID RADIOSITY_MTL_OVERRIDE_INFO_ID(0x419B44F5, 0x5CB772B0);

class RadiosityMtlOverrideInfo : public BaseInterface {
public:
    Interface_ID GetID() const override { return RADIOSITY_MTL_OVERRIDE_INFO_ID; }

    bool applyReflectanceScale = true;
    bool applyTransmittanceScale = true;
    bool applyColorBleed = true;
    bool applyBumpScale = true;
    bool applyLuminanceScale = true;
    bool overrideUsed = false;  // set by the override material
    bool applyInShade = false;
};
