// Interfaces of the random and quasi-random generators. A generator is
// not thread-safe: each thread draws from its own.
#pragma once

#include <cstddef>

namespace Xo {

// A generator of single numbers over an interval, by default [0, 1).
template <typename T>
class RnRng {
public:
    RnRng() = default;
    RnRng(const RnRng&) = default;
    RnRng& operator=(const RnRng&) = default;

    // The next number.
    virtual T sample() = 0;
    virtual void getSample(T& value) { value = sample(); }
    // The next n numbers, in drawing order.
    virtual void getSamples(std::size_t n, T* values) {
        for (std::size_t i = 0; i < n; ++i) values[i] = sample();
    }
    // Bounds of the output interval, its length and the largest density.
    virtual T getUpperBound() const { return T(1); }
    virtual T getLowerBound() const { return T(0); }
    virtual T getDomainSize() const { return T(1); }
    virtual T getMaxPdf() const { return T(1); }
    // Density of the output at x: 1 on [0, 1), 0 elsewhere.
    virtual T pdf(T x) const { return (x >= T(0) && x < T(1)) ? T(1) : T(0); }
    // Restarts the sequence from the generator's stored seed (or start index).
    virtual void seed() {}
    virtual const char* getName() const = 0;
    virtual ~RnRng() = default;
};

// A generator of pairs over the unit square, by default [0, 1) x [0, 1).
template <typename T>
class RnBiRng {
public:
    RnBiRng() = default;
    RnBiRng(const RnBiRng&) = default;
    RnBiRng& operator=(const RnBiRng&) = default;

    // The next pair.
    virtual void getSample(T& x, T& y) = 0;
    // The next n pairs, stored x0, y0, x1, y1, ...
    virtual void getSamples(std::size_t n, T* xy) {
        for (std::size_t i = 0; i < n; ++i) getSample(xy[2 * i], xy[2 * i + 1]);
    }
    // Density of the output at (x, y): 1 on the unit square, 0 elsewhere.
    virtual T pdf(T x, T y) const {
        return (x >= T(0) && x < T(1) && y >= T(0) && y < T(1)) ? T(1) : T(0);
    }
    virtual void seed() {}
    virtual const char* getName() const = 0;
    virtual ~RnBiRng() = default;
};

} // namespace Xo
