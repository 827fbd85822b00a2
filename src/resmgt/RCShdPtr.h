// Counted shared pointers. Copying adds a reference, destruction releases
// one; dereferencing an empty pointer throws the null-pointer exception.
#pragma once

#include "resmgt/RCBasePtr.h"

#include <type_traits>

namespace Xo {

template <class T>
class RCShdPtr : public RCBasePtr<T> {
public:
    RCShdPtr() noexcept = default;
    RCShdPtr(std::nullptr_t) noexcept {}
    RCShdPtr(T* p) noexcept : RCBasePtr<T>(p) {}
    RCShdPtr(const RCShdPtr& other) noexcept = default;
    RCShdPtr(RCShdPtr&& other) noexcept = default;
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    RCShdPtr(const RCShdPtr<U>& other) noexcept : RCBasePtr<T>(other.getPtr()) {}

    RCShdPtr& operator=(const RCShdPtr& other) {
        this->assign(other.getPtr());
        return *this;
    }
    RCShdPtr& operator=(RCShdPtr&& other) {
        this->moveFrom(std::move(other), false);
        return *this;
    }
    RCShdPtr& operator=(T* p) {
        this->assign(p);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    RCShdPtr& operator=(const RCShdPtr<U>& other) {
        this->assign(other.getPtr());
        return *this;
    }

    void reset() { this->assign(nullptr); }
};

// Pointer to a private implementation object shared by copies until one of
// them changes it (copy on write). Re-assignment uses the warning form.
template <class T>
class RCPvtEngPtr : public RCBasePtr<T> {
public:
    RCPvtEngPtr() noexcept = default;
    RCPvtEngPtr(std::nullptr_t) noexcept {}
    explicit RCPvtEngPtr(T* p) noexcept : RCBasePtr<T>(p) {}
    RCPvtEngPtr(const RCPvtEngPtr& other) noexcept = default;
    RCPvtEngPtr(RCPvtEngPtr&& other) noexcept = default;

    RCPvtEngPtr& operator=(const RCPvtEngPtr& other) {
        this->assignWithWarning(other.getPtr());
        return *this;
    }
    RCPvtEngPtr& operator=(RCPvtEngPtr&& other) {
        this->moveFrom(std::move(other), true);
        return *this;
    }
    RCPvtEngPtr& operator=(T* p) {
        this->assignWithWarning(p);
        return *this;
    }

    void reset() { this->assignWithWarning(nullptr); }
};

} // namespace Xo
