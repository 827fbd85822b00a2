/*
 * Builds a perspective view from a camera node and projects view-space points to pixels. The focal
 * length ties the two: a 640-pixel width and a 90 degree fov give 320 / tan(45) = 320.
 */
#include "platform/host/View.h"

#include <algorithm>
#include <cmath>

#include "platform/host/GenCamera.h"
#include "platform/host/INode.h"

float View::focalLength() const { return 0.5f * screenW / std::tan(0.5f * fov); }

Point3 View::ViewToScreen(const Point3& p) const
{
    // The camera looks down -z, so points in front have a positive distance.
    const float distance = -p.z;
    const float f = focalLength();
    return Point3(0.5f * screenW + f * p.x / distance, 0.5f * screenH - f * p.y / distance, distance);
}

std::optional<View> View::FromCameraNode(INode* node, TimeValue t, int width, int height)
{
    if (!node || width <= 0 || height <= 0)
        return std::nullopt;
    const ObjectState os = node->EvalWorldState(t);
    const auto* camera = dynamic_cast<const GenCamera*>(os.obj);
    if (!camera)
        return std::nullopt;

    // An orthonormal frame from the node's axes: a scaled or sheared camera
    // would otherwise stretch the picture.
    const Matrix3 tm = node->GetObjectTM(t);
    Point3 z = tm.GetRow(2).Normalize();
    // Taking x from y and z makes the frame right-handed even for a mirrored node.
    Point3 x = CrossProd(tm.GetRow(1), z).Normalize();
    if (x.LengthSquared() == 0.0f || z.LengthSquared() == 0.0f)
        return std::nullopt;
    const Point3 y = CrossProd(z, x);
    const Matrix3 frame(x, y, z, tm.GetTrans());

    View view;
    view.screenW = float(width);
    view.screenH = float(height);
    view.affineTM = Inverse(frame);
    view.fov = camera->GetFOV(t);
    if (camera->GetClipManually()) {
        // A manual near clip of 0 is raised to the default, keeping it positive.
        view.nearClip = std::max(camera->GetNearClip(), kDefaultNearClip);
        view.farClip = camera->GetFarClip();
    }
    return view;
}
