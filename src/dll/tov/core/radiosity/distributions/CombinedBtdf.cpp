/*
 * Joins two transmission distributions into one by forwarding each specular query to the first
 * part and each diffuse query to the second. The other lobe of either part is never asked for, so
 * it has no effect on the result. Only the total reflectance and the combined sampler use both
 * parts. Saving writes the parts as two nested field chunks, which the loading constructor reads
 * back.
 */
#include "dll/tov/core/radiosity/distributions/CombinedBtdf.h"

#include <cmath>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiFactories.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/support/IOError.h"

namespace Xo {

namespace {

// The chunk object lives until the function returns, so all that the factory writes for the part
// lands inside this field chunk and cannot mix with the other part's chunks.
void savePartField(ISave* save, USHORT id, const DiBtdf& part) {
    DiSaveChunk chunk(save, id);
    DiBsdfFactory::save(part, save);
}

} // namespace

CombinedBtdf::CombinedBtdf(std::unique_ptr<DiBtdf> specularPart, std::unique_ptr<DiBtdf> diffusePart)
    : _specularPart(std::move(specularPart)), _diffusePart(std::move(diffusePart)) {
    // Tests the members, because the parameters have been moved from and are null by now.
    XO_ASSERT(_specularPart && _diffusePart);
}

// Fields are matched by id, so their order does not matter. A repeated field replaces the earlier
// part, and a chunk with another id is closed without being read.
CombinedBtdf::CombinedBtdf(DiPersistenceContext& context, ILoad* load) {
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        if (chunk.id() == DiChunk::Field0) _specularPart = DiBtdfFactory::load(context, load);
        else if (chunk.id() == DiChunk::Field1) _diffusePart = DiBtdfFactory::load(context, load);
        chunk.close();
    }
    // Checked after the loop, since either field may come last. Past this point both pointers are
    // set, and the other methods dereference them without a test. If this throws, a part already
    // loaded is freed by its unique_ptr.
    if (!_specularPart || !_diffusePart) throwIOError(IO_ERROR);
}

CombinedBtdf::~CombinedBtdf() {
    _diffusePart.reset();
    _specularPart.reset();
}

DiBtdf::Spectrum CombinedBtdf::diffuseReflectance(const DiSurfPoint& point, ShadeContext* sc) const {
    return _diffusePart->diffuseReflectance(point, sc);
}

DiBtdf::Spectrum CombinedBtdf::specularReflectance(const DiSurfPoint& point, ShadeContext* sc) const {
    return _specularPart->specularReflectance(point, sc);
}

DiBtdf::Spectrum CombinedBtdf::reflectance(const DiSurfPoint& point, ShadeContext* sc) const {
    // Adds the one lobe taken from each part. Calling reflectance() on the parts instead would
    // also count the two lobes that are left out.
    return _specularPart->specularReflectance(point, sc) + _diffusePart->diffuseReflectance(point, sc);
}

DiBtdf::Spectrum CombinedBtdf::evaluateDiffuse(const DiSurfPoint& point, const Vector& normal, const Vector& incoming,
                                               const Vector& outgoing, ShadeContext* sc) const {
    return _diffusePart->evaluateDiffuse(point, normal, incoming, outgoing, sc);
}

DiBtdf::Spectrum CombinedBtdf::evaluateSpecular(const DiSurfPoint& point, const Vector& normal,
                                                const Vector& incoming, const Vector& outgoing,
                                                ShadeContext* sc) const {
    return _specularPart->evaluateSpecular(point, normal, incoming, outgoing, sc);
}

DiBtdf::Spectrum CombinedBtdf::evaluateDiffuseLocal(const DiSurfPoint& point, const Vector& incoming,
                                                    const Vector& outgoing, ShadeContext* sc) const {
    return _diffusePart->evaluateDiffuseLocal(point, incoming, outgoing, sc);
}

DiBtdf::Spectrum CombinedBtdf::evaluateSpecularLocal(const DiSurfPoint& point, const Vector& incoming,
                                                     const Vector& outgoing, ShadeContext* sc) const {
    return _specularPart->evaluateSpecularLocal(point, incoming, outgoing, sc);
}

DiBtdf::Vector CombinedBtdf::sampleDiffuse(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                                           const Vector& normal2, const Vector& incoming, ShadeContext* sc,
                                           Spectrum& value, float& density) const {
    return _diffusePart->sampleDiffuse(generator, point, normal, normal2, incoming, sc, value, density);
}

DiBtdf::Vector CombinedBtdf::sampleSpecular(RnBiRng<float>& generator, const DiSurfPoint& point,
                                            const Vector& normal, const Vector& normal2, const Vector& incoming,
                                            ShadeContext* sc, Spectrum& value, float& density) const {
    return _specularPart->sampleSpecular(generator, point, normal, normal2, incoming, sc, value, density);
}

DiBtdf::Vector CombinedBtdf::sample(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                                    const Vector& normal2, const Vector& incoming, ShadeContext* sc,
                                    Spectrum& value, float& density) const {
    float x = 0.0f, y = 0.0f;
    // The pair is used up by the choice alone, and only x matters. The chosen sampler gets the
    // same generator for its own draws, so moving or removing this call changes every later
    // sample.
    generator.getSample(x, y);
    const float s = std::fabs(_specularPart->specularReflectance(point, sc).sum());
    const float d = _diffusePart->diffuseReflectance(point, sc).sum();
    // With channel sums S = 0.6 and D = 0.2, q is 0.75: x = 0.5 goes to the specular sampler and x
    // = 0.8 to the diffuse one. Low x means specular here, the reverse of diSampleByLobeChoice.
    const float q = s / std::fabs(s + d);
    // A comparison with a q that is not a number is false, which is why that case falls through to
    // the specular sampler; turning the test round to x < q would send it to the diffuse one.
    // Value and density are returned as the chosen sampler set them, without q.
    if (x >= q) return _diffusePart->sampleDiffuse(generator, point, normal, normal2, incoming, sc, value, density);
    return _specularPart->sampleSpecular(generator, point, normal, normal2, incoming, sc, value, density);
}

void CombinedBtdf::save(ISave* save) const {
    // The tag goes first because the loading constructor expects to start at the field chunks
    // after it. The ids below must stay paired with the same parts as there, or the lobes would
    // swap on reload.
    diWriteTag(save, TAG);
    savePartField(save, DiChunk::Field0, *_specularPart);
    savePartField(save, DiChunk::Field1, *_diffusePart);
}

} // namespace Xo
