/*
 * Searches an export table by name and keeps the two addresses found in atomics that the getters
 * read. A look-up with an empty table clears both to null.
 */
#include "dll/tov/support/JorvFunc.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<void*> gIsSubObjAnimEnabled{nullptr};
std::atomic<void*> gJorvFuncObject{nullptr};

// The first entry with the name wins. Nameless entries are skipped, since strcmp needs a string.
void* findExport(std::span<const ExportedSymbol> exports, const char* name) {
    for (const ExportedSymbol& e : exports)
        if (e.name && std::strcmp(e.name, name) == 0) return e.address;
    return nullptr;
}

} // namespace

// Testing the object is enough, because it is looked up only after the function was found.
bool HasJORVFunc() { return gJorvFuncObject.load() != nullptr; }

void* GetJORVIsSubObjAnimEnabled() { return gIsSubObjAnimEnabled.load(); }

void* GetJORVFuncObject() { return gJorvFuncObject.load(); }

void LookUpJORVFunc() {
    // The stand-in host core is a 64-bit library: no 32-bit decorated exports.
    LookUpJORVFunc({});
}

void LookUpJORVFunc(std::span<const ExportedSymbol> coreExports) {
    void* fn = findExport(coreExports, JORV_IS_SUBOBJ_ANIM_ENABLED_NAME);
    void* object = fn ? findExport(coreExports, JORV_FUNC_OBJECT_NAME) : nullptr;
    gIsSubObjAnimEnabled.store(fn);
    gJorvFuncObject.store(object);
}
