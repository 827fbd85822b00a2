#pragma once
// The stand-in host renderer: casts one camera ray per pixel through the
// scene's render meshes, lights every hit by the lights the radiosity
// effect leaves to it (direct light in physical units, with shadow rays)
// and by the effect's light descriptor, and maps the result through the
// render's tone operator.
//
// The image is rendered in bands of 16 rows: a pre-pass over a band (and
// the margin the light descriptor asks for) records shade points, then the
// final pass shades it. Within a pass, row r is shaded by thread r mod t,
// which is what the renderer's two-pass interface reports to lighting.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/Color.h"
#include "platform/host/Interval.h"

class INode;
class Matrix3;
class Mesh;
class RadiosityEffect;

struct HostRenderSettings {
    int width = 640;
    int height = 480;
    int threads = 1;
    TimeValue time = 0;
    // Physical value shown as 1.0; the scene's exposure control's when 0.
    float physicalScale = 0.0f;
    // The mesh to render for a node in place of its own (the solution's,
    // where the solution shares it) and its transform to world; null keeps
    // the node's mesh. Lighting then finds points by face number.
    std::function<Mesh*(INode*, TimeValue, Matrix3&)> sharedMesh;
};

struct HostRenderImage {
    int width = 0, height = 0;
    std::vector<float> rgb;  // linear, row by row from the top
    // Lights the renderer lit the scene with, and those it left out (kinds
    // it does not render).
    int lightsUsed = 0;
    int lightsSkipped = 0;

    Color At(int x, int y) const {
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return Color(rgb[i], rgb[i + 1], rgb[i + 2]);
    }
};

class HostRenderer {
public:
    // Renders the scene under root from the camera node; with an effect,
    // its render begin and end bracket the render and its light descriptor
    // lights every hit. Throws std::runtime_error without a camera or for
    // a size outside 1..16384.
    static HostRenderImage Render(INode* root, INode* camera, RadiosityEffect* effect,
                                  const HostRenderSettings& settings);
};

// Linear RGB as a PFM file (bottom row first); false with the error.
bool WritePfm(const std::string& path, const HostRenderImage& image, std::string& error);
// Linear RGB as an 8-bit PNG with the display gamma 2.2 (clamped).
bool WriteRenderPng(const std::string& path, const HostRenderImage& image, std::string& error);
