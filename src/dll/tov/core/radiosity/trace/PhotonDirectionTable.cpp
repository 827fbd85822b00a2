/*
 * Precomputes unit vectors for pairs of byte indices, so that a lookup costs one array read
 * instead of trigonometry. The build overwrites the constant-initialised entries in place without
 * a lock, so it has to finish before other threads read the table.
 */
#include "dll/tov/core/radiosity/trace/PhotonDirectionTable.h"

#include "base/ExBase.h"

#include <cmath>

namespace {

using Table = std::array<Xo::TaPhotonDirection, Xo::kNbPhotonDirections>;

constexpr Table initialTable() {
    Table t{};
    for (auto& d : t) d = {0.0f, 0.0f, 1.0f};
    return t;
}

// Constant-initialised, so it holds (0, 0, 1) before any code runs.
constinit Table gTable = initialTable();

} // namespace

void buildPhotonDirectionTable() {
    for (int i = 0; i < 256; ++i) {
        const double theta = i * 0.012319971190548208;  // i pi / 255
        const float cosTheta = static_cast<float>(std::cos(theta));
        // Theta stays within 0 to pi, where the sine is not negative, so the positive root is the
        // right one.
        const float sinTheta = std::sqrt(1.0f - cosTheta * cosTheta);
        for (int j = 0; j < 256; ++j) {
            const double phi = j * 0.024639942381096416 - 3.141592653589793;  // j 2 pi / 255 - pi
            const float x = static_cast<float>(std::cos(phi)) * sinTheta;
            const float y = static_cast<float>(std::sin(phi)) * sinTheta;
            const float z = cosTheta;
            const float len = std::sqrt(x * x + y * y + z * z);
            XO_ASSERT_AT("gevector3.inline", 496, len > 0);
            // The theta index is the high byte: i = 2, j = 3 lands at 515.
            gTable[(i << 8) | j] = {x / len, y / len, z / len};
        }
    }
}

namespace Xo {

const TaPhotonDirection& getPhotonDirection(std::uint8_t thetaIndex, std::uint8_t phiIndex) {
    return gTable[(std::size_t(thetaIndex) << 8) | phiIndex];
}

const std::array<TaPhotonDirection, kNbPhotonDirections>& getPhotonDirectionTable() { return gTable; }

} // namespace Xo
