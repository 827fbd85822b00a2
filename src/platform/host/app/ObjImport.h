#pragma once
// Wavefront OBJ text into a host mesh: v into the vertices, f polygons as
// triangle fans (inner edges hidden), vt into map channel 1, vn as
// specified normals, usemtl names as material ids, s groups as smoothing
// groups (group n sets bit (n - 1) mod 32; 0 and "off" set none). Lines,
// points, mtllib and every other statement are ignored: materials come from
// the scene. Errors name the OBJ file and line.

#include <map>
#include <string>
#include <vector>

#include "platform/host/Mesh.h"

struct ObjMesh {
    Mesh mesh;
    // The usemtl names in order of first use.
    std::vector<std::string> materialNames;
    int polygonCount = 0;
};

// Polygons have at most this many corners.
constexpr int kObjMaxCorners = 255;

// With materialIds every usemtl name must be in it and faces take its id
// (faces before any usemtl take 0); without, a name's id is its position in
// the order of first use. Throws SceneImportError.
ObjMesh ImportObjMesh(const std::string& text, const std::string& fileName,
                      const std::map<std::string, int>* materialIds = nullptr);
