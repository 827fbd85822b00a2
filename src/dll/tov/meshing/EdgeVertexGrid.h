// The T-junction pass of the build: host vertices that lie on another
// face's edge without being its corners split that edge, so that the
// refined mesh has no cracks. A uniform grid over the host vertices finds
// the vertices near each edge.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/Point3.h"

namespace Xo {

class CDTMesh;
struct CDTFace;
struct CDTVertex;

// Map value of a vertex record in one map channel: the host map vertex at a
// corner record's corner, interpolated from the sources for a created one.
Point3 EvaluateMapChannel(const CDTMesh& mesh, int channel, const CDTVertex* v);

class EdgeVertexGrid {
public:
    EdgeVertexGrid(CDTMesh& mesh, float cosine);

    void ProcessFace(std::size_t faceIndex);

    // A record and the plane it lies in.
    struct PlaneRecord {
        CDTVertex* record;
        std::uint32_t plane;
    };
    // Order of two records at one host vertex: by plane, then by map values,
    // then (when normals separate records) by normal. Not a strict weak order
    // (tolerances): used only to find an equivalent record by a scan.
    bool VertexMapLess(const PlaneRecord& a, const PlaneRecord& b) const;

private:
    struct Hit {
        std::uint32_t vertex;
        float t;
    };

    void BuildAdjacency();
    void BuildGrid();
    void FillGrid(bool fill);
    void ProcessEdge(CDTFace& f, int e);
    void CollectEdgeVertices(std::uint32_t ha, std::uint32_t hb, std::vector<Hit>& hits);
    void SplitEdgeAt(CDTFace& f, int e, CDTVertex* a, CDTVertex* b, const Hit& hit);
    void Refresh(CDTFace& f);
    std::uint32_t HostVertexOf(const CDTFace& f, int corner) const;
    bool CellOf(const Point3& p, int* c) const;
    bool Usable(std::uint32_t v) const { return v < _hasFace.size() && _hasFace[v]; }

    CDTMesh& _mesh;
    float _cosine;
    std::uint32_t _stamp = 0;
    std::vector<std::vector<PlaneRecord>> _records;  // per host vertex
    std::vector<std::uint32_t> _visited;             // per host vertex: last visit stamp
    std::vector<bool> _hasFace;
    std::vector<std::uint32_t> _cellStart;
    std::vector<std::uint32_t> _cellItems;
    double _origin[3] = {0, 0, 0};
    double _cell[3] = {1, 1, 1};
    int _n[3] = {1, 1, 1};
    double _eps = 0.0, _eps2 = 0.0;
};

}  // namespace Xo
