/*
 * Exercises the package registry through ZarvonInit holders. The first holder initialises the
 * registered packages, dependencies first, and the release of the last one terminates them in
 * reverse order. The test packages write "init" and "term" entries to a log, and the tests compare
 * that log with the expected order. Faulty dependencies, a throwing package and a nested holder
 * must each leave no holder behind. The registry is shared by all tests, and a package leaves it
 * on destruction, so packages local to one test do not show up in the next.
 */
#include "base/InPackageInit.h"
#include "base/InSingleton.h"
#include "base/ZarvonInit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Empty types that only make each InInit instantiation, and so each test package, a distinct
// package type.
struct TagA {};
struct TagB {};
struct TagC {};
struct TagD {};

using Log = std::vector<std::string>;

// A package that records its initialisation and termination.
template <typename Tag> class Pkg : public Xo::InInit<Tag> {
public:
    // The log is held by reference and must outlive the package, so the tests declare it first.
    Pkg(const char* name, Log& log) : Xo::InInit<Tag>(name), _log(log) {}
    void initialize() override {
        // The entry is written before the hook runs, so a package whose hook throws still shows as
        // "init" in the log.
        _log.push_back(std::string("init ") + this->getName());
        if (onInit) onInit();
    }
    void terminate() override { _log.push_back(std::string("term ") + this->getName()); }
    std::function<void()> onInit;

private:
    Log& _log;
};

template <typename Tag> Xo::InPackageType type() { return Xo::InInit<Tag>::getType(); }

// Log entries of the test packages only (the foundation packages are registered too).
Log own(const Log& log, std::initializer_list<const char*> names) {
    // An entry is a verb, a space and a package name, so "init b" is matched on "b". The order of
    // the entries is kept.
    Log out;
    for (const auto& e : log)
        for (const char* n : names)
            if (e.substr(e.find(' ') + 1) == n) out.push_back(e);
    return out;
}

TEST(PackageInit, DependenciesFirstEvenWhenRegisteredLater) {
    Log log;
    // "a" registers first but depends on c and b; b depends on c.
    Pkg<TagA> a("a", log);
    a.registerPackage();
    a.addDependency(type<TagC>());
    a.addDependency(type<TagB>());
    a.addDependency(type<XoInit::base>());
    Pkg<TagB> b("b", log);
    b.registerPackage();
    b.addDependency(type<TagC>());
    Pkg<TagC> c("c", log);
    c.registerPackage();
    {
        ZarvonInit init;
        EXPECT_TRUE(a.isInitialized() && b.isInitialized() && c.isInitialized());
        auto names = ZarvonInit::getInitializedPackages();
        // Gives the index in the list of initialised packages. A name not found gives the list's
        // size, so a missing dependency fails the comparison instead of passing as early.
        auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
        EXPECT_LT(pos("base"), pos("a"));
        EXPECT_LT(pos("c"), pos("b"));
        EXPECT_LT(pos("b"), pos("a"));
    }
    EXPECT_FALSE(a.isInitialized() || b.isInitialized() || c.isInitialized());
    // With a needing b and c, and b needing c, the only valid order is c, b, a, although they were
    // registered as a, b, c. Termination runs the other way, so no package loses a dependency
    // while it is still up.
    EXPECT_EQ(own(log, {"a", "b", "c"}), (Log{"init c", "init b", "init a", "term a", "term b", "term c"}));
    EXPECT_TRUE(ZarvonInit::getInitializedPackages().empty());
}

TEST(PackageInit, FirstHolderInitialisesLastTerminatesLaterHolderReinitialises) {
    Log log;
    Pkg<TagA> a("a", log);
    a.registerPackage();
    a.registerPackage();  // twice: still one package
    {
        auto first = std::make_unique<ZarvonInit>();
        ZarvonInit second;
        EXPECT_EQ(ZarvonInit::getNbHolders(), 2);
        // The count falls from 2 to 1, so the packages stay up even though the holder that
        // initialised them is gone.
        first.reset();
        EXPECT_TRUE(a.isInitialized());
        EXPECT_EQ(log, (Log{"init a"}));
    }
    EXPECT_EQ(ZarvonInit::getNbHolders(), 0);
    { ZarvonInit again; }
    // The count reached 0 in between, so the later holder runs a full second cycle on the same
    // package.
    EXPECT_EQ(own(log, {"a"}), (Log{"init a", "term a", "init a", "term a"}));
}

struct DependencyCase {
    const char* name;
    // Builds the packages; returns what the failure text must contain.
    std::function<std::string(std::vector<std::unique_ptr<Xo::InPackageInit>>&, Log&)> setup;
};

class PackageDependencyErrors : public ::testing::TestWithParam<DependencyCase> {};

TEST_P(PackageDependencyErrors, AreReportedAndNothingIsInitialised) {
    Log log;
    std::vector<std::unique_ptr<Xo::InPackageInit>> pkgs;
    // The setup only builds packages and declares dependencies; registration follows. Dependencies
    // can thus name types whose packages are registered later or not at all.
    const std::string expected = GetParam().setup(pkgs, log);
    for (auto& p : pkgs) p->registerPackage();
    try {
        ZarvonInit init;
        FAIL() << "no failure";
    } catch (const Xo::InPackageEx::ExPackageDependency& e) {
        EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
    // The order has to be checked before any package starts: even packages that are not at fault
    // must have no "init" entry.
    EXPECT_EQ(own(log, {"a", "b", "c", "d"}), Log{});
    EXPECT_EQ(ZarvonInit::getNbHolders(), 0);
    EXPECT_TRUE(ZarvonInit::getInitializedPackages().empty());
}

template <typename Tag>
Xo::InPackageInit* add(std::vector<std::unique_ptr<Xo::InPackageInit>>& v, const char* name, Log& log) {
    v.push_back(std::make_unique<Pkg<Tag>>(name, log));
    // The vector owns the package. The returned pointer stays valid when the vector grows, since
    // the package itself lives on the heap.
    return v.back().get();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageDependencyErrors,
    ::testing::Values(
        DependencyCase{"Cycle",
                       [](auto& v, Log& log) {
                           add<TagA>(v, "a", log)->addDependency(type<TagB>());
                           add<TagB>(v, "b", log)->addDependency(type<TagC>());
                           add<TagC>(v, "c", log)->addDependency(type<TagA>());
                           // The message walks the dependencies from the first package and repeats
                           // the name that closes the loop.
                           return std::string("cycle: \"a\" -> \"b\" -> \"c\" -> \"a\"");
                       }},
        DependencyCase{"SelfDependency",
                       [](auto& v, Log& log) {
                           add<TagA>(v, "a", log)->addDependency(type<TagA>());
                           return std::string("cycle: \"a\" -> \"a\"");
                       }},
        DependencyCase{"UnknownDependency",
                       [](auto& v, Log& log) {
                           // No package with TagD is registered in this case. The text is checked
                           // only up to "depends on", so the way the missing type is printed is
                           // left open.
                           add<TagA>(v, "a", log)->addDependency(type<TagD>());
                           return std::string("\"a\" depends on ");
                       }},
        DependencyCase{"SameTypeTwice",
                       [](auto& v, Log& log) {
                           add<TagA>(v, "a", log);
                           // The names differ but both packages use TagA, and a dependency on that
                           // type could not tell them apart.
                           add<TagA>(v, "a2", log);
                           return std::string("\"a\" and \"a2\" are registered with the same type");
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackageInit, RemovingTheDependencyBreaksTheCycle) {
    Log log;
    Pkg<TagA> a("a", log);
    Pkg<TagB> b("b", log);
    a.registerPackage();
    b.registerPackage();
    a.addDependency(type<TagB>());
    b.addDependency(type<TagA>());
    // The refused attempt leaves both packages registered, so the next holder works on the same
    // objects once one edge is removed. Then a still needs b, which gives b before a.
    EXPECT_THROW(ZarvonInit{}, Xo::InPackageEx::ExPackageDependency);
    b.removeDependency(type<TagA>());
    { ZarvonInit init; }
    EXPECT_EQ(own(log, {"a", "b"}), (Log{"init b", "init a", "term a", "term b"}));
}

TEST(PackageInit, FailingInitialisationUndoesTheOthersAndRethrows) {
    Log log;
    Pkg<TagA> a("a", log);
    Pkg<TagB> b("b", log);
    Pkg<TagC> c("c", log);
    for (Xo::InPackageInit* p : std::initializer_list<Xo::InPackageInit*>{&a, &b, &c}) p->registerPackage();
    c.addDependency(type<TagB>());
    b.addDependency(type<TagA>());
    bool fail = true;
    // The flag is captured by reference, so clearing it later lets the same hook succeed on the
    // second attempt.
    b.onInit = [&] {
        if (fail) throw std::runtime_error("boom");
    };
    EXPECT_THROW(ZarvonInit{}, std::runtime_error);
    // The chain makes the order a, b, c. As b throws, only a had finished and is terminated; b
    // gets no "term" because its initialisation did not complete, and c is not reached.
    EXPECT_EQ(own(log, {"a", "b", "c"}), (Log{"init a", "init b", "term a"}));
    EXPECT_EQ(ZarvonInit::getNbHolders(), 0);
    EXPECT_FALSE(a.isInitialized() || b.isInitialized());
    fail = false;
    log.clear();
    { ZarvonInit init; }
    EXPECT_EQ(own(log, {"a", "b", "c"}), (Log{"init a", "init b", "init c", "term c", "term b", "term a"}));
}

TEST(PackageInit, HolderMadeInsideAPackageIsRefused) {
    Log log;
    Pkg<TagA> a("a", log);
    a.registerPackage();
    // The hook runs while the outer holder is still initialising, so the nested holder must throw.
    // That exception passes through the hook and ends the outer attempt too, leaving the count at
    // 0.
    a.onInit = [] { ZarvonInit nested; };
    EXPECT_THROW(ZarvonInit{}, Xo::InPackageEx::ExReentrantInit);
    EXPECT_EQ(ZarvonInit::getNbHolders(), 0);
}

TEST(PackageInit, DestroyedPackageLeavesTheRegistry) {
    Log log;
    {
        Pkg<TagA> a("a", log);
        a.registerPackage();
        EXPECT_TRUE(a.isRegistered());
    }
    { ZarvonInit init; }
    EXPECT_TRUE(log.empty());
}

// A package owning a singleton re-arms the holder after destroying it, so a
// later initialisation can create it again; direct misuse still fails.
struct Resource {};
using ResourceHolder = Xo::InSingleton<Resource>;

class ResourcePackage : public Xo::InInit<TagD> {
public:
    ResourcePackage() : Xo::InInit<TagD>("resource") {}
    void initialize() override { ResourceHolder::create(); }
    void terminate() override {
        ResourceHolder::destroy();
        ResourceHolder::rearmAfterDestroy();
    }
};

TEST(PackageInit, SingletonOwnedByAPackageSurvivesReinitialisation) {
    ResourcePackage p;
    p.registerPackage();
    // The second round shows the re-arming at work: the holder was destroyed in the first round,
    // yet initialize() creates the resource again. Between rounds the instance must be
    // unavailable.
    for (int round = 0; round < 2; ++round) {
        {
            ZarvonInit init;
            EXPECT_NO_THROW(ResourceHolder::instance());
            EXPECT_THROW(ResourceHolder::create(), Xo::InSingletonEx::ExAlreadyInitialized);
        }
        EXPECT_THROW(ResourceHolder::instance(), Xo::InSingletonEx::ExNotInitialized);
    }
}

TEST(PackageInit, ConcurrentHoldersKeepThePackagesInitialisedWhileHeld) {
    std::atomic<int> inits{0}, terms{0};
    // The exchange returns the former state, so a second initialisation without a termination
    // between, or a termination of a package that is not up, fails at once.
    struct Counting : Xo::InInit<TagA> {
        std::atomic<int>& i;
        std::atomic<int>& t;
        std::atomic<bool> live{false};
        Counting(std::atomic<int>& i, std::atomic<int>& t) : Xo::InInit<TagA>("counting"), i(i), t(t) {}
        void initialize() override {
            EXPECT_FALSE(live.exchange(true));
            ++i;
        }
        void terminate() override {
            EXPECT_TRUE(live.exchange(false));
            ++t;
        }
    } pkg(inits, terms);
    pkg.registerPackage();

    std::atomic<int> violations{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 6; ++k)
        threads.emplace_back([&] {
            for (int n = 0; n < 200; ++n) {
                ZarvonInit init;
                // Holders of other threads come and go meanwhile, but while this one lives the
                // package must be up.
                if (!pkg.live.load() || !pkg.isInitialized()) ++violations;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(violations.load(), 0);
    // How often the count drops to 0 depends on how the 6 * 200 holders overlap, so the number of
    // cycles is not fixed. Only the balance of initialisations and terminations is.
    EXPECT_GE(inits.load(), 1);
    EXPECT_EQ(inits.load(), terms.load());
    EXPECT_EQ(ZarvonInit::getNbHolders(), 0);
}

} // namespace
