// Atomic counters. Prefix ++/-- and += / -= return the new value, postfix
// ++/-- return the old one; every operation is one atomic read-modify-write.
#pragma once

#include <atomic>

namespace Xo {

template <class T>
class LkCounterWindows {
public:
    explicit LkCounterWindows(T value = T()) noexcept : _value(value) {}
    LkCounterWindows(const LkCounterWindows& other) noexcept : _value(other.getValue()) {}

    LkCounterWindows& operator=(T value) noexcept {
        _value.store(value);
        return *this;
    }
    LkCounterWindows& operator=(const LkCounterWindows& other) noexcept {
        _value.store(other.getValue());
        return *this;
    }

    T operator++() noexcept { return _value.fetch_add(T(1)) + T(1); }
    T operator--() noexcept { return _value.fetch_sub(T(1)) - T(1); }
    T operator++(int) noexcept { return _value.fetch_add(T(1)); }
    T operator--(int) noexcept { return _value.fetch_sub(T(1)); }
    T operator+=(T delta) noexcept { return _value.fetch_add(delta) + delta; }
    T operator-=(T delta) noexcept { return _value.fetch_sub(delta) - delta; }

    T getValue() const noexcept { return _value.load(); }

private:
    std::atomic<T> _value;
};

// The counter type the counted objects are parameterised with.
template <class T>
using LkCounter = LkCounterWindows<T>;

} // namespace Xo
