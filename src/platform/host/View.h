#pragma once
// A viewport's view: where the camera stands (the world-to-view transform),
// how view space maps onto the screen, and the clipping range. View space is
// the camera's own frame: it looks down -z with +y up; screen pixels run
// from the top-left corner, x to the right and y down.

#include <limits>
#include <optional>

#include "platform/host/Interval.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Point3.h"

class INode;

constexpr int PROJ_PERSPECTIVE = 0;

class View {
public:
    // Nearest distance drawn when the camera does not clip manually.
    static constexpr float kDefaultNearClip = 1e-3f;

    virtual ~View() = default;

    float screenW = 640.0f;
    float screenH = 480.0f;
    // World to view space.
    Matrix3 affineTM;
    int projType = PROJ_PERSPECTIVE;
    // Horizontal field of view, radians.
    float fov = 0.785398163f;
    // Distances along the view axis; the far one may be infinite.
    float nearClip = kDefaultNearClip;
    float farClip = std::numeric_limits<float>::infinity();

    // Screen position of a view-space point: x and y in pixels, z the
    // point's distance along the view axis. Meaningful for points at a
    // positive distance only.
    virtual Point3 ViewToScreen(const Point3& viewPoint) const;
    // Pixels per unit of x / distance: the same along both axes.
    float focalLength() const;

    // The view of the camera object a node holds, at t, on a screen of
    // width x height pixels; none when the node holds no camera. The
    // camera's frame is taken without scale.
    static std::optional<View> FromCameraNode(INode* node, TimeValue t, int width, int height);
};
