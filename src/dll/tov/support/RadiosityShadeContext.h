#pragma once
// A host shade context for evaluating host materials and maps without a
// renderer: the caller sets the point's answers field by field (node,
// object id, material number, transform, box, texture rectangle, point,
// normals, host face, barycentric coordinates, mesh, side and the face's
// corner positions). Maps may keep data with it; that data is released
// with the context.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/host/Point3.h"
#include "platform/host/RadiosityMtlOverrideInfo.h"
#include "platform/host/ShadeContext.h"

namespace Xo {
class SdFace;
}

class RadiosityShadeContext : public ShadeContext {
public:
    // filterMaps: whether maps filter their lookups. No face is set up:
    // no node, object id -1, no mesh, no transform, no corner positions,
    // an empty object box and cleared geometry.
    RadiosityShadeContext(std::uint32_t time, std::uint8_t filterMaps);
    ~RadiosityShadeContext() override;

    // Points and vectors to zero, the normals to (0, 0, 1), face number 0,
    // no mesh and no corner positions.
    void ClearGeometry();

    // Sets the context up for a point of a scene face: node, object id, host
    // face and its material id, barycentric (u, v) on that host triangle
    // (folded when u + v > 1), texture coordinate, the point in system units,
    // face and shading normals, side and the object's bounds. Defined in the
    // scene package because it reads scene faces.
    void SetupFromFace(Xo::SdFace* face, std::uint32_t hostFace, float u, float v, const Point2& texCoord,
                       const Point3& point, const Point3& faceNormal, const Point3& shadingNormal,
                       std::uint8_t frontSide);

    // Three positions per host face of the object, for face-mapped
    // materials; not owned. Null when none.
    void SetCornerPositions(const Point3* positions) { _cornerPositions = positions; }
    const Point3* GetCornerPositions() const { return _cornerPositions; }

    // Materials evaluated through this context are evaluated for the
    // solution: it answers the override interface (every override applied,
    // none in the full shading call).
    BaseInterface* GetInterface(Interface_ID id) override;
    RadiosityMtlOverrideInfo& GetOverrideInfo() { return _overrideInfo; }

    ShadeMapCacheEntry* FindMapCache(const void* owner) override;
    // Keeps the entry until the context goes (replacing one of that owner).
    bool StoreMapCache(const void* owner, std::unique_ptr<ShadeMapCacheEntry> entry) override;
    std::size_t GetMapCacheSize() const { return _mapCache.size(); }
    // Releases every entry now.
    void ReleaseMapCache() { _mapCache.clear(); }

private:
    const Point3* _cornerPositions = nullptr;
    RadiosityMtlOverrideInfo _overrideInfo;
    std::unordered_map<const void*, std::unique_ptr<ShadeMapCacheEntry>> _mapCache;
};
