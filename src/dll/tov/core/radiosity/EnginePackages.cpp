/*
 * Registers the engine's packages with the dependencies of each, and defines start and stop hooks
 * for the three that have work to do. Registration happens once, at load time or on an earlier
 * explicit call, and it only records the packages; the tables, groups and pools are made when the
 * hooks run. The hooks keep no state here but create and destroy shared singletons.
 */
#include "dll/tov/core/radiosity/EnginePackages.h"

#include "base/InSingleton.h"
#include "dll/tov/core/radiosity/ray/RiShaftHierarchy.h"
#include "dll/tov/core/radiosity/trace/PhotonDirectionTable.h"
#include "dll/tov/core/radiosity/trace/TraceStatistics.h"
#include "resmgt/TsWorkGroup.h"

#include <initializer_list>

namespace Xo {

template <> void InInit<XoInit::trace>::initialize() {
    buildPhotonDirectionTable();
    createTraceStatisticsGroup();
}

template <> void InInit<XoInit::trace>::terminate() { destroyTraceStatisticsGroup(); }

template <> void InInit<XoInit::task>::initialize() { InSingleton<TsWorkGroup>::create(); }

template <> void InInit<XoInit::task>::terminate() {
    InSingleton<TsWorkGroup>::destroy();
    // A later ZarvonInit (a new effect object) creates the group again.
    InSingleton<TsWorkGroup>::rearmAfterDestroy();
}

template <> void InInit<XoInit::ray>::initialize() {
    RiShaftHierarchyPoolSingleton::create(kShaftPoolChunkSize, kShaftPoolGrowable);
}

// Destroy comes before the re-arm, as in the task package, so that a later initialize() can create
// the pool again.
template <> void InInit<XoInit::ray>::terminate() {
    RiShaftHierarchyPoolSingleton::destroy();
    RiShaftHierarchyPoolSingleton::rearmAfterDestroy();
}

Trace::Level* tovTraceLevel() {
    // Registered on the first call and cached, so every caller gets the same level pointer.
    static Trace::Level* const level = Trace::registerLevel("TOV", "tovengine");
    return level;
}

namespace {

template <typename X> void registerWith(InInit<X>& package, std::initializer_list<InPackageType> dependencies) {
    package.registerPackage();
    // Dependencies are given as type ids, not objects, so a package can name one that is
    // constructed later: "trace" lists tov, whose object comes further down.
    for (InPackageType d : dependencies) package.addDependency(d);
}

template <typename X> InPackageType t() { return InInit<X>::getType(); }

} // namespace

void registerEnginePackages() {
    // The static's initialiser runs the lambda once, even when several threads call together;
    // later calls find it set and skip the body.
    static const bool registered = [] {
        tovTraceLevel();
        using namespace XoInit;
        // The package objects are static because they must outlive the lambda that registers them.
        static InInit<trace> tracePkg("trace");
        registerWith(tracePkg, {t<tov>(), t<rf>(), t<scene>(), t<distributions>(), t<ray>(), t<toneReproduction>(),
                                t<task>(), t<primitives>(), t<resmgt>(), t<base>()});
        static InInit<task> taskPkg("task");
        registerWith(taskPkg, {t<resmgt>(), t<base>()});
        static InInit<ray> rayPkg("ray");
        registerWith(rayPkg, {t<primitives>(), t<resmgt>(), t<base>()});
        static InInit<toneReproduction> tonePkg("toneReproduction");
        registerWith(tonePkg, {t<primitives>(), t<resmgt>(), t<base>()});
        static InInit<rf> rfPkg("rf");
        registerWith(rfPkg, {t<scene>(), t<distributions>(), t<task>(), t<primitives>(), t<resmgt>(), t<base>()});
        static InInit<tov> tovPkg("tov");
        registerWith(tovPkg, {t<rf>(), t<scene>(), t<distributions>(), t<ray>(), t<toneReproduction>(), t<task>(),
                              t<primitives>(), t<resmgt>(), t<base>()});
        static InInit<scene> scenePkg("scene");
        registerWith(scenePkg, {t<distributions>(), t<ray>(), t<primitives>(), t<resmgt>(), t<base>()});
        static InInit<distributions> distributionsPkg("distributions");
        registerWith(distributionsPkg, {t<primitives>(), t<resmgt>(), t<base>()});
        return true;
    }();
    (void)registered;
}

namespace {
// Registration at load time when this file is linked in.
const bool gRegisteredAtLoad = (registerEnginePackages(), true);
} // namespace

} // namespace Xo
