#pragma once
// Photometric host lights as the light conversion reads them: flux, filter
// colour, distribution kind (isotropic, spot, diffuse, web), the web file and
// its rotations, and up to a few shape points in the light's own frame.
//
// The photometric class test is answered through the interface
// PHOTOMETRIC_LIGHT_INTERFACE, which every photometric light holds.

#include <string>
#include <vector>

#include "platform/host/Color.h"
#include "platform/host/HostIds.h"
#include "platform/host/Object.h"
#include "platform/host/Point3.h"

constexpr Class_ID PHOTOMETRIC_LIGHT_CLASS_ID(0x32375fcc, 0x0b9b2d5e);
constexpr Interface_ID PHOTOMETRIC_LIGHT_INTERFACE(0x30331006, 0x02454bd3);

class PhotometricLight : public LightObject {
public:
    // Values of GetDistribution.
    enum Distribution { ISOTROPIC_DIST = 0, SPOTLIGHT_DIST = 1, DIFFUSE_DIST = 2, WEB_DIST = 3 };

    PhotometricLight();

    // Whether an object is a photometric light (holds the class interface).
    static bool IsPhotometric(Object* object);

    Color GetRGBColor(TimeValue t = 0) const;
    Color GetRGBFilter(TimeValue t = 0) const;
    // Luminous flux in the host's units.
    float GetResultingFlux(TimeValue t = 0) const;
    int GetDistribution() const { return _distribution; }
    float GetHotspot(TimeValue t = 0) const;
    float GetFallsize(TimeValue t = 0) const;

    const std::string& GetWebFileName() const { return _webFile; }
    // Rotations of the web about the light's x, y and z axes, in degrees.
    float GetWebRotateX() const { return _webRotation[0]; }
    float GetWebRotateY() const { return _webRotation[1]; }
    float GetWebRotateZ() const { return _webRotation[2]; }

    // Copies up to maxPoints of the shape's points (light frame) into points
    // and answers the shape's full point count (0 or 1 for a point light).
    int GetShape(Point3* points, int maxPoints) const;

    void SetRGBColor(const Color& c) { _color = c; }
    void SetRGBFilter(const Color& c) { _filter = c; }
    void SetFlux(float flux) { _flux = flux; }
    void SetDistribution(int d) { _distribution = d; }
    void SetHotspot(float degrees) { _hotspot = degrees; }
    void SetFallsize(float degrees) { _fallsize = degrees; }
    void SetWebFileName(const std::string& name) { _webFile = name; }
    void SetWebRotation(float x, float y, float z);
    void SetShape(const std::vector<Point3>& points) { _shape = points; }

private:
    Color _color{1.0f, 1.0f, 1.0f};
    Color _filter{1.0f, 1.0f, 1.0f};
    float _flux = 1500.0f;
    int _distribution = ISOTROPIC_DIST;
    float _hotspot = 30.0f;
    float _fallsize = 60.0f;
    std::string _webFile;
    float _webRotation[3] = {0.0f, 0.0f, 0.0f};
    std::vector<Point3> _shape;
};
