// Direction samplers over a two-dimensional generator (not owned; it must
// outlive the sampler). Each draw takes one pair (u, v) from the generator
// and gives a unit direction (x, y, z), computed in double precision.
#pragma once

#include <algorithm>
#include <cmath>

#include "base/RnRng.h"

namespace Xo {

// Uniform over the unit sphere: z = 1 - 2u, phi = 2 pi v,
// (x, y) = sqrt(1 - z^2) (cos phi, sin phi). Density 1 / (4 pi).
template <typename T>
class RnUniformSphericalRng {
public:
    explicit RnUniformSphericalRng(RnBiRng<T>& generator) : _generator(&generator) {}

    void getSampleXYZ(T& x, T& y, T& z) {
        T u, v;
        _generator->getSample(u, v);
        const double cz = 1.0 - 2.0 * double(u);
        const double r = std::sqrt(std::max(0.0, 1.0 - cz * cz));
        const double phi = 6.283185307179586 * double(v);
        x = T(r * std::cos(phi));
        y = T(r * std::sin(phi));
        z = T(cz);
    }
    T pdf() const { return T(0.07957747154594767); }
    RnBiRng<T>& getGenerator() const { return *_generator; }

private:
    RnBiRng<T>* _generator;
};

// Cosine-weighted over the hemisphere z >= 0 around +z: r = sqrt(u),
// phi = 2 pi v, (x, y) = r (cos phi, sin phi), z = sqrt(1 - u).
// Density z / pi.
template <typename T>
class RnCosineHemisphericalRng {
public:
    explicit RnCosineHemisphericalRng(RnBiRng<T>& generator) : _generator(&generator) {}

    void getSampleXYZ(T& x, T& y, T& z) {
        T u, v;
        _generator->getSample(u, v);
        const double r = std::sqrt(std::max(0.0, double(u)));
        const double phi = 6.283185307179586 * double(v);
        x = T(r * std::cos(phi));
        y = T(r * std::sin(phi));
        z = T(std::sqrt(std::max(0.0, 1.0 - double(u))));
    }
    // Density of a direction with height z above the plane.
    T pdf(T z) const { return z > T(0) ? T(double(z) * 0.3183098861837907) : T(0); }
    RnBiRng<T>& getGenerator() const { return *_generator; }

private:
    RnBiRng<T>* _generator;
};

} // namespace Xo
