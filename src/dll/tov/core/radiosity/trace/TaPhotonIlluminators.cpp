/*
 * Estimates reflected light at a query point from stored photons. Both illuminators set their
 * distance measure to the query's point and normal, search a photon map within _radius, and weight
 * what they find by the diffuse reflection for the photon's direction. One spreads the power of
 * the k nearest photons over the disc they cover; the other takes the ready irradiance of the
 * single nearest photon. The measure and the search result are members rewritten by each estimate,
 * so one instance must not run two estimates at once.
 */
#include "dll/tov/core/radiosity/trace/TaPhotonIlluminators.h"

#include <cmath>

#include "dll/tov/core/radiosity/trace/PhotonDirectionTable.h"
#include "dll/tov/core/radiosity/trace/TaEngine.h"

namespace Xo {

namespace {
constexpr float kPi = 3.14159265f;
const float kGaussianTail = std::exp(-1.953f);

// A diffuse surface reflects every incoming direction alike; an incoming
// direction from below the surface reflects nothing.
TaIlluminator::Spectrum reflection(const TaRegatherQuery& query, const TaPhoton& photon) {
    const TaPhotonDirection& d = getPhotonDirection(photon.thetaIndex, photon.phiIndex);
    // The stored direction is the one the photon travelled: it arrives
    // against the normal.
    if (-(d.x * query.normal.x + d.y * query.normal.y + d.z * query.normal.z) < 0.0f)
        return TaIlluminator::Spectrum(0.0f, 0.0f, 0.0f);
    return query.reflectance * (1.0f / kPi);
}
} // namespace

TaPhotonApproxIlluminator::TaPhotonApproxIlluminator(std::uint32_t filter, std::uint32_t k, bool useMap1,
                                                     bool useMap2, float a, float b, float radius)
    : _filter(filter), _k(k), _useMap1(useMap1), _useMap2(useMap2), _measure(a, b), _radius(radius), _a(a), _b(b) {}

RCShdPtr<TaIlluminator> TaPhotonApproxIlluminator::clone() const {
    // Only the settings are passed on; the copy has its own measure and search buffers.
    return RCShdPtr<TaIlluminator>(new TaPhotonApproxIlluminator(_filter, _k, _useMap1, _useMap2, _a, _b, _radius));
}

void TaPhotonApproxIlluminator::illuminate(Spectrum& radiance, TaRegatherQuery& query) {
    radiance = Spectrum(0.0f, 0.0f, 0.0f);
    TaEngine& engine = query.getEngine();
    if (_useMap1) radiance += estimate(engine.getPhotonMap1(), query);
    if (_useMap2) radiance += estimate(engine.getPhotonMap2(), query);
}

TaIlluminator::Spectrum TaPhotonApproxIlluminator::estimate(const TaPhotonMap& map, const TaRegatherQuery& query) {
    Spectrum sum(0.0f, 0.0f, 0.0f);
    _measure.setQueryPoint(query.point);
    _measure.setAxis(query.normal);
    const std::uint32_t n = map.kNearest(_measure, _k, _radius, _search);
    const float r2 = _search.maxDistance;
    // No photon, or all of them at the point itself: no area to spread over.
    if (n == 0 || !(r2 > 0.0f)) return sum;
    const float r = _measure.root(r2);
    for (std::uint32_t i = 0; i < n; ++i) {
        const TaPhoton& photon = *_search.items[i];
        const Spectrum term = reflection(query, photon) * photon.power.decode();
        // With b > a the measure can fall below zero, which the square root could not take.
        const float d2 = std::max(0.0f, _search.distances[i]);
        if (_filter == Cone) {
            sum += term * (1.0f - std::sqrt(d2) / (2.0f * r));
        } else if (_filter == Gaussian) {
            sum += term * (1.836f * (1.0f - (1.0f - std::exp(-0.9765f * d2 / r2)) / (1.0f - kGaussianTail)));
        } else {
            sum += term;
        }
    }
    // The cone weight falls from 1 at the centre to 0.5 at the edge and averages 2/3 over the
    // disc, so its divisor is 2/3 pi r^2 = 2.0943952 r^2; the other filters divide by the whole
    // disc.
    return sum * (1.0f / ((_filter == Cone ? 2.0943952f : kPi) * r2));
}

TaPhotonPrecompIlluminator::TaPhotonPrecompIlluminator(float a, float b, float radius)
    : _measure(a, b), _radius(radius), _a(a), _b(b) {}

RCShdPtr<TaIlluminator> TaPhotonPrecompIlluminator::clone() const {
    return RCShdPtr<TaIlluminator>(new TaPhotonPrecompIlluminator(_a, _b, _radius));
}

void TaPhotonPrecompIlluminator::illuminate(Spectrum& radiance, TaRegatherQuery& query) {
    radiance = estimate(query.getEngine().getPhotonMap1(), query);
}

TaIlluminator::Spectrum TaPhotonPrecompIlluminator::estimate(const TaPhotonMap& map, const TaRegatherQuery& query) {
    _measure.setQueryPoint(query.point);
    _measure.setAxis(query.normal);
    if (map.kNearest(_measure, 1, _radius, _search) == 0) return Spectrum(0.0f, 0.0f, 0.0f);
    const TaPhoton& photon = *_search.items[0];
    // A nearest photon that came from below the surface makes the result black; no second photon
    // is tried.
    return photon.irradiance.decode() * reflection(query, photon);
}

} // namespace Xo
