#pragma once
// The host's view of a radiosity effect's solution meshes: per node the
// vertex-coloured mesh the solution made of it, its transform to world and
// their validity. A radiosity effect answers it under
// RADIOSITY_MESH_INTERFACE; the host's viewport, export and renderer read
// the solution through it.

#include "platform/host/FPMixinInterface.h"
#include "platform/host/Interval.h"

class INode;
class Matrix3;
class Mesh;

inline constexpr Interface_ID RADIOSITY_MESH_INTERFACE(0x3b004730, 0x7957272c);

class RadiosityMesh : public FPMixinInterface {
public:
    Interface_ID GetID() const override { return RADIOSITY_MESH_INTERFACE; }

    virtual bool DoesSolutionExist() = 0;
    virtual bool DoesMeshExist(INode* node) = 0;
    // shareTest: whether the renderer may render the solution mesh in place
    // of the node's own.
    virtual bool IsMeshValid(TimeValue t, INode* node, bool shareTest) = 0;
    virtual Interval GetMeshValidity(INode* node) = 0;
    // Brings the meshes up to date for a render (renderContext as the
    // renderer gives it, may be null).
    virtual bool CreateMeshes(TimeValue t, void* renderContext) = 0;
    // The node's mesh (owned by the solution); validity is intersected with
    // the mesh's. False without one.
    virtual bool GetMesh(INode* node, Mesh*& mesh, Interval& validity) = 0;
    // The mesh's transform to world; false without a mesh.
    virtual bool GetMeshTM(INode* node, Matrix3& tm, Interval& validity) = 0;
    // The same transform, and the mesh (null without one).
    virtual Mesh* GetMeshTM(INode* node, Matrix3& tm, Interval& tmValidity, Interval& meshValidity) = 0;
};
