// Ideal straight-through transmission: light leaves along the direction it
// came in, scaled by the property P; the specular transmittance is P.
#pragma once

#include <memory>

#include "dll/tov/core/radiosity/distributions/DiBsdf.h"

class ILoad;

namespace Xo {

class DiPersistenceContext;

class DiSimpleSpecularBtdf : public DiBtdf {
public:
    static constexpr const char* TAG = "simpleSpecularBtdf";

    // Takes over the property (assertion on none).
    explicit DiSimpleSpecularBtdf(std::unique_ptr<DiSpectrumSurfProp> property);
    // Reads the field chunks that follow the tag chunk at the current level.
    DiSimpleSpecularBtdf(DiPersistenceContext& context, ILoad* load);
    ~DiSimpleSpecularBtdf() override;

    Spectrum diffuseReflectance(const DiSurfPoint& point, ShadeContext* sc) const override;
    Spectrum specularReflectance(const DiSurfPoint& point, ShadeContext* sc) const override;
    Spectrum reflectance(const DiSurfPoint& point, ShadeContext* sc) const override;

    Spectrum evaluateDiffuse(const DiSurfPoint& point, const Vector& normal, const Vector& incoming,
                             const Vector& outgoing, ShadeContext* sc) const override;
    // Non-zero only when outgoing is exactly minus incoming (dot product -1):
    // P / -(outgoing . normal) when that is positive.
    Spectrum evaluateSpecular(const DiSurfPoint& point, const Vector& normal, const Vector& incoming,
                              const Vector& outgoing, ShadeContext* sc) const override;
    Spectrum evaluateDiffuseLocal(const DiSurfPoint& point, const Vector& incoming, const Vector& outgoing,
                                  ShadeContext* sc) const override;
    Spectrum evaluateSpecularLocal(const DiSurfPoint& point, const Vector& incoming, const Vector& outgoing,
                                   ShadeContext* sc) const override;

    // No diffuse part: zero value, density 1, minus the normal.
    Vector sampleDiffuse(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                         const Vector& normal2, const Vector& incoming, ShadeContext* sc, Spectrum& value,
                         float& density) const override;
    // Minus the incoming direction with value P / cos and density 1, the
    // cosine taken with the normal, or with normal2 when that is negative.
    Vector sampleSpecular(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                          const Vector& normal2, const Vector& incoming, ShadeContext* sc, Spectrum& value,
                          float& density) const override;
    Vector sample(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                  const Vector& normal2, const Vector& incoming, ShadeContext* sc, Spectrum& value,
                  float& density) const override;

    void* queryProperty(unsigned int) const override { return nullptr; }
    void save(ISave* save) const override;

    const DiSpectrumSurfProp& getProperty() const { return *_property; }

private:
    std::unique_ptr<DiSpectrumSurfProp> _property;
};

} // namespace Xo
