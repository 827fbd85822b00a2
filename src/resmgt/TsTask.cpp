/*
 * Runs a task's body at a stack depth that grows with the worker index, up to a cap.
 */
#include "resmgt/TsTask.h"

#include <alloca.h>
#include <algorithm>

namespace Xo {

std::size_t TsTask::stackReserveBytes(std::uint32_t index) {
    const std::size_t bytes = (static_cast<std::size_t>(index) + 1) * 1024;
    // Index 0 reserves 1024 bytes; index 255 reaches the cap of 262144.
    return std::min(kMaxStackReserve, (bytes + 15) / 16 * 16);
}

void TsTask::execute() const {
    if (_task.isNull()) return;
    void* reserved = alloca(stackReserveBytes(_index));
    // Keeps the reservation alive across the call.
    asm volatile("" : : "r"(reserved) : "memory");
    _task->run();
    asm volatile("" : : "r"(reserved) : "memory");
}

} // namespace Xo
