#include "base/ZarvonInit.h"

#include "base/InPackageInit.h"

#include <mutex>

namespace {

// Recursive so that a holder made from a package body reaches the registry's
// re-entrance check instead of deadlocking.
std::recursive_mutex& holdersMutex() {
    static auto* m = new std::recursive_mutex();
    return *m;
}

int gNbHolders = 0; // guarded by holdersMutex()

} // namespace

ZarvonInit::ZarvonInit() {
    std::lock_guard<std::recursive_mutex> g(holdersMutex());
    if (gNbHolders == 0) Xo::InPackageRegistry::initializeAll();
    ++gNbHolders;
}

ZarvonInit::~ZarvonInit() {
    std::lock_guard<std::recursive_mutex> g(holdersMutex());
    if (--gNbHolders == 0) {
        try {
            Xo::InPackageRegistry::terminateAll();
        } catch (...) {
            // Only a re-entrant termination can throw here; nothing to undo.
        }
    }
}

int ZarvonInit::getNbHolders() {
    std::lock_guard<std::recursive_mutex> g(holdersMutex());
    return gNbHolders;
}

std::vector<std::string> ZarvonInit::getInitializedPackages() {
    return Xo::InPackageRegistry::getInitializedNames();
}
