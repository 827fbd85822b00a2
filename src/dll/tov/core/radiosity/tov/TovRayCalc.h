// Ray allocation of a pass. A step counts its shooters into the builder
// (summed flux per channel, their number), draws one random offset and sets
// the step's budget; every worker then builds its own RayCalc and walks the
// shooters in the same fixed order, so all workers derive the same
// allocation by systematic sampling without sharing state. A shooter's
// selection probability mixes a flux-proportional share (weight w) with a
// uniform share (1 - w); the rays allotted to all counted shooters sum to
// the budget.
#pragma once

#include <cstdint>

#include "base/RnLecuyerUniformRng.h"
#include "platform/host/ILoad.h"
#include "platform/host/ISave.h"
#include "primitives/CoSpectrum.h"
#include "resmgt/LkRelaxed.h"

namespace Xo {

class XmlElement;

class RayCalcBuilder {
public:
    using Spectrum = CoSpectrumT<float>;

    RayCalcBuilder() : _rng(17) {}

    // Budget to 0 and the generator re-seeded (patch reset).
    void reset() {
        _totalNbRays = 0;
        _rng.seed();
    }
    // A new offset; flux sum and shooter count cleared. The budget stays.
    void newStep() {
        _probRnd = _rng.sample();
        _cumFluxFactor = Spectrum(0.0f, 0.0f, 0.0f);
        _nbShooters = 0;
    }
    void countShooter(const Spectrum& flux) {
        _cumFluxFactor += flux;
        ++_nbShooters;
    }
    void setTotalNbRays(std::uint32_t n) { _totalNbRays = n; }

    std::uint32_t getTotalNbRays() const { return _totalNbRays.load(); }
    std::uint32_t getNbShooters() const { return _nbShooters; }
    const Spectrum& getCumFluxFactor() const { return _cumFluxFactor; }
    float getProbRnd() const { return _probRnd; }
    RnLecuyerUniformRng<float>& getRng() { return _rng; }
    const RnLecuyerUniformRng<float>& getRng() const { return _rng; }

    // Chunk 0x13EF: the generator state, flux sum, offset and budget (28
    // bytes); the shooter count is not saved.
    static constexpr USHORT kChunk = 0x13EF;
    void save(ISave* stream) const;
    // Reads the level holding 0x13EF (the last one wins); code 2 when none.
    void load(ILoad* stream);
    // The legacy element "ray_calc_builder"; Xo::SdEx::ExXmlError when malformed.
    void readXml(const XmlElement& element);
    // For tests and loading: the step's values set directly.
    void setStep(const Spectrum& cumFlux, std::uint32_t nbShooters, float probRnd, std::uint32_t totalNbRays) {
        _cumFluxFactor = cumFlux;
        _nbShooters = nbShooters;
        _probRnd = probRnd;
        _totalNbRays = totalNbRays;
    }

private:
    RnLecuyerUniformRng<float> _rng;
    Spectrum _cumFluxFactor;
    float _probRnd = 0.0f;
    // The running pass's budget, which the progress display reads without
    // the engine lock.
    LkRelaxed<std::uint32_t> _totalNbRays = 0;
    std::uint32_t _nbShooters = 0;
};

class RayCalc {
public:
    using Spectrum = CoSpectrumT<float>;

    RayCalc(const RayCalcBuilder& builder, float w);

    // Walks one shooter of flux F: sets its probability and its rays.
    void allocate(const Spectrum& flux);

    float getProb() const { return _prob; }
    std::uint32_t getNbRays() const { return _nbRays; }
    std::uint64_t getNbAllotted() const { return _nbAllotted; }
    std::uint32_t getTotalNbRays() const { return _totalNbRays; }
    // Rays the last shooter is expected to get: budget x probability.
    float getExpectedNbRays() const { return float(_totalNbRays) * _prob; }

private:
    float _channelWeight[3];
    float _cumProb = 0.0f;
    float _prob = 0.0f;
    float _rnd;
    float _uniformShare;
    std::uint32_t _totalNbRays;
    // 64 bits: a budget of 2^32 - 1 plus its rounding ray reaches 2^32.
    std::uint64_t _nbAllotted = 0;
    std::uint32_t _nbRays = 0;
};

} // namespace Xo
