// A light of the engine scene: a host light or the light of a luminous face.
// It has a position and orientation, an optional emitting shape, an emission
// distribution, an RGB intensity, a sample count and the flags that decide how
// the solver treats it. The direct-light preshoot turns it into a light
// instance of the light library.
//
// Saved light (host chunks, in this order on save):
//   0x3AFE  name with its NUL
//   0x3B04  u32 id; f32 x3 position; f32 x4 orientation (x, y, z, w);
//           f32 x3 intensity; u8 isSource; u8 componentFlag; u8 lightGroup;
//           u8 inPreshoot; f32 reservedValue; u8 pointSource; u16 nbSamples
//           (55 bytes)
//   0x3B00  only with a geometry: its tag and data chunks
//   0x3B01  the distribution (DiDdfFactory)
// Older fields chunks, still read: 0x3AFF (position .. lightGroup, 43
// bytes), 0x3B02 (id first, then as 0x3AFF, 47 bytes), 0x3B03 (as 0x3B02,
// then inPreshoot and reservedValue, 52 bytes).
#pragma once

#include <cstdint>
#include <memory>

#include "dll/tov/core/radiosity/distributions/DiDdf.h"
#include "dll/tov/core/radiosity/scene/SdSourceGeometry.h"
#include "primitives/CoSpectrum.h"
#include "primitives/GeLinearMatrix3.h"
#include "primitives/GePoint3.h"
#include "primitives/GeQuaternion3.h"
#include "resmgt/LiString.h"

class ILoad;
class ISave;

namespace Xo {

class LtLightInstance;
class SdFace;
class SdPersistenceContext;

namespace SdLightChunk {
inline constexpr std::uint16_t Name = 0x3AFE;
inline constexpr std::uint16_t FieldsV0 = 0x3AFF;  // 43 bytes
inline constexpr std::uint16_t Geometry = 0x3B00;
inline constexpr std::uint16_t Distribution = 0x3B01;
inline constexpr std::uint16_t FieldsV1 = 0x3B02;  // 47 bytes
inline constexpr std::uint16_t FieldsV2 = 0x3B03;  // 52 bytes
inline constexpr std::uint16_t FieldsV3 = 0x3B04;  // 55 bytes
} // namespace SdLightChunk

class SdLight {
public:
    using Spectrum = CoSpectrumT<float>;

    // Light id of a light that does not shoot as a source.
    static constexpr std::uint32_t NoId = 0xFFFFFFFFu;

    // Kinds answered by getType.
    static constexpr std::uint32_t TypePoint = 0;
    static constexpr std::uint32_t TypeArea = 1;
    static constexpr std::uint32_t TypeLine = 2;
    static constexpr std::uint32_t TypeDirectional = 3;
    static constexpr std::uint32_t TypeSphere = 4;

    // ---- fields
    LiString _name;
    std::uint32_t _id;                            // source index, or NoId
    GePoint3<float> _position;
    GeQuaternion3<float> _orientation;
    GeLinearMatrix3<float> _rotation;             // matrix of _orientation
    std::unique_ptr<SdSourceGeometry> _geometry;  // emitting shape, or none
    std::unique_ptr<DiDdf> _distribution;         // every light has one
    Spectrum _intensity;
    std::uint8_t _isSource;
    std::uint8_t _componentFlag;
    std::uint8_t _lightGroup;                     // set: component 0, clear: component 2
    std::uint8_t _inPreshoot;
    std::uint8_t _pointSource;                    // instance is a point light even with a geometry
    std::uint16_t _nbSamples;
    float _reservedValue;
    SdFace* _face;                                // luminous face of a face light (not owned)

    // Host light: takes over the geometry (may be null) and the
    // distribution. _inPreshoot = preshoot && isSource, and 0 for a black
    // intensity.
    SdLight(const LiString& name, const GePoint3<float>& position, const GeQuaternion3<float>& orientation,
            std::unique_ptr<SdSourceGeometry> geometry, std::unique_ptr<DiDdf> distribution,
            const Spectrum& intensity, std::uint8_t preshoot, float reservedValue, std::uint8_t isSource,
            std::uint8_t componentFlag, std::uint8_t lightGroup, std::uint8_t pointSource, std::uint16_t nbSamples);
    // Host light without a geometry; takes the distribution over (the
    // holder is left empty).
    SdLight(const LiString& name, const GePoint3<float>& position, const GeQuaternion3<float>& orientation,
            std::unique_ptr<DiDdf>& distribution, const Spectrum& intensity, std::uint8_t preshoot,
            float reservedValue, std::uint8_t isSource, std::uint8_t componentFlag, std::uint8_t lightGroup,
            std::uint8_t pointSource, std::uint16_t nbSamples);
    // Light of a luminous face: at the face's centre, aimed along the normal
    // of the host face of its corner-0 node, shaped as the face, Lambertian,
    // with intensity emission x area.
    SdLight(SdFace* face, std::uint8_t preshoot, float reservedValue, std::uint8_t isSource,
            std::uint8_t componentFlag, std::uint8_t lightGroup, std::uint8_t pointSource,
            std::uint16_t nbSamples);
    // Deletes the distribution, then the geometry.
    virtual ~SdLight();

    SdLight(const SdLight&) = delete;
    SdLight& operator=(const SdLight&) = delete;

    std::uint32_t getId() const { return _id; }
    bool isSource() const { return _isSource != 0; }
    bool isInPreshoot() const { return _inPreshoot != 0; }
    SdFace* getFace() const { return _face; }
    const SdSourceGeometry* getGeometry() const { return _geometry.get(); }
    const DiDdf* getDistribution() const { return _distribution.get(); }

    // The geometry's point at (u, v), or the position without a geometry.
    GePoint3<float> getPosition(float u, float v) const;
    // TypeDirectional for a delta distribution, else the geometry's kind, or
    // TypePoint without a geometry.
    std::uint32_t getType() const;
    // A world emission direction drawn from the distribution; weight is
    // value / pdf (0 for a zero pdf).
    GeVector3<float> sampleEmission(float u, float v, float& weight) const;

    // Scales the position and the geometry with the scene.
    void scale(float factor);

    // The light instance the preshoot evaluates, with one reference for the
    // caller, or null when the distribution has no emitter and the light is
    // a point light or has no geometry, when the intensity is black in every
    // channel, or when a diffuse-area shape has no area. A component that
    // lacks the needed interface throws LtBadCastEx.
    LtLightInstance* createLightInstance() const;

    // Writes the light's chunks at the current level. A light without a
    // distribution fails the assertion "!_distribution.isNull()".
    virtual void save(SdPersistenceContext& context, ISave* save) const;
    // Reads a light from the chunks of the current level. Missing fields or
    // distribution, short records and stream failures throw Xo::IOErrorEx.
    static std::unique_ptr<SdLight> load(SdPersistenceContext& context, ILoad* load);

    // Accuracy of a light instance for a sample count: 0.2 at 2 samples, 0.8
    // at 1024, on a logarithmic scale.
    static float accuracyForSamples(std::uint16_t nbSamples);

private:
    void finishFlags(std::uint8_t preshoot);
};

} // namespace Xo
