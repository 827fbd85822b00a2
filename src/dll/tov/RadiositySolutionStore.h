// What the effect object asks of the solution's own persistence: the
// solution's chunk tree, its rebuild after a file is open and its pending
// post-load object. The default store is the solution's own persistence;
// tests install stores of their own.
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
    // The solution's own chunk tree, rebuild and pending post-load object.
    virtual IOResult Save(RadiositySolution& solution, ISave* isave);
    virtual IOResult Load(RadiositySolution& solution, RadiosityEffectLink* effect, ILoad* iload);
    virtual bool RebuildAfterLoad(RadiositySolution& solution, RadiosityEffectLink* effect);
    virtual void ReleasePendingPostLoad(RadiositySolution& solution);
};

// The store in use (process-wide).
RadiositySolutionStore& GetSolutionStore();
// Null goes back to the solution's own persistence.
void SetSolutionStore(std::unique_ptr<RadiositySolutionStore> store);

} // namespace Xo
