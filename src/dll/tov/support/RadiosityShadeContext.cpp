/*
 * Answers a material's or map's questions about one surface point from stored fields. UVW and DUVW
 * both ask CornerCoordinates for the face's three corners and fall back to the stored texture
 * coordinate when it has none. ObjectBox converts the stored box lazily, under a flag that
 * ClearGeometry resets. Map data is owned by the cache and goes with the context.
 */
#include "dll/tov/support/RadiosityShadeContext.h"

#include <algorithm>
#include <cmath>

#include "platform/host/Matrix3.h"
#include "platform/host/Mesh.h"

RadiosityShadeContext::RadiosityShadeContext(std::uint32_t time, std::uint8_t filterMaps)
    : ShadeContext(TimeValue(time)) {
    // The base's defaults stand for the rest: maps on, no shadow, front side,
    // material number 0, white ambient light, no lights, ray level 0.
    this->filterMaps = filterMaps != 0;
    out.Reset(0);
    ClearGeometry();
}

RadiosityShadeContext::~RadiosityShadeContext() { ReleaseMapCache(); }

// Node, object id, transform and object box are left as they are. Resetting _boxConverted makes
// the next ObjectBox call transform the stored box, so that box has to be in object space again by
// then.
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
    _boxConverted = false;
}

// The context keeps ownership; the pointer holds until the owner's entry is replaced or the cache
// is released.
ShadeMapCacheEntry* RadiosityShadeContext::FindMapCache(const void* owner) {
    auto it = _mapCache.find(owner);
    return it == _mapCache.end() ? nullptr : it->second.get();
}

bool RadiosityShadeContext::StoreMapCache(const void* owner, std::unique_ptr<ShadeMapCacheEntry> entry) {
    // A null entry is refused and leaves the owner's earlier entry in place.
    if (!entry)
        return false;
    _mapCache[owner] = std::move(entry);
    return true;
}

BaseInterface* RadiosityShadeContext::GetInterface(Interface_ID id) {
    if (id == RADIOSITY_MTL_OVERRIDE_INFO_INTERFACE) return &_overrideInfo;
    return ShadeContext::GetInterface(id);
}

Box3 RadiosityShadeContext::ObjectBox() const {
    if (!_boxConverted && _objectTM && !_objectBox.IsEmpty()) {
        const Point3 a = _objectTM->PointTransform(_objectBox.pmin), b = _objectTM->PointTransform(_objectBox.pmax);
        auto& box = const_cast<Box3&>(_objectBox);
        // A mirroring transform swaps the ends, so they are sorted again: with x scaled by -1,
        // 0..2 becomes 0..-2 and is stored as -2..0.
        box.pmin = Point3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
        box.pmax = Point3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    }
    // The converted box overwrites the stored one, so without this flag a second call would
    // transform it twice. It is set even when there was nothing to convert.
    _boxConverted = true;
    return _objectBox;
}

void RadiosityShadeContext::ScreenUV(Point2& uv, Point2& duv) const {
    // v is flipped, and its extent changes sign with it: v 0.25 gives 0.75, and an extent of 0.1
    // gives -0.1.
    uv = Point2(_uvw.x, 1.0f - _uvw.y);
    duv = Point2(_duvw.x, -_duvw.y);
}

IPoint2 RadiosityShadeContext::ScreenCoord() const {
    // Truncated; points beyond the int range stay at its ends.
    const auto clampToInt = [](float f) {
        // Only NaN differs from itself; it gives 0, as converting it to int is undefined.
        if (!(f == f)) return 0;
        // 2147483520 is the largest float below 2^31; the next one up would no longer fit an int.
        return int(std::clamp(f, -2147483520.0f, 2147483520.0f));
    };
    IPoint2 s;
    s.x = clampToInt(_p.x);
    s.y = clampToInt(_p.y);
    return s;
}

bool RadiosityShadeContext::CornerCoordinates(int channel, Point3 c[3]) const {
    // The corner table goes before the mesh's map channels and serves every channel alike. It
    // holds three entries per face, so face 5 uses entries 15 to 17.
    if (_cornerPositions) {
        if (!_mesh || _faceNum < 0 || _faceNum >= _mesh->getNumFaces()) return false;
        for (int k = 0; k < 3; ++k) c[k] = _cornerPositions[std::size_t(_faceNum) * 3 + std::size_t(k)];
        return true;
    }
    if (!_mesh || !_mesh->mapSupport(channel) || _faceNum < 0) return false;
    const MeshMap& map = _mesh->Map(channel);
    if (_faceNum >= map.getNumFaces()) return false;
    const TVFace& f = map.tf[std::size_t(_faceNum)];
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t v = f.t[k];
        // A corner index outside the channel's vertices makes the whole face fall back. Corners
        // before it may already be written, so c counts only when the result is true.
        if (v >= std::uint32_t(map.getNumVerts())) return false;
        c[k] = map.tv[v];
    }
    return true;
}

Point3 RadiosityShadeContext::UVW(int channel) const {
    Point3 c[3];
    if (!CornerCoordinates(channel, c)) return _uvw;
    // The barycentric coordinates weight the corners: (0.5, 0.5, 0) gives the middle of the edge
    // between the first two.
    return c[0] * _bary.x + c[1] * _bary.y + c[2] * _bary.z;
}

Point3 RadiosityShadeContext::DUVW(int channel) const {
    Point3 c[3];
    if (!CornerCoordinates(channel, c)) return _duvw;
    // The extent is the size of the corners' bounding box, the same for every point of the face.
    // Corners (0, 0), (0.5, 0) and (0, 0.25) give (0.5, 0.25).
    Point3 lo = c[0], hi = c[0];
    for (int k = 1; k < 3; ++k) {
        lo = Point3(std::min(lo.x, c[k].x), std::min(lo.y, c[k].y), std::min(lo.z, c[k].z));
        hi = Point3(std::max(hi.x, c[k].x), std::max(hi.y, c[k].y), std::max(hi.z, c[k].z));
    }
    return Point3(std::fabs(hi.x - lo.x), std::fabs(hi.y - lo.y), std::fabs(hi.z - lo.z));
}
