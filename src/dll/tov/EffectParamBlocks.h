// The five parameter blocks of the radiosity effect: their ids, the
// effect's references that hold them, their parameters, and the accessors
// that push every set value into the solution. The descriptors are built
// once, when the module initialises (BuildEffectParamBlockDescs).
#pragma once

#include "platform/host/ParamBlockDesc2.h"

class ClassDesc2;

namespace Xo {

namespace EffectBlock {
inline constexpr BlockID RadiosityParams = 3;
inline constexpr BlockID Statistics = 4;
inline constexpr BlockID Meshing = 6;
inline constexpr BlockID LightPainting = 7;
inline constexpr BlockID RenderMethod = 8;
} // namespace EffectBlock

namespace EffectRef {
inline constexpr int Exposure = 1;
inline constexpr int RadiosityParams = 4;
inline constexpr int Statistics = 5;
inline constexpr int Meshing = 7;
inline constexpr int LightPainting = 8;
inline constexpr int RenderMethod = 9;
inline constexpr int FirstNode = 10;
} // namespace EffectRef

namespace RadParam {
inline constexpr ParamID InitialQuality = 8;
inline constexpr ParamID GlobalRefineSteps = 4;
inline constexpr ParamID SelectionRefineSteps = 11;
inline constexpr ParamID Filtering = 3;
inline constexpr ParamID ProcessObjectRefineSteps = 9;
inline constexpr ParamID DisplayInViewport = 10;
inline constexpr ParamID ProcessInRenderOnly = 12;
inline constexpr ParamID DirectFiltering = 13;
} // namespace RadParam

namespace MeshParam {
inline constexpr ParamID MeshingSize = 1;
inline constexpr ParamID MeshingEnabled = 3;
inline constexpr ParamID UseAdaptiveMeshing = 4;
inline constexpr ParamID MinimumMeshSize = 5;
inline constexpr ParamID InitialMeshSize = 6;
inline constexpr ParamID ContrastThreshold = 7;
inline constexpr ParamID IncludePointLights = 8;
inline constexpr ParamID IncludeLinearLights = 9;
inline constexpr ParamID IncludeAreaLights = 10;
inline constexpr ParamID IncludeSelfEmittingLights = 11;
inline constexpr ParamID ShootDirectLights = 12;
inline constexpr ParamID IncludeSkylight = 13;
inline constexpr ParamID MinimumSelfEmittingSize = 14;
} // namespace MeshParam

namespace LightPaintParam {
inline constexpr ParamID Intensity = 0;
inline constexpr ParamID Pressure = 1;
inline constexpr ParamID LightUnitsUsed = 2;
} // namespace LightPaintParam

namespace RenderParam {
inline constexpr ParamID Regather = 0;
inline constexpr ParamID ReuseDirectIllumination = 1;
inline constexpr ParamID RaysPerSample = 2;
inline constexpr ParamID FilterRadius = 3;
inline constexpr ParamID ClampEnabled = 4;
inline constexpr ParamID ClampValue = 5;
inline constexpr ParamID AdaptiveEnabled = 6;
inline constexpr ParamID SampleSpacing = 7;
inline constexpr ParamID SubdivisionContrast = 8;
inline constexpr ParamID ShowSamples = 9;
inline constexpr ParamID MinSampleSpacing = 10;
} // namespace RenderParam

namespace StatParam {
inline constexpr ParamID NumFaces = 4;
inline constexpr ParamID RefineIterations = 8;
inline constexpr ParamID SolutionQuality = 10;
inline constexpr ParamID NumGeomObjects = 11;
inline constexpr ParamID NumLightObjects = 12;
inline constexpr ParamID MeshSize = 13;
inline constexpr ParamID ElapsedTime = 14;
} // namespace StatParam

// The solution's quality threshold for an initial quality of q percent:
// 1 - (q / 100)^0.25.
float QualityThresholdFromPercent(float q);
// The quality a convergence x stands for, (1 - x)^4: the inverse of the
// threshold above. The last x and its result are kept (process-wide).
float SolutionQuality(float convergence);
// The render method the two switches choose: re-use of the solution's
// direct light wins (4), else regathering (5), else 2. Both switches and
// every re-apply go through it, so the method never depends on the order
// in which the switches were set.
int RenderMethodFor(bool regather, bool reuseDirect);
// The sample-spacing levels the solution is given: the stored level kept,
// the passed one clamped to 1..5 (spacing) and 0..5 (minimum spacing).
int ClampSampleSpacing(int level);
int ClampMinSampleSpacing(int level);

// Builds the five descriptors in the order RadiosityParams, Meshing,
// LightPaintingPB, RenderMethod, Statistics, each registering with the class
// descriptor. Later calls do nothing.
void BuildEffectParamBlockDescs(ClassDesc2& classDesc);
// Null before they are built or for another id.
ParamBlockDesc2* GetEffectParamBlockDesc(BlockID id);

} // namespace Xo
