// Scoped guards. A guard unlocks only what its own construction took, and
// only once: release() before a blocking call, the destructor then does
// nothing.
#pragma once

#include "resmgt/LkLock.h"

namespace Xo {

template <class L>
class LkGuard {
public:
    explicit LkGuard(L& lock) : _lock(&lock), _locked(lock.lock()) {}
    ~LkGuard() { release(); }
    LkGuard(const LkGuard&) = delete;
    LkGuard& operator=(const LkGuard&) = delete;

    void release() {
        if (_locked) {
            _locked = false;
            _lock->unlock();
        }
    }
    bool isLocked() const { return _locked; }

private:
    L* _lock;
    bool _locked;
};

using LkLockGuard = LkGuard<LkLock>;
using LkRecLockGuard = LkGuard<LkRecLock>;
using LkMutexGuard = LkGuard<LkMutex>;

// Shared (read) hold of a read-write lock.
class LkReadGuard {
public:
    explicit LkReadGuard(LkRwLock& lock) : _lock(&lock), _locked(lock.readLock()) {}
    ~LkReadGuard() { release(); }
    LkReadGuard(const LkReadGuard&) = delete;
    LkReadGuard& operator=(const LkReadGuard&) = delete;

    void release() {
        if (_locked) {
            _locked = false;
            _lock->unlock();
        }
    }
    bool isLocked() const { return _locked; }

private:
    LkRwLock* _lock;
    bool _locked;
};

// Exclusive (write) hold of a read-write lock.
class LkWriteGuard {
public:
    explicit LkWriteGuard(LkRwLock& lock) : _lock(&lock), _locked(lock.writeLock()) {}
    ~LkWriteGuard() { release(); }
    LkWriteGuard(const LkWriteGuard&) = delete;
    LkWriteGuard& operator=(const LkWriteGuard&) = delete;

    void release() {
        if (_locked) {
            _locked = false;
            _lock->unlock();
        }
    }
    bool isLocked() const { return _locked; }

private:
    LkRwLock* _lock;
    bool _locked;
};

} // namespace Xo
