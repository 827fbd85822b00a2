// Processor count as the operating system reports it to the engine.
#pragma once

#include <thread>

namespace Xo::Win {

// Number of processors, at least 1 (the library may report 0 when unknown).
inline unsigned int getProcessorCount() {
    const unsigned int n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

} // namespace Xo::Win
