/*
 * Models transmission that does not bend or scatter: all energy stays on the line of the incoming
 * direction, scaled by one owned property. The diffuse queries therefore return zero, and the
 * total reflectance equals the specular one. Evaluation answers only for the exactly opposite
 * direction, while sampling returns that direction outright, and both divide by the cosine to the
 * normal.
 */
#include "dll/tov/core/radiosity/distributions/DiSimpleSpecularBtdf.h"

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiBsdfFields.h"

namespace Xo {

// The property must exist, because the evaluation methods dereference it without a test.
DiSimpleSpecularBtdf::DiSimpleSpecularBtdf(std::unique_ptr<DiSpectrumSurfProp> property)
    : _property(std::move(property)) {
    XO_ASSERT(_property);
}

DiSimpleSpecularBtdf::DiSimpleSpecularBtdf(DiPersistenceContext& context, ILoad* load)
    : _property(diLoadPropertyField(context, load)) {}

DiSimpleSpecularBtdf::~DiSimpleSpecularBtdf() = default;

DiBtdf::Spectrum DiSimpleSpecularBtdf::diffuseReflectance(const DiSurfPoint&, ShadeContext*) const {
    return Spectrum(0.0f, 0.0f, 0.0f);
}

DiBtdf::Spectrum DiSimpleSpecularBtdf::specularReflectance(const DiSurfPoint& point, ShadeContext* sc) const {
    return _property->evaluate(point, sc);
}

// Equals the specular part alone, as the diffuse part is zero.
DiBtdf::Spectrum DiSimpleSpecularBtdf::reflectance(const DiSurfPoint& point, ShadeContext* sc) const {
    return _property->evaluate(point, sc);
}

DiBtdf::Spectrum DiSimpleSpecularBtdf::evaluateDiffuse(const DiSurfPoint&, const Vector&, const Vector&,
                                                       const Vector&, ShadeContext*) const {
    return Spectrum(0.0f, 0.0f, 0.0f);
}

DiBtdf::Spectrum DiSimpleSpecularBtdf::evaluateSpecular(const DiSurfPoint& point, const Vector& normal,
                                                        const Vector& incoming, const Vector& outgoing,
                                                        ShadeContext* sc) const {
    // The exact comparison expects unit vectors; a pair that rounding leaves slightly off -1 gets
    // zero. Use sampleSpecular to obtain the transmitted direction.
    if (outgoing.dot(incoming) == -1.0f) {
        // Positive only when outgoing points away from the normal's side. With outgoing . normal =
        // -0.5 the factor is 2, so a property value of 0.3 gives 0.6.
        const float f = -1.0f / outgoing.dot(normal);
        if (f > 0.0f) return _property->evaluate(point, sc) * f;
    }
    return Spectrum(0.0f, 0.0f, 0.0f);
}

DiBtdf::Spectrum DiSimpleSpecularBtdf::evaluateDiffuseLocal(const DiSurfPoint&, const Vector&, const Vector&,
                                                            ShadeContext*) const {
    return Spectrum(0.0f, 0.0f, 0.0f);
}

DiBtdf::Spectrum DiSimpleSpecularBtdf::evaluateSpecularLocal(const DiSurfPoint& point, const Vector& incoming,
                                                             const Vector& outgoing, ShadeContext* sc) const {
    if (outgoing.dot(incoming) == -1.0f) {
        // In the local frame the normal is the z axis, so outgoing.z replaces the dot product used
        // in evaluateSpecular.
        const float f = -1.0f / outgoing.z;
        if (f > 0.0f) return _property->evaluate(point, sc) * f;
    }
    return Spectrum(0.0f, 0.0f, 0.0f);
}

// Draws nothing from the generator, so a diffuse sample does not advance the random sequence.
DiBtdf::Vector DiSimpleSpecularBtdf::sampleDiffuse(RnBiRng<float>&, const DiSurfPoint&, const Vector& normal,
                                                   const Vector&, const Vector&, ShadeContext*, Spectrum& value,
                                                   float& density) const {
    return sampleStraightThrough(normal, value, density);
}

DiBtdf::Vector DiSimpleSpecularBtdf::sampleSpecular(RnBiRng<float>&, const DiSurfPoint& point, const Vector& normal,
                                                    const Vector& normal2, const Vector& incoming, ShadeContext* sc,
                                                    Spectrum& value, float& density) const {
    // The cosine comes from incoming, which gives the same factor as evaluateSpecular because
    // outgoing is its negative: c = 0.5 doubles the property value. The negated test also sends a
    // NaN cosine on to normal2.
    float c = incoming.dot(normal);
    if (!(c >= 0.0f)) c = incoming.dot(normal2);
    value = _property->evaluate(point, sc) / c;
    // There is just one possible direction, so it is chosen with certainty and the generator is
    // not used.
    density = 1.0f;
    return -incoming;
}

DiBtdf::Vector DiSimpleSpecularBtdf::sample(RnBiRng<float>& generator, const DiSurfPoint& point,
                                            const Vector& normal, const Vector& normal2, const Vector& incoming,
                                            ShadeContext* sc, Spectrum& value, float& density) const {
    return diSampleByLobeChoice(*this, generator, point, normal, normal2, incoming, sc, value, density);
}

// The tag has to go first, since the load constructor starts reading after it.
void DiSimpleSpecularBtdf::save(ISave* save) const {
    diWriteTag(save, TAG);
    diSavePropertyField(save, DiChunk::Field0, _property.get());
}

} // namespace Xo
