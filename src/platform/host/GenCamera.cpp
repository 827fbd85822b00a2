/*
 * Keeps a camera's field of view and clip settings as last set, ignoring time.
 */
#include "platform/host/GenCamera.h"

GenCamera::GenCamera() : Object(SIMPLE_CAMERA_CLASS_ID, CAMERA_CLASS_ID) {}

float GenCamera::GetFOV(TimeValue) const { return _fov; }

void GenCamera::SetClip(bool on, float nearDistance, float farDistance)
{
    _clip = on;
    _near = nearDistance;
    _far = farDistance;
}
