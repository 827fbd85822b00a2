// The interfaces the module publishes through the host's function
// publishing: two core interfaces that any plug-in finds on the host core
// (radiosityMeshOps, which reaches whichever radiosity effect is current
// through the host's mesh interface, and tov_exports), and the descriptors
// of the effect's two mixin interfaces (tovOps, tovRadiosityMesh), owned by
// the effect's class descriptor.
#pragma once

#include "platform/host/FPStaticInterface.h"
#include "platform/host/RadiosityMesh.h"

class ClassDesc;
class INode;
class Mesh;

namespace Xo {

inline constexpr Interface_ID RADIOSITY_MESH_OPS_INTERFACE(0x3a4e3329, 0x290369ad);
inline constexpr Interface_ID TOV_EXPORTS_INTERFACE(0x6bd76cc2, 0x4d6a556b);

// A published interface's descriptor: id, internal name, description
// string (0: none), owning class descriptor (null: none) and flags.
class ModuleInterfaceDesc : public FPInterfaceDesc {
public:
    ModuleInterfaceDesc(Interface_ID id, std::string name, int descriptionId, ClassDesc* owner, int flags)
        : FPInterfaceDesc(id, std::move(name)), _descriptionId(descriptionId), _owner(owner), _flags(flags) {}
    int DescriptionId() const { return _descriptionId; }
    ClassDesc* Owner() const { return _owner; }
    void SetOwner(ClassDesc* owner, int flags) { _owner = owner, _flags = flags; }
    int Flags() const { return _flags; }

private:
    int _descriptionId;
    ClassDesc* _owner;
    int _flags;
};

// radiosityMeshOps: the current radiosity effect's meshes, whichever module
// made the effect.
class IRadiosityMeshImp : public FPStaticInterface {
public:
    IRadiosityMeshImp() : FPStaticInterface(RADIOSITY_MESH_OPS_INTERFACE, "radiosityMeshOps") {}
    int Flags() const { return FP_CORE | FP_STATIC; }
    // Throws QORException "Node is not Valid", "No valid Radiosity Plugin
    // Found" or "Mesh is not in solution". The mesh stays the effect's.
    Mesh* GetRadiosityMesh(INode* node);
    // False when any link (radiosity core, current effect, its mesh
    // interface) is missing.
    bool IsRadiosityValid();
    bool IsNodeInSolution(INode* node);
};

class ITOVExports : public FPStaticInterface {
public:
    ITOVExports() : FPStaticInterface(TOV_EXPORTS_INTERFACE, "tov_exports") {}
    int Flags() const { return FP_CORE; }
    // "TOV Exports".
    int DescriptionId() const { return 7; }
    // The integrated intensity of a photometric web file (found like the
    // lights' webs, in searchDirectories); 1 and false when no web loads.
    virtual bool GetWebScale(float& scale, const char* fileName, const char* searchDirectories) = 0;
};

class ITOVExports_Imp : public ITOVExports {
public:
    bool GetWebScale(float& scale, const char* fileName, const char* searchDirectories) override;
};

// Built by the module's initialisation (null before): the two core
// interfaces (registered with the host core while the module is
// initialised) and the two mixin descriptors.
IRadiosityMeshImp* GetRadiosityMeshOps();
ITOVExports* GetTovExports();
ModuleInterfaceDesc* GetTovOpsDesc();
ModuleInterfaceDesc* GetTovRadiosityMeshDesc();

// The host's lighting-unit interface as the lighting-analysis tool and the
// light-painting rollout looked it up when the module initialised (null
// when the host does not offer it).
inline constexpr Interface_ID LIGHT_UNITS_INTERFACE(0x7246dc, 0x4384dc);
BaseInterface* GetAnalysisToolLightUnits();
BaseInterface* GetLightPaintingLightUnits();
void LookUpAnalysisToolLightUnits();
void LookUpLightPaintingLightUnits();

// The initialisation's steps: 1 and 2 build and register a core interface
// (Withdraw* are their clean-ups); 9 makes the mixin descriptors, so that
// the class descriptor can list tovOps; 10 gives them their owner.
void BuildRadiosityMeshOps();
void WithdrawRadiosityMeshOps();
void BuildTovExports();
void WithdrawTovExports();
void MakeMixinDescs();
void DescribeMixinDescs(ClassDesc* owner);

} // namespace Xo
