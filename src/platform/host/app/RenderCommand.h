#pragma once
// The host program's render: the scene's camera view through the stand-in
// renderer, lit by the scene's lights and the current radiosity effect,
// written as FILE.png (display gamma) and FILE.pfm (linear) side by side.

#include <functional>
#include <ostream>
#include <string>

#include "platform/host/Interval.h"

struct ImportedScene;
class INode;
class Matrix3;
class Mesh;
class RadiosityEffect;

struct RenderRequest {
    std::string pngPath;  // the .pfm goes next to it, with the same stem
    int width = 640;
    int height = 480;
    int threads = 0;  // 0: one per core, at most 8
    // The solution's mesh of a node where it stands for the node's own.
    std::function<Mesh*(INode*, TimeValue, Matrix3&)> sharedMesh;
};

// Renders and writes both files; a line of what was written goes to out.
// Throws std::runtime_error with the reason on failure.
void RenderScene(const ImportedScene& scene, RadiosityEffect* effect, const RenderRequest& request,
                 std::ostream& out);
// FILE.png -> FILE.pfm.
std::string PfmPathFor(const std::string& pngPath);
