// Package registration. Every package is one process-wide object that
// registers itself under its name with the types of the packages it depends
// on; ZarvonInit (base/ZarvonInit.h) later initialises the registered
// packages in dependency order and terminates them in reverse order.
#pragma once

#include "base/ExBase.h"

#include <atomic>
#include <string>
#include <typeinfo>
#include <vector>

namespace Xo {

// Identity of a package: the type of its tag.
using InPackageType = const std::type_info*;

class InPackageInit {
public:
    // type identifies the package in other packages' dependencies; a package
    // made with a name only cannot be depended upon.
    explicit InPackageInit(const char* name);
    InPackageInit(const char* name, InPackageType type);
    // Unregisters the package.
    virtual ~InPackageInit();
    InPackageInit(const InPackageInit&) = delete;
    InPackageInit& operator=(const InPackageInit&) = delete;

    // Adds the package to the registry (again: nothing happens).
    void registerPackage();
    bool isRegistered() const;

    // Dependencies are kept in the order given; a type is listed once. A
    // dependency may name a package that registers later.
    virtual void addDependency(InPackageType type);
    virtual void removeDependency(InPackageType type);
    virtual const char* getName() const { return _name.c_str(); }

    virtual void initialize() {}
    virtual void terminate() {}
    // Set by the initialisation library after initialize and terminate.
    virtual void setInitialized(bool initialized) { _initialized.store(initialized); }
    bool isInitialized() const { return _initialized.load(); }

    InPackageType getType() const { return _type; }
    std::vector<InPackageType> getDependencies() const;

    // Readable name of a package type, for messages.
    static std::string typeName(InPackageType type);

private:
    std::string _name;
    InPackageType _type;
    std::vector<InPackageType> _dependencies; // guarded by the registry lock
    std::atomic<bool> _initialized{false};
};

// One package-initialisation object per tag X of namespace XoInit. A package
// gives its work by specialising initialize and terminate before it defines
// its object:
//   template <> void Xo::InInit<XoInit::task>::initialize() { ... }
template <typename X> class InInit : public InPackageInit {
public:
    explicit InInit(const char* name) : InPackageInit(name, getType()) {}

    static InPackageType getType() { return &typeid(X); }

    void initialize() override {}
    void terminate() override {}
    void setInitialized(bool initialized) override { InPackageInit::setInitialized(initialized); }
};

namespace InPackageEx {

// The registered packages cannot be ordered: a dependency cycle, a
// dependency on a package that is not registered, or one type registered by
// two packages. The reason names the packages.
class ExPackageDependency : public ExBase {
public:
    ExPackageDependency(const char* file, int line, const std::string& reason);

protected:
    const char* typeName() const noexcept override { return "Xo::InPackageEx::ExPackageDependency"; }
};

// A ZarvonInit was made by a package's own initialize or terminate.
class ExReentrantInit : public ExBase {
public:
    ExReentrantInit(const char* file, int line);

protected:
    const char* typeName() const noexcept override { return "Xo::InPackageEx::ExReentrantInit"; }
};

} // namespace InPackageEx

namespace InPackageRegistry {

// The registered packages in dependency order: every package after the
// packages it depends on; otherwise in registration order, dependencies in
// the order they were added. Throws InPackageEx::ExPackageDependency.
std::vector<InPackageInit*> orderForInitialization();

// Initialises every registered package in that order. When one fails, the
// packages already initialised are terminated in reverse order and the
// failure is rethrown. Called by ZarvonInit under its lock.
void initializeAll();
// Terminates what initializeAll initialised, in reverse order. A failing
// terminate is traced and the others still run.
void terminateAll();
// Names of the packages initialised now, in initialisation order.
std::vector<std::string> getInitializedNames();

} // namespace InPackageRegistry

} // namespace Xo

// Packages of the foundation libraries; they have nothing to initialise.
namespace XoInit {
struct base {};
struct primitives {};
struct resmgt {};
} // namespace XoInit
