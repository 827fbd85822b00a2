#pragma once
// The host's mesh interface of a radiosity effect: the solution's display
// mesh of a node, its validity and its transform, so that the host (its
// viewport, its renderer, its scripts) can show the solved light without
// knowing the module.

#include "platform/host/FPMixinInterface.h"
#include "platform/host/Interval.h"
#include "platform/host/Matrix3.h"

class INode;
class Mesh;

inline constexpr Interface_ID RADIOSITY_MESH_INTERFACE(0x3b004730, 0x7957272c);

class RadiosityMesh : public FPMixinInterface {
public:
    Interface_ID GetID() const override { return RADIOSITY_MESH_INTERFACE; }

    virtual bool DoesSolutionExist() = 0;
    virtual bool DoesMeshExist(INode* node) = 0;
    // With shareTest, also whether the host may draw the mesh in place of
    // the node's own.
    virtual bool IsMeshValid(TimeValue t, INode* node, bool shareTest) = 0;
    // Empty (NEVER) when the node has no valid mesh.
    virtual Interval GetMeshValidity(INode* node) = 0;
    virtual bool CreateMeshes(TimeValue t, void* renderContext) = 0;
    // The mesh stays the solution's; validity is narrowed by the mesh's.
    virtual bool GetMesh(INode* node, Mesh*& mesh, Interval& validity) = 0;
    // The transform from the mesh's space to world space.
    virtual bool GetMeshTM(INode* node, Matrix3& tm, Interval& validity) = 0;
    virtual Mesh* GetMeshTM(INode* node, Matrix3& tm, Interval& validity, Interval& meshValidity) = 0;
};
