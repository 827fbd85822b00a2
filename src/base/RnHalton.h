// Halton and van der Corput quasi-random sequences.
//
// Radical inverse in base b of an index i with base-b digits d_k ... d_1 d_0:
//   phi_b(i) = d_0 / b + d_1 / b^2 + ... + d_k / b^(k+1),
// evaluated as the exact fraction rev / b^(k+1) (rev the digit-reversed
// integer) divided once in double precision and then rounded to T. So
// phi_2(1) = 1/2, phi_2(2) = 1/4, phi_2(3) = 3/4, phi_3(1) = 1/3, phi_3(2) = 2/3,
// phi_3(3) = 1/9, and phi_b(0) = 0.
//
// Value range: [0, 1). 0 only at index 0 (the engine's sample indices start
// at 1, so it never sees it); a value that would round up to 1 in T is
// replaced by the largest T below 1.
//
// Indexing: every generator keeps the index of its next draw. A draw uses
// the current index and then increases it by one (u32, wrapping). Default
// construction starts at index 1; restart(i) / setIndex(i) make the next
// draw use index i.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/ExBase.h"
#include "base/RnRng.h"

namespace Xo {

// phi_base(index) in double precision, in [0, 1). base must be at least 2.
double rnRadicalInverse(std::uint32_t index, std::uint32_t base);

// The n-th prime, n = 0 giving 2 (2, 3, 5, 7, 11, 13, ...).
std::uint32_t rnNthPrime(std::size_t n);

// phi_base(index) rounded to T and kept below 1.
template <typename T>
inline T rnRadicalInverseT(std::uint32_t index, std::uint32_t base) {
    T v = static_cast<T>(rnRadicalInverse(index, base));
    if (v >= T(1)) v = std::nextafter(T(1), T(0));
    return v;
}

// N-dimensional Halton points: coordinate k of the point of index i is
// phi_{base k}(i). Default bases: the first N primes.
template <typename T, std::size_t N>
class RnHaltonMultiRng {
public:
    RnHaltonMultiRng() : _index(1), _startIndex(1) {
        for (std::size_t k = 0; k < N; ++k) _bases[k] = rnNthPrime(k);
    }
    // Every base must be at least 2 (assertion "base >= 2").
    explicit RnHaltonMultiRng(const std::array<std::uint32_t, N>& bases, std::uint32_t index = 1)
        : _index(index), _startIndex(index) {
        setBases(bases);
    }

    void setBases(const std::array<std::uint32_t, N>& bases) {
        for (std::size_t k = 0; k < N; ++k) {
            const std::uint32_t base = bases[k];
            XO_ASSERT(base >= 2);
            _bases[k] = base;
        }
    }
    std::uint32_t getBase(std::size_t k) const { return _bases[k]; }

    // The next draw uses this index.
    void restart(std::uint32_t index) { _index = index; }
    std::uint32_t getIndex() const { return _index; }
    std::uint32_t getStartIndex() const { return _startIndex; }

    // The N coordinates of the current index, then index + 1.
    void getSamplePoint(T* values) {
        for (std::size_t k = 0; k < N; ++k) values[k] = rnRadicalInverseT<T>(_index, _bases[k]);
        ++_index;
    }
    std::array<T, N> nextPoint() {
        std::array<T, N> p;
        getSamplePoint(p.data());
        return p;
    }

protected:
    std::array<std::uint32_t, N> _bases;
    std::uint32_t _index;
    std::uint32_t _startIndex;
};

// Two-dimensional Halton pairs (phi_b0(i), phi_b1(i)); bases 2 and 3 by default.
template <typename T>
class RnHaltonBiRng : public RnHaltonMultiRng<T, 2>, public RnBiRng<T> {
public:
    explicit RnHaltonBiRng(std::uint32_t base0 = 2, std::uint32_t base1 = 3, std::uint32_t index = 1)
        : RnHaltonMultiRng<T, 2>(std::array<std::uint32_t, 2>{base0, base1}, index) {}

    void getSample(T& x, T& y) override {
        T v[2];
        this->getSamplePoint(v);
        x = v[0];
        y = v[1];
    }
    // Back to the index given at construction.
    void seed() override { this->restart(this->_startIndex); }
    const char* getName() const override { return "Halton bi-dimensional generator"; }
};

// Van der Corput sequence phi_base(i); base 2 by default.
template <typename T>
class RnVanDerCorputRng : public RnRng<T> {
public:
    // base must be at least 2 (assertion "base >= 2").
    explicit RnVanDerCorputRng(std::uint32_t base = 2, std::uint32_t index = 1)
        : _base(base), _index(index), _startIndex(index) {
        XO_ASSERT(base >= 2);
    }

    // The next draw uses this index.
    void setIndex(std::uint32_t index) { _index = index; }
    void restart(std::uint32_t index) { _index = index; }
    std::uint32_t getIndex() const { return _index; }
    std::uint32_t getBase() const { return _base; }

    T sample() override { return rnRadicalInverseT<T>(_index++, _base); }
    // Back to the index given at construction.
    void seed() override { _index = _startIndex; }
    const char* getName() const override { return "Van der Corput generator"; }

private:
    std::uint32_t _base;
    std::uint32_t _index;
    std::uint32_t _startIndex;
};

} // namespace Xo
