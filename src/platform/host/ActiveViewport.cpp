/*
 * Projects view-space points to window pixels in two steps, a matrix product to clip coordinates
 * and then a divide by w, and keeps the process's active viewport pointer.
 */
#include "platform/host/ActiveViewport.h"

#include <atomic>
#include <cmath>

void ProjectionMatrix::Transform(const Point3& p, float clip[4]) const
{
    const float v[4] = {p.x, p.y, p.z, 1.0f};
    for (int j = 0; j < 4; ++j)
        clip[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + v[3] * m[3][j];
}

ProjectionMatrix GetProjectionMatrix(const GraphicsWindow& gw)
{
    const View& view = gw.getView();
    const float f = view.focalLength();
    ProjectionMatrix p;
    // In a 640-pixel-wide window a point at x and distance d gets x / w = 2fx / (640d), which
    // MapClipToWindow turns into pixel 320 + fx / d.
    p.m[0][0] = 2.0f * f / float(gw.getWinSizeX());
    p.m[1][1] = 2.0f * f / float(gw.getWinSizeY());
    // The view looks down -z: the distance w is -z.
    p.m[2][3] = -1.0f;
    const float n = view.nearClip, far = view.farClip;
    if (std::isfinite(far) && far > n) {
        // Depth z / w runs from -1 at the near plane to 1 at the far plane; the other branch is
        // the limit for an infinite far distance.
        p.m[2][2] = -(far + n) / (far - n);
        p.m[3][2] = -2.0f * far * n / (far - n);
    } else {
        p.m[2][2] = -1.0f;
        p.m[3][2] = -2.0f * n;
    }
    return p;
}

Point3 MapClipToWindow(const GraphicsWindow& gw, const float clip[4])
{
    const float w = clip[3];
    // Written as a negation so that a NaN w is caught too.
    if (!(w > 0.0f))
        return Point3(0.0f, 0.0f, w);
    const float halfW = 0.5f * float(gw.getWinSizeX()), halfH = 0.5f * float(gw.getWinSizeY());
    return Point3(halfW * (1.0f + clip[0] / w), halfH * (1.0f - clip[1] / w), w);
}

namespace {

ViewExp& defaultViewport()
{
    static GraphicsWindow window(640, 480);
    static ViewExp viewport(window);
    return viewport;
}

std::atomic<ViewExp*> g_active{nullptr};

} // namespace

ViewExp* GetActiveViewport()
{
    ViewExp* active = g_active.load();
    return active ? active : &defaultViewport();
}

void SetActiveViewport(ViewExp* viewport) { g_active.store(viewport); }
