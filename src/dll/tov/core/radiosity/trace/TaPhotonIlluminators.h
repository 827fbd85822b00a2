// Photon-density illuminators over the engine's photon maps: an estimate
// from the k nearest photons, and one from the precomputed irradiance of the
// nearest photon. Nothing fills the maps today, so both answer black.
#pragma once

#include <cstdint>

#include "dll/tov/core/radiosity/trace/TaIlluminator.h"
#include "dll/tov/core/radiosity/trace/TaPhotonMap.h"

namespace Xo {

class TaPhotonApproxIlluminator : public TaIlluminator {
public:
    enum Filter : std::uint32_t { None = 0, Cone = 1, Gaussian = 2 };

    TaPhotonApproxIlluminator(std::uint32_t filter, std::uint32_t k, bool useMap1, bool useMap2, float a, float b,
                              float radius);
    RCShdPtr<TaIlluminator> clone() const override;
    LiString getName() const override { return "PhotonApprox"; }
    void illuminate(Spectrum& radiance, TaRegatherQuery& query) override;
    // The estimate of one map at the query's point and normal.
    Spectrum estimate(const TaPhotonMap& map, const TaRegatherQuery& query);

private:
    std::uint32_t _filter;
    std::uint32_t _k;
    bool _useMap1, _useMap2;
    TaEllipsoidDistanceMeasure _measure;
    float _radius;
    float _a, _b;
    TaPhotonSearch _search;
};

class TaPhotonPrecompIlluminator : public TaIlluminator {
public:
    TaPhotonPrecompIlluminator(float a, float b, float radius);
    RCShdPtr<TaIlluminator> clone() const override;
    LiString getName() const override { return "PhotonPrecomp"; }
    void illuminate(Spectrum& radiance, TaRegatherQuery& query) override;
    Spectrum estimate(const TaPhotonMap& map, const TaRegatherQuery& query);

private:
    TaEllipsoidDistanceMeasure _measure;
    float _radius;
    float _a, _b;
    TaPhotonSearch _search;
};

} // namespace Xo
