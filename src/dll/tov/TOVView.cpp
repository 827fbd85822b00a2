/*
 * Fills a host view from a viewport and its graphics window. The projection matrix is taken once,
 * at construction, and ViewToScreen combines it with the window to map view-space points to
 * pixels.
 */
#include "dll/tov/TOVView.h"

namespace Xo {

TOVView::TOVView() : TOVView(*GetActiveViewport()) {}

TOVView::TOVView(const ViewExp& viewport) : _gw(viewport.getGW()), _projection(GetProjectionMatrix(*_gw)) {
    const View& windowView = _gw->getView();
    screenW = float(_gw->getWinSizeX());
    screenH = float(_gw->getWinSizeY());
    viewport.GetAffineTM(affineTM);
    projType = PROJ_PERSPECTIVE;
    fov = windowView.fov;
    nearClip = windowView.nearClip;
    farClip = windowView.farClip;
}

Point3 TOVView::ViewToScreen(const Point3& viewPoint) const {
    float clip[4];
    _projection.Transform(viewPoint, clip);
    return MapClipToWindow(*_gw, clip);
}

} // namespace Xo
