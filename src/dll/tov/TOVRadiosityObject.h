// The module's radiosity effect as scripts and the host see it: its class
// and its own operations, all virtual, so that a program that loads the
// module calls them without linking any of the module's code.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/host/HostIds.h"
#include "platform/host/SpecialFX.h"

class INode;

namespace Xo {

inline constexpr Class_ID RADIOSITY_EFFECT_CLASS_ID(0x795c4168, 0x669a1835);

class TOVRadiosityObject : public RadiosityEffect {
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Reset(bool resetGeometry, bool noWarningDialog) = 0;
    virtual void GatherObjects(const std::vector<INode*>& nodes, int steps, bool addStored) = 0;
    virtual bool ShowLightingStatistics() = 0;
    virtual void AbortLightingStatistics() = 0;
    virtual bool CanShowLightingStatistics() = 0;
    virtual bool GetPointIlluminance(float result[3], INode* node, const float point[3], const float v0[3],
                                     const float v1[3], const float v2[3]) = 0;
    virtual bool GetPointLuminance(float result[3], INode* node, const float point[3], const float v0[3],
                                   const float v1[3], const float v2[3]) = 0;
    virtual bool GetPointReflectance(float result[3], INode* node, const float point[3], const float v0[3],
                                     const float v1[3], const float v2[3]) = 0;
    virtual bool GetPointTransmittance(float result[3], INode* node, const float point[3], const float v0[3],
                                       const float v1[3], const float v2[3]) = 0;
    // What the process-control rollout shows: both texts (cut to their
    // sizes, empty when there is nothing to say) and the fraction done.
    virtual float FormatProgress(char* text, std::size_t size, char* rightText, std::size_t rightSize) = 0;
    // The effect's chunks in a host scene file (the host's save and load).
    virtual IOResult Save(ISave* isave) = 0;
    virtual IOResult Load(ILoad* iload) = 0;
};

} // namespace Xo
