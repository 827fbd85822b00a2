#pragma once
// The radiosity solution as the host renderer sees it: one extra light that
// the renderer asks, for every shaded point, how much light arrives there.
// The answer is the solution's light at the point (read from the solution
// meshes or regathered, by the render method), as incident light with
// cosine and diffuse coefficient 1 along the shading normal: the renderer's
// material applies its own reflectance.
//
// Threads: ComputeIllumination runs on every renderer thread at once; the
// updates run before each frame and view, outside shading.

#include "platform/host/Color.h"
#include "platform/host/LightDesc.h"
#include "platform/host/Matrix3.h"

namespace Xo {

class RadiositySolution;
class TOVObjectImp;

class RadiosityLightDesc : public ObjLightDesc {
public:
    // Renderer commands the descriptor answers: whether a solution can be
    // shown (1 while one exists and no job runs).
    static constexpr int CommandSolutionShown = 53572;
    static constexpr int CommandSolutionUsed = 53573;

    // Neither is owned; the effect may be null (nothing is re-applied then).
    RadiosityLightDesc(RadiositySolution* solution, TOVObjectImp* effect);

    int Execute(int cmd, std::uintptr_t arg1 = 0, std::uintptr_t arg2 = 0, std::uintptr_t arg3 = 0) override;
    bool ComputeIllumination(ShadeContext& sc, const Point3& normal, Color& colour, Point3& dir, float& dotNL,
                             float& diffuseCoef) override;
    // Re-applies the rendering parameters at t, sends a regathering render
    // its pixel margin and takes the render's global light level.
    int Update(TimeValue t, const RendContext& rc, RenderGlobalContext* rgc, bool shadows,
               bool shadowGeomChanged) override;
    void SetGlobalLightColour(const Color& c) { _globalLightLevel = c; }
    int UpdateViewDepParams(const Matrix3& worldToCam) override;

    // Pixel margin, in 16-pixel blocks, that a band of the image needs of
    // its neighbours for the filter and the adaptive cells.
    static int ComputeRegatherMargin(bool adaptive, int spacingLevel, float filterRadius);

    const Matrix3& GetWorldToCamera() const { return _worldToCamera; }
    const Matrix3& GetCameraToWorld() const { return _cameraToWorld; }
    const Color& GetGlobalLightLevel() const { return _globalLightLevel; }

private:
    RadiositySolution* _solution;
    TOVObjectImp* _effect;
    Matrix3 _worldToCamera;
    Matrix3 _cameraToWorld;
    Color _globalLightLevel = Color(1.0f, 1.0f, 1.0f);
};

// Turns a camera-space vector into world space by the transpose of the
// world-to-camera rotation, normalised; unchanged when the matrix is the
// identity.
Point3 CameraToWorldNormal(const Matrix3& worldToCam, const Point3& n);

} // namespace Xo
