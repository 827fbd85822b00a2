/*
 * Transmits light diffusely: the evaluated property is the value for a direction pair and, times
 * pi, the total share passed on. The specular reflectance and value are zero, while sampling that
 * lobe goes to sampleStraightThrough. sampleDiffuse draws on the side opposite the normal, with a
 * density that follows the cosine there. sample leaves the choice between the lobes to
 * diSampleByLobeChoice, and interface queries and the saved field go to the owned property.
 */
#include "dll/tov/core/radiosity/distributions/DiLambertianBtdf.h"

#include "base/ExBase.h"
#include "base/RnSphericalRng.h"
#include "dll/tov/core/radiosity/distributions/DiBsdfFields.h"

namespace Xo {

// Ownership moves into the member first, so the member is what the check has to test.
DiLambertianBtdf::DiLambertianBtdf(std::unique_ptr<DiSpectrumSurfProp> property) : _property(std::move(property)) {
    XO_ASSERT(_property);
}

DiLambertianBtdf::DiLambertianBtdf(DiPersistenceContext& context, ILoad* load)
    : _property(diLoadPropertyField(context, load)) {}

DiLambertianBtdf::~DiLambertianBtdf() = default;

DiBtdf::Spectrum DiLambertianBtdf::diffuseReflectance(const DiSurfPoint& point, ShadeContext* sc) const {
    // The factor is the cosine integrated over the hemisphere behind the surface; a property of
    // 0.1 gives about 0.314.
    return _property->evaluate(point, sc) * 3.1415927f;
}

DiBtdf::Spectrum DiLambertianBtdf::specularReflectance(const DiSurfPoint&, ShadeContext*) const {
    return Spectrum(0.0f, 0.0f, 0.0f);
}

DiBtdf::Spectrum DiLambertianBtdf::reflectance(const DiSurfPoint& point, ShadeContext* sc) const {
    // Equal to diffuseReflectance, because the specular share is zero.
    return _property->evaluate(point, sc) * 3.1415927f;
}

DiBtdf::Spectrum DiLambertianBtdf::evaluateDiffuse(const DiSurfPoint& point, const Vector&, const Vector&,
                                                   const Vector&, ShadeContext* sc) const {
    return _property->evaluate(point, sc);
}

DiBtdf::Spectrum DiLambertianBtdf::evaluateSpecular(const DiSurfPoint&, const Vector&, const Vector&, const Vector&,
                                                    ShadeContext*) const {
    return Spectrum(0.0f, 0.0f, 0.0f);
}

DiBtdf::Spectrum DiLambertianBtdf::evaluateDiffuseLocal(const DiSurfPoint& point, const Vector&, const Vector&,
                                                        ShadeContext* sc) const {
    return _property->evaluate(point, sc);
}

DiBtdf::Spectrum DiLambertianBtdf::evaluateSpecularLocal(const DiSurfPoint&, const Vector&, const Vector&,
                                                         ShadeContext*) const {
    return Spectrum(0.0f, 0.0f, 0.0f);
}

DiBtdf::Vector DiLambertianBtdf::sampleDiffuse(RnBiRng<float>& generator, const DiSurfPoint& point,
                                               const Vector& normal, const Vector&, const Vector&, ShadeContext* sc,
                                               Spectrum& value, float& density) const {
    // A uniform point of the unit sphere around the tip of minus the normal
    // gives a cosine-weighted direction about minus the normal.
    RnUniformSphericalRng<float> sphere(generator);
    Vector onSphere;
    sphere.getSampleXYZ(onSphere.x, onSphere.y, onSphere.z);
    // Subtracting the normal moves the sphere's centre to its tip on the far side. With normal (0,
    // 0, 1) and the point (1, 0, 0) the sum is (1, 0, -1), normalised to about (0.707, 0, -0.707).
    Vector direction = onSphere - normal;
    direction.normalize();
    value = _property->evaluate(point, sc);
    // The direction lies on the far side, so its dot product with the normal is negative and the
    // minus sign makes the density positive. In the example above it is 0.707 / pi, about 0.225.
    density = -normal.dot(direction) * 0.31830987f;
    return direction;
}

DiBtdf::Vector DiLambertianBtdf::sampleSpecular(RnBiRng<float>&, const DiSurfPoint&, const Vector& normal,
                                                const Vector&, const Vector&, ShadeContext*, Spectrum& value,
                                                float& density) const {
    return sampleStraightThrough(normal, value, density);
}

DiBtdf::Vector DiLambertianBtdf::sample(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                                        const Vector& normal2, const Vector& incoming, ShadeContext* sc,
                                        Spectrum& value, float& density) const {
    return diSampleByLobeChoice(*this, generator, point, normal, normal2, incoming, sc, value, density);
}

void* DiLambertianBtdf::queryProperty(unsigned int interfaceId) const { return _property->query(interfaceId); }

void DiLambertianBtdf::save(ISave* save) const {
    // The tag has to precede the field, since the loading constructor starts after the tag chunk
    // has been read.
    diWriteTag(save, TAG);
    diSavePropertyField(save, DiChunk::Field0, _property.get());
}

} // namespace Xo
