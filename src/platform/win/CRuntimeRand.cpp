/*
 * Steps a 32-bit state and returns its bits 16 to 30.
 */
#include "platform/win/CRuntimeRand.h"

#include <cstdint>

namespace Xo::Win {

namespace {
thread_local std::uint32_t tState = 1;
}

int rand() {
    tState = tState * 214013u + 2531011u;  // wraps modulo 2^32
    // From seed 1 the state becomes 2745024, so the first draw is 41.
    return static_cast<int>((tState >> 16) & 0x7FFFu);
}

void srand(unsigned int seed) { tState = seed; }

} // namespace Xo::Win
