// A field that one thread writes while other threads read it without a
// lock (progress and state polled by a display while a long operation runs).
// Every access is a relaxed atomic load or store: a reader gets a value some
// writer stored, never a torn one, and no ordering with other memory is
// implied. The conversions keep the code that uses such a field as plain as
// with the bare value.
//
// The compound assignments and increments are a load followed by a store,
// not one atomic read-modify-write: they are for fields that a single thread
// (the one holding the owner's lock) writes. Shared counters use
// LkCounterWindows instead.
#pragma once

#include <atomic>

namespace Xo {

template <class T>
class LkRelaxed {
    static_assert(std::atomic<T>::is_always_lock_free, "a relaxed field must not hide a lock");

public:
    constexpr LkRelaxed(T value = T()) noexcept : _value(value) {}
    LkRelaxed(const LkRelaxed& other) noexcept : _value(other.load()) {}

    LkRelaxed& operator=(const LkRelaxed& other) noexcept {
        store(other.load());
        return *this;
    }
    LkRelaxed& operator=(T value) noexcept {
        store(value);
        return *this;
    }

    T load() const noexcept { return _value.load(std::memory_order_relaxed); }
    void store(T value) noexcept { _value.store(value, std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }

    LkRelaxed& operator++() noexcept {
        store(T(load() + T(1)));
        return *this;
    }
    LkRelaxed& operator--() noexcept {
        store(T(load() - T(1)));
        return *this;
    }
    LkRelaxed& operator+=(T delta) noexcept {
        store(T(load() + delta));
        return *this;
    }
    LkRelaxed& operator-=(T delta) noexcept {
        store(T(load() - delta));
        return *this;
    }
    LkRelaxed& operator|=(T bits) noexcept {
        store(T(load() | bits));
        return *this;
    }
    LkRelaxed& operator&=(T bits) noexcept {
        store(T(load() & bits));
        return *this;
    }

private:
    std::atomic<T> _value;
};

} // namespace Xo
