// Transmission made of the specular part of one transmission distribution
// and the diffuse part of another; owns both.
#pragma once

#include <memory>

#include "dll/tov/core/radiosity/distributions/DiBsdf.h"

class ILoad;

namespace Xo {

class DiPersistenceContext;

class CombinedBtdf : public DiBtdf {
public:
    static constexpr const char* TAG = "combined_btdf";

    // Takes over both parts (assertion on none): the first gives the
    // specular part, the second the diffuse part.
    CombinedBtdf(std::unique_ptr<DiBtdf> specularPart, std::unique_ptr<DiBtdf> diffusePart);
    // Reads the field chunks that follow the tag chunk at the current level.
    CombinedBtdf(DiPersistenceContext& context, ILoad* load);
    // Destroys the diffuse part first.
    ~CombinedBtdf() override;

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

    Vector sampleDiffuse(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                         const Vector& normal2, const Vector& incoming, ShadeContext* sc, Spectrum& value,
                         float& density) const override;
    Vector sampleSpecular(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                          const Vector& normal2, const Vector& incoming, ShadeContext* sc, Spectrum& value,
                          float& density) const override;
    // Draws one pair first; x below the specular share |S| / |S + D| (S, D
    // the channel sums) takes the first part's specular sampler, else the
    // second part's diffuse one. With S and D both zero the share is not a
    // number and the specular sampler is taken.
    Vector sample(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                  const Vector& normal2, const Vector& incoming, ShadeContext* sc, Spectrum& value,
                  float& density) const override;

    void* queryProperty(unsigned int) const override { return nullptr; }
    void save(ISave* save) const override;

    const DiBtdf& getSpecularPart() const { return *_specularPart; }
    const DiBtdf& getDiffusePart() const { return *_diffusePart; }

private:
    std::unique_ptr<DiBtdf> _specularPart;
    std::unique_ptr<DiBtdf> _diffusePart;
};

} // namespace Xo
