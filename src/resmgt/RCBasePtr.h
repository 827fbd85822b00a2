// One-word base of the counted smart pointers.
#pragma once

#include "base/ExBase.h"
#include "base/Trace.h"
#include "resmgt/RCBase.h"

#include <exception>

namespace Xo {

namespace RCPtrDiag {
inline constexpr const char* kDestructorWarning =
    "Internal warning: exception thrown from destructor can lead to memory leaks.";
}

template <class T>
class RCBasePtr {
public:
    RCBasePtr() noexcept : _ptr(nullptr) {}
    explicit RCBasePtr(T* p) noexcept : _ptr(p) {
        if (_ptr) _ptr->incReferenceCount();
    }
    RCBasePtr(const RCBasePtr& other) noexcept : _ptr(other._ptr) {
        if (_ptr) _ptr->incReferenceCount();
    }
    RCBasePtr(RCBasePtr&& other) noexcept : _ptr(other._ptr) { other._ptr = nullptr; }

    // A pointee whose destructor throws here cannot pass the exception on (it
    // would end the process); the failure is written to the trace instead.
    ~RCBasePtr() {
        if (!_ptr) return;
        try {
            _ptr->decReferenceCount();
        } catch (...) {
            Trace::log(Trace::MainTraceLevel(), "rcbaseptr.imp", 49) << RCPtrDiag::kDestructorWarning;
        }
    }

    // Rebinds to p: nothing when p is already held; otherwise p is stored and
    // referenced and the old pointee released. When that release throws (its
    // destructor threw), p is already stored and referenced and the exception
    // goes on to the caller. Silent form.
    void assign(T* p) { assignImp(p, false); }
    // Same, but writes the destructor warning to the trace first when the
    // main trace level is on (used for engine workers and iterator parts).
    void assignWithWarning(T* p) { assignImp(p, true); }

    bool isNull() const noexcept { return _ptr == nullptr; }
    T* getPtr() const noexcept { return _ptr; }
    explicit operator bool() const noexcept { return _ptr != nullptr; }

    // Pointee access; an empty pointer throws the null-pointer exception.
    T* operator->() const {
        if (!_ptr) RCExUtil::throwExNullPtr();
        return _ptr;
    }
    T& operator*() const {
        if (!_ptr) RCExUtil::throwExNullPtr();
        return *_ptr;
    }

protected:
    void moveFrom(RCBasePtr&& other, bool warn) {
        if (this == &other) return;
        T* p = other._ptr;
        other._ptr = nullptr;
        if (p == _ptr) {
            // Both held a reference to the same object: drop the extra one.
            if (p) p->decReferenceCount();
            return;
        }
        T* old = _ptr;
        _ptr = p;
        release(old, warn);
    }

private:
    void assignImp(T* p, bool warn) {
        if (p == _ptr) return;
        // Reference the new pointee before releasing the old one: the new one
        // may be kept alive only by the old.
        if (p) p->incReferenceCount();
        T* old = _ptr;
        _ptr = p;
        release(old, warn);
    }
    static void release(T* old, bool warn) {
        if (!old) return;
        try {
            old->decReferenceCount();
        } catch (...) {
            if (warn && Trace::isEnabled(Trace::MainTraceLevel()))
                Trace::log(Trace::MainTraceLevel(), "rcbaseptr.imp", 49) << RCPtrDiag::kDestructorWarning;
            throw;
        }
    }

    T* _ptr;
};

template <class T, class U>
bool operator==(const RCBasePtr<T>& a, const RCBasePtr<U>& b) noexcept {
    return a.getPtr() == b.getPtr();
}

} // namespace Xo
