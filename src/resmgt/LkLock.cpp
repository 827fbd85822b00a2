#include "resmgt/LkLock.h"

namespace Xo {

LkLock::LkLock(const char* name) : _name(name ? name : "") {}
bool LkLock::lock() {
    _mutex.lock();
    return true;
}
bool LkLock::tryLock() { return _mutex.try_lock(); }
void LkLock::unlock() { _mutex.unlock(); }

LkRecLockWindows::LkRecLockWindows(const char* name) : _name(name ? name : "") {}
bool LkRecLockWindows::lock() {
    _mutex.lock();
    return true;
}
bool LkRecLockWindows::tryLock() { return _mutex.try_lock(); }
void LkRecLockWindows::unlock() { _mutex.unlock(); }

LkRwLock::LkRwLock(const char* name) : _name(name ? name : "") {}
bool LkRwLock::readLock() {
    _mutex.lock_shared();
    return true;
}
bool LkRwLock::writeLock() {
    _mutex.lock();
    _writer.store(std::this_thread::get_id());
    return true;
}
bool LkRwLock::tryReadLock() { return _mutex.try_lock_shared(); }
bool LkRwLock::tryWriteLock() {
    if (!_mutex.try_lock()) return false;
    _writer.store(std::this_thread::get_id());
    return true;
}
void LkRwLock::unlock() {
    // Only the writer itself can see its own id here.
    if (_writer.load() == std::this_thread::get_id()) {
        _writer.store(std::thread::id());
        _mutex.unlock();
    } else {
        _mutex.unlock_shared();
    }
}

LkMutex::LkMutex(const char* name) : _name(name ? name : "") {}
bool LkMutex::lock() {
    _mutex.lock();
    return true;
}
bool LkMutex::tryLock() { return _mutex.try_lock(); }
void LkMutex::unlock() { _mutex.unlock(); }

LkPulse::LkPulse(const char* name, int wakeType) : _name(name ? name : ""), _wakeType(wakeType) {}

void LkPulse::pulse() {
    if (_wakeType == 0)
        _condition.notify_all();
    else
        _condition.notify_one();
}

void LkPulse::wait(LkMutex& mutex) {
    std::unique_lock<std::mutex> held(mutex._mutex, std::adopt_lock);
    _condition.wait(held);
    held.release();
}

bool LkPulse::waitFor(LkMutex& mutex, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> held(mutex._mutex, std::adopt_lock);
    const bool pulsed = _condition.wait_for(held, timeout) == std::cv_status::no_timeout;
    held.release();
    return pulsed;
}

} // namespace Xo
