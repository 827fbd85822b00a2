/*
 * Answers intensities by turning a direction into two angles and interpolating between the four
 * surrounding grid values. Both intensity queries end in the same lookup and scale its result by
 * the multiplier; a direction is first rotated into the photometric frame. The photometric data is
 * shared by reference count, and without it the lookup yields 1. Registration at the end makes the
 * component kinds creatable by id.
 */
#include "platform/lights/LtWebObject.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtIesReader.h"

namespace Xo {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Index i and weight t such that x lies between a[i] and a[i + 1]
// (t = 0 at a[i]); x is clamped to [a[0], a[n-1]]. Needs n >= 2.
void locate(const float* a, int n, double x, int& i, double& t) {
    if (x <= a[0]) {
        i = 0;
        t = 0.0;
        return;
    }
    // Ending on the last interval with t = 1 keeps a[i + 1] inside the array.
    if (x >= a[n - 1]) {
        i = n - 2;
        t = 1.0;
        return;
    }
    // For angles 0, 0.5, 1 and x = 0.75, upper_bound finds index 2, so i = 1 and t = 0.5.
    i = static_cast<int>(std::upper_bound(a, a + n, static_cast<float>(x)) - a) - 1;
    // Narrowing x to float can round it up to the last angle, which would give i = n - 1 and a
    // read past the end.
    i = std::clamp(i, 0, n - 2);
    const double lo = a[i], hi = a[i + 1];
    t = std::clamp((x - lo) / (hi - lo), 0.0, 1.0);
}

// Brings h into the base range of the symmetry.
double fold(double h, int symmetry) {
    // fmod keeps the sign of h, hence the shift by 2 pi. With quadrant symmetry, 5 pi/4 is
    // mirrored to 3 pi/4 and then to pi/4.
    h = std::fmod(h, kTwoPi);
    if (h < 0.0) h += kTwoPi;
    if (symmetry == kLtWebSymmetryPlane || symmetry == kLtWebSymmetryQuadrant) {
        if (h > kPi) h = kTwoPi - h;
        if (symmetry == kLtWebSymmetryQuadrant && h > kPi / 2) h = kPi - h;
    }
    return h;
}

} // namespace

LtCastable* LtWebObject::cast(const LtInterfaceId& id) {
    return (id == kLtWebInterfaceId || id == kLtEmitterInterfaceId) ? answer() : nullptr;
}

double LtWebObject::lookup(double v, double h) const {
    const LtPhotometricData* d = _data.get();
    if (!d || d->getNbVerticalAngles() < 1 || d->getNbHorizontalAngles() < 1) return 1.0;

    const float* va = d->getVerticalAngles();
    const int nV = d->getNbVerticalAngles();
    // Outside the measured vertical range the luminaire sends nothing; NaN
    // angles land here too.
    if (!(v >= va[0] && v <= va[nV - 1])) return 0.0;
    int iv = 0;
    double tv = 0.0;
    // A single vertical angle leaves index 0 and weight 0; just that exact angle gets past the
    // range test above.
    if (nV >= 2) locate(va, nV, v, iv, tv);

    const int nH = d->getNbHorizontalAngles();
    int ih = 0;
    double th = 0.0;
    if (nH >= 2 && d->getSymmetry() != kLtWebSymmetryFull) {
        // fmod of an infinite angle is NaN, which has no place in the grid. A folded angle beyond
        // the stored horizontal range takes the nearest edge row, unlike the vertical case, which
        // gives 0.
        if (!std::isfinite(h)) return 0.0;
        locate(d->getHorizontalAngles(), nH, fold(h, d->getSymmetry()), ih, th);
    }

    const float* c = d->getCandelas();
    auto at = [&](int hi, int vi) { return double(c[std::size_t(hi) * nV + vi]); };
    auto column = [&](int hi) {
        // The weight test does more than save work: with one vertical angle, iv + 1 would lie
        // outside the row. Values 100 and 200 with tv = 0.25 give 125.
        return tv > 0.0 ? (1.0 - tv) * at(hi, iv) + tv * at(hi, iv + 1) : at(hi, iv);
    };
    return th > 0.0 ? (1.0 - th) * column(ih) + th * column(ih + 1) : column(ih);
}

float LtWebObject::intensityAt(float vertical, float horizontal) const {
    return static_cast<float>(lookup(vertical, horizontal) * getMultiplier());
}

float LtWebObject::intensityFor(const GeVector3<float>& direction) const {
    GeVector3<float> p = _unrotated ? direction : _rotation * direction;
    const double x = p.x, y = p.y, z = p.z;
    const double r = std::hypot(x, y);
    if (r == 0.0 && z == 0.0) return 0.0f;
    // r is not negative, so v falls in 0 to pi, and the length of the direction cancels out: (3,
    // 0, 3) gives pi/4.
    const double v = std::atan2(r, z);
    const double h = r == 0.0 ? 0.0 : std::atan2(y, x);
    return static_cast<float>(lookup(v, h) * getMultiplier());
}

int LtWebObject::getSymmetry() const {
    const LtPhotometricData* d = _data.get();
    return d ? d->getSymmetry() : kLtWebSymmetryFull;
}

void LtWebObject::setRotation(const GeLinearMatrix3<float>& rotation) {
    _rotation = rotation;
    // Kept in step with the matrix here, because intensityFor skips the multiplication when it is
    // set.
    _unrotated = rotation.isIdentity();
}

void LtWebObject::getVerticalRange(float& first, float& last) const {
    const LtPhotometricData* d = _data.get();
    if (d && d->getNbVerticalAngles() > 0) {
        first = d->getVerticalAngles()[0];
        last = d->getVerticalAngles()[d->getNbVerticalAngles() - 1];
    } else {
        first = 0.0f;
        last = static_cast<float>(kPi);
    }
}

void LtWebObject::getHorizontalRange(float& first, float& last) const {
    const LtPhotometricData* d = _data.get();
    if (d && d->getNbHorizontalAngles() > 0) {
        first = d->getHorizontalAngles()[0];
        last = d->getHorizontalAngles()[d->getNbHorizontalAngles() - 1];
    } else {
        first = 0.0f;
        last = static_cast<float>(kTwoPi);
    }
}

LtCastable* LtWebObject::getPhotometricData() const {
    // The added reference belongs to the caller, who must release it; the web keeps its own.
    LtPhotometricData* d = _data.get();
    if (d) d->newReference();
    return d;
}

void LtWebObject::setPhotometricData(LtCastable* data) {
    if (!data) {
        _data.reset();
        return;
    }
    // The cast is evaluated before reset runs, so when it throws, the current data stays in place.
    _data.reset(LtCastTo<LtPhotometricData>(data, kLtPhotometricDataInterfaceId));
}

namespace {

LtCastable* createWebReader() { return new LtIesReader; }
LtCastable* createWebObject() { return new LtWebObject; }
LtCastable* createPhotometricData() { return new LtPhotometricDataImp; }

} // namespace

// The return value exists so that a constant in LtWeb.h can be initialised by this call.
bool registerWebComponents() {
    ComponentManager::registerFactory(kLtWebReaderId, &createWebReader);
    ComponentManager::registerFactory(kLtWebObjectId, &createWebObject);
    ComponentManager::registerFactory(kLtPhotometricDataId, &createPhotometricData);
    return true;
}

} // namespace Xo
