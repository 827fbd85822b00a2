// The view handed to objects that make their render mesh during a scene
// walk (an object may shape its mesh by how large it shows): the host's
// active viewport at the time of the walk, its window's size, its
// world-to-view transform and its window's projection.
#pragma once

#include "platform/host/ActiveViewport.h"
#include "platform/host/View.h"

namespace Xo {

class TOVView : public View {
public:
    // The active viewport's.
    TOVView();
    explicit TOVView(const ViewExp& viewport);

    // The view-space point through the projection matrix, then onto the
    // window's pixels; z is the point's distance along the view axis.
    Point3 ViewToScreen(const Point3& viewPoint) const override;

    const ProjectionMatrix& GetProjection() const { return _projection; }

    // Two values every view made for render meshes carries (-1 and 1);
    // objects of this host do not read them.
    int subObjectLevel = -1;
    int forRender = 1;

private:
    const GraphicsWindow* _gw;
    ProjectionMatrix _projection;
};

} // namespace Xo
