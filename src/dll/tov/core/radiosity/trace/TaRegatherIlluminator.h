// Final gathering for render-time shading: a stratified, cosine-weighted
// set of rays over the hemisphere above a point takes the light the
// radiosity solution left where each ray lands (or the sky where it leaves
// the scene) and sums it into irradiance. Results go into the engine's
// irradiance cache and nearby points reuse them by weighted interpolation
// with irradiance gradients (Ward's irradiance caching, Ward and Heckbert's
// gradients).
//
// Threads: one instance serves one gather at a time (its strata, generator
// use and counters are its own). Renderer threads each work with their own
// clone (see TaRegatherService); only the irradiance cache is shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "dll/tov/core/radiosity/trace/TaIlluminator.h"
#include "dll/tov/core/radiosity/trace/TaIrradianceCache.h"
#include "primitives/GeLinearMatrix3.h"

namespace Xo {

class TaPhotonApproxIlluminator;
class TaPhotonPrecompIlluminator;

struct TaGatherStratum {
    std::uint32_t j = 0, k = 0;  // elevation row, azimuth column
    float work[3] = {0.0f, 0.0f, 0.0f};
    float radiance[3] = {0.0f, 0.0f, 0.0f};  // sum over the stratum's rays
    float luminance = 0.0f;                  // of the radiance sum
    float inverseDistanceSum = 0.0f;
    float contrast = 0.0f;
    std::uint32_t nbRays = 0;
};

class TaRegatherIlluminator : public TaIlluminator {
public:
    // nbRequiredForLerp of 0 is an assertion failure.
    TaRegatherIlluminator(std::uint32_t nbRays, std::uint32_t nbRequiredForLerp);
    // Writes the statistics when the "TraceStatistics" group allows it.
    ~TaRegatherIlluminator() override;

    // ---- settings
    // The number of rays actually shot (thetaN x phiN), not the requested one.
    std::uint32_t getNbRays() const { return _nbStrata; }
    std::uint32_t getRequestedNbRays() const { return _nbRays; }
    std::uint32_t getThetaN() const { return _thetaN; }
    std::uint32_t getPhiN() const { return _phiN; }
    // thetaN = round(sqrt(N / pi)), at least 1; phiN = round(thetaN pi).
    void setNbRays(std::uint32_t n);
    std::uint32_t getNbRequiredForLerp() const { return _nbRequiredForLerp; }
    void setNbRequiredForLerp(std::uint32_t n);  // 0 is an assertion failure
    float getPatternRotation() const { return _patternRotation; }
    void setPatternRotation(float r);
    bool getUseGradients() const { return _useGradients; }
    void setUseGradients(bool on);
    bool getUseLerp() const { return _useLerp; }
    void setUseLerp(bool on);  // logs "useLerp=" when statistics are on
    std::uint32_t getNbAdaptiveRays() const { return _nbAdaptiveRays; }
    void setNbAdaptiveRays(std::uint32_t n);
    float getMinimumRadius() const { return _minRadius; }
    // Only values above 0 are taken: a radius of 0 would let a record at a
    // zero hit distance sink to the bottom of the cache.
    void setMinimumRadius(float r);
    float getMaximumRadius() const { return _maxRadius; }
    void setMaximumRadius(float r);
    float getClampValue() const { return _clampValue; }
    void setClampValue(float v);
    bool getClampEnabled() const { return _clampEnabled; }
    void setClampEnabled(bool on);
    std::uint32_t getSecondaryMode() const { return _secondaryMode; }
    void setSecondaryMode(std::uint32_t mode);
    // Raised by every setter: per-thread clones compare it to follow their
    // prototype.
    std::uint32_t getSettingsVersion() const { return _settingsVersion.load(std::memory_order_acquire); }

    // ---- illuminator
    RCShdPtr<TaIlluminator> clone() const override;
    RCShdPtr<TaRegatherIlluminator> cloneRegather() const;
    LiString getName() const override { return "Regather"; }
    // E x the query's reflectance / pi: the radiance leaving a diffuse surface.
    void illuminate(Spectrum& radiance, TaRegatherQuery& query) override;
    // Irradiance at the query's point over the hemisphere of its normal,
    // from the cache when it can be interpolated, else gathered (and cached).
    void computeIrradiance(Spectrum& irradiance, TaRegatherQuery& query);

    // ---- statistics
    std::uint32_t getNbPrimaryEstimates() const { return _nbPrimary; }
    std::uint32_t getNbSecondaryEstimates() const { return _nbSecondary; }
    std::uint32_t getNbInterpolatedEstimates() const { return _nbInterpolated; }

    // One full gather (no cache); fills the record's irradiance, radius and
    // gradients. For tests and for computeIrradiance.
    void gather(TaIrradianceRecord& record, TaRegatherQuery& query, const GePoint3<float>& origin);
    // Interpolation from the cache; false when too few records qualify.
    bool interpolate(Spectrum& irradiance, TaRegatherQuery& query);

    const std::vector<TaGatherStratum>& getStrata() const { return _strata; }

private:
    void buildDirections();
    void traceGatherRay(TaGatherStratum& stratum, TaRegatherQuery& query, const GeLinearMatrix3<float>& frame,
                        const GePoint3<float>& origin);
    void secondaryEstimate(Spectrum& out, TaRegatherQuery& query, const GePoint3<float>& point,
                           const GeVector3<float>& normal, const Spectrum& reflectance);
    void touch() { _settingsVersion.fetch_add(1, std::memory_order_acq_rel); }

    bool _useLerp = true;
    bool _useGradients = true;
    std::uint32_t _nbAdaptiveRays = 0;
    std::vector<std::uint32_t> _adaptiveList;
    std::uint32_t _secondaryMode = 0;
    RCShdPtr<TaPhotonApproxIlluminator> _approxIlluminator;
    RCShdPtr<TaPhotonPrecompIlluminator> _precompIlluminator;
    std::uint32_t _nbRays = 0;
    std::uint32_t _phiN = 0;
    std::uint32_t _thetaN = 0;
    std::uint32_t _nbStrata = 0;
    std::uint32_t _nbRequiredForLerp = 1;
    float _patternRotation = 1.0f;
    float _minRadius = 0.2f;
    float _maxRadius = 10.0f;
    float _clampValue;
    bool _clampEnabled = false;
    // Gradient tables: per elevation row tan(theta_j) at the row's centre,
    // sin(theta-) cos^2(theta-) and sin(theta+) - sin(theta-) at its edges;
    // per azimuth column the directions u_k, v_k (centre) and v_k- (edge).
    std::vector<float> _tanTheta, _rowEdgeTerm, _rowSinDiff;
    std::vector<GeVector3<float>> _uCentre, _vCentre, _vEdge;
    std::vector<TaGatherStratum> _strata;
    std::uint32_t _nbPrimary = 0;
    std::uint32_t _nbSecondary = 0;
    std::uint32_t _nbInterpolated = 0;
    std::atomic<std::uint32_t> _settingsVersion{0};
};

} // namespace Xo
