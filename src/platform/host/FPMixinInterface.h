#pragma once
// Function-published interfaces: a descriptor names an interface of a class
// (its id and script name); a mixin interface is the part of an object that
// answers it. Only identity is modelled: scripts do not call through here.

#include <string>

#include "platform/host/HostIds.h"

class FPInterfaceDesc {
public:
    FPInterfaceDesc(Interface_ID id, std::string name) : _id(id), _name(std::move(name)) {}
    virtual ~FPInterfaceDesc() = default;
    Interface_ID GetID() const { return _id; }
    const std::string& GetName() const { return _name; }

private:
    Interface_ID _id;
    std::string _name;
};

class FPMixinInterface : public BaseInterface {
public:
    // The object's other interfaces are looked up through it.
    virtual BaseInterface* GetInterface(Interface_ID id) { return id == GetID() ? this : nullptr; }
    virtual FPInterfaceDesc* GetDesc() { return nullptr; }
};
