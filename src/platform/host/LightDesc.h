#pragma once
// The host renderer's view of a light: an object it asks, for every shaded
// point, how much light arrives there and from where. Object lights carry
// the light's state and the transforms between light, world and camera
// space; the renderer updates them before each frame and each view.

#include <cstdint>

#include "platform/host/Color.h"
#include "platform/host/GenLight.h"
#include "platform/host/HostIds.h"
#include "platform/host/Interval.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Point3.h"

class INode;
class ShadeContext;
class RenderGlobalContext;

// Anything the renderer may ask for interfaces by id.
class InterfaceServer {
public:
    virtual ~InterfaceServer() = default;
    virtual BaseInterface* GetInterface(Interface_ID) { return nullptr; }
};

// What the renderer owns and deletes through DeleteThis.
class RenderData : public InterfaceServer {
public:
    virtual void DeleteThis() { delete this; }
    // A command of the renderer's; 0 when not understood.
    virtual int Execute(int cmd, std::uintptr_t arg1 = 0, std::uintptr_t arg2 = 0, std::uintptr_t arg3 = 0) {
        (void)cmd;
        (void)arg1;
        (void)arg2;
        (void)arg3;
        return 0;
    }
};

// The render's context as the lights read it.
class RendContext {
public:
    virtual ~RendContext() = default;
    // The scene's global light level (a tint on every light).
    virtual Color GlobalLightLevel() const { return _globalLightLevel; }
    void SetGlobalLightLevel(const Color& c) { _globalLightLevel = c; }

private:
    Color _globalLightLevel = Color(1.0f, 1.0f, 1.0f);
};

class LightDesc : public RenderData {
public:
    bool affectDiffuse = true;
    bool affectSpecular = true;
    bool ambientOnly = false;

    // Light arriving at the shaded point with the given camera-space normal:
    // its colour, the camera-space direction towards the light, the cosine
    // of that direction with the normal and the diffuse coefficient. False
    // when no light arrives.
    virtual bool ComputeIllumination(ShadeContext& sc, const Point3& normal, Color& colour, Point3& dir,
                                     float& dotNL, float& diffuseCoef) = 0;
    // Camera-space position of the light.
    virtual Point3 LightPosition() { return Point3(0.0f, 0.0f, 0.0f); }
};

// Lights that stand for a scene node (none for a light of its own).
class ObjLightDesc : public LightDesc {
public:
    LightState ls;  // the light's state at the render's time
    INode* inode;
    Matrix3 lightToWorld, worldToLight;
    Matrix3 lightToCam, camToLight;
    Point3 lightPos;

    explicit ObjLightDesc(INode* node) : inode(node) {}

    // Per frame: the light's state at t. 1 when the light takes part.
    virtual int Update(TimeValue t, const RendContext& rc, RenderGlobalContext* rgc, bool shadows,
                       bool shadowGeomChanged) {
        (void)t;
        (void)rc;
        (void)rgc;
        (void)shadows;
        (void)shadowGeomChanged;
        return 1;
    }
    // Per view: the transforms to and from camera space. 1 when done.
    virtual int UpdateViewDepParams(const Matrix3& worldToCam) {
        lightToCam = lightToWorld * worldToCam;
        camToLight = Inverse(lightToCam);
        lightPos = lightToCam.GetTrans();
        return 1;
    }
    Point3 LightPosition() override { return lightPos; }
};
