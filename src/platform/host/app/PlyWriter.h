#pragma once
// Writes vertex-coloured host meshes as one ASCII PLY file: every face
// corner becomes a vertex of its own (corners of one mesh vertex may carry
// different colours), placed in world space by its mesh's transform and
// coloured from the mesh's vertex-colour display channel (mid grey where
// the mesh has none). Hidden faces and faces with an index out of range are
// left out.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/host/Matrix3.h"
#include "platform/host/Mesh.h"

struct PlyMesh {
    std::string name;
    const Mesh* mesh = nullptr;
    // Mesh to world.
    Matrix3 tm;
};

// Whether a face is left out, given its mesh, its index and its unit world normal.
using PlyFaceFilter = std::function<bool(const PlyMesh& mesh, int face, const Point3& normal)>;

// False, with the reason in error, when the file cannot be written.
bool WritePly(const std::string& path, const std::vector<PlyMesh>& meshes, std::string& error,
              const PlyFaceFilter& leaveOut = nullptr);
void WritePly(std::ostream& out, const std::vector<PlyMesh>& meshes, const PlyFaceFilter& leaveOut = nullptr);
