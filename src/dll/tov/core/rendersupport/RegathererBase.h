#pragma once
// What the regather context asks of a regatherer: get ready for a render's
// threads, let go of threads and scene data, and gather one point.

#include "platform/host/Color.h"
#include "platform/host/Point3.h"

class ShadeContext;

namespace Xo {

class RegathererBase {
public:
    virtual ~RegathererBase() = default;
    virtual void Prepare(ShadeContext* sc) = 0;
    virtual void Release() = 0;
    // Irradiance arriving at a camera-space point with normal n seen along
    // view; see VarnRegatherer::Regather.
    virtual void Regather(ShadeContext& sc, int callerSlot, int x, int y, int rayLevel, float quality,
                          float rayMultiplier, const Point3& position, const Point3& normal, const Point3& view,
                          Color& out) = 0;
};

} // namespace Xo
