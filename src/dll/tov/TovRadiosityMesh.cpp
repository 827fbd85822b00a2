/*
 * Answers each mesh query by looking the node up afresh in the effect's solution; the effect
 * pointer is the sole state held. Lookups pass one of two filters: meshRecord asks whether a
 * display mesh exists, validRecord also whether its light still holds. GetMesh and GetMeshTM use
 * the looser one, so they can hand out a mesh that IsMeshValid refuses; a caller that needs
 * current light has to ask IsMeshValid as well.
 */
#include "dll/tov/TovRadiosityMesh.h"

#include "dll/tov/TOVObjectImp.h"
#include "dll/tov/TovScriptInterfaces.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "platform/host/MasterScale.h"
#include "platform/host/Matrix3.h"

namespace Xo {

namespace {

// The node's record when it holds a scene object with a display mesh.
ObjectRecord* meshRecord(RadiositySolution& solution, INode* node) {
    if (!node) return nullptr;
    ObjectRecordEntry* entry = solution.FindObjectRecord(node);
    if (!entry || !entry->second.sceneObject || !entry->second.sceneObject->_meshPtr) return nullptr;
    return &entry->second;
}

// The record, when its mesh holds the solution's light at all.
ObjectRecord* validRecord(RadiositySolution& solution, INode* node) {
    ObjectRecord* record = meshRecord(solution, node);
    if (!record) return nullptr;
    const SdObject* object = record->sceneObject;
    if (object->_flags & (SdObject::NoFaces | SdObject::ShootingMesh)) return nullptr;
    // One of these bits is enough to refuse the record, whatever its validity interval says.
    if (record->invalidFlags & (InvalidGeometry | InvalidMaterial | InvalidLight)) return nullptr;
    return record;
}

} // namespace

BaseInterface* TOVRadiosityMesh::GetInterface(Interface_ID id) { return _effect->GetInterface(id); }

FPInterfaceDesc* TOVRadiosityMesh::GetDesc() { return GetTovRadiosityMeshDesc(); }

FPStatus TOVRadiosityMesh::_dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* params) {
    return DispatchRadiosityMesh(*this, fid, t, result, params);
}

bool TOVRadiosityMesh::DoesSolutionExist() { return _effect->GetSolution().DoesSolutionExist(); }

bool TOVRadiosityMesh::DoesMeshExist(INode* node) { return meshRecord(_effect->GetSolution(), node) != nullptr; }

bool TOVRadiosityMesh::IsMeshValid(TimeValue t, INode* node, bool shareTest) {
    const ObjectRecord* record = validRecord(_effect->GetSolution(), node);
    if (!record || !record->validity.InInterval(t)) return false;
    if (!shareTest) return true;
    const SdObject* object = record->sceneObject;
    // The ratio must lie strictly below the threshold: one equal to it fails the share test.
    return TOVObjectImp::GetShareThreshold() > object->_hostFaceRatio &&
           !(object->_flags & SdObject::FaceMappedMaterial);
}

Interval TOVRadiosityMesh::GetMeshValidity(INode* node) {
    const ObjectRecord* record = validRecord(_effect->GetSolution(), node);
    return record ? record->validity : NEVER;
}

bool TOVRadiosityMesh::CreateMeshes(TimeValue t, void* renderContext) {
    RadiositySolution& solution = _effect->GetSolution();
    if (solution.IsRunning()) return false;
    return solution.UpdateScene(_effect, t, static_cast<RadiosityRenderContext*>(renderContext));
}

bool TOVRadiosityMesh::GetMesh(INode* node, Mesh*& mesh, Interval& validity) {
    const ObjectRecord* record = meshRecord(_effect->GetSolution(), node);
    // The mesh stays owned by the scene object; on failure the caller's pointer is nulled and its
    // interval left alone.
    mesh = record ? record->sceneObject->_meshPtr.get() : nullptr;
    if (!mesh) return false;
    // Narrows the caller's interval instead of replacing it, so it must arrive initialised, for
    // instance as FOREVER.
    validity &= record->validity;
    return true;
}

bool TOVRadiosityMesh::GetMeshTM(INode* node, Matrix3& tm, Interval& validity) {
    Interval meshValidity = FOREVER;
    return GetMeshTM(node, tm, validity, meshValidity) != nullptr;
}

Mesh* TOVRadiosityMesh::GetMeshTM(INode* node, Matrix3& tm, Interval& tmValidity, Interval& meshValidity) {
    // Set before the lookup, so a failed call still leaves the identity in tm.
    tm.IdentityMatrix();
    const ObjectRecord* record = meshRecord(_effect->GetSolution(), node);
    if (!record) return nullptr;
    tmValidity &= record->validity;
    meshValidity &= record->validity;
    // Display meshes hold world positions in the solution's units (metres);
    // the host's units differ by the master scale.
    const double scale = GetMasterScale(UNITS_METERS);
    if (scale != 1.0 && scale > 0.0) {
        // With a master scale of 0.0254 metres per unit, k is about 39.37, which puts a vertex at
        // 1 m at 39.37 host units. A scale of 1, 0 or less keeps the identity.
        const float k = float(1.0 / scale);
        tm = ScaleMatrix(Point3(k, k, k));
    }
    return record->sceneObject->_meshPtr.get();
}

} // namespace Xo
