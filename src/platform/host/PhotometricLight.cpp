#include "platform/host/PhotometricLight.h"

#include <algorithm>
#include <memory>

namespace {

class PhotometricTag : public BaseInterface {
public:
    Interface_ID GetID() const override { return PHOTOMETRIC_LIGHT_INTERFACE; }
};

} // namespace

PhotometricLight::PhotometricLight() : LightObject(PHOTOMETRIC_LIGHT_CLASS_ID)
{
    AddInterface(std::make_unique<PhotometricTag>());
}

bool PhotometricLight::IsPhotometric(Object* object)
{
    return object && object->GetInterface(PHOTOMETRIC_LIGHT_INTERFACE) != nullptr;
}

Color PhotometricLight::GetRGBColor(TimeValue) const { return _color; }
Color PhotometricLight::GetRGBFilter(TimeValue) const { return _filter; }
float PhotometricLight::GetResultingFlux(TimeValue) const { return _flux; }
float PhotometricLight::GetHotspot(TimeValue) const { return _hotspot; }
float PhotometricLight::GetFallsize(TimeValue) const { return _fallsize; }

void PhotometricLight::SetWebRotation(float x, float y, float z)
{
    _webRotation[0] = x;
    _webRotation[1] = y;
    _webRotation[2] = z;
}

int PhotometricLight::GetShape(Point3* points, int maxPoints) const
{
    const int n = int(_shape.size());
    if (points && maxPoints > 0) std::copy_n(_shape.begin(), std::min(n, maxPoints), points);
    return n;
}
