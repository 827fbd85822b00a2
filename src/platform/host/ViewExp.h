#pragma once
// A viewport as the host hands it out: while it is drawn, its graphics
// window and the rectangle the pass redraws; as the active viewport, its
// window whose view gives the world-to-view transform; for picking, the
// view that maps a screen point to a world ray (the active view: the host
// program's camera).

#include "platform/host/GraphicsWindow.h"
#include "platform/host/IPoint2.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Point3.h"
#include "platform/host/View.h"

struct Ray {
    Point3 p;
    Point3 dir;
};

class ViewExp {
public:
    ViewExp(GraphicsWindow* gw, const Rect& damage) : _gw(gw), _damage(damage) {}
    // The viewport drawing into gw (not owned; it must outlive the
    // viewport), the whole window its damage.
    explicit ViewExp(GraphicsWindow& gw) : _gw(&gw), _damage{0, 0, gw.getWinSizeX(), gw.getWinSizeY()} {}
    explicit ViewExp(const View& view) : _view(view) {}

    GraphicsWindow* getGW() const { return _gw; }
    void getDamageRect(Rect& r) const { r = _damage; }

    // The window's view when the viewport has a window, else its own.
    const View& GetView() const { return _gw ? _gw->getView() : _view; }
    // World to view space.
    void GetAffineTM(Matrix3& tm) const { tm = GetView().affineTM; }
    // The world ray through a screen point (pixels from the top-left).
    void MapScreenToWorldRay(float sx, float sy, Ray& ray) const;

private:
    GraphicsWindow* _gw = nullptr;
    Rect _damage{};
    View _view;
};
