#pragma once
// What the host renderer tells render-time lighting about the render: the
// renderer itself (asked for its private interfaces), the output size, the
// camera projection, the tone operator, the render instances of the scene's
// nodes and the renderer's commands.

#include <cstdint>

#include "platform/host/HostIds.h"
#include "platform/host/Matrix3.h"
#include "platform/host/View.h"

class INode;
class Mesh;
class ToneOperator;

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

// One node as the renderer renders it: the mesh it shades.
class RenderInstance {
public:
    virtual ~RenderInstance() = default;
    INode* node = nullptr;
    Mesh* mesh = nullptr;
    int nodeID = -1;
    INode* GetINode() const { return node; }
};

// Projection kinds besides the view's PROJ_PERSPECTIVE.
constexpr int PROJ_PARALLEL = 1;

// Renderer command: the pixel margin (in 16-pixel blocks) that every band
// keeps of its neighbours' shade points; arguments margin, 1, 0.
constexpr int RENDER_COMMAND_PIXEL_MARGIN = 400;

class RenderGlobalContext {
public:
    virtual ~RenderGlobalContext() = default;

    Renderer* renderer = nullptr;
    int projType = PROJ_PERSPECTIVE;
    int devWidth = 0, devHeight = 0;
    // Screen position of a camera-space point p (in front of the eye, z < 0):
    // perspective sx = xscale p.x / p.z + xc, sy = yscale p.y / p.z + yc;
    // parallel sx = xscale p.x + xc, sy = yscale p.y + yc.
    float xscale = 1.0f, yscale = 1.0f;
    float xc = 0.0f, yc = 0.0f;
    // Distance of the near clipping plane in front of the eye (0: none).
    float nearRange = 0.0f;
    bool fieldRender = false;
    Matrix3 camToWorld;
    Matrix3 worldToCam;
    // Not owned; null when the render has none.
    ToneOperator* toneOp = nullptr;

    // The render instance of a node by its node id; null when none.
    virtual RenderInstance* GetRenderInstance(int nodeID) {
        (void)nodeID;
        return nullptr;
    }
    // A command to the renderer; 0 when not understood.
    virtual int Execute(int cmd, std::uintptr_t arg1 = 0, std::uintptr_t arg2 = 0, std::uintptr_t arg3 = 0) {
        (void)cmd;
        (void)arg1;
        (void)arg2;
        (void)arg3;
        return 0;
    }
};
