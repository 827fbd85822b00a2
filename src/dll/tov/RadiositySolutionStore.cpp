/*
 * Forwards each persistence request straight to the solution passed in, so the default store holds
 * no state of its own. One process-wide pointer owns the store in use and is never left null.
 */
#include "dll/tov/RadiositySolutionStore.h"

#include "dll/tov/RadiositySolution.h"

namespace Xo {

IOResult RadiositySolutionStore::Save(RadiositySolution& solution, ISave* isave) { return solution.Save(isave); }

IOResult RadiositySolutionStore::Load(RadiositySolution& solution, RadiosityEffectLink* effect, ILoad* iload) {
    return solution.Load(effect, iload);
}

bool RadiositySolutionStore::RebuildAfterLoad(RadiositySolution& solution, RadiosityEffectLink* effect) {
    return solution.RebuildAfterLoad(effect);
}

void RadiositySolutionStore::ReleasePendingPostLoad(RadiositySolution& solution) { solution.ReleasePendingPostLoad(); }

namespace {
std::unique_ptr<RadiositySolutionStore>& store() {
    static std::unique_ptr<RadiositySolutionStore> s = std::make_unique<RadiositySolutionStore>();
    return s;
}
} // namespace

RadiositySolutionStore& GetSolutionStore() { return *store(); }

// Destroys the store used until now, so a reference from GetSolutionStore must not be kept across
// this call.
void SetSolutionStore(std::unique_ptr<RadiositySolutionStore> s) {
    store() = s ? std::move(s) : std::make_unique<RadiositySolutionStore>();
}

} // namespace Xo
