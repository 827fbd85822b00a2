// L'Ecuyer's combined multiplicative congruential generator (1988).
//
// State: two seeds s1 in [1, m1 - 1] and s2 in [1, m2 - 1] with
//   m1 = 2147483563, a1 = 40014 and m2 = 2147483399, a2 = 40692.
// A draw first advances both, s1 := a1 s1 mod m1 and s2 := a2 s2 mod m2,
// then z = s1 - s2, plus (m1 - 1) when z < 1, so z is in [1, m1 - 1], and
// the value is z / m1 (in double, then rounded to T).
//
// Value range: (0, 1); neither 0 nor 1 occurs (a value that would round up
// to 1 in T is replaced by the largest T below 1).
//
// Seeding: seed(s) stores s and sets both seeds to s (brought into range:
// a value outside [1, m - 1] is taken modulo m - 1, plus 1). seed() restarts
// from the stored seed. getSeed1/getSeed2 give the current state;
// restart(s1, s2) sets it exactly (brought into range the same way), so
// restart(getSeed1(), getSeed2()) continues the very same stream. restart
// does not change the stored seed.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/RnRng.h"

namespace Xo {

template <typename T>
class RnLecuyerUniformRng : public RnRng<T> {
public:
    static constexpr std::int64_t M1 = 2147483563;
    static constexpr std::int64_t A1 = 40014;
    static constexpr std::int64_t M2 = 2147483399;
    static constexpr std::int64_t A2 = 40692;

    explicit RnLecuyerUniformRng(std::uint32_t seedValue = 1) { seed(seedValue); }

    void seed(std::uint32_t seedValue) {
        _seed = seedValue;
        seed();
    }
    void seed() override {
        _s1 = toRange(_seed, M1);
        _s2 = toRange(_seed, M2);
    }
    std::uint32_t getSeed() const { return _seed; }

    std::uint32_t getSeed1() const { return static_cast<std::uint32_t>(_s1); }
    std::uint32_t getSeed2() const { return static_cast<std::uint32_t>(_s2); }
    void restart(std::int64_t seed1, std::int64_t seed2) {
        _s1 = toRange(seed1, M1);
        _s2 = toRange(seed2, M2);
    }

    T sample() override {
        _s1 = (A1 * _s1) % M1;
        _s2 = (A2 * _s2) % M2;
        std::int64_t z = _s1 - _s2;
        if (z < 1) z += M1 - 1;
        T v = static_cast<T>(static_cast<double>(z) / static_cast<double>(M1));
        if (v >= T(1)) v = std::nextafter(T(1), T(0));
        return v;
    }
    const char* getName() const override { return "L'Ecuyer uniform generator"; }

private:
    static std::int64_t toRange(std::int64_t v, std::int64_t m) {
        if (v >= 1 && v <= m - 1) return v;
        std::int64_t r = v % (m - 1);
        if (r < 0) r += m - 1;
        return r + 1;
    }

    std::uint32_t _seed = 1;
    std::int64_t _s1 = 1;
    std::int64_t _s2 = 1;
};

} // namespace Xo
