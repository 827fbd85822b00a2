// The effect's answer to the host's RadiosityMesh interface: the solution's
// display meshes, node by node, for the host's viewport, export and renderer.
#pragma once

#include "platform/host/RadiosityMesh.h"

namespace Xo {

class TOVObjectImp;

class TOVRadiosityMesh : public RadiosityMesh {
public:
    explicit TOVRadiosityMesh(TOVObjectImp* effect) : _effect(effect) {}

    // The effect's other interfaces are looked up through it.
    BaseInterface* GetInterface(Interface_ID id) override;
    FPInterfaceDesc* GetDesc() override;
    // The script functions of tovRadiosityMesh.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* params) override;

    bool DoesSolutionExist() override;
    bool DoesMeshExist(INode* node) override;
    bool IsMeshValid(TimeValue t, INode* node, bool shareTest) override;
    Interval GetMeshValidity(INode* node) override;
    bool CreateMeshes(TimeValue t, void* renderContext) override;
    bool GetMesh(INode* node, Mesh*& mesh, Interval& validity) override;
    bool GetMeshTM(INode* node, Matrix3& tm, Interval& validity) override;
    Mesh* GetMeshTM(INode* node, Matrix3& tm, Interval& tmValidity, Interval& meshValidity) override;

private:
    TOVObjectImp* _effect;
};

} // namespace Xo
