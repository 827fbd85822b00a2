#include "dll/tov/support/RadiosityShadeContext.h"

RadiosityShadeContext::RadiosityShadeContext(std::uint32_t time, std::uint8_t filterMaps)
    : ShadeContext(TimeValue(time)) {
    // The base's defaults stand for the rest: maps on, no shadow, front side,
    // material number 0, white ambient light, no lights, ray level 0.
    this->filterMaps = filterMaps != 0;
    out.Reset(0);
    ClearGeometry();
}

RadiosityShadeContext::~RadiosityShadeContext() { ReleaseMapCache(); }

void RadiosityShadeContext::ClearGeometry() {
    const Point3 up(0.0f, 0.0f, 1.0f);
    _p = Point3();
    _dp = Point3();
    _uvw = Point3();
    _duvw = Point3();
    _bary = Point3();
    _normal = up;
    _origNormal = up;
    _gNormal = up;
    _faceNum = 0;
    _mesh = nullptr;
    _cornerPositions = nullptr;
}

ShadeMapCacheEntry* RadiosityShadeContext::FindMapCache(const void* owner) {
    auto it = _mapCache.find(owner);
    return it == _mapCache.end() ? nullptr : it->second.get();
}

bool RadiosityShadeContext::StoreMapCache(const void* owner, std::unique_ptr<ShadeMapCacheEntry> entry) {
    if (!entry)
        return false;
    _mapCache[owner] = std::move(entry);
    return true;
}

BaseInterface* RadiosityShadeContext::GetInterface(Interface_ID id) {
    if (id == RADIOSITY_MTL_OVERRIDE_INFO_INTERFACE) return &_overrideInfo;
    return ShadeContext::GetInterface(id);
}
