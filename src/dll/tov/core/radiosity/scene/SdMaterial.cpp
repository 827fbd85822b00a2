/*
 * Holds the reflection, transmission and limit parts of a material and moves them to and from
 * chunks. Saving writes one chunk per part, and loading accepts the chunks in whatever order they
 * come and checks for the required ones only after the last. The host material travels as a
 * reference id: loading keeps a shared cell that is filled in later, and getHostMaterial reads
 * through that cell, so the pointer should be obtained from there and not from the field.
 */
#include "dll/tov/core/radiosity/scene/SdMaterial.h"

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiFactories.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/scene/SdNodeRecords.h"
#include "dll/tov/core/radiosity/scene/SdPersistenceContext.h"
#include "dll/tov/support/IOError.h"

namespace Xo {

SdMaterial::SdMaterial(const LiString& name, std::unique_ptr<DiBrdf>& brdf, std::unique_ptr<DiBtdf>& btdf,
                       std::uint8_t twoSided, std::unique_ptr<LimitProp>& limit, Mtl* hostMaterial)
    : _flags(std::uint8_t(twoSided & TwoSided)),
      _name(name),
      _brdf(std::move(brdf)),
      _btdf(std::move(btdf)),
      _limit(std::move(limit)),
      _hostMaterial(hostMaterial)
{
}

SdMaterial::~SdMaterial()
{
    // The explicit resets fix the order of deletion in code, so it does not depend on the order in
    // which the fields are declared.
    _limit.reset();
    _btdf.reset();
    _brdf.reset();
}

Mtl* SdMaterial::getHostMaterial() const
{
    // A directly set pointer wins. Otherwise the cell is read anew on each call, because its
    // content can change from null to the material between two calls.
    if (_hostMaterial || !_pendingHostMaterial) return _hostMaterial;
    return static_cast<Mtl*>(*_pendingHostMaterial);
}

std::unique_ptr<SdMaterial> SdMaterial::createForLoad(SdPersistenceContext* context, ILoad* load)
{
    std::unique_ptr<DiBrdf> brdf;
    std::unique_ptr<DiBtdf> btdf;
    std::unique_ptr<LimitProp> limit;
    auto material = std::make_unique<SdMaterial>(LiString(), brdf, btdf, std::uint8_t(0), limit, nullptr);
    if (!material->load(context, load)) return nullptr;
    return material;
}

void SdMaterial::save(SdPersistenceContext*, ISave* save) const
{
    // Tested before the first chunk is begun, so a material without a reflection fails with
    // nothing written.
    if (!_brdf)
        Assertions::throwAssertionFailed(sourceBaseName(__FILE__), __LINE__, "!_brdf.isNull()");
    {
        DiSaveChunk chunk(save, SdMaterialChunk::Name);
        const std::string name = _name.str();
        diWrite(save, name.c_str(), ULONG(name.size() + 1));
    }
    {
        DiSaveChunk chunk(save, SdMaterialChunk::Flags);
        const std::uint8_t bytes[2] = {std::uint8_t(_flags & TwoSided), 0};
        diWrite(save, bytes, 2);
        // Goes through getHostMaterial so that a material which was itself loaded saves the
        // resolved reference; its _hostMaterial field is null.
        const std::int32_t refId = save->GetRefID(getHostMaterial());
        diWriteValue(save, refId);
    }
    {
        DiSaveChunk chunk(save, SdMaterialChunk::Brdf);
        DiBsdfFactory::save(*_brdf, save);
    }
    if (_btdf) {
        DiSaveChunk chunk(save, SdMaterialChunk::Btdf);
        DiBsdfFactory::save(*_btdf, save);
    }
    if (_limit) {
        DiSaveChunk chunk(save, SdMaterialChunk::Limit);
        DiSurfPropFactory<CoSpectrumT<float>>::save(_limit.get(), save);
    }
}

bool SdMaterial::load(SdPersistenceContext* context, ILoad* load)
{
    XO_ASSERT(context != nullptr);
    bool flagsRead = false;
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        switch (chunk.id()) {
        case SdMaterialChunk::Name:
            _name = LiString(diReadChunkString(load, kSdMaxNameBytes).c_str());
            break;
        case SdMaterialChunk::Brdf:
            _brdf = DiBrdfFactory::load(*context, load);
            break;
        case SdMaterialChunk::Btdf:
            _btdf = DiBtdfFactory::load(*context, load);
            // Must fail here: a missing transmission is legal, so the final check could not tell
            // an unreadable one from one that was never saved.
            if (!_btdf) throwIOError(IO_ERROR);
            break;
        case SdMaterialChunk::Limit: {
            std::unique_ptr<LimitProp> limit = DiSurfPropFactory<CoSpectrumT<float>>::load(*context, load);
            _limit = std::move(limit);
            break;
        }
        case SdMaterialChunk::OldFlags:
        case SdMaterialChunk::Flags: {
            std::uint8_t bytes[2];
            sdReadRecord(load, bytes, 2);
            // Only bit 0 is taken from the file, so a stored byte of 3 sets just the two-sided
            // flag, and the other bits of _flags keep their values.
            _flags = std::uint8_t((_flags & ~TwoSided) | (bytes[0] & TwoSided));
            if (chunk.id() == SdMaterialChunk::Flags) {
                std::int32_t refId = -1;
                sdReadRecord(load, &refId, sizeof(refId));
                _hostMaterial = nullptr;
                // A negative id means no host material. Replacing the cell also drops the one from
                // an earlier flags chunk.
                _pendingHostMaterial = refId >= 0 ? diRecordHostBackpatch(load, refId) : nullptr;
            }
            flagsRead = true;
            break;
        }
        default:
            break;
        }
        chunk.close();
    }
    // The reflection is tested here rather than in its case, which covers both a missing chunk and
    // a chunk that yielded nothing.
    if (!flagsRead || !_brdf) throwIOError(IO_ERROR);
    return true;
}

SdMaterial::Spectrum SdMaterial::evaluateLimit(const DiSurfPoint& point, ShadeContext* sc) const
{
    if (!_limit) return Spectrum(1.0f, 1.0f, 1.0f);
    return _limit->evaluate(point, sc);
}

} // namespace Xo
