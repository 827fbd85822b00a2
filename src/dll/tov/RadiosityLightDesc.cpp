/*
 * Presents a radiosity solution to the host renderer as one extra light. Update stores the frame's
 * global light level and UpdateViewDepParams the view's two matrices; ComputeIllumination then
 * reads both for each shaded point, so they must be current before shading starts. The light
 * itself comes from the solution, and this code converts spaces and scales the colour.
 */
#include "dll/tov/RadiosityLightDesc.h"

#include <cmath>

#include "dll/tov/EffectParamBlocks.h"
#include "dll/tov/RadiositySolution.h"
#include "dll/tov/TOVObjectImp.h"
#include "platform/host/RenderGlobalContext.h"
#include "platform/host/ShadeContext.h"

namespace Xo {

namespace {
constexpr int kLightTypeRadiosity = 3;
}

Point3 CameraToWorldNormal(const Matrix3& worldToCam, const Point3& n) {
    if (worldToCam.IsIdentity()) return n;
    // Dotting with the rows applies the transpose, which equals the inverse for a pure rotation;
    // normalising also removes a uniform scale. A zero vector is returned as it is, avoiding a
    // division by zero.
    const Point3 w(DotProd(worldToCam.GetRow(0), n), DotProd(worldToCam.GetRow(1), n),
                   DotProd(worldToCam.GetRow(2), n));
    const float l = w.Length();
    return l > 0.0f ? w / l : w;
}

RadiosityLightDesc::RadiosityLightDesc(RadiositySolution* solution, TOVObjectImp* effect)
    : ObjLightDesc(nullptr), _solution(solution), _effect(effect) {
    ls.type = kLightTypeRadiosity;
    lightToWorld = Matrix3();
    ls.color = Color(1.0f, 1.0f, 1.0f);
    ls.intens = 1.0f;
    ls.on = true;
    affectDiffuse = true;
    affectSpecular = false;
    ambientOnly = true;
}

int RadiosityLightDesc::Execute(int cmd, std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    if (cmd != CommandSolutionShown && cmd != CommandSolutionUsed) return 0;
    // Both commands get the same answer, and a running job gives 0 even when a solution exists.
    return !_solution->IsRunning() && _solution->DoesSolutionExist() ? 1 : 0;
}

int RadiosityLightDesc::Update(TimeValue t, const RendContext& rc, RenderGlobalContext* rgc, bool shadows,
                               bool shadowGeomChanged) {
    if (!ObjLightDesc::Update(t, rc, rgc, shadows, shadowGeomChanged)) return 0;
    // Animated rendering parameters reach the solution frame by frame.
    if (_effect) _effect->ReapplyParams(t, EffectBlock::RenderMethod);
    if (rgc && _solution->GetRenderMethod() == 5) {
        const RadiositySolution::RenderSettings s = _solution->GetRenderSettings();
        const int margin = ComputeRegatherMargin(s.adaptiveEnabled, s.sampleSpacing + 1, s.filterRadius);
        rgc->Execute(RENDER_COMMAND_PIXEL_MARGIN, std::uintptr_t(margin), 1, 0);
    }
    // Replaces any level given earlier through SetGlobalLightColour.
    _globalLightLevel = rc.GlobalLightLevel();
    return 1;
}

int RadiosityLightDesc::UpdateViewDepParams(const Matrix3& worldToCam) {
    if (!ObjLightDesc::UpdateViewDepParams(worldToCam)) return 0;
    _worldToCamera = worldToCam;
    _cameraToWorld = Inverse(worldToCam);
    return 1;
}

bool RadiosityLightDesc::ComputeIllumination(ShadeContext& sc, const Point3& normal, Color& colour, Point3& dir,
                                             float& dotNL, float& diffuseCoef) {
    const Point3 worldNormal = CameraToWorldNormal(_worldToCamera, normal);
    if (!ls.on) {
        colour = Color(0.0f, 0.0f, 0.0f);
        return false;
    }
    const Point3 worldPoint = _cameraToWorld.PointTransform(sc.P());
    const int lit = _solution->IlluminateShadePoint(sc, worldNormal, colour, dir, dotNL, diffuseCoef, worldPoint,
                                                    _worldToCamera, _cameraToWorld);
    // These overwrite whatever the solution wrote; dir is the normal as passed in, not the
    // world-space one.
    diffuseCoef = 1.0f;
    dotNL = 1.0f;
    dir = normal;
    colour = Color(colour.r * _globalLightLevel.r, colour.g * _globalLightLevel.g, colour.b * _globalLightLevel.b);
    return lit != 0;
}

int RadiosityLightDesc::ComputeRegatherMargin(bool adaptive, int level, float radius) {
    // Radii the filter could not use anyway are kept within int range.
    if (!(radius > 0.0f)) radius = 0.0f;
    // The negated test above also turns NaN into 0, so the conversion to int stays defined.
    if (radius > 1.0e6f) radius = 1.0e6f;
    const int r = int(std::trunc(radius + 0.4999f)) + 16;
    // Rounds up to whole blocks, less one: 16 pixels give 0, 17 give 1.
    const auto blocks = [](int pixels) { return (pixels + 15) / 16 - 1; };
    if (!adaptive || level <= 0) return blocks(r);
    // A cell side of more than 32 pixels is never used.
    const int s = 1 << (level > 5 ? 5 : level);
    const int target = s == 32 ? r + 16 : r;
    int n = 1;
    while (n * s < target) ++n;
    // One cell more than covers the target, plus a pixel. Radius 4 gives r = 20; at level 5, s =
    // 32, target = 36, n = 2 and m = 97, so 6 blocks.
    const int m = (n + 1) * s + 1;
    return blocks(m);
}

} // namespace Xo
