// Surface properties without host material: a constant, two products and an
// inversion. They keep no mutable state and may be evaluated from any
// number of threads at once.
#pragma once

#include "dll/tov/core/radiosity/distributions/DiSurfProp.h"
#include "primitives/CoSpectrum.h"

#include <memory>

class ILoad;

namespace Xo {

class DiPersistenceContext;

template <typename T>
class DiConstantSurfProp;

// The same spectrum everywhere. Tag "constantSurfProp".
template <>
class DiConstantSurfProp<CoSpectrumT<float>> final : public DiSurfProp<CoSpectrumT<float>> {
public:
    using Spectrum = CoSpectrumT<float>;

    explicit DiConstantSurfProp(const Spectrum& spectrum) : _spectrum(spectrum) {}
    // Reads the field chunks after the tag chunk.
    DiConstantSurfProp(DiPersistenceContext& context, ILoad* load);

    Spectrum evaluate(const DiSurfPoint&, ShadeContext*) const override { return _spectrum; }
    Spectrum evaluateUnmapped(const DiSurfPoint&) const override { return _spectrum; }
    void save(ISave* save) const override;

    const Spectrum& getSpectrum() const { return _spectrum; }

private:
    Spectrum _spectrum;
};

using DiConstantSpectrumSurfProp = DiConstantSurfProp<CoSpectrumT<float>>;

// Product of two owned properties. Tag "MultiplicativeSurfProp".
class DiMultiplicativeSurfProp final : public DiSurfProp<CoSpectrumT<float>> {
public:
    using Spectrum = CoSpectrumT<float>;
    using SurfProp = DiSurfProp<Spectrum>;

    // Takes over both properties; neither may be null.
    DiMultiplicativeSurfProp(std::unique_ptr<SurfProp> first, std::unique_ptr<SurfProp> second);
    DiMultiplicativeSurfProp(DiPersistenceContext& context, ILoad* load);
    ~DiMultiplicativeSurfProp() override;

    Spectrum evaluate(const DiSurfPoint& point, ShadeContext* sc) const override;
    Spectrum evaluateUnmapped(const DiSurfPoint& point) const override;
    void save(ISave* save) const override;

    const SurfProp& getFirst() const { return *_first; }
    const SurfProp& getSecond() const { return *_second; }

private:
    std::unique_ptr<SurfProp> _first;
    std::unique_ptr<SurfProp> _second;
};

// A colour times an owned property. Tag "MultiplicativeSurfProp_Float".
class DiMultiplicativeSurfProp2 final : public DiSurfProp<CoSpectrumT<float>> {
public:
    using Spectrum = CoSpectrumT<float>;
    using SurfProp = DiSurfProp<Spectrum>;

    // Takes over the property, which may not be null.
    DiMultiplicativeSurfProp2(const Spectrum& colour, std::unique_ptr<SurfProp> prop);
    DiMultiplicativeSurfProp2(DiPersistenceContext& context, ILoad* load);
    ~DiMultiplicativeSurfProp2() override;

    Spectrum evaluate(const DiSurfPoint& point, ShadeContext* sc) const override;
    Spectrum evaluateUnmapped(const DiSurfPoint& point) const override;
    void save(ISave* save) const override;

    const Spectrum& getColour() const { return _colour; }
    const SurfProp& getProp() const { return *_prop; }

private:
    Spectrum _colour;
    std::unique_ptr<SurfProp> _prop;
};

// (1, 1, 1) minus an owned property. Tag "InvertedSurfProp_Float".
class DiInvertedSurfProp final : public DiSurfProp<CoSpectrumT<float>> {
public:
    using Spectrum = CoSpectrumT<float>;
    using SurfProp = DiSurfProp<Spectrum>;

    // Takes over the property, which may not be null.
    explicit DiInvertedSurfProp(std::unique_ptr<SurfProp> prop);
    DiInvertedSurfProp(DiPersistenceContext& context, ILoad* load);
    ~DiInvertedSurfProp() override;

    Spectrum evaluate(const DiSurfPoint& point, ShadeContext* sc) const override;
    Spectrum evaluateUnmapped(const DiSurfPoint& point) const override;
    void save(ISave* save) const override;

    const SurfProp& getProp() const { return *_prop; }

private:
    std::unique_ptr<SurfProp> _prop;
};

} // namespace Xo
