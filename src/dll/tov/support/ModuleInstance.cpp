/*
 * Keeps the module's handle and thread id in atomics.
 */
#include "dll/tov/support/ModuleInstance.h"

#include <atomic>

namespace {
std::atomic<void*> gInstance{nullptr};
std::atomic<std::thread::id> gModuleThread{};
} // namespace

void SetModuleInstance(void* instance) {
    // Stored before the handle, so whoever sees the new handle sees its thread too.
    gModuleThread.store(std::this_thread::get_id());
    gInstance.store(instance);
}

void* GetModuleInstance() { return gInstance.load(); }

std::thread::id GetModuleThreadId() { return gModuleThread.load(); }
