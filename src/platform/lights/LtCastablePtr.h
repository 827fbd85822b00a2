// Owning pointers to component interfaces: each holds one reference of the
// component and releases it on reset and destruction.
#pragma once

#include <utility>

#include "base/ExBase.h"
#include "platform/lights/LtCastable.h"

namespace Xo {

template <class I = LtCastable> class LtCastablePtr {
public:
    LtCastablePtr() = default;
    // Takes over the reference the caller owns (from a create or a cast).
    explicit LtCastablePtr(I* p) : _p(p) {}

    LtCastablePtr(const LtCastablePtr& other) : _p(other._p) {
        if (_p) _p->newReference();
    }
    LtCastablePtr(LtCastablePtr&& other) noexcept : _p(std::exchange(other._p, nullptr)) {}

    LtCastablePtr& operator=(LtCastablePtr other) {
        std::swap(_p, other._p);
        return *this;
    }

    ~LtCastablePtr() { reset(); }

    // Releases the held interface, if any, and clears the pointer.
    void reset() {
        if (_p) {
            I* p = std::exchange(_p, nullptr);
            p->release();
        }
    }

    // Takes over the caller's reference to p and releases the one held
    // before (for p already held, that drops the caller's extra reference).
    void reset(I* p) {
        I* old = std::exchange(_p, p);
        if (old) old->release();
    }

    // Gives the reference back to the caller without releasing it.
    I* detach() { return std::exchange(_p, nullptr); }

    I* get() const { return _p; }
    bool isNull() const { return _p == nullptr; }
    explicit operator bool() const { return _p != nullptr; }

    I* operator->() const {
        if (!_p) RCExUtil::throwExNullPtr("ltcastableptr", __LINE__);
        return _p;
    }
    I& operator*() const { return *operator->(); }

private:
    I* _p = nullptr;
};

// A {light, light instance} pair whose second member is an owned interface:
// reset releases the instance and leaves the light as it is.
template <class Light, class I = LtCastable> class LtCastablePairPtr {
public:
    LtCastablePairPtr() = default;
    LtCastablePairPtr(Light light, I* instance) : first(std::move(light)), second(instance) {}

    void reset() { second.reset(); }

    Light first{};
    LtCastablePtr<I> second;
};

} // namespace Xo
