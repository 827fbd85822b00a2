#pragma once
// The host's shade context: everything a material or map may ask about the
// point being shaded. Callers that build their own context (no renderer
// behind it) set its answers field by field; derived contexts may answer
// differently by overriding the accessors.

#include <cstdint>
#include <memory>

#include "platform/host/Box3.h"
#include "platform/host/Color.h"
#include "platform/host/HostIds.h"
#include "platform/host/IPoint2.h"
#include "platform/host/Interval.h"
#include "platform/host/Point3.h"

class INode;
class Mesh;
class Matrix3;
class LightDesc;
class RenderGlobalContext;

// What a shading call writes.
class ShadeOutput {
public:
    static constexpr int MaxElements = 10;

    std::uint32_t flags = 0;
    Color c;       // colour
    Color t;       // transparency
    float ior = 1.0f;
    int gbufId = 0;
    int nElements = 0;
    AColor elementVals[MaxElements];

    // Flags 0, colour and transparency black, ior 1, G-buffer id 0 and every
    // element black; n >= 0 also sets the element count (clamped to MaxElements).
    void Reset(int n = -1);
};

// Data a map keeps with one context (filtered lookups and the like); the
// context owns it.
// Reference frames of the point and vector conversions.
enum RefFrame { REF_CAMERA = 0, REF_WORLD = 1, REF_OBJECT = 2 };

class ShadeMapCacheEntry {
public:
    virtual ~ShadeMapCacheEntry() = default;
};

class ShadeContext {
public:
    // Public state the host keeps on every context.
    int mode = 0;
    bool doMaps = true;       // maps are evaluated
    bool filterMaps = true;   // maps are filtered
    bool shadow = false;
    bool backFace = false;    // the back side is shaded
    int mtlNum = 0;           // material number (sub-material id) of the face
    Color ambientLight = Color(1.0f, 1.0f, 1.0f);
    int nLights = 0;
    int rayLevel = 0;
    int xshadeID = 0;
    RenderGlobalContext* globContext = nullptr;
    LightDesc* atmosSkipLight = nullptr;
    ShadeOutput out;

    explicit ShadeContext(TimeValue t = 0);
    virtual ~ShadeContext();
    ShadeContext(const ShadeContext&) = delete;
    ShadeContext& operator=(const ShadeContext&) = delete;

    virtual Class_ID ClassID() const { return Class_ID(0, 0); }
    virtual BaseInterface* GetInterface(Interface_ID id);
    virtual bool InMtlEditor() const { return false; }
    virtual int AntialiasLevel() const { return 0; }
    // 0 perspective, 1 parallel.
    virtual int ProjType() const { return _projType; }
    virtual LightDesc* Light(int index) const {
        (void)index;
        return nullptr;
    }

    virtual TimeValue CurTime() const { return _time; }
    virtual INode* Node() const { return _node; }
    // Id of the shaded object; -1 when none was set.
    virtual int NodeID() const { return _nodeId; }
    virtual Mesh* GetMesh() const { return _mesh; }
    virtual int FaceNumber() const { return _faceNum; }
    virtual Point3 BarycentricCoords() const { return _bary; }

    // Shading normal, the shading normal before any perturbation, and the
    // geometric normal.
    virtual Point3 Normal() const { return _normal; }
    virtual void SetNormal(const Point3& n) { _normal = n; }
    virtual Point3 OrigNormal() const { return _origNormal; }
    virtual Point3 GNormal() const { return _gNormal; }
    virtual float Curve() const { return 0.0f; }

    // View direction (camera to point), the one before any change, and the
    // reflection and refraction of it at the point.
    virtual Point3 V() const { return _view; }
    virtual void SetView(const Point3& v) { _view = v; }
    virtual Point3 OrigView() const { return _view; }
    virtual Point3 ReflectVector() const;
    virtual Point3 RefractVector(float ior) const {
        (void)ior;
        return V();
    }
    virtual void SetIOR(float ior) { _ior = ior; }
    virtual float GetIOR() const { return _ior; }
    virtual Point3 CamPos() const { return Point3(0.0f, 0.0f, 0.0f); }

    // Point and its extent, in host units.
    virtual Point3 P() const { return _p; }
    virtual Point3 DP() const { return _dp; }
    virtual Point3 DPdx() const { return Point3(_dp.x, 0.0f, _dp.z * 0.5f); }
    virtual Point3 DPdy() const { return Point3(0.0f, _dp.y, _dp.z * 0.5f); }
    // The point in object space (through the object transform when one is set).
    virtual Point3 PObj() const;
    virtual const Matrix3* ObjectTM() const { return _objectTM; }
    virtual Point3 DPObj() const;
    virtual Box3 ObjectBox() const { return _objectBox; }
    // The object-space point and extent relative to the object box: -1..1
    // across it on every axis.
    virtual Point3 PObjRelBox() const;
    virtual Point3 DPObjRelBox() const;

    // Screen position of the point: uv in 0..1 and its extent, and the pixel.
    virtual void ScreenUV(Point2& uv, Point2& duv) const {
        uv = Point2(0.0f, 0.0f);
        duv = Point2(0.0f, 0.0f);
    }
    virtual IPoint2 ScreenCoord() const { return _screen; }

    // Texture coordinates of a map channel and their extent; this base
    // answers the same for every channel.
    virtual Point3 UVW(int channel = 1) const;
    virtual Point3 DUVW(int channel = 1) const;
    // Derivatives of the point along the texture axes.
    virtual void DPdUVW(Point3 dP[3], int channel = 1) const {
        (void)channel;
        dP[0] = Point3(1.0f, 0.0f, 0.0f);
        dP[1] = Point3(0.0f, 1.0f, 0.0f);
        dP[2] = Point3(0.0f, 0.0f, 1.0f);
    }
    virtual Point3 UVWNormal(int channel = 1) const {
        (void)channel;
        return _origNormal;
    }
    virtual bool IsSuperSampleOn() const { return false; }
    virtual bool IsTextureSuperSampleOn() const { return false; }
    virtual int GetNSuperSample() const { return 1; }
    virtual float GetSampleSizeScale() const { return 1.0f; }
    virtual float RayDiam() const { return _dp.Length(); }
    virtual float RayConeAngle() const { return 0.0f; }
    virtual float CamNearRange() const { return 0.0f; }
    virtual float CamFarRange() const { return 0.0f; }
    // Conversions between camera space and another frame.
    virtual Point3 PointTo(const Point3& p, RefFrame to) const { (void)to; return p; }
    virtual Point3 PointFrom(const Point3& p, RefFrame from) const { (void)from; return p; }
    virtual Point3 VectorTo(const Point3& v, RefFrame to) const { (void)to; return v; }
    virtual Point3 VectorFrom(const Point3& v, RefFrame from) const { (void)from; return v; }
    virtual Point3 VectorToNoScale(const Point3& v, RefFrame to) const { (void)to; return v; }
    virtual Point3 VectorFromNoScale(const Point3& v, RefFrame from) const { (void)from; return v; }
    virtual int Execute(int cmd, std::uintptr_t a1 = 0, std::uintptr_t a2 = 0, std::uintptr_t a3 = 0) {
        (void)cmd;
        (void)a1;
        (void)a2;
        (void)a3;
        return 0;
    }

    // Map cache. This base keeps nothing: lookups find nothing and stores
    // drop the entry (answering false).
    virtual ShadeMapCacheEntry* FindMapCache(const void* owner);
    virtual bool StoreMapCache(const void* owner, std::unique_ptr<ShadeMapCacheEntry> entry);

    // Set by a material evaluation whose colour is emitted light.
    bool IsEmittedLight() const { return _emittedLight; }
    void SetEmittedLight(bool emitted) { _emittedLight = emitted; }

    // Field setters.
    void SetTime(TimeValue t) { _time = t; }
    void SetNode(INode* node) { _node = node; }
    void SetNodeID(int id) { _nodeId = id; }
    void SetMtlNum(int n) { mtlNum = n; }
    void SetBackFace(bool back) { backFace = back; }
    void SetMesh(Mesh* mesh) { _mesh = mesh; }
    void SetFaceNumber(int face) { _faceNum = face; }
    void SetBarycentricCoords(const Point3& bary) { _bary = bary; }
    // Sets both the shading normal and the unperturbed normal.
    void SetShadingNormal(const Point3& n) { _normal = n; _origNormal = n; }
    void SetGeometricNormal(const Point3& n) { _gNormal = n; }
    void SetPoint(const Point3& p) { _p = p; }
    void SetPointExtent(const Point3& dp) { _dp = dp; }
    // Not owned; must outlive its use by the context.
    void SetObjectTM(const Matrix3* tm) { _objectTM = tm; }
    void SetObjectBox(const Box3& box) { _objectBox = box; }
    // Texture coordinates as a rectangle: its centre and its size.
    void SetUV(const Point2& centre, const Point2& size);
    void SetUVW(const Point3& uvw, const Point3& duvw) { _uvw = uvw; _duvw = duvw; }
    void SetScreenCoord(int x, int y) { _screen.x = x; _screen.y = y; }
    void SetProjType(int type) { _projType = type; }

protected:
    TimeValue _time;
    INode* _node = nullptr;
    int _nodeId = -1;
    Mesh* _mesh = nullptr;
    int _faceNum = 0;
    const Matrix3* _objectTM = nullptr;
    Box3 _objectBox;
    Point3 _uvw;
    Point3 _duvw;
    Point3 _bary;
    Point3 _normal = Point3(0.0f, 0.0f, 1.0f);
    Point3 _origNormal = Point3(0.0f, 0.0f, 1.0f);
    Point3 _gNormal = Point3(0.0f, 0.0f, 1.0f);
    Point3 _p;
    Point3 _dp;
    Point3 _view = Point3(0.0f, 0.0f, -1.0f);
    IPoint2 _screen;
    int _projType = 0;
    float _ior = 1.0f;
    bool _emittedLight = false;
};
