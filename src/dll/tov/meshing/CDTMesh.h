// One host mesh held as planar 2D constrained Delaunay triangulations: every
// coplanar cluster of faces has its own 2D frame, the faces around each
// geometric edge form a ring, and edges that may not be flipped are
// constrained. Subclasses refine it (edge flips, divisions and the
// refinement queue live here) and write it back to the host mesh.
#pragma once

#include <cstdint>
#include <vector>

#include "dll/tov/meshing/CDTQuality.h"
#include "dll/tov/meshing/CDTRecords.h"
#include "dll/tov/meshing/RefineQueue.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Point3.h"

class Mesh;
class Mtl;
class MeshNormalSpec;
class TVFace;

namespace Xo {

class CoplanarClusterer;
struct CDTOutputOrder;
class EdgeVertexGrid;
Point3 EvaluateMapChannel(const CDTMesh& mesh, int channel, const CDTVertex* v);

class CDTMesh {
public:
    // Polled in long loops and at every division and split; throws to
    // abandon the work (the library catches nothing).
    class CheckAbort {
    public:
        virtual ~CheckAbort() = default;
        virtual void Check() = 0;
    };

    // Debug flags: consistency checks that report through MeshError.
    static constexpr std::uint32_t DebugEdgeRings = 1;
    static constexpr std::uint32_t DebugDelaunay = 2;
    static constexpr std::uint32_t DebugDegenerate = 8;
    static constexpr std::uint32_t DebugBuckets = 16;

    // Two unit normals within this cosine count as the same.
    static constexpr float NormalCosine = 0.99996f;

    CDTMesh(CDTQuality* quality, Mesh* mesh, bool groupMaterials, Mtl* material, const Matrix3* transform,
            int bucketCount, std::int32_t divideBudget, bool pairTriangles, bool splitAtCreases,
            bool trackNormalSeams, bool removeTJunctions, bool allEdgesVisible, CheckAbort* abort,
            std::uint32_t debugFlags);
    // Virtual, so that a subclass is destroyed whole through a base pointer.
    virtual ~CDTMesh();
    CDTMesh(const CDTMesh&) = delete;
    CDTMesh& operator=(const CDTMesh&) = delete;

    // The construction from the host mesh; runs first in every subclass run.
    void BuildFromMesh();

    // ---- flips, divisions, refinement queue --------------------------------
    void QueueAllForCheck();
    void RestoreDelaunay();
    // Divides the edge of link at t (0 at its start corner in that face, 1 at
    // its end) in every face around it, with one new output vertex.
    void DivideEdge(CDTLink link, float t);
    // Re-keys what changed; true while faces below quality 1.0 remain.
    bool UpdateRefineQueue();
    void CheckDelaunay();

    // Joins neighbouring triangles into quadrilaterals, heaviest pair weight
    // first (nothing unless pairing was asked for).
    void PairTriangles();
    // Replaces the host mesh's content with the triangulation.
    void WriteToMesh();

    // ---- hooks for subclasses ----------------------------------------------
    virtual void OnFaceQueued(CDTFace& /*face*/, RefineQueue& /*queue*/) {}
    virtual void SpareHook() {}
    virtual void OnFaceSplit(CDTFace& /*keptFace*/, CDTFace& /*newFace*/, int /*edge*/) {}
    virtual void OnEdgeSwapped(CDTFace& /*face*/, int /*edge*/) {}

    // ---- what the writer, the policies and the tests read ------------------
    Mesh* mesh() const { return _mesh; }
    std::size_t faceCount() const { return _faces.size(); }
    CDTFace& face(std::size_t i) { return _faces[i]; }
    const CDTFace& face(std::size_t i) const { return _faces[i]; }
    std::size_t vertexCount() const { return _vertices.size(); }
    CDTVertex& vertex(std::size_t i) { return _vertices[i]; }
    std::size_t projectedVertexCount() const { return _projectedVertexCount; }
    std::uint32_t excludedFaceCount() const { return _excludedCount; }
    std::uint32_t pairCount() const { return _pairCount; }
    std::int32_t divideBudget() const { return _divideBudget; }
    void setDivideBudget(std::int32_t budget) { _divideBudget = budget; }
    std::int32_t nextOutputVertexIndex() const { return _nextOutputVertex; }
    RefineQueue& refineQueue() { return _refine; }
    bool writeNormals() const { return _writeNormals; }
    float sizeParameter() const { return _sizeParameter; }
    std::uint32_t debugFlags() const { return _debugFlags; }
    const std::vector<std::uint16_t>& materialGroups() const { return _materialGroups; }
    const std::vector<std::uint32_t>& vertexWeld() const { return _vertexWeld; }
    const std::vector<Point3>& workingPositions() const { return _positions; }
    bool checkQueueEmpty() const { return _checkHead == nullptr; }

    // Host vertex of a host face corner through the weld table (indices past
    // the host vertex count are used unmapped).
    std::uint32_t WeldedHostVertex(std::uint32_t hostFace, int corner) const;
    // Welded vertex id of a record: the welded host vertex of a corner
    // record, the output index of a created one, -1 without either.
    std::int64_t WeldedId(const CDTVertex* v) const;
    // The same for a face corner, with the face's own host corner standing
    // in for an empty slot.
    std::int64_t WeldedId(const CDTFace& f, int corner) const;

    // Specified normal of the corner when it has one, else the smoothing-group
    // normal of its vertex, else the face normal.
    Point3 CornerNormal(std::uint32_t hostFace, int corner) const;
    // The same, reading specified normals from the given set (may be null).
    Point3 CornerNormal(std::uint32_t hostFace, int corner, const MeshNormalSpec* normals) const;
    // Corner normal of the corner a face corner stands for.
    Point3 FaceCornerNormal(const CDTFace& f, int corner) const;

    // The normal a vertex record stands for: a corner record's corner
    // normal, a created record's sources' normals interpolated.
    Point3 VertexNormal(const CDTVertex* v) const;

    // Ring check of one face-edge: 0 when sound, 1 when the link names its own
    // face with another index, 2 when the ring walk fails.
    int CheckEdgeRing(CDTLink link) const;
    // Whether all three links of a face pass the ring check.
    bool CheckFaceRings(const CDTFace& f) const;
    static bool IsCCW(const CDTFace& f);

    // Normal key rule: a < b unless the two count as the same.
    static bool NormalKeyLess(const Point3& a, const Point3& b, float cosine);
    static double NormalKey(const Point3& n);

protected:
    friend class CoplanarClusterer;
    friend class EdgeVertexGrid;
    friend Point3 EvaluateMapChannel(const CDTMesh&, int, const CDTVertex*);

    void SwapEdge(CDTFace& f, int e, bool trackNormalSeams);
    void SpliceNeighbour(CDTFace& f, int i, CDTFace& g, int j);
    void SplitFace(CDTLink link, CDTVertex* v, CDTLink** keptTail, CDTLink** newTail);
    CDTFace* NewFace();

    // Build steps.
    void WeldVertices();
    void WeldMapVertices(int channel, std::vector<std::uint32_t>& table);
    void GroupMaterials();
    void TransformVertices();
    void CreateFaces();
    void ClusterCoplanarFaces();
    void RemoveTJunctions();
    void LinkEdges();
    void MarkConstraint(CDTFace& f, int e);

    // Write-back steps.
    void NumberOutputFaces(CDTOutputOrder& order);
    void WriteMapVertices(int channel);
    void WriteMapFaces(int channel, const CDTOutputOrder& order, std::vector<TVFace>& oldFaces);
    void WriteNormals(const CDTOutputOrder& order);
    void WriteVertices();
    void SplitRingsAtCreases(CDTFace& f, int e);

    // Check-queue helpers.
    void Enqueue(CDTFace& f);
    void DropIdleHead(CDTFace& f);
    void QueueUnconstrained(CDTFace& f, int except);
    // An excluded face takes part in nothing: its edges, and every edge of
    // their rings, become constrained.
    void ConstrainAround(CDTFace& f);
    void Poll(std::size_t i)
    {
        if (_abort && (i & 1023) == 0)
            _abort->Check();
    }
    void PollNow()
    {
        if (_abort)
            _abort->Check();
    }

    struct MapChannelWeld {
        int channel;
        std::vector<std::uint32_t> weld;
    };

    Mesh* _mesh;
    bool _groupMaterials;
    Mtl* _material;
    Matrix3 _transform;
    PagedPool<CDTVertex> _vertices;
    // The origins of created vertex records, in creation order.
    PagedPool<CDTVertexOrigin> _origins;
    std::size_t _projectedVertexCount = 0;
    std::int32_t _nextOutputVertex = 0;
    CDTFace* _checkHead = nullptr;
    CDTFace* _checkTail = nullptr;
    // The face pool outlives the refinement queue, whose destructor unlinks
    // the faces it holds.
    PagedPool<CDTFace> _faces;
    RefineQueue _refine;
    std::vector<Point3> _positions;
    std::uint32_t _excludedCount = 0;
    std::vector<std::uint16_t> _materialGroups;
    std::vector<std::uint32_t> _vertexWeld;
    std::vector<MapChannelWeld> _mapWelds;
    std::int32_t _divideBudget;
    std::uint32_t _pairCount = 0;
    std::uint32_t _debugFlags;
    bool _pairTriangles, _allEdgesVisible, _splitAtCreases, _trackNormalSeams, _removeTJunctions;
    float _sizeParameter;
    bool _writeNormals = false;
    MeshNormalSpec* _normalSpec = nullptr;
    CheckAbort* _abort;
    // Scratch of DivideEdge: the ring, the records made per vertex pair, the halves.
    struct DivisionRecord {
        CDTVertex* a;
        CDTVertex* b;
        CDTVertex* v;
    };
    std::vector<CDTLink> _divisionMembers;
    std::vector<DivisionRecord> _divisionRecords;
    std::vector<CDTLink> _divisionHalves;
    std::uint32_t _hostVertexCount = 0;
    std::uint32_t _hostFaceCount = 0;
};

}  // namespace Xo
