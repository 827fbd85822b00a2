/*
 * Reflects light diffusely from one owned surface property: the evaluated property is the value
 * for a direction pair and, times pi, the reflectance. The specular calls give zero, so total and
 * diffuse reflectance are equal. sampleDiffuse draws about the normal with a density that follows
 * the cosine, and sample leaves the choice between the lobes to diSampleByLobeChoice. Interface
 * queries and the saved field go to the property.
 */
#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"

#include <algorithm>
#include <cmath>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiBsdfFields.h"
#include "dll/tov/core/radiosity/distributions/DiDirections.h"

namespace Xo {

// The check tests the member, because the parameter is already empty after the move.
DiLambertianBrdf::DiLambertianBrdf(std::unique_ptr<DiSpectrumSurfProp> property) : _property(std::move(property)) {
    XO_ASSERT(_property);
}

DiLambertianBrdf::DiLambertianBrdf(DiPersistenceContext& context, ILoad* load)
    : _property(diLoadPropertyField(context, load)) {}

DiLambertianBrdf::~DiLambertianBrdf() = default;

DiBrdf::Spectrum DiLambertianBrdf::diffuseReflectance(const DiSurfPoint& point, ShadeContext* sc) const {
    // Pi is the integral of the cosine over the hemisphere, which turns the constant value into a
    // reflectance: a property of 0.2 gives about 0.628.
    return _property->evaluate(point, sc) * 3.1415927f;
}

DiBrdf::Spectrum DiLambertianBrdf::specularReflectance(const DiSurfPoint&, ShadeContext*) const {
    return Spectrum(0.0f, 0.0f, 0.0f);
}

DiBrdf::Spectrum DiLambertianBrdf::reflectance(const DiSurfPoint& point, ShadeContext* sc) const {
    return _property->evaluate(point, sc) * 3.1415927f;
}

DiBrdf::Spectrum DiLambertianBrdf::evaluateDiffuse(const DiSurfPoint& point, const Vector&, const Vector&,
                                                   const Vector&, ShadeContext* sc) const {
    // The cosine of the incoming or outgoing direction is not included; a caller that integrates
    // has to apply it.
    return _property->evaluate(point, sc);
}

DiBrdf::Spectrum DiLambertianBrdf::evaluateSpecular(const DiSurfPoint&, const Vector&, const Vector&, const Vector&,
                                                    ShadeContext*) const {
    return Spectrum(0.0f, 0.0f, 0.0f);
}

DiBrdf::Spectrum DiLambertianBrdf::evaluateDiffuseLocal(const DiSurfPoint& point, const Vector&, const Vector&,
                                                        ShadeContext* sc) const {
    return _property->evaluate(point, sc);
}

DiBrdf::Spectrum DiLambertianBrdf::evaluateSpecularLocal(const DiSurfPoint&, const Vector&, const Vector&,
                                                         ShadeContext*) const {
    return Spectrum(0.0f, 0.0f, 0.0f);
}

DiBrdf::Vector DiLambertianBrdf::sampleDiffuse(RnBiRng<float>& generator, const DiSurfPoint& point,
                                               const Vector& normal, const Vector&, const Vector&, ShadeContext* sc,
                                               Spectrum& value, float& density) const {
    float x = 0.0f, y = 0.0f;
    generator.getSample(x, y);
    // The square root makes the density proportional to the cosine. For x = 0.25 the cosine is
    // 0.5, the sine about 0.866 and the density 0.5 / pi, about 0.159.
    const float cosTheta = std::sqrt(x);
    const float sinTheta = std::sqrt(std::max(1.0f - cosTheta * cosTheta, 0.0f));
    const double phi = 6.283185307179586 * double(y);
    const Vector local(float(std::cos(phi)) * sinTheta, float(std::sin(phi)) * sinTheta, cosTheta);
    const Vector direction = diTurnFromZ(local, normal);
    // Value times cosine over density comes to pi times the property, the same as
    // diffuseReflectance, whichever direction was drawn.
    value = _property->evaluate(point, sc);
    density = float(double(cosTheta) * 0.3183098861837907);
    return direction;
}

DiBrdf::Vector DiLambertianBrdf::sampleSpecular(RnBiRng<float>&, const DiSurfPoint&, const Vector& normal,
                                                const Vector&, const Vector&, ShadeContext*, Spectrum& value,
                                                float& density) const {
    value = Spectrum(0.0f, 0.0f, 0.0f);
    // A density of 1 keeps a division by it defined, while the zero value makes the sample add
    // nothing.
    density = 1.0f;
    return normal;
}

DiBrdf::Vector DiLambertianBrdf::sample(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                                        const Vector& normal2, const Vector& incoming, ShadeContext* sc,
                                        Spectrum& value, float& density) const {
    return diSampleByLobeChoice(*this, generator, point, normal, normal2, incoming, sc, value, density);
}

void* DiLambertianBrdf::queryProperty(unsigned int interfaceId) const { return _property->query(interfaceId); }

void DiLambertianBrdf::save(ISave* save) const {
    // The tag goes first, because DiBrdfFactory::load requires it as the first chunk of the
    // wrapper and picks the class by it.
    diWriteTag(save, TAG);
    diSavePropertyField(save, DiChunk::Field0, _property.get());
}

} // namespace Xo
