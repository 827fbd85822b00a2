// The process-wide table that turns a photon's two direction bytes (theta
// index, phi index) into a unit vector. Until it is built every entry is
// (0, 0, 1).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Fills all 256 x 256 entries: entry (i << 8 | j) is the unit vector with
// polar angle theta = i pi / 255 and azimuth phi = j 2 pi / 255 - pi.
void buildPhotonDirectionTable();

namespace Xo {

struct TaPhotonDirection {
    float x, y, z;
};

inline constexpr std::size_t kNbPhotonDirections = 256 * 256;

const TaPhotonDirection& getPhotonDirection(std::uint8_t thetaIndex, std::uint8_t phiIndex);
// The whole table, indexed by (theta index << 8 | phi index).
const std::array<TaPhotonDirection, kNbPhotonDirections>& getPhotonDirectionTable();

} // namespace Xo
