/*
 * Keeps one process-lifetime record of the module's interface objects, gives them to the host core
 * and takes them back. The Build functions create an object on their first call and register it on
 * each call; the Withdraw functions only unregister, so a later Build publishes the same object
 * again. Mesh queries store nothing and ask the host for the current radiosity effect each time.
 * The plain getters return null until the matching build or look-up has run.
 */
#include "dll/tov/ModuleInterfaces.h"

#include <memory>

#include "dll/tov/TOVObjectImp.h"
#include "dll/tov/core/radiosity/distributions/WebDdf.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/SpecialFX.h"

namespace Xo {

namespace {

struct Published {
    std::unique_ptr<IRadiosityMeshImp> meshOps;
    std::unique_ptr<ITOVExports_Imp> exports;
    std::unique_ptr<ModuleInterfaceDesc> tovOps;
    std::unique_ptr<ModuleInterfaceDesc> tovMesh;
    // Plain pointers because the host owns these interfaces; the two above are this module's own
    // objects.
    BaseInterface* toolLightUnits = nullptr;
    BaseInterface* paintLightUnits = nullptr;
};

// Kept for the process: the host core may list them until the module's
// unload clean-ups withdraw them, which run after static destruction.
Published& published() {
    static Published* p = new Published;
    return *p;
}

// The current radiosity effect's mesh interface, or null when a link of
// the chain is missing.
RadiosityMesh* currentMeshInterface() {
    // Looked up afresh on every call, so a change of the current effect shows at the next query.
    auto* core = static_cast<RadiosityCore*>(GetCOREInterface()->GetInterface(RADIOSITY_CORE_INTERFACE));
    RadiosityEffect* effect = core ? core->GetRadiosity() : nullptr;
    return effect ? static_cast<RadiosityMesh*>(effect->GetInterface(RADIOSITY_MESH_INTERFACE)) : nullptr;
}

void registerWithCore(BaseInterface* iface) { GetCOREInterface()->RegisterInterface(iface); }

void withdrawFromCore(BaseInterface* iface) {
    // The identity test leaves the registration alone when the core now lists a different object
    // under this id, and the null test covers a withdraw without an earlier build.
    if (iface && GetCOREInterface()->GetInterface(iface->GetID()) == iface)
        GetCOREInterface()->UnregisterInterface(iface->GetID());
}

} // namespace

Mesh* IRadiosityMeshImp::GetRadiosityMesh(INode* node) {
    if (!node) throw QORException("Node is not Valid", 0);
    RadiosityMesh* meshes = currentMeshInterface();
    if (!meshes) throw QORException("No valid Radiosity Plugin Found", 0);
    Mesh* mesh = nullptr;
    // GetMesh needs somewhere to put the validity; it is dropped here, so the caller learns
    // nothing of how long the mesh holds.
    Interval validity(0, 0);
    if (!meshes->GetMesh(node, mesh, validity) || !mesh) throw QORException("Mesh is not in solution", 0);
    return mesh;
}

bool IRadiosityMeshImp::IsRadiosityValid() {
    RadiosityMesh* meshes = currentMeshInterface();
    return meshes && meshes->DoesSolutionExist();
}

bool IRadiosityMeshImp::IsNodeInSolution(INode* node) {
    if (!node) return false;
    RadiosityMesh* meshes = currentMeshInterface();
    return meshes && meshes->DoesMeshExist(node);
}

bool ITOVExports_Imp::GetWebScale(float& scale, const char* fileName, const char* searchDirectories) {
    // Set before the first exit, so both false returns leave the caller with a neutral factor of
    // 1.
    scale = 1.0f;
    if (!fileName) return false;
    // The cache's reference goes when data does.
    const RCShdPtr<WebDdf::WebData> data = WebDdf::loadWebData(fileName, searchDirectories ? searchDirectories : "");
    if (data.isNull()) return false;
    scale = data->getIntegratedIntensity();
    return true;
}

BaseInterface* GetAnalysisToolLightUnits() { return published().toolLightUnits; }
BaseInterface* GetLightPaintingLightUnits() { return published().paintLightUnits; }
void LookUpAnalysisToolLightUnits() { published().toolLightUnits = GetCOREInterface()->GetInterface(LIGHT_UNITS_INTERFACE); }
void LookUpLightPaintingLightUnits() {
    published().paintLightUnits = GetCOREInterface()->GetInterface(LIGHT_UNITS_INTERFACE);
}

IRadiosityMeshImp* GetRadiosityMeshOps() { return published().meshOps.get(); }
ITOVExports* GetTovExports() { return published().exports.get(); }
ModuleInterfaceDesc* GetTovOpsDesc() { return published().tovOps.get(); }
ModuleInterfaceDesc* GetTovRadiosityMeshDesc() { return published().tovMesh.get(); }

void BuildRadiosityMeshOps() {
    Published& p = published();
    // An object that was withdrawn earlier is reused, so pointers handed out by
    // GetRadiosityMeshOps stay good across a terminate and a new initialisation.
    if (!p.meshOps) p.meshOps = std::make_unique<IRadiosityMeshImp>();
    registerWithCore(p.meshOps.get());
}

void WithdrawRadiosityMeshOps() { withdrawFromCore(published().meshOps.get()); }

void BuildTovExports() {
    Published& p = published();
    if (!p.exports) p.exports = std::make_unique<ITOVExports_Imp>();
    registerWithCore(p.exports.get());
}

void WithdrawTovExports() { withdrawFromCore(published().exports.get()); }

void MakeMixinDescs() {
    Published& p = published();
    // The two descriptors are made together, so testing the first is enough.
    if (p.tovOps) return;
    p.tovOps = std::make_unique<ModuleInterfaceDesc>(TOV_OPS_INTERFACE, "tovOps", 0, nullptr, 0);
    p.tovMesh = std::make_unique<ModuleInterfaceDesc>(TOV_RADIOSITY_MESH_INTERFACE, "tovRadiosityMesh", 0, nullptr, 0);
}

void DescribeMixinDescs(ClassDesc* owner) {
    // Makes the descriptors if they do not exist yet, so the dereferences below hold whichever
    // step comes first.
    MakeMixinDescs();
    published().tovOps->SetOwner(owner, FP_MIXIN);
    published().tovMesh->SetOwner(owner, FP_MIXIN);
}

} // namespace Xo
