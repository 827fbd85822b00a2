#pragma once
// The host's active viewport as a module sees it: the graphics window it
// draws into, the world-to-view transform of that window's view, and the
// window's projection matrix (view space to homogeneous clip coordinates).
// The host program makes its viewport the active one; until it does, a
// default viewport of 640 x 480 pixels at the world origin looking down -z
// stands in, so there is always one.

#include "platform/host/GraphicsWindow.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Point3.h"
#include "platform/host/ViewExp.h"

// Row vectors: clip = [x y z 1] x m, with clip w the distance along the
// view axis; x / w and y / w run from -1 to 1 across the window.
struct ProjectionMatrix {
    float m[4][4] = {};

    // The four clip coordinates of a view-space point.
    void Transform(const Point3& p, float clip[4]) const;
};

// The perspective projection of the window's view (its field of view and
// clipping range, an infinite far distance included).
ProjectionMatrix GetProjectionMatrix(const GraphicsWindow& gw);
// Clip coordinates to the window's pixels: x to the right, y down from the
// top-left corner, z the distance w. A point at w <= 0 maps to (0, 0, w).
Point3 MapClipToWindow(const GraphicsWindow& gw, const float clip[4]);

// The active viewport; never null.
ViewExp* GetActiveViewport();
// Makes viewport the active one (not owned); null restores the default.
void SetActiveViewport(ViewExp* viewport);
