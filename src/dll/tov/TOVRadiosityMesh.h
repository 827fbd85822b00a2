// The effect's answer to the host's mesh interface: each node's display
// mesh as the solution last reconstructed it, read from the node's object
// record. It only reads the records (the host's share test among them) and
// takes no lock; while a job runs no record is found.
#pragma once

#include "platform/host/RadiosityMesh.h"

namespace Xo {

class TOVObjectImp;

class TOVRadiosityMesh : public RadiosityMesh {
public:
    explicit TOVRadiosityMesh(TOVObjectImp* effect) : _effect(effect) {}

    BaseInterface* GetInterface(Interface_ID id) override;
    FPInterfaceDesc* GetDesc() override;

    bool DoesSolutionExist() override;
    bool DoesMeshExist(INode* node) override;
    bool IsMeshValid(TimeValue t, INode* node, bool shareTest) override;
    Interval GetMeshValidity(INode* node) override;
    bool CreateMeshes(TimeValue t, void* renderContext) override;
    bool GetMesh(INode* node, Mesh*& mesh, Interval& validity) override;
    bool GetMeshTM(INode* node, Matrix3& tm, Interval& validity) override;
    Mesh* GetMeshTM(INode* node, Matrix3& tm, Interval& validity, Interval& meshValidity) override;

private:
    TOVObjectImp* _effect;
};

// The host-faces ratio below which a solution mesh may stand in for the
// node's own mesh ("ShareMeshes", read at every render begin).
float GetMeshShareThreshold();

} // namespace Xo
