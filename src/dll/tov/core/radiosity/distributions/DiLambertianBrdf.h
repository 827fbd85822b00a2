// Lambertian reflection: the constant value P of its property in every
// direction pair of the front hemisphere, albedo pi x P, no specular part.
#pragma once

#include <memory>

#include "dll/tov/core/radiosity/distributions/DiBsdf.h"

class ILoad;

namespace Xo {

class DiPersistenceContext;

class DiLambertianBrdf : public DiBrdf {
public:
    static constexpr const char* TAG = "diffuseBrdf";

    // Takes over the property (assertion on none).
    explicit DiLambertianBrdf(std::unique_ptr<DiSpectrumSurfProp> property);
    // Reads the field chunks that follow the tag chunk at the current level.
    DiLambertianBrdf(DiPersistenceContext& context, ILoad* load);
    ~DiLambertianBrdf() override;

    Spectrum diffuseReflectance(const DiSurfPoint& point, ShadeContext* sc) const override;
    Spectrum specularReflectance(const DiSurfPoint& point, ShadeContext* sc) const override;
    Spectrum reflectance(const DiSurfPoint& point, ShadeContext* sc) const override;

    Spectrum evaluateDiffuse(const DiSurfPoint& point, const Vector& normal, const Vector& incoming,
                             const Vector& outgoing, ShadeContext* sc) const override;
    Spectrum evaluateSpecular(const DiSurfPoint& point, const Vector& normal, const Vector& incoming,
                              const Vector& outgoing, ShadeContext* sc) const override;
    Spectrum evaluateDiffuseLocal(const DiSurfPoint& point, const Vector& incoming, const Vector& outgoing,
                                  ShadeContext* sc) const override;
    Spectrum evaluateSpecularLocal(const DiSurfPoint& point, const Vector& incoming, const Vector& outgoing,
                                   ShadeContext* sc) const override;

    // A cosine-weighted direction about the normal.
    Vector sampleDiffuse(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                         const Vector& normal2, const Vector& incoming, ShadeContext* sc, Spectrum& value,
                         float& density) const override;
    // No specular part: zero value, density 1, the direction of the normal.
    Vector sampleSpecular(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                          const Vector& normal2, const Vector& incoming, ShadeContext* sc, Spectrum& value,
                          float& density) const override;
    Vector sample(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                  const Vector& normal2, const Vector& incoming, ShadeContext* sc, Spectrum& value,
                  float& density) const override;

    void* queryProperty(unsigned int interfaceId) const override;
    void save(ISave* save) const override;

    const DiSpectrumSurfProp& getProperty() const { return *_property; }

private:
    std::unique_ptr<DiSpectrumSurfProp> _property;
};

} // namespace Xo
