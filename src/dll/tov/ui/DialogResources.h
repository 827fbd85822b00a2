// The module's dialog resources: the templates of its rollouts and dialogs
// (process control 109, meshing 183, light painting 185, rendering
// parameters 186, statistics 110, lighting analysis 113, reset warning 187,
// missing files 111), registered once, and the module's resource ids.
#pragma once

namespace Xo {

// Registers every template (again only after a host reset of templates).
void RegisterModuleDialogs();

namespace DialogId {
inline constexpr int ProcessControl = 109;
inline constexpr int Statistics = 110;
inline constexpr int MissingFiles = 111;
inline constexpr int LightingAnalysis = 113;
inline constexpr int Meshing = 183;
inline constexpr int LightPainting = 185;
inline constexpr int RenderMethod = 186;
inline constexpr int ResetWarning = 187;
} // namespace DialogId

namespace ModuleResource {
inline constexpr int PickCursor = 140;
inline constexpr int PaintCursor = 141;
inline constexpr int PaintMask = 142;
inline constexpr int PaintImages = 143;
inline constexpr int PaintImagesDisabled = 162;
// The host's system arrow cursor.
inline constexpr int SystemArrowCursor = 7;
} // namespace ModuleResource

} // namespace Xo
