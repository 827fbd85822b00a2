#include "dll/tov/RadiositySolutionStore.h"

namespace Xo {

namespace {
std::unique_ptr<RadiositySolutionStore>& store() {
    static std::unique_ptr<RadiositySolutionStore> s = std::make_unique<RadiositySolutionStore>();
    return s;
}
} // namespace

RadiositySolutionStore& GetSolutionStore() { return *store(); }

void SetSolutionStore(std::unique_ptr<RadiositySolutionStore> s) {
    store() = s ? std::move(s) : std::make_unique<RadiositySolutionStore>();
}

} // namespace Xo
