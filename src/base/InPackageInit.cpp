/*
 * Keeps one process-wide registry of packages, brings them up in dependency order and takes them
 * down in reverse. Packages are registered and name the types they depend on;
 * orderForInitialization() turns this into a list, initializeAll() walks it and terminateAll()
 * undoes it from the end. One recursive mutex guards the lists, and a busy flag rejects a run
 * started inside another. Dependencies are resolved only when the order is computed, so packages
 * can be registered in any sequence before that.
 */
#include "base/InPackageInit.h"

#include "base/Trace.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <mutex>

namespace Xo {

namespace {

struct Registry {
    // Recursive: package bodies run under it and may touch the registry.
    std::recursive_mutex mutex;
    // Neither list owns its packages. This one is in registration order, the next in the order of
    // completed initialisation.
    std::vector<InPackageInit*> packages;
    std::vector<InPackageInit*> initialized;
    // The recursive mutex lets its own thread in again, so this flag, not the lock, stops a nested
    // run.
    bool busy = false;
};

// Never destroyed: package objects unregister from static destructors.
Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

// Compares the types rather than the pointers, as one type can have several type_info objects
// across shared libraries. A null type equals nothing, not even another null, so untyped packages
// neither clash nor satisfy a dependency.
bool sameType(InPackageType a, InPackageType b) { return a && b && *a == *b; }

// Create it with the registry mutex held, since busy is a plain bool. If the constructor throws,
// the destructor does not run, and the outer run's flag stays set.
struct BusyScope {
    explicit BusyScope(Registry& r) : _r(r) {
        if (_r.busy) throw InPackageEx::ExReentrantInit(sourceBaseName(__FILE__), __LINE__);
        _r.busy = true;
    }
    ~BusyScope() { _r.busy = false; }
    Registry& _r;
};

void terminateInitialized(Registry& r) {
    while (!r.initialized.empty()) {
        InPackageInit* p = r.initialized.back();
        // Popped before terminate() runs, so a package that throws is not tried again. Working
        // from the back ends a package before those it depends on.
        r.initialized.pop_back();
        XO_TRACE(Trace::MainTraceLevel()) << "Terminating package " << p->getName();
        try {
            p->terminate();
        } catch (const std::exception& e) {
            XO_TRACE(Trace::MainTraceLevel())
                << "Package " << p->getName() << " failed to terminate: " << e.what();
        } catch (...) {
            XO_TRACE(Trace::MainTraceLevel()) << "Package " << p->getName() << " failed to terminate";
        }
        p->setInitialized(false);
    }
}

} // namespace

InPackageInit::InPackageInit(const char* name) : InPackageInit(name, nullptr) {}

InPackageInit::InPackageInit(const char* name, InPackageType type)
    : _name(name ? name : ""), _type(type) {
    registry(); // the registry must outlive every package
}

// Leaves no dangling pointer in either list. A package still initialised at this point is dropped
// without a call to terminate().
InPackageInit::~InPackageInit() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    std::erase(r.packages, this);
    std::erase(r.initialized, this);
}

void InPackageInit::registerPackage() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    if (std::find(r.packages.begin(), r.packages.end(), this) == r.packages.end())
        r.packages.push_back(this);
}

bool InPackageInit::isRegistered() const {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    return std::find(r.packages.begin(), r.packages.end(), this) != r.packages.end();
}

// The type need not be registered yet. Null and repeated types are ignored.
void InPackageInit::addDependency(InPackageType type) {
    if (!type) return;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    for (InPackageType t : _dependencies)
        if (sameType(t, type)) return;
    _dependencies.push_back(type);
}

void InPackageInit::removeDependency(InPackageType type) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    std::erase_if(_dependencies, [&](InPackageType t) { return sameType(t, type); });
}

std::vector<InPackageType> InPackageInit::getDependencies() const {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    return _dependencies;
}

std::string InPackageInit::typeName(InPackageType type) {
    if (!type) return "(none)";
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter; on failure the
    // mangled name is returned.
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                              std::free);
    return status == 0 && d ? std::string(d.get()) : std::string(type->name());
}

namespace InPackageEx {

ExPackageDependency::ExPackageDependency(const char* file, int line, const std::string& reason)
    : ExBase(file, line) {
    setReason(reason);
}

ExReentrantInit::ExReentrantInit(const char* file, int line) : ExBase(file, line) {
    setReason("Packages cannot be initialised from a package's own initialisation or termination");
}

} // namespace InPackageEx

namespace InPackageRegistry {

namespace {

[[noreturn]] void fail(int line, const std::string& reason) {
    throw InPackageEx::ExPackageDependency(sourceBaseName(__FILE__), line, reason);
}

std::string quoted(const InPackageInit* p) { return std::string("\"") + p->getName() + "\""; }

} // namespace

// A package is appended once all its dependencies have been, otherwise registration order decides.
// If A is registered before B but depends on it, the result is B, A.
std::vector<InPackageInit*> orderForInitialization() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    const std::vector<InPackageInit*>& pk = r.packages;
    const std::size_t n = pk.size();

    // With two packages of one type, find() would settle on the first and ignore the other.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (sameType(pk[i]->getType(), pk[j]->getType()))
                fail(__LINE__, "Packages " + quoted(pk[i]) + " and " + quoted(pk[j]) +
                                   " are registered with the same type " +
                                   InPackageInit::typeName(pk[i]->getType()));

    auto find = [&](InPackageType t) -> std::size_t {
        for (std::size_t i = 0; i < n; ++i)
            if (sameType(pk[i]->getType(), t)) return i;
        return n;
    };

    enum : char { Unvisited, Active, Done };
    std::vector<char> state(n, Unvisited);
    std::vector<std::size_t> path;
    std::vector<InPackageInit*> order;
    order.reserve(n);

    // Depth first, iteratively so that a long chain cannot exhaust the stack.
    struct Frame {
        std::size_t pkg;
        std::vector<InPackageType> deps;
        std::size_t next;
    };
    for (std::size_t root = 0; root < n; ++root) {
        if (state[root] != Unvisited) continue;
        std::vector<Frame> stack;
        stack.push_back({root, pk[root]->getDependencies(), 0});
        state[root] = Active;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == f.deps.size()) {
                state[f.pkg] = Done;
                order.push_back(pk[f.pkg]);
                stack.pop_back();
                continue;
            }
            InPackageType dep = f.deps[f.next++];
            std::size_t q = find(dep);
            if (q == n)
                fail(__LINE__, "Package " + quoted(pk[f.pkg]) + " depends on " +
                                   InPackageInit::typeName(dep) + ", which is not registered");
            // Already placed through another dependent, as when two packages share a dependency.
            if (state[q] == Done) continue;
            // An active package is still on the stack, so the path has come back to it. With A ->
            // B -> C -> B the text starts at B and reads "B" -> "C" -> "B", leaving out A.
            if (state[q] == Active) {
                std::string cycle;
                bool in = false;
                for (const Frame& s : stack) {
                    if (s.pkg == q) in = true;
                    if (in) cycle += quoted(pk[s.pkg]) + " -> ";
                }
                fail(__LINE__, "Package dependency cycle: " + cycle + quoted(pk[q]));
            }
            state[q] = Active;
            // push_back may move the frames, so f must not be used after this.
            stack.push_back({q, pk[q]->getDependencies(), 0});
        }
    }
    return order;
}

void initializeAll() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    // Taken before the early return, so a nested call throws instead of passing for a repeated
    // one. A later separate call does nothing until terminateAll() has emptied the list.
    BusyScope busy(r);
    if (!r.initialized.empty()) return;
    std::vector<InPackageInit*> order = orderForInitialization();
    try {
        for (InPackageInit* p : order) {
            XO_TRACE(Trace::MainTraceLevel()) << "Initializing package " << p->getName();
            p->initialize();
            p->setInitialized(true);
            // Listed only after initialize() returns: a package that throws is not terminated, but
            // those before it are.
            r.initialized.push_back(p);
        }
    } catch (...) {
        // Exceptions from terminate() are swallowed in there, so the rethrow still reports the
        // initialisation error.
        terminateInitialized(r);
        throw;
    }
}

void terminateAll() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    BusyScope busy(r);
    terminateInitialized(r);
}

std::vector<std::string> getInitializedNames() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.mutex);
    std::vector<std::string> names;
    for (const InPackageInit* p : r.initialized) names.emplace_back(p->getName());
    return names;
}

} // namespace InPackageRegistry

// The foundation libraries' own packages: registered, nothing to do.
namespace {

struct FoundationPackages {
    InInit<XoInit::base> base{"base"};
    InInit<XoInit::primitives> primitives{"primitives"};
    InInit<XoInit::resmgt> resmgt{"resmgt"};
    FoundationPackages() {
        base.registerPackage();
        primitives.registerPackage();
        primitives.addDependency(InInit<XoInit::base>::getType());
        resmgt.registerPackage();
        resmgt.addDependency(InInit<XoInit::base>::getType());
    }
};

// Registers the three during static initialisation. The registry is made on first use, so the
// order of static constructors across source files does not matter.
FoundationPackages gFoundationPackages;

} // namespace

} // namespace Xo
