// A pointer that does not own its object: the owner (for XML elements, the
// document) must outlive it. Dereferencing a null one throws, as the counted
// pointers do.
#pragma once

#include <cstddef>

#include "base/ExBase.h"

namespace Xo {

template <class T> class UnownedObjPtr {
public:
    UnownedObjPtr() = default;
    UnownedObjPtr(std::nullptr_t) {}
    UnownedObjPtr(T* p) : _p(p) {}

    T* get() const { return _p; }
    bool isNull() const { return _p == nullptr; }
    explicit operator bool() const { return _p != nullptr; }

    T* operator->() const {
        if (!_p) RCExUtil::throwExNullPtr("unownedobjptr", __LINE__);
        return _p;
    }
    T& operator*() const { return *operator->(); }

    friend bool operator==(const UnownedObjPtr&, const UnownedObjPtr&) = default;

private:
    T* _p = nullptr;
};

} // namespace Xo
