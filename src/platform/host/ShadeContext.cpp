/*
 * Answers shading queries from values the caller stored beforehand. Object-space results start
 * from the stored point and extent, and the box-relative ones build on those through the virtual
 * accessors. PObj reads _p directly, so overriding P() alone does not change it.
 */
#include "platform/host/ShadeContext.h"

#include <algorithm>

#include "platform/host/Matrix3.h"

void ShadeOutput::Reset(int n) {
    flags = 0;
    c = Color();
    t = Color();
    ior = 1.0f;
    gbufId = 0;
    // A negative n keeps the old count, while 12 is clamped to 10.
    if (n >= 0)
        nElements = std::min(n, MaxElements);
    for (AColor& e : elementVals)
        e = AColor(0.0f, 0.0f, 0.0f, 0.0f);
}

ShadeContext::ShadeContext(TimeValue t) : _time(t) {}

ShadeContext::~ShadeContext() = default;

BaseInterface* ShadeContext::GetInterface(Interface_ID) { return nullptr; }

Point3 ShadeContext::PObj() const { return _objectTM ? _objectTM->PointTransform(_p) : _p; }

Point3 ShadeContext::DPObj() const { return _objectTM ? _objectTM->VectorTransform(_dp) : _dp; }

namespace {
// Maps lo to -1 and hi to 1: p = 3 in 2..6 gives 2 * 1 / 4 - 1 = -0.5.
float relative(float p, float lo, float hi) { return hi > lo ? 2.0f * (p - lo) / (hi - lo) - 1.0f : 0.0f; }
// An extent has no position, so lo is not subtracted: 1 in 2..6 gives 0.5.
float relativeExtent(float d, float lo, float hi) { return hi > lo ? 2.0f * d / (hi - lo) : 0.0f; }
} // namespace

// A box that is flat along an axis gives 0 there rather than a division by
// zero.
Point3 ShadeContext::PObjRelBox() const {
    const Box3 b = ObjectBox();
    const Point3 p = PObj();
    return Point3(relative(p.x, b.pmin.x, b.pmax.x), relative(p.y, b.pmin.y, b.pmax.y),
                  relative(p.z, b.pmin.z, b.pmax.z));
}

Point3 ShadeContext::DPObjRelBox() const {
    const Box3 b = ObjectBox();
    const Point3 d = DPObj();
    return Point3(relativeExtent(d.x, b.pmin.x, b.pmax.x), relativeExtent(d.y, b.pmin.y, b.pmax.y),
                  relativeExtent(d.z, b.pmin.z, b.pmax.z));
}

Point3 ShadeContext::ReflectVector() const {
    const Point3 v = V(), n = Normal();
    // Holds for a unit normal: v (0, 0, -1) with n (0, 0, 1) gives (0, 0, 1).
    return v - n * (2.0f * DotProd(v, n));
}

Point3 ShadeContext::UVW(int) const { return _uvw; }

Point3 ShadeContext::DUVW(int) const { return _duvw; }

ShadeMapCacheEntry* ShadeContext::FindMapCache(const void*) { return nullptr; }

bool ShadeContext::StoreMapCache(const void*, std::unique_ptr<ShadeMapCacheEntry>) { return false; }

void ShadeContext::SetUV(const Point2& centre, const Point2& size) {
    _uvw = Point3(centre.x, centre.y, 0.0f);
    _duvw = Point3(size.x, size.y, 0.0f);
}
