// A compact photon: position, power and precomputed irradiance in shared-
// exponent RGBE bytes, and its incoming direction as two table indices.
#pragma once

#include <cstdint>

#include "primitives/CoSpectrum.h"
#include "primitives/GePoint3.h"

namespace Xo {

struct TaRgbe {
    std::uint8_t r = 0, g = 0, b = 0, e = 0;

    // Exponent byte 0 is black; otherwise channel = (byte + 0.5) 2^(e - 136).
    CoSpectrumT<float> decode() const;
    // The nearest RGBE form of a colour; negative or non-finite channels and
    // values too small for the exponent give black, values too large
    // saturate at the largest exponent.
    static TaRgbe encode(const CoSpectrumT<float>& c);
};

struct TaPhoton {
    GePoint3<float> position;
    std::uint32_t flags = 0;  // not read here
    TaRgbe power;
    std::uint8_t thetaIndex = 0, phiIndex = 0;  // incoming direction (PhotonDirectionTable)
    std::uint8_t reserved[4] = {0, 0, 0, 0};
    TaRgbe irradiance;  // precomputed at the photon
    std::uint8_t spare[2] = {0, 0};
};

} // namespace Xo
