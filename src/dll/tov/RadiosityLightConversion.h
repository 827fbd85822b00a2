// Light conversion: a host light node becomes an engine light (position,
// orientation, RGB flux, emission distribution and, for shaped lights, a
// source geometry); sky lights go into the sky environment instead. The
// update test tells whether a converted light still matches its host light.
//
// The functions take what they need of the solution and of the scene walk
// as parameters, so that the walk and the light queue call them with their
// own records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dll/tov/RadiosityNodeRecords.h"
#include "dll/tov/core/radiosity/scene/SdSourceGeometry.h"
#include "platform/host/Interval.h"
#include "primitives/CoSpectrum.h"
#include "primitives/GePoint3.h"
#include "primitives/GeQuaternion3.h"

class INode;
class Object;

namespace Xo {

class SdLight;
class SdObject;
class SdScene;
class SkyEnvironment;
struct MeshingParameters;

// Light kind code: distribution in bits 8 to 11, shape in bits 0 to 7, and
// a flag for lights their custom attribute leaves out of the solution.
namespace LightKind {
inline constexpr std::uint16_t Isotropic = 0x100;
inline constexpr std::uint16_t Spot = 0x200;
inline constexpr std::uint16_t Diffuse = 0x300;
inline constexpr std::uint16_t Web = 0x400;
inline constexpr std::uint16_t Directional = 0x500;
inline constexpr std::uint16_t DistributionMask = 0x0F00;

inline constexpr std::uint16_t PointShape = 1;
inline constexpr std::uint16_t LineShape = 2;
inline constexpr std::uint16_t TriangleShape = 3;
inline constexpr std::uint16_t QuadrilateralShape = 4;
inline constexpr std::uint16_t StandardShape = 5;  // standard light, no shape
inline constexpr std::uint16_t DirectionalScaled = 6;
inline constexpr std::uint16_t DirectionalUnscaled = 7;
inline constexpr std::uint16_t SkyModeOn = 8;
inline constexpr std::uint16_t SkyModeOff = 9;
inline constexpr std::uint16_t ShapeMask = 0x00FF;

inline constexpr std::uint16_t SwitchedOff = 0x1000;

inline constexpr std::uint16_t StandardOmni = Isotropic | StandardShape;  // 0x105
inline constexpr std::uint16_t StandardSpot = Spot | StandardShape;       // 0x205

inline constexpr bool isSky(std::uint16_t kind)
{
    const std::uint16_t shape = kind & ShapeMask;
    return shape == SkyModeOn || shape == SkyModeOff;
}
} // namespace LightKind

// Direct-light samples of a light without a custom attribute.
inline constexpr std::uint16_t DefaultLightSampleCount = 32;

// ---- change tests
// Any component differs by more than 1e-6.
bool quaternionsDiffer(const GeQuaternion3<float>& a, const GeQuaternion3<float>& b);
// Any component differs by more than 1e-6 x the largest absolute component
// of either point.
bool pointsDiffer(const GePoint3<float>& a, const GePoint3<float>& b);
// a and b differ by more than 1e-6 x the larger magnitude (equal values,
// negative ones too, never differ).
bool floatsDiffer(float a, float b);
// floatsDiffer on any channel.
bool spectraDiffer(const CoSpectrumT<float>& a, const CoSpectrumT<float>& b);

// ---- spot lobes
// Cone angles in degrees are used within [0.5, 180]: a zero hotspot would
// give an infinite exponent, one above 180 degrees none at all.
float clampSpotAngle(float degrees);
// ln 0.5 / ln cos(h / 2): the cosine power whose lobe halves at the hotspot
// edge (h the full hotspot angle in degrees, clamped).
float spotExponent(float hotspotDegrees);
// Half the falloff angle (degrees, clamped) in radians.
float spotMaximumAngle(float falloffDegrees);
// The flux of a spot of on-axis intensity I, cos^e lobe and cone half-angle
// a: 2 pi I / (e + 1) x (1 - cos(a)^(e + 1)).
double spotFlux(double intensity, float exponent, float maximumAngle);

// Position (translation x unit scale) and orientation of a light node at t:
// the orientation turns the distribution's +z onto the light direction (the
// node's -z axis) and its +x towards the node's x axis. Narrows validity by
// the transform's.
struct LightFrame {
    GePoint3<float> position;
    GeQuaternion3<float> orientation;
};
LightFrame computeLightFrame(INode* node, TimeValue t, float unitScale, Interval& validity);

// The light's radiosity custom attribute, when it has one: switchedOff
// when the attribute leaves the light out, sampleCount from it (within
// [1, 65535]); otherwise both stay as given.
void ReadLightCustomAttribute(Object* light, TimeValue t, bool& switchedOff, std::uint16_t& sampleCount,
                              Interval& validity);

// The emitter of a directional light over the objects: the rectangle, in
// the light's plane, that covers every vertex seen along the light. None
// without geometry, for a box without area across the light, or when
// geometry lies at or behind the light's plane and the light may not be
// moved; a movable light has position moved back to one unit behind the
// nearest vertex. Objects without faces contribute nothing.
std::unique_ptr<SdQuadrilateralSourceGeometry> BuildDirectionalEmitter(const std::vector<const SdObject*>& objects,
                                                                       GePoint3<float>& position,
                                                                       const GeQuaternion3<float>& orientation,
                                                                       bool movable);
// The objects of a scene, in order.
std::vector<const SdObject*> sceneObjects(const SdScene* scene);

// What a light conversion needs of the scene walk.
struct LightConversionContext {
    TimeValue time = 0;
    float unitScale = 1.0f;
    float exposureScale = 1.0f;
    // The node's light-shooting property.
    bool shooting = true;
    // Geometry converted so far: directional emitters are sized over it.
    std::vector<const SdObject*> objects;
    // Sky lights are added here; none leaves them out.
    SkyEnvironment* sky = nullptr;
    // Search directories of photometric webs: texts ended by NUL, then an
    // empty text; null for none.
    const char* mapPaths = nullptr;
};

// What the conversion of one light node gives.
struct ConvertedLight {
    // The engine light; none for sky lights, lights that are off and
    // directional lights without an emitter.
    std::unique_ptr<SdLight> light;
    // The light kind code; 0 when the node is no light or the light is off.
    std::uint16_t kind = 0;
    std::uint16_t sampleCount = DefaultLightSampleCount;
    Interval validity = FOREVER;
    // The flux follows the exposure scale (standard lights).
    bool exposureDependent = false;
    // A sky light was added to the sky environment.
    bool addedSkyLight = false;
};

// Converts a light node at ctx.time. The caller adds the light to its scene
// builder and sets its shooting flag (SetLightShootingFlag).
ConvertedLight ConvertLight(INode* node, const LightConversionContext& ctx);

// Whether the preshoot shoots the light: face lights by the self-emitting
// switch, other lights by their type (point, area, linear); never a
// directional light (the preshoot has no emitter for it; the solver's rays
// shoot it), a light that is no source or one that emits nothing.
void SetLightShootingFlag(SdLight& light, const MeshingParameters& parameters);

// What the update test reads of a light's record.
struct LightRecordState {
    const SdLight* sceneLight = nullptr;
    std::uint16_t kind = 0;
    std::uint16_t sampleCount = DefaultLightSampleCount;
    Interval validity = FOREVER;
    std::uint8_t invalidFlags = 0;
};

// The update test's view of a solution's light record (its kind and its
// sample count, the record's first and second classification).
LightRecordState lightRecordState(const LightRecord& record);

// What the update test needs of the solution.
struct LightUpdateContext {
    TimeValue time = 0;  // the solution's preparation time
    float unitScale = 1.0f;
    float exposureScale = 1.0f;
    bool ignoreLightChanges = false;
    // The built scene: its objects size directional emitters, its sky
    // environment answers for sky lights. May be null.
    SdScene* scene = nullptr;
};

// True when the converted light of the node still matches the host light
// (or nothing is to be done), false when it must be rebuilt. record is null
// when the node has no light record.
bool LightStillMatches(INode* node, const LightRecordState* record, const LightUpdateContext& ctx);

} // namespace Xo
