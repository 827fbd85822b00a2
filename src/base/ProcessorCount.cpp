/*
 * Falls back to 1 when the library reports 0, meaning unknown.
 */
#include "base/ProcessorCount.h"

#include <thread>

namespace Xo {

int getProcessorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

} // namespace Xo
