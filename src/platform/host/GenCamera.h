#pragma once
// Host cameras: a camera object looks down its node's local -z axis with
// its local +y axis up, over a horizontal field of view.

#include "platform/host/HostIds.h"
#include "platform/host/Object.h"

constexpr SClass_ID CAMERA_CLASS_ID = 0x0020; // 32
constexpr Class_ID SIMPLE_CAMERA_CLASS_ID(0x1001, 0);

class GenCamera : public Object {
public:
    GenCamera();

    // Horizontal field of view in radians, within (0, pi).
    float GetFOV(TimeValue t = 0) const;
    void SetFOV(float radians) { _fov = radians; }

    // Clipping planes along the view axis, in system units; off by default.
    bool GetClipManually() const { return _clip; }
    float GetNearClip() const { return _near; }
    float GetFarClip() const { return _far; }
    void SetClip(bool on, float nearDistance, float farDistance);

private:
    float _fov = 0.785398163f; // 45 degrees
    bool _clip = false;
    float _near = 1.0f;
    float _far = 1000.0f;
};
