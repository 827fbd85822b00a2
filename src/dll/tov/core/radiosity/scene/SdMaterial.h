// A scene material: what the solver knows of a host material. How the
// surface reflects and transmits, the per-channel upper limit of
// reflectance plus transmittance, and whether it is two-sided. Owned by the
// scene, shared by faces through their objects' material tables.
#pragma once

#include <cstdint>
#include <memory>

#include "dll/tov/core/radiosity/distributions/DiBsdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProp.h"
#include "primitives/CoSpectrum.h"
#include "resmgt/LiString.h"

class Mtl;
class ILoad;
class ISave;

namespace Xo {

class SdPersistenceContext;

// Chunks of a saved material (inside the scene's material chunk).
namespace SdMaterialChunk {
inline constexpr std::uint16_t Name = 0x46E0;
inline constexpr std::uint16_t Brdf = 0x46E2;
inline constexpr std::uint16_t Btdf = 0x46E3;
inline constexpr std::uint16_t OldFlags = 0x46E4;  // read only: flags without the host reference
inline constexpr std::uint16_t Limit = 0x46E5;
inline constexpr std::uint16_t Flags = 0x46E6;
} // namespace SdMaterialChunk

class SdMaterial {
public:
    using Spectrum = CoSpectrumT<float>;
    using LimitProp = DiSurfProp<CoSpectrumT<float>>;

    // ---- flags (_flags)
    static constexpr std::uint8_t TwoSided = 0x1;

    // ---- fields
    std::uint8_t _flags;
    LiString _name;                          // unique within a scene
    std::unique_ptr<DiBrdf> _brdf;           // required
    std::unique_ptr<DiBtdf> _btdf;           // may be null
    std::unique_ptr<LimitProp> _limit;       // may be null: readers take (1, 1, 1)
    Mtl* _hostMaterial;                      // not owned, may be null
    // Loaded materials: the cell the load stream fills with the host
    // material of the saved reference. Shared with the stream, so a
    // material dropped during loading is never patched through a dangling
    // address.
    std::shared_ptr<void*> _pendingHostMaterial;

    // Takes the three parts over (the holders are left empty); bit 0 of
    // twoSided gives the two-sided flag.
    SdMaterial(const LiString& name, std::unique_ptr<DiBrdf>& brdf, std::unique_ptr<DiBtdf>& btdf,
               std::uint8_t twoSided, std::unique_ptr<LimitProp>& limit, Mtl* hostMaterial);
    // Deletes the limit, the transmission and the reflection, in that order.
    virtual ~SdMaterial();

    // Reads the material's chunks from the current level (later chunks of a
    // kind replace earlier ones; unknown ids are skipped). A material without
    // a reflection or without its flags chunk, and a transmission chunk that
    // yields none, fail with Xo::IOErrorEx code 2. A saved host material
    // reference is resolved by the stream once every host object exists.
    virtual bool load(SdPersistenceContext* context, ILoad* load);
    // Writes name, flags with the host material's reference id, reflection
    // and, when present, transmission and limit. Requires a reflection.
    virtual void save(SdPersistenceContext* context, ISave* save) const;

    // A new material read from the current level; none when its load
    // reports false.
    static std::unique_ptr<SdMaterial> createForLoad(SdPersistenceContext* context, ILoad* load);

    SdMaterial(const SdMaterial&) = delete;
    SdMaterial& operator=(const SdMaterial&) = delete;

    const LiString& getName() const { return _name; }
    bool isTwoSided() const { return (_flags & TwoSided) != 0; }
    DiBrdf* getBrdf() const { return _brdf.get(); }
    DiBtdf* getBtdf() const { return _btdf.get(); }
    LimitProp* getLimit() const { return _limit.get(); }
    // The host material; for a loaded material, the one the stream resolved
    // its saved reference to (null until the load has finished).
    Mtl* getHostMaterial() const;

    // The limit at a surface point; (1, 1, 1) without a limit.
    Spectrum evaluateLimit(const DiSurfPoint& point, ShadeContext* sc) const;
};

} // namespace Xo
