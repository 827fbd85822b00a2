#include "dll/tov/core/radiosity/tov/TovRayCalc.h"

#include <algorithm>
#include <cmath>

namespace Xo {

RayCalc::RayCalc(const RayCalcBuilder& builder, float w)
    : _rnd(builder.getProbRnd()), _totalNbRays(builder.getTotalNbRays()) {
    const Spectrum& cum = builder.getCumFluxFactor();
    for (int c = 0; c < 3; ++c) {
        const float total = cum[c] > 1e-6f ? cum[c] : 1e-6f;
        _channelWeight[c] = (1.0f / total) * w * 0.33333334f;
    }
    // No counted shooter: no uniform share (instead of a division by zero).
    _uniformShare = builder.getNbShooters() > 0 ? (1.0f - w) / float(builder.getNbShooters()) : 0.0f;
}

void RayCalc::allocate(const Spectrum& flux) {
    const float p = (std::fabs(_channelWeight[0] * flux.r) + std::fabs(_channelWeight[2] * flux.b)) +
                    std::fabs(_channelWeight[1] * flux.g) + _uniformShare;
    _prob = p;
    if (p > 0.0f) {
        _cumProb += p;
        const float x = std::floor(float(_totalNbRays) * _cumProb + _rnd);
        const float d = x - float(_nbAllotted);
        // Rounding can make the running target dip below what is already
        // allotted; such a shooter gets nothing rather than a wrapped count.
        _nbRays = d > 0.0f ? (d < 4294967295.0f ? std::uint32_t(d) : 4294967295u) : 0u;
        // The probabilities sum to 1 when the shooters' fluxes are the ones
        // counted. Whatever the fluxes (one brighter than the counted sum,
        // values that are not numbers), a pass never hands out more than its
        // budget and the one ray rounding may add.
        const std::uint64_t limit = std::uint64_t(_totalNbRays) + 1;
        const std::uint64_t room = limit - std::min(_nbAllotted, limit);
        _nbRays = std::uint32_t(std::min<std::uint64_t>(_nbRays, room));
        _nbAllotted += _nbRays;
    } else {
        _nbRays = 0;
    }
}

} // namespace Xo
