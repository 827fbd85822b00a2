/*
 * Checks a whole angle grid first and stores it only once it has passed, so a rejected grid leaves
 * the earlier data untouched. Two vectors hold the angles and a third holds the candelas, one row
 * per horizontal angle. The web object's interpolation relies on the order, finiteness and
 * matching sizes established here and does not check them again.
 */
#include "platform/lights/LtPhotometricData.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace Xo {

namespace {

// Strict ascent also rules out duplicates: interpolation divides by the gap between neighbouring
// angles, which must not be zero.
void checkAngles(const std::vector<float>& angles, double limit, const char* what) {
    if (angles.empty()) throw std::invalid_argument(std::string("no ") + what + " angles");
    for (std::size_t i = 0; i < angles.size(); ++i) {
        const float a = angles[i];
        // Rounding to float may put pi or 2 pi a hair above the double value.
        if (!std::isfinite(a) || a < 0.0f || double(a) > limit + 1e-6)
            throw std::invalid_argument(std::string(what) + " angle out of range");
        if (i > 0 && !(a > angles[i - 1]))
            throw std::invalid_argument(std::string(what) + " angles not strictly ascending");
    }
}

} // namespace

void LtPhotometricDataImp::setGrid(int symmetry, std::vector<float> verticalAngles,
                                   std::vector<float> horizontalAngles, std::vector<float> candelas) {
    constexpr double pi = std::numbers::pi;
    if (symmetry < kLtWebSymmetryNone || symmetry > kLtWebSymmetryFull)
        throw std::invalid_argument("unknown symmetry");
    checkAngles(verticalAngles, pi, "vertical");
    checkAngles(horizontalAngles, 2.0 * pi, "horizontal");
    if (symmetry == kLtWebSymmetryFull && horizontalAngles.size() != 1)
        throw std::invalid_argument("full symmetry needs a single horizontal angle");
    // With 3 vertical and 2 horizontal angles, 6 values are needed; getCandela(1, 2) then reads
    // index 1 * 3 + 2 = 5, the last one.
    if (candelas.size() != verticalAngles.size() * horizontalAngles.size())
        throw std::invalid_argument("candela count does not match the angle grid");
    for (float c : candelas)
        if (!std::isfinite(c) || c < 0.0f) throw std::invalid_argument("candela value not finite or negative");

    // An incomplete range is recorded, not rejected: plane symmetry with angles 0 to pi/2 is
    // stored with the flag false.
    bool flag = true;
    if (symmetry != kLtWebSymmetryFull) {
        const double end = symmetry == kLtWebSymmetryNone ? 2.0 * pi : symmetry == kLtWebSymmetryPlane ? pi : pi / 2;
        flag = horizontalAngles.size() >= 2 && horizontalAngles.front() == 0.0f &&
               std::fabs(double(horizontalAngles.back()) - end) < 1e-5;
    }
    // Nothing may throw from here on, or the members would no longer match each other.
    _symmetry = symmetry;
    _horizontalRangeFlag = flag;
    _vertical = std::move(verticalAngles);
    _horizontal = std::move(horizontalAngles);
    _candelas = std::move(candelas);
}

void LtPhotometricDataImp::setFileName(std::string fileName, std::string filePath) {
    _fileName = std::move(fileName);
    _filePath = std::move(filePath);
}

LtCastable* LtPhotometricDataImp::cast(const LtInterfaceId& id) {
    return id == kLtPhotometricDataInterfaceId ? answer() : nullptr;
}

} // namespace Xo
