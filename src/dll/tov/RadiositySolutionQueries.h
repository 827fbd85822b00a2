// What the solution's point queries, picks and light painting take and
// give: a pick ray in host units, the face a pick found, and the lighting
// of a queried point with statistics over its object and the scene.
#pragma once

#include <cstdint>
#include <vector>

#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "primitives/CoSpectrum.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"

class INode;

namespace Xo {

class SdFace;

// A ray in host units: origin and direction (need not be normalised).
struct PickRay {
    GePoint3<float> origin;
    GeVector3<float> direction;
};

// The face a pick hit: its side, its face parameters and the hit point in
// the engine scene's system units.
struct PickHit {
    SdFace* face = nullptr;
    bool backside = false;
    float u = 0.0f;
    float v = 0.0f;
    GePoint3<float> point;
};

// The lighting at a queried point (lx and cd/m^2) with the statistics of
// its object and the scene. Every field is zeroed before a query fills it.
struct PointLighting {
    GePoint3<float> point;  // host units
    float illuminance = 0.0f;
    float objectAverageIlluminance = 0.0f;
    float objectMinIlluminance = 0.0f;
    float objectPeakIlluminance = 0.0f;
    float scenePeakIlluminance = 0.0f;
    float luminance = 0.0f;
    float objectAverageLuminance = 0.0f;
    float objectMinLuminance = 0.0f;
    float objectPeakLuminance = 0.0f;
    float scenePeakLuminance = 0.0f;
    float reflectance = 0.0f;
    float transmittance = 0.0f;
    float objectArea = 0.0f;  // host units squared
    INode* node = nullptr;
};

// The values a light-painting step changed, so that its undo puts them back
// exactly (a subtraction clamped at zero cannot be undone by adding the
// amount again).
struct PaintedVertex {
    SdObject* object = nullptr;
    std::uint32_t vertex = 0;
    bool back = false;
    float previousPaint = 0.0f;  // the light-paint total of the vertex side before
    CoSpectrumT<float> previousValues[2];
    int nbValues = 0;
};
using PaintSnapshot = std::vector<PaintedVertex>;

// How a light-painting step shares amount among the corners of the element
// at (u, v): the query's interpolation weights (folded barycentric on a
// triangle, bilinear on a quadrilateral) times amount, or with spread 0 the
// whole amount at the corner of the largest weight (ties go to the later
// corner). Returns the number of corners.
int PaintCornerShares(bool triangle, float u, float v, float amount, int spread, float share[4]);

// Luminance weighting of an RGB value (illuminance of a corner).
inline float LuminanceOf(const CoSpectrumT<float>& c) {
    auto a = [](float x) { return x < 0.0f ? -x : x; };
    return 0.263f * a(c.r) + 0.655f * a(c.g) + 0.082f * a(c.b);
}

} // namespace Xo
