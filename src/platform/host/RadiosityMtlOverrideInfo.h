#pragma once
// The interface a shade context answers when the radiosity solution, not
// the renderer, evaluates materials through it. A material that changes its
// answers for the solution reads the switches and marks overrideUsed.

#include "platform/host/HostIds.h"

constexpr Interface_ID RADIOSITY_MTL_OVERRIDE_INFO_INTERFACE(0x419B44F5, 0x5CB772B0);

class RadiosityMtlOverrideInfo : public BaseInterface {
public:
    Interface_ID GetID() const override { return RADIOSITY_MTL_OVERRIDE_INFO_INTERFACE; }

    bool applyReflectanceScale = true;
    bool applyTransmittanceScale = true;
    bool applyColorBleed = true;
    bool applyBumpScale = true;
    bool applyLuminanceScale = true;
    bool overrideUsed = false;  // written by the material
    bool applyInShade = false;
};
