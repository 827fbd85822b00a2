// The module's entry points: the library constructor stands for the
// process attach (instance handle, then the static objects in their order),
// the destructor for the detach; five C-linkage functions let the host
// discover the module's classes.
#include <dlfcn.h>

#include "dll/tov/ModuleInitialisation.h"
#include "dll/tov/RadiosityClassDesc.h"
#include "dll/tov/TovMaterial.h"
#include "dll/tov/support/ModuleInstance.h"
#include "dll/tov/support/StringTable.h"

#define XO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The base address the loader mapped this library at: the instance handle.
void* loadedInstance() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&loadedInstance), &info) == 0) return nullptr;
    return info.dli_fbase;
}

__attribute__((constructor)) void attach() {
    Xo::AttachModule(loadedInstance());
    Xo::InitialiseModule();
}

__attribute__((destructor)) void detach() { Xo::TerminateModule(); }

} // namespace

XO_EXPORT const char* LibDescription() { return LoadResourceString(4); }

XO_EXPORT int LibNumberClasses() { return 2; }

// 0 the radiosity effect; 1 the override material; anything else null.
XO_EXPORT ClassDesc* LibClassDesc(int index) {
    if (index == 0) return Xo::GetRadiosityClassDesc();
    if (index == 1) return Xo::GetTovMaterialClassDesc();
    return nullptr;
}

XO_EXPORT unsigned long LibVersion() { return 0x23281500ul; }

XO_EXPORT int CanAutoDefer() { return 0; }
