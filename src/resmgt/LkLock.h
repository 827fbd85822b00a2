// Named locks. The name serves diagnostics only. lock() blocks and returns
// true once this call holds the lock; tryLock() does not block.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

namespace Xo {

class LkLock {
public:
    explicit LkLock(const char* name = "");
    LkLock(const LkLock&) = delete;
    LkLock& operator=(const LkLock&) = delete;

    bool lock();
    bool tryLock();
    void unlock();
    const std::string& getName() const { return _name; }

private:
    std::string _name;
    std::mutex _mutex;
};

// Recursive lock: the owning thread may take it again; each lock() needs its
// own unlock().
class LkRecLockWindows {
public:
    explicit LkRecLockWindows(const char* name = "");
    LkRecLockWindows(const LkRecLockWindows&) = delete;
    LkRecLockWindows& operator=(const LkRecLockWindows&) = delete;

    bool lock();
    bool tryLock();
    void unlock();
    const std::string& getName() const { return _name; }

private:
    std::string _name;
    std::recursive_mutex _mutex;
};

using LkRecLock = LkRecLockWindows;

// Read-write lock: any number of readers or one writer. Not recursive.
// unlock() releases what the calling thread holds (its write or one read).
class LkRwLock {
public:
    explicit LkRwLock(const char* name = "");
    LkRwLock(const LkRwLock&) = delete;
    LkRwLock& operator=(const LkRwLock&) = delete;

    bool readLock();
    bool writeLock();
    bool tryReadLock();
    bool tryWriteLock();
    void unlock();
    const std::string& getName() const { return _name; }

private:
    std::string _name;
    std::shared_mutex _mutex;
    std::atomic<std::thread::id> _writer{};
};

class LkPulse;

// Mutex used with pulses (condition waits).
class LkMutex {
public:
    explicit LkMutex(const char* name = "");
    LkMutex(const LkMutex&) = delete;
    LkMutex& operator=(const LkMutex&) = delete;

    bool lock();
    bool tryLock();
    void unlock();
    const std::string& getName() const { return _name; }

private:
    friend class LkPulse;
    std::string _name;
    std::mutex _mutex;
};

// Wake-up pulse. Wake type 0 wakes every waiter, any other value one waiter.
// Waiters must re-test their condition after waking.
class LkPulse {
public:
    explicit LkPulse(const char* name = "", int wakeType = 0);
    LkPulse(const LkPulse&) = delete;
    LkPulse& operator=(const LkPulse&) = delete;

    void pulse();
    // Gives up the held mutex while waiting and holds it again on return.
    void wait(LkMutex& mutex);
    // Same with a bound; false when the time ran out without a pulse.
    bool waitFor(LkMutex& mutex, std::chrono::milliseconds timeout);

    const std::string& getName() const { return _name; }
    int getWakeType() const { return _wakeType; }

private:
    std::string _name;
    int _wakeType;
    std::condition_variable _condition;
};

} // namespace Xo
