// Clusters the faces of one material group into planes and gives every
// plane a 2D frame in which its faces are triangulated. Corners with the
// same key (position, map vertices and, when asked, normal) share one 2D
// vertex record within a plane.
#pragma once

#include <cstdint>
#include <vector>

#include "dll/tov/meshing/FlatHashMap.h"
#include "platform/host/Point3.h"

namespace Xo {

class CDTMesh;
struct CDTVertex;

// A plane's 2D frame, in double precision.
struct PlaneFrame {
    double origin[3];
    double u[3];
    double v[3];
    // From the key face's unit normal n and offset d; a zero normal takes
    // the frame from the key face's longest edge (corners p0, p1, p2).
    PlaneFrame(const Point3& n, float d, const Point3& p0, const Point3& p1, const Point3& p2);
    double projectU(const Point3& p) const;
    double projectV(const Point3& p) const;
};

class CoplanarClusterer {
public:
    CoplanarClusterer(CDTMesh& mesh, float normalTolerance, float distanceTolerance);

    void ProcessGroup(std::vector<std::uint32_t>& faces);
    // Inserts a face whose normal is known into the plane map.
    void AddFace(std::uint32_t face);
    // Unit normal and plane offset of a face (zero normal: excluded).
    void FaceNormal(std::uint32_t face);
    // -1, 0 or 1: the plane-map order of two faces; 0 when coplanar. Not a
    // strict weak order for nearly coplanar faces: used only by the
    // insertion search, never by a sort.
    int ComparePlanes(std::uint32_t a, std::uint32_t b) const;
    // Corner order within a plane; not a strict weak order either (normal
    // tolerance), so corners are matched by an equality scan.
    bool CornerKeyLess(std::uint32_t faceA, int cornerA, std::uint32_t faceB, int cornerB) const;

    const Point3& normal(std::uint32_t face) const { return _normals[face]; }
    float offset(std::uint32_t face) const { return _offsets[face]; }

private:
    struct Plane {
        std::uint32_t keyFace;
        std::uint32_t priority;
        int left = -1, right = -1;
        std::vector<std::uint32_t> members;  // in joining order
    };
    struct Corner {
        std::uint32_t face;
        int corner;
        CDTVertex* record;
        std::uint32_t next;  // next corner of the same plane and vertex
    };

    int Insert(int node, std::uint32_t face, bool& joined);
    void ProjectCluster(const Plane& plane);
    void ProjectFace(const PlaneFrame& frame, std::uint32_t face, std::uint32_t planeId);
    CDTVertex* GetVertex2D(const PlaneFrame& frame, std::uint32_t face, int corner);
    Point3 Position(std::uint32_t face, int corner) const;
    std::uint32_t MapVertex(std::size_t channel, std::uint32_t face, int corner) const;

    // The face being inserted, with its corner positions.
    struct Staged {
        float key = 0.0f;
        std::uint32_t face = 0xffffffffu;
        Point3 p[3];
    };

    CDTMesh& _mesh;
    Staged _staged;
    float _normalTolerance;
    float _distanceTolerance;
    std::vector<Point3> _normals;
    std::vector<float> _offsets;
    std::vector<Plane> _planes;
    int _root = -1;
    std::uint32_t _seed = 0x9e3779b9u;
    // (plane serial, welded vertex) -> first corner of the chain.
    FlatHashMap _cornerHeads;
    std::vector<Corner> _corners;
    std::uint32_t _planeSerial = 0;
};

}  // namespace Xo
