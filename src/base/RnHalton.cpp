/*
 * Computes radical inverses in integer arithmetic and serves primes from a shared table that grows
 * on demand under a lock.
 */
#include "base/RnHalton.h"

#include <mutex>
#include <vector>

namespace Xo {

double rnRadicalInverse(std::uint32_t index, std::uint32_t base) {
    XO_ASSERT(base >= 2);
    // rev and base^digits both stay below 2^64 for a 32-bit index.
    std::uint64_t rev = 0;
    std::uint64_t denom = 1;
    while (index > 0) {
        // Index 6 in base 2 takes rev through 0, 1, 3 and denom through 2, 4, 8, giving 3/8.
        rev = rev * base + index % base;
        denom *= base;
        index /= base;
    }
    return static_cast<double>(rev) / static_cast<double>(denom);
}

std::uint32_t rnNthPrime(std::size_t n) {
    static std::mutex mutex;
    static std::vector<std::uint32_t> primes{2};
    std::lock_guard<std::mutex> guard(mutex);
    for (std::uint32_t c = primes.back() + 1; primes.size() <= n; ++c) {
        bool prime = true;
        for (std::uint32_t p : primes) {
            // Widened because p * p overflows 32 bits from 65537 on.
            if (std::uint64_t(p) * p > c) break;
            if (c % p == 0) { prime = false; break; }
        }
        if (prime) primes.push_back(c);
    }
    return primes[n];
}

} // namespace Xo
