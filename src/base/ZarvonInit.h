// Holding a ZarvonInit keeps the registered packages initialised. The first
// holder of the process initialises them in dependency order, the last one to
// go terminates them in reverse order; a holder made after that initialises
// them again. Making and destroying holders is safe from any thread.
#pragma once

#include <string>
#include <vector>

class ZarvonInit {
public:
    // Throws what the initialisation throws (Xo::InPackageEx exceptions for
    // dependency problems, or a package's own failure); the packages are then
    // left terminated and no holder is counted.
    ZarvonInit();
    ~ZarvonInit();
    ZarvonInit(const ZarvonInit&) = delete;
    ZarvonInit& operator=(const ZarvonInit&) = delete;

    static int getNbHolders();
    // Names of the initialised packages, in initialisation order.
    static std::vector<std::string> getInitializedPackages();
};
