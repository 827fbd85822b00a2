#pragma once
// The renderer's own shade context as a material sees it when the radiosity
// solution asks on the renderer's behalf (the bump lookups of render-time
// lighting): every answer is the wrapped context's, except the class id and
// the override-info interface, by which the material knows who asks.
//
// The public fields are a snapshot of the wrapped context's, taken at
// construction; CopyBack hands what the material changed back to it.

#include "platform/host/RadiosityMtlOverrideInfo.h"
#include "platform/host/ShadeContext.h"

constexpr Class_ID SHADE_CONTEXT_RADIOSITY_WRAPPER_CLASS_ID(0x2C1619FC, 0x53CA504A);

class ShadeContextRadiosityWrapper : public ShadeContext, public RadiosityMtlOverrideInfo {
public:
    // The wrapped context must outlive the wrapper.
    explicit ShadeContextRadiosityWrapper(ShadeContext& wrapped);

    // The public fields and the shade output back into the wrapped context.
    void CopyBack() const;
    ShadeContext& Wrapped() const { return _sc; }

    Class_ID ClassID() const override { return SHADE_CONTEXT_RADIOSITY_WRAPPER_CLASS_ID; }
    BaseInterface* GetInterface(Interface_ID id) override;

    bool InMtlEditor() const override { return _sc.InMtlEditor(); }
    int AntialiasLevel() const override { return _sc.AntialiasLevel(); }
    int ProjType() const override { return _sc.ProjType(); }
    LightDesc* Light(int i) const override { return _sc.Light(i); }
    TimeValue CurTime() const override { return _sc.CurTime(); }
    INode* Node() const override { return _sc.Node(); }
    int NodeID() const override { return _sc.NodeID(); }
    Mesh* GetMesh() const override { return _sc.GetMesh(); }
    int FaceNumber() const override { return _sc.FaceNumber(); }
    Point3 BarycentricCoords() const override { return _sc.BarycentricCoords(); }
    Point3 Normal() const override { return _sc.Normal(); }
    void SetNormal(const Point3& n) override { _sc.SetNormal(n); }
    Point3 OrigNormal() const override { return _sc.OrigNormal(); }
    Point3 GNormal() const override { return _sc.GNormal(); }
    float Curve() const override { return _sc.Curve(); }
    Point3 V() const override { return _sc.V(); }
    void SetView(const Point3& v) override { _sc.SetView(v); }
    Point3 OrigView() const override { return _sc.OrigView(); }
    Point3 ReflectVector() const override { return _sc.ReflectVector(); }
    Point3 RefractVector(float ior) const override { return _sc.RefractVector(ior); }
    void SetIOR(float ior) override { _sc.SetIOR(ior); }
    float GetIOR() const override { return _sc.GetIOR(); }
    Point3 CamPos() const override { return _sc.CamPos(); }
    Point3 P() const override { return _sc.P(); }
    Point3 DP() const override { return _sc.DP(); }
    Point3 DPdx() const override { return _sc.DPdx(); }
    Point3 DPdy() const override { return _sc.DPdy(); }
    Point3 PObj() const override { return _sc.PObj(); }
    Point3 DPObj() const override { return _sc.DPObj(); }
    const Matrix3* ObjectTM() const override { return _sc.ObjectTM(); }
    Box3 ObjectBox() const override { return _sc.ObjectBox(); }
    Point3 PObjRelBox() const override { return _sc.PObjRelBox(); }
    Point3 DPObjRelBox() const override { return _sc.DPObjRelBox(); }
    void ScreenUV(Point2& uv, Point2& duv) const override { _sc.ScreenUV(uv, duv); }
    IPoint2 ScreenCoord() const override { return _sc.ScreenCoord(); }
    Point3 UVW(int channel = 1) const override { return _sc.UVW(channel); }
    Point3 DUVW(int channel = 1) const override { return _sc.DUVW(channel); }
    void DPdUVW(Point3 dP[3], int channel = 1) const override { _sc.DPdUVW(dP, channel); }
    Point3 UVWNormal(int channel = 1) const override { return _sc.UVWNormal(channel); }
    bool IsSuperSampleOn() const override { return _sc.IsSuperSampleOn(); }
    bool IsTextureSuperSampleOn() const override { return _sc.IsTextureSuperSampleOn(); }
    int GetNSuperSample() const override { return _sc.GetNSuperSample(); }
    float GetSampleSizeScale() const override { return _sc.GetSampleSizeScale(); }
    float RayDiam() const override { return _sc.RayDiam(); }
    float RayConeAngle() const override { return _sc.RayConeAngle(); }
    float CamNearRange() const override { return _sc.CamNearRange(); }
    float CamFarRange() const override { return _sc.CamFarRange(); }
    Point3 PointTo(const Point3& p, RefFrame f) const override { return _sc.PointTo(p, f); }
    Point3 PointFrom(const Point3& p, RefFrame f) const override { return _sc.PointFrom(p, f); }
    Point3 VectorTo(const Point3& v, RefFrame f) const override { return _sc.VectorTo(v, f); }
    Point3 VectorFrom(const Point3& v, RefFrame f) const override { return _sc.VectorFrom(v, f); }
    Point3 VectorToNoScale(const Point3& v, RefFrame f) const override { return _sc.VectorToNoScale(v, f); }
    Point3 VectorFromNoScale(const Point3& v, RefFrame f) const override { return _sc.VectorFromNoScale(v, f); }
    int Execute(int cmd, std::uintptr_t a1 = 0, std::uintptr_t a2 = 0, std::uintptr_t a3 = 0) override {
        return _sc.Execute(cmd, a1, a2, a3);
    }
    ShadeMapCacheEntry* FindMapCache(const void* owner) override { return _sc.FindMapCache(owner); }
    bool StoreMapCache(const void* owner, std::unique_ptr<ShadeMapCacheEntry> entry) override {
        return _sc.StoreMapCache(owner, std::move(entry));
    }

private:
    ShadeContext& _sc;
};

// The shading change a material's bump brings to light arriving along the
// normal: (|V . Nb| + 0.2) / (|V . N0| + 0.2), N0 the normal before bump
// mapping and Nb that normal tilted by scale times the node material's bump
// colour (negated on back faces), asked through a wrapper of sc. 1 without a
// material or a bump answer. What the material changed of the context's
// public state goes back to sc.
float RadiosityBumpFactor(ShadeContext& sc, float scale);
