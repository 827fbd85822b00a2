// The module's published interfaces, for the host's scripts and other
// plug-ins:
//   radiosityMeshOps   core: the scene's current radiosity effect's meshes
//   tov_exports        core: no script functions; GetWebScale for plug-ins
//   tovOps             mixin of the effect: processing and queries
//   tovRadiosityMesh   mixin of the effect: its RadiosityMesh interface
// The descriptors are built when the module is initialised; the two mixin
// descriptors belong to the effect's class descriptor.
#pragma once

#include "platform/host/FPMixinInterface.h"

class ClassDesc;
class RadiosityMesh;

namespace Xo {

class TOVRadiosityObject;

inline constexpr Interface_ID RADIOSITY_MESH_OPS_INTERFACE(0x3a4e3329, 0x290369ad);
inline constexpr Interface_ID TOV_EXPORTS_INTERFACE(0x6bd76cc2, 0x4d6a556b);

// Builds the descriptors (once), adds the mixin descriptors to owner and
// registers the two core interfaces.
void RegisterScriptInterfaces(ClassDesc* owner);
FPInterfaceDesc* GetTovOpsDesc();
FPInterfaceDesc* GetTovRadiosityMeshDesc();

// The mixins' dispatch: each id calls the effect operation of its name.
FPStatus DispatchTovOps(TOVRadiosityObject& effect, FunctionID fid, TimeValue t, FPValue& result, FPParams* params);
FPStatus DispatchRadiosityMesh(RadiosityMesh& meshes, FunctionID fid, TimeValue t, FPValue& result,
                               FPParams* params);

// tov_exports, for other plug-ins.
class ITOVExports : public FPStaticInterface {
public:
    using FPStaticInterface::FPStaticInterface;
    // The integrated intensity of a photometric web file (1.0 and false when
    // it cannot be loaded).
    virtual bool GetWebScale(float& scale, const char* fileName, const char* searchDirectories) = 0;
};

} // namespace Xo
