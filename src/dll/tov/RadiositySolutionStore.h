// What the effect object asks of the solution's own persistence: the
// solution's chunk tree, its rebuild after a file is open and its pending
// post-load object. The solution's persistence installs its store here;
// until then a solution saves and loads nothing and rebuilds successfully.
#pragma once

#include <memory>

#include "platform/host/ILoad.h"
#include "platform/host/ISave.h"

namespace Xo {

class RadiosityEffectLink;
class RadiositySolution;

class RadiositySolutionStore {
public:
    virtual ~RadiositySolutionStore() = default;
    virtual IOResult Save(RadiositySolution& solution, ISave* isave) {
        (void)solution, (void)isave;
        return IO_OK;
    }
    virtual IOResult Load(RadiositySolution& solution, RadiosityEffectLink* effect, ILoad* iload) {
        (void)solution, (void)effect, (void)iload;
        return IO_OK;
    }
    virtual bool RebuildAfterLoad(RadiositySolution& solution, RadiosityEffectLink* effect) {
        (void)solution, (void)effect;
        return true;
    }
    virtual void ReleasePendingPostLoad(RadiositySolution& solution) { (void)solution; }
};

// The store in use (process-wide).
RadiositySolutionStore& GetSolutionStore();
// Null goes back to the store that keeps nothing.
void SetSolutionStore(std::unique_ptr<RadiositySolutionStore> store);

} // namespace Xo
