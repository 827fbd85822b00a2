// The pseudo-random generator of the original platform's C runtime, so that
// code seeded the same way draws the same numbers as it did there: a linear
// congruential generator with 15-bit results, its state kept per thread and
// starting at seed 1 on every thread.
#pragma once

// Largest value rand() returns.
inline constexpr int WIN_RAND_MAX = 32767;

namespace Xo::Win {

using ::WIN_RAND_MAX;

// Next value in [0, WIN_RAND_MAX] of the calling thread's sequence.
int rand();

// Restarts the calling thread's sequence from seed.
void srand(unsigned int seed);

} // namespace Xo::Win

// Plain-named forms for code that reads better without the namespace.
inline int win_rand() { return Xo::Win::rand(); }
inline void win_srand(unsigned int seed) { Xo::Win::srand(seed); }
