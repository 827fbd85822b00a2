#pragma once
// What the host renderer tells render-time lighting about the render: the
// renderer itself (asked for its private interfaces), the output size, the
// camera projection and the renderer's threads.

#include "platform/host/HostIds.h"
#include "platform/host/Matrix3.h"

// The renderer as render-time code sees it: it answers interfaces by id.
class Renderer {
public:
    virtual ~Renderer() = default;
    // Null when the renderer does not offer that interface.
    virtual BaseInterface* GetInterface(Interface_ID id) {
        (void)id;
        return nullptr;
    }
};

// Projection kinds.
constexpr int PROJ_PERSPECTIVE = 0;
constexpr int PROJ_PARALLEL = 1;

class RenderGlobalContext {
public:
    virtual ~RenderGlobalContext() = default;

    Renderer* renderer = nullptr;
    int projType = PROJ_PERSPECTIVE;
    int devWidth = 0, devHeight = 0;
    // Screen position of a camera-space point p (in front of the eye, z < 0):
    // sx = xscale p.x / p.z + xc, sy = yscale p.y / p.z + yc.
    float xscale = 1.0f, yscale = 1.0f;
    float xc = 0.0f, yc = 0.0f;
    // Distance of the near clipping plane in front of the eye (0: none).
    float nearRange = 0.0f;
    bool fieldRender = false;
    Matrix3 camToWorld;
    Matrix3 worldToCam;
};
