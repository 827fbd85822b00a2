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

constexpr Class_ID RADIOSITY_SHADE_CONTEXT_CLASS_ID(0x4E290159, 0x60925E7C);

// What depends on a camera or a screen is a fixed placeholder: the camera
// sits at (0.5, 0.5, 1), the projection is parallel, the screen position is
// the point's own x and y.
class RadiosityShadeContext : public ShadeContext {
public:
    static constexpr float CamX = 0.5f, CamY = 0.5f, CamZ = 1.0f;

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
    // face and shading normals, side, the object's transform, bounds and
    // (for face-mapped faces) corner mapping table. Maps' cached data of
    // the previous point is released. Defined in the scene package because
    // it reads scene faces.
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

    Class_ID ClassID() const override { return RADIOSITY_SHADE_CONTEXT_CLASS_ID; }
    int ProjType() const override { return 1; }
    // The host face is kept for the map look-ups; the answer is 0.
    int FaceNumber() const override { return 0; }

    Point3 V() const override { return _p - Point3(CamX, CamY, CamZ); }
    void SetView(const Point3&) override {}
    Point3 OrigView() const override { return V(); }
    Point3 ReflectVector() const override {
        const Point3 v = V();
        return Point3(v.x, v.y, -v.z);
    }
    Point3 RefractVector(float) const override { return V(); }
    void SetIOR(float) override {}
    float GetIOR() const override { return 1.0f; }
    Point3 CamPos() const override { return Point3(CamX, CamY, CamZ); }

    // The object's bounds, through its transform the first time they are
    // asked after a setup.
    Box3 ObjectBox() const override;
    void ScreenUV(Point2& uv, Point2& duv) const override;
    IPoint2 ScreenCoord() const override;

    // Texture coordinates of a map channel: the face's corner mapping table
    // when set, else the host face's map face of that channel when the mesh
    // has it, else the fallback texture coordinate (one for every channel).
    Point3 UVW(int channel = 1) const override;
    // The extent of the same corner coordinates; the fallback's otherwise.
    Point3 DUVW(int channel = 1) const override;

    ShadeMapCacheEntry* FindMapCache(const void* owner) override;
    // Keeps the entry until the context goes (replacing one of that owner).
    bool StoreMapCache(const void* owner, std::unique_ptr<ShadeMapCacheEntry> entry) override;
    std::size_t GetMapCacheSize() const { return _mapCache.size(); }
    // Releases every entry now.
    void ReleaseMapCache() { _mapCache.clear(); }

private:
    // The three corner coordinates of the face for a channel; false when
    // the fallback stands.
    bool CornerCoordinates(int channel, Point3 c[3]) const;

    const Point3* _cornerPositions = nullptr;
    mutable bool _boxConverted = false;
    RadiosityMtlOverrideInfo _overrideInfo;
    std::unordered_map<const void*, std::unique_ptr<ShadeMapCacheEntry>> _mapCache;
};
