/*
 * Answers the host by looking up the node's record in the effect's solution on each call, so no
 * mesh or validity is cached here. Existence and the mesh getters need only a record with a scene
 * object and a mesh, while the validity queries also demand that the mesh be usable. CreateMeshes
 * alone asks the solution to update its scene.
 */
#include "dll/tov/TOVRadiosityMesh.h"

#include "dll/tov/ModuleInterfaces.h"
#include "dll/tov/TOVObjectImp.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "platform/host/MasterScale.h"

namespace Xo {

namespace {

constexpr std::uint8_t kAnyInvalid = InvalidGeometry | InvalidMaterial | InvalidLight;

// The node's record when its object has a display mesh; else null.
ObjectRecord* recordWithMesh(TOVObjectImp& effect, INode* node) {
    if (!node) return nullptr;
    ObjectRecordEntry* entry = effect.GetSolution().FindObjectRecord(node);
    // The tests run from the outside in, so callers may follow sceneObject and _meshPtr without
    // checking them again.
    if (!entry || !entry->second.sceneObject || !entry->second.sceneObject->_meshPtr) return nullptr;
    return &entry->second;
}

// A mesh the host may use as it stands: faces, no shooting trees, no
// invalid flag.
bool usable(const ObjectRecord& record) {
    // Follows sceneObject unchecked, so pass only a record that came from recordWithMesh.
    const SdObject& object = *record.sceneObject;
    return (object._flags & (SdObject::NoFaces | SdObject::ShootingMesh)) == 0 &&
           (record.invalidFlags & kAnyInvalid) == 0;
}

} // namespace

BaseInterface* TOVRadiosityMesh::GetInterface(Interface_ID id) { return _effect->GetInterface(id); }

FPInterfaceDesc* TOVRadiosityMesh::GetDesc() { return GetTovRadiosityMeshDesc(); }

bool TOVRadiosityMesh::DoesSolutionExist() { return _effect->GetSolution().DoesSolutionExist(); }

bool TOVRadiosityMesh::DoesMeshExist(INode* node) { return recordWithMesh(*_effect, node) != nullptr; }

bool TOVRadiosityMesh::IsMeshValid(TimeValue t, INode* node, bool shareTest) {
    const ObjectRecord* record = recordWithMesh(*_effect, node);
    if (!record || !usable(*record) || !record->validity.InInterval(t)) return false;
    if (!shareTest) return true;
    const SdObject& object = *record->sceneObject;
    // The ratio must be strictly below the threshold: at a threshold of 0.5, a ratio of 0.5 fails.
    return GetMeshShareThreshold() > object._hostFaceRatio && (object._flags & SdObject::FaceMappedMaterial) == 0;
}

Interval TOVRadiosityMesh::GetMeshValidity(INode* node) {
    const ObjectRecord* record = recordWithMesh(*_effect, node);
    return record && usable(*record) ? record->validity : NEVER;
}

bool TOVRadiosityMesh::CreateMeshes(TimeValue t, void* renderContext) {
    RadiositySolution& solution = _effect->GetSolution();
    if (solution.IsRunning()) return false;
    return solution.UpdateScene(_effect, t, static_cast<RadiosityRenderContext*>(renderContext));
}

bool TOVRadiosityMesh::GetMesh(INode* node, Mesh*& mesh, Interval& validity) {
    const ObjectRecord* record = recordWithMesh(*_effect, node);
    mesh = record ? record->sceneObject->_meshPtr.get() : nullptr;
    if (!mesh) return false;
    // Narrows the caller's interval rather than setting it, so it must hold a valid value on
    // entry.
    validity &= record->validity;
    return true;
}

bool TOVRadiosityMesh::GetMeshTM(INode* node, Matrix3& tm, Interval& validity) {
    Interval meshValidity = FOREVER;
    (void)GetMeshTM(node, tm, validity, meshValidity);
    return recordWithMesh(*_effect, node) != nullptr;
}

Mesh* TOVRadiosityMesh::GetMeshTM(INode* node, Matrix3& tm, Interval& validity, Interval& meshValidity) {
    // Set before the lookup, so the caller gets a defined matrix even when null is returned.
    tm.IdentityMatrix();
    const ObjectRecord* record = recordWithMesh(*_effect, node);
    if (!record) return nullptr;
    validity &= record->validity;
    meshValidity &= record->validity;
    // The solution's meshes are in metres.
    const double scale = GetMasterScale(UNITS_METERS);
    if (scale != 1.0) {
        // A master scale of 0.01 gives s = 100, so a mesh coordinate of 2 becomes 200 in scene
        // units.
        const float s = float(1.0 / scale);
        tm = ScaleMatrix(Point3(s, s, s));
    }
    return record->sceneObject->_meshPtr.get();
}

} // namespace Xo
