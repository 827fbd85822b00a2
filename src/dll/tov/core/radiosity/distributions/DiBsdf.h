// Reflection (DiBrdf) and transmission (DiBtdf) distributions: how much
// light a surface point scatters into the front or through to the back.
// Both have the same operations: albedos split into a diffuse and a
// specular part, values for a pair of directions, and importance samples
// of a new direction with value and density (per unit solid angle).
// The local variants take the normal as +z. Objects are single-owner
// (deleted through the virtual destructor) and are not copied; they keep
// no mutable state, so any thread may call them with its own generator.
#pragma once

#include "base/RnRng.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProp.h"
#include "primitives/CoSpectrum.h"
#include "primitives/GeVector3.h"

class ISave;
class ShadeContext;

namespace Xo {

class DiBrdf {
public:
    using Spectrum = CoSpectrumT<float>;
    using Vector = GeVector3<float>;

    DiBrdf() = default;
    DiBrdf(const DiBrdf&) = delete;
    DiBrdf& operator=(const DiBrdf&) = delete;

    virtual ~DiBrdf() = default;

    virtual Spectrum diffuseReflectance(const DiSurfPoint& point, ShadeContext* sc) const = 0;
    virtual Spectrum specularReflectance(const DiSurfPoint& point, ShadeContext* sc) const = 0;
    virtual Spectrum reflectance(const DiSurfPoint& point, ShadeContext* sc) const = 0;

    virtual Spectrum evaluateDiffuse(const DiSurfPoint& point, const Vector& normal, const Vector& incoming,
                                     const Vector& outgoing, ShadeContext* sc) const = 0;
    virtual Spectrum evaluateSpecular(const DiSurfPoint& point, const Vector& normal, const Vector& incoming,
                                      const Vector& outgoing, ShadeContext* sc) const = 0;
    virtual Spectrum evaluateDiffuseLocal(const DiSurfPoint& point, const Vector& incoming, const Vector& outgoing,
                                          ShadeContext* sc) const = 0;
    virtual Spectrum evaluateSpecularLocal(const DiSurfPoint& point, const Vector& incoming, const Vector& outgoing,
                                           ShadeContext* sc) const = 0;

    // Each returns the new direction, with its value and density.
    virtual Vector sampleDiffuse(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                                 const Vector& normal2, const Vector& incoming, ShadeContext* sc,
                                 Spectrum& value, float& density) const = 0;
    virtual Vector sampleSpecular(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                                  const Vector& normal2, const Vector& incoming, ShadeContext* sc,
                                  Spectrum& value, float& density) const = 0;
    // Chooses one of the two samplers.
    virtual Vector sample(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                          const Vector& normal2, const Vector& incoming, ShadeContext* sc, Spectrum& value,
                          float& density) const = 0;

    // Extension query by interface id; null when not answered.
    virtual void* queryProperty(unsigned int interfaceId) const = 0;
    // Writes the type tag and the field chunks at the current chunk level.
    virtual void save(ISave* save) const = 0;
};

class DiBtdf {
public:
    using Spectrum = CoSpectrumT<float>;
    using Vector = GeVector3<float>;

    DiBtdf() = default;
    DiBtdf(const DiBtdf&) = delete;
    DiBtdf& operator=(const DiBtdf&) = delete;

    virtual ~DiBtdf() = default;

    virtual Spectrum diffuseReflectance(const DiSurfPoint& point, ShadeContext* sc) const = 0;
    // The specular transmittance at the point.
    virtual Spectrum specularReflectance(const DiSurfPoint& point, ShadeContext* sc) const = 0;
    virtual Spectrum reflectance(const DiSurfPoint& point, ShadeContext* sc) const = 0;

    virtual Spectrum evaluateDiffuse(const DiSurfPoint& point, const Vector& normal, const Vector& incoming,
                                     const Vector& outgoing, ShadeContext* sc) const = 0;
    virtual Spectrum evaluateSpecular(const DiSurfPoint& point, const Vector& normal, const Vector& incoming,
                                      const Vector& outgoing, ShadeContext* sc) const = 0;
    virtual Spectrum evaluateDiffuseLocal(const DiSurfPoint& point, const Vector& incoming, const Vector& outgoing,
                                          ShadeContext* sc) const = 0;
    virtual Spectrum evaluateSpecularLocal(const DiSurfPoint& point, const Vector& incoming, const Vector& outgoing,
                                           ShadeContext* sc) const = 0;

    virtual Vector sampleDiffuse(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                                 const Vector& normal2, const Vector& incoming, ShadeContext* sc,
                                 Spectrum& value, float& density) const = 0;
    virtual Vector sampleSpecular(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                                  const Vector& normal2, const Vector& incoming, ShadeContext* sc,
                                  Spectrum& value, float& density) const = 0;
    virtual Vector sample(RnBiRng<float>& generator, const DiSurfPoint& point, const Vector& normal,
                          const Vector& normal2, const Vector& incoming, ShadeContext* sc, Spectrum& value,
                          float& density) const = 0;

    virtual void* queryProperty(unsigned int interfaceId) const = 0;
    virtual void save(ISave* save) const = 0;

protected:
    // The sample of a part that is absent: zero value, density 1, the
    // direction straight through (minus the normal).
    static Vector sampleStraightThrough(const Vector& normal, Spectrum& value, float& density) {
        value = Spectrum(0.0f, 0.0f, 0.0f);
        density = 1.0f;
        return -normal;
    }
};

// The lobe choice shared by the kinds of either family: the diffuse share
// p is the mean over the channels of D / max(D + S, 1e-6); one pair is
// drawn and x >= p takes the specular sampler, else the diffuse one, which
// then draws again from the same generator.
template <class Bsdf>
GeVector3<float> diSampleByLobeChoice(const Bsdf& bsdf, RnBiRng<float>& generator, const DiSurfPoint& point,
                                      const GeVector3<float>& normal, const GeVector3<float>& normal2,
                                      const GeVector3<float>& incoming, ShadeContext* sc,
                                      CoSpectrumT<float>& value, float& density) {
    const CoSpectrumT<float> d = bsdf.diffuseReflectance(point, sc);
    const CoSpectrumT<float> s = bsdf.specularReflectance(point, sc);
    float sumShare = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const float total = d[c] + s[c];
        const float r = d[c] / (total < 1e-6f ? 1e-6f : total);
        sumShare += r < 0.0f ? -r : r;
    }
    const float p = sumShare / 3.0f;
    float x = 0.0f, y = 0.0f;
    generator.getSample(x, y);
    if (x >= p) return bsdf.sampleSpecular(generator, point, normal, normal2, incoming, sc, value, density);
    return bsdf.sampleDiffuse(generator, point, normal, normal2, incoming, sc, value, density);
}

} // namespace Xo
