// The persistence context the solution saves and loads with: it adds the
// distribution kinds that live outside the distributions package. Tags it
// does not know give none for emission and transmission distributions;
// reflection distributions and surface properties keep the throwing
// defaults.
#pragma once

#include "dll/tov/core/radiosity/distributions/DiPersistenceContext.h"

namespace Xo {

// The scene's persistence context (environments, source geometries) goes
// between this class and DiPersistenceContext once the scene loads with it.
class TovPersistenceContext : public DiPersistenceContext {
public:
    using DiPersistenceContext::DiPersistenceContext;
    ~TovPersistenceContext() override;

    // "web_ddf" (the web is loaded through the shared web cache; no web
    // throws Xo::IOErrorEx with code 2) and "directional_ddf".
    std::unique_ptr<DiDdf> createDdf(const char* tag, ILoad* load) override;
    // "combined_btdf".
    std::unique_ptr<DiBtdf> createBtdf(const char* tag, ILoad* load) override;
};

} // namespace Xo
