// Axis-aligned box: one closed interval {min, max} per axis. A default box
// is empty (every min above its max) and grows by extension.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"

namespace Xo {

// Tracks bounds as three independent per-axis intervals and builds the box queries on them. Each
// interval starts inverted, so growing by a first point needs no special case, and one empty axis
// makes the whole box empty. Centre, extent, size and diagonal test for emptiness first, while the
// corner getters and index operators hand out the raw bounds.
template <typename T>
struct GeInterval {
    T min = std::numeric_limits<T>::max();
    // lowest() rather than min(), because for floating types min() is the smallest positive normal
    // value, not the most negative one.
    T max = std::numeric_limits<T>::lowest();

    constexpr GeInterval() = default;
    constexpr GeInterval(T lo, T hi) : min(lo), max(hi) {}

    // Written as a negation so that a NaN bound also counts as empty.
    bool isEmpty() const { return !(min <= max); }
    // max - min, or 0 for an empty interval.
    T getLength() const { return isEmpty() ? T(0) : max - min; }
    // Does not test for emptiness; the box does so before calling it.
    T getCenter() const { return (min + max) / T(2); }
    bool contains(T v) const { return min <= v && v <= max; }
    void extend(T v) {
        // Two separate tests, not an else-if: the first value has to set both bounds, so extending
        // a default interval by 5 gives {5, 5}. A NaN fails both tests and changes nothing.
        if (v < min) min = v;
        if (v > max) max = v;
    }
    void extend(const GeInterval& i) {
        // Without this return, the inverted bounds of a default interval would stretch this one
        // over the whole range of T.
        if (i.isEmpty()) return;
        extend(i.min);
        extend(i.max);
    }
    bool operator==(const GeInterval& o) const { return min == o.min && max == o.max; }
    bool operator!=(const GeInterval& o) const { return !(*this == o); }
};

// The non-const accessors expose the intervals, so a caller that puts one axis's min above its max
// empties the whole box.
template <typename T>
class GeAlignedBox3 {
public:
    GeAlignedBox3() = default;
    // The box spanned by two corners (in any order).
    GeAlignedBox3(const GePoint3<T>& a, const GePoint3<T>& b) {
        for (int i = 0; i < 3; ++i) _intervals[i] = GeInterval<T>(std::min(a[i], b[i]), std::max(a[i], b[i]));
    }
    GeAlignedBox3(const GeInterval<T>& ix, const GeInterval<T>& iy, const GeInterval<T>& iz)
        : _intervals{ix, iy, iz} {}

    // The interval of axis i (0, 1, 2); i is not checked.
    GeInterval<T>& getInterval(int i) { return _intervals[i]; }
    const GeInterval<T>& getInterval(int i) const { return _intervals[i]; }
    GeInterval<T>& operator[](int i) { return _intervals[i]; }
    const GeInterval<T>& operator[](int i) const { return _intervals[i]; }

    bool isEmpty() const {
        return _intervals[0].isEmpty() || _intervals[1].isEmpty() || _intervals[2].isEmpty();
    }
    void setEmpty() { _intervals[0] = _intervals[1] = _intervals[2] = GeInterval<T>(); }

    GePoint3<T> getMin() const { return GePoint3<T>(_intervals[0].min, _intervals[1].min, _intervals[2].min); }
    GePoint3<T> getMax() const { return GePoint3<T>(_intervals[0].max, _intervals[1].max, _intervals[2].max); }
    // Centre ((min + max) / 2 per axis); the origin for an empty box.
    GePoint3<T> getCenter() const {
        if (isEmpty()) return GePoint3<T>();
        return GePoint3<T>(_intervals[0].getCenter(), _intervals[1].getCenter(), _intervals[2].getCenter());
    }
    // Extent along axis i; 0 for an empty box.
    T getExtent(int i) const { return isEmpty() ? T(0) : _intervals[i].getLength(); }
    GeVector3<T> getSize() const { return GeVector3<T>(getExtent(0), getExtent(1), getExtent(2)); }
    T getDiagonalLength() const { return getSize().length(); }

    void extend(const GePoint3<T>& p) {
        for (int i = 0; i < 3; ++i) _intervals[i].extend(p[i]);
    }
    void extend(const GeAlignedBox3& b) {
        // Tests the whole box, since a box empty on one axis may still have valid intervals on the
        // others, and those must not widen this one.
        if (b.isEmpty()) return;
        for (int i = 0; i < 3; ++i) _intervals[i].extend(b._intervals[i]);
    }
    bool contains(const GePoint3<T>& p) const {
        return _intervals[0].contains(p.x) && _intervals[1].contains(p.y) && _intervals[2].contains(p.z);
    }
    // Intervals are closed, so touching boxes intersect: [0, 1] and [1, 2] pass because 0 <= 2 and
    // 1 <= 1. One separated axis is enough to return false.
    bool intersects(const GeAlignedBox3& b) const {
        for (int i = 0; i < 3; ++i)
            if (!(_intervals[i].min <= b._intervals[i].max && b._intervals[i].min <= _intervals[i].max)) return false;
        return true;
    }
    // Compares raw bounds, so two empty boxes with different bounds are unequal.
    bool operator==(const GeAlignedBox3& o) const {
        return _intervals[0] == o._intervals[0] && _intervals[1] == o._intervals[1] && _intervals[2] == o._intervals[2];
    }
    bool operator!=(const GeAlignedBox3& o) const { return !(*this == o); }

private:
    GeInterval<T> _intervals[3];
};

using GeAlignedBox3f = GeAlignedBox3<float>;

} // namespace Xo
