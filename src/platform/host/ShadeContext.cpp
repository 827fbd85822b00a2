#include "platform/host/ShadeContext.h"

#include <algorithm>

#include "platform/host/Matrix3.h"

void ShadeOutput::Reset(int n) {
    flags = 0;
    c = Color();
    t = Color();
    ior = 1.0f;
    gbufId = 0;
    if (n >= 0)
        nElements = std::min(n, MaxElements);
    for (AColor& e : elementVals)
        e = AColor(0.0f, 0.0f, 0.0f, 0.0f);
}

ShadeContext::ShadeContext(TimeValue t) : _time(t) {}

ShadeContext::~ShadeContext() = default;

BaseInterface* ShadeContext::GetInterface(Interface_ID) { return nullptr; }

Point3 ShadeContext::PObj() const { return _objectTM ? _objectTM->PointTransform(_p) : _p; }

Point3 ShadeContext::UVW(int) const { return _uvw; }

Point3 ShadeContext::DUVW(int) const { return _duvw; }

ShadeMapCacheEntry* ShadeContext::FindMapCache(const void*) { return nullptr; }

bool ShadeContext::StoreMapCache(const void*, std::unique_ptr<ShadeMapCacheEntry>) { return false; }

void ShadeContext::SetUV(const Point2& centre, const Point2& size) {
    _uvw = Point3(centre.x, centre.y, 0.0f);
    _duvw = Point3(size.x, size.y, 0.0f);
}
