// Base of every counted object. The count lives in the object; the release
// that brings it to zero deletes the object through its virtual destructor,
// so counted objects must be created with new.
#pragma once

#include "resmgt/LkCounter.h"

namespace Xo {

template <class Counter = LkCounter<long int>>
class RCBase {
public:
    RCBase() noexcept : _referenceCount(0) {}
    // A copy is a new object: it starts without references.
    RCBase(const RCBase&) noexcept : _referenceCount(0) {}
    RCBase& operator=(const RCBase&) noexcept { return *this; }

    // May throw: a derived destructor that throws reaches the releasing
    // caller (see RCBasePtr::assign).
    virtual ~RCBase() noexcept(false) {}

    void incReferenceCount() const noexcept { ++_referenceCount; }
    // Deletes the object when the last reference goes; lets an exception of
    // the destructor pass.
    void decReferenceCount() const {
        if (--_referenceCount == 0) delete this;
    }
    long int getReferenceCount() const noexcept { return static_cast<long int>(_referenceCount.getValue()); }

private:
    mutable Counter _referenceCount;
};

} // namespace Xo
