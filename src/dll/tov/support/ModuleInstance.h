// The module's instance handle: null until the library's process attach sets
// it. The thread that sets it is recorded as the module's (user-interface)
// thread.
#pragma once

#include <thread>

void SetModuleInstance(void* instance);
void* GetModuleInstance();

// The thread that last set the instance handle (a default id before that).
std::thread::id GetModuleThreadId();
