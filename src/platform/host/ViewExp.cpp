/*
 * Reverses View::ViewToScreen: a pixel becomes a view-space direction at z = -1, then a unit world
 * direction starting at the camera's position.
 */
#include "platform/host/ViewExp.h"

#include "platform/host/Matrix3.h"

void ViewExp::MapScreenToWorldRay(float sx, float sy, Ray& ray) const {
    const View& view = GetView();
    const float f = view.focalLength();
    const Point3 viewDir((sx - 0.5f * view.screenW) / f, -(sy - 0.5f * view.screenH) / f, -1.0f);
    const Matrix3 toWorld = Inverse(view.affineTM);
    ray.p = toWorld.GetTrans();
    ray.dir = toWorld.VectorTransform(viewDir).Normalize();
}
