// Uniform generator of Numerical Recipes' "ran1": the minimal standard
// Park-Miller generator (a = 16807, m = 2^31 - 1) behind a Bays-Durham
// shuffle table of 32 entries.
//
// Seeding: seed(s) stores s; the state starts at s mod m (1 when that is 0),
// is advanced 8 times and then 32 more times to fill the table (last entry
// first), and the output register is the table's first entry.
// A draw advances the state once, picks table entry j = register / (1 +
// (m - 1) / 32), outputs that entry (the new register) and stores the state
// in its place. The value is register / m in double, rounded to T.
//
// Value range: (0, 1); neither 0 nor 1 occurs (a value that would round up
// to 1 in T is replaced by the largest T below 1). Default seed: 1.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/RnRng.h"

namespace Xo {

template <typename T>
class RnNumRecUniformRng : public RnRng<T> {
public:
    static constexpr std::int64_t A = 16807;
    static constexpr std::int64_t M = 2147483647;
    static constexpr int NTAB = 32;
    static constexpr std::int64_t NDIV = 1 + (M - 1) / NTAB;

    explicit RnNumRecUniformRng(std::uint32_t seedValue = 1) { seed(seedValue); }

    void seed(std::uint32_t seedValue) {
        _seed = seedValue;
        seed();
    }
    void seed() override {
        _state = static_cast<std::int64_t>(_seed) % M;
        if (_state == 0) _state = 1;
        for (int j = NTAB + 7; j >= 0; --j) {
            _state = (A * _state) % M;
            if (j < NTAB) _table[j] = _state;
        }
        _register = _table[0];
    }
    std::uint32_t getSeed() const { return _seed; }

    T sample() override {
        _state = (A * _state) % M;
        const int j = static_cast<int>(_register / NDIV);
        _register = _table[j];
        _table[j] = _state;
        T v = static_cast<T>(static_cast<double>(_register) / static_cast<double>(M));
        if (v >= T(1)) v = std::nextafter(T(1), T(0));
        return v;
    }
    const char* getName() const override { return "Numerical Recipes uniform generator"; }

private:
    std::uint32_t _seed = 1;
    std::int64_t _state = 1;
    std::int64_t _register = 0;
    std::int64_t _table[NTAB] = {};
};

} // namespace Xo
