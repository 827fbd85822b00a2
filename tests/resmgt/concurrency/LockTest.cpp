/*
 * Exercises the lock pool, the scope guards and the lock types, mostly by asking a second thread
 * whether it can take a lock the test holds. Stub locks that count calls show exactly when a guard
 * unlocks. The tests with several threads join them before reading plain results, and waits that
 * could hang on a broken lock are bounded by the shared time limit.
 */
#include "resmgt/LkGuard.h"
#include "resmgt/LkLock.h"
#include "resmgt/LkLockPool.h"

#include "resmgt/concurrency/TestSync.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> names(Xo::LkLockPool& pool) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < pool.getSize(); ++i) out.push_back(pool[i].getName());
    return out;
}

TEST(LkLockPool, NamesAndSizes) {
    struct Row {
        std::size_t initial;
        std::vector<std::size_t> resizes;
        std::vector<std::string> expected;
    };
    // A pool keeps at least one lock, so both an initial size of 0 and a resize to 0 leave "P0".
    // Names are the prefix followed by the index, and shrinking drops locks from the end.
    const Row rows[] = {
        {0, {}, {"P0"}},
        {3, {0}, {"P0"}},
        {2, {5}, {"P0", "P1", "P2", "P3", "P4"}},
        {2, {5, 2}, {"P0", "P1"}},
        {1, {4, 4}, {"P0", "P1", "P2", "P3"}},
    };
    for (const Row& row : rows) {
        Xo::LkLockPool pool("P", row.initial);
        for (std::size_t n : row.resizes) pool.resize(n);
        EXPECT_EQ(names(pool), row.expected) << "initial " << row.initial;
    }
}

TEST(LkLockPool, ResizeKeepsExistingLocks) {
    Xo::LkLockPool pool("Engine._lockPool", 2);
    // The addresses are kept across the resizes: a pool that moved its locks while growing would
    // leave users holding pointers to dead objects.
    Xo::LkLock* first = &pool[0];
    Xo::LkLock* second = &pool[1];
    pool.resize(5);
    EXPECT_EQ(&pool[0], first);
    EXPECT_EQ(&pool[1], second);
    EXPECT_EQ(pool[4].getName(), "Engine._lockPool4");
    pool.resize(2);
    EXPECT_EQ(&pool[0], first);
    EXPECT_EQ(&pool[1], second);
    EXPECT_THROW(pool[2], std::out_of_range);
}

struct CountingLock {
    int locks = 0;
    int unlocks = 0;
    bool lock() {
        ++locks;
        return true;
    }
    void unlock() { ++unlocks; }
};

// Stands for a lock that could not be taken; a guard must not unlock it later.
struct RefusingLock {
    int unlocks = 0;
    bool lock() { return false; }
    void unlock() { ++unlocks; }
};

TEST(LkGuard, UnlocksOnlyOnceAndOnlyWhatItTook) {
    CountingLock lock;
    {
        Xo::LkGuard<CountingLock> guard(lock);
        // Together with the guard's destructor there are three chances to unlock, and exactly one
        // may reach the lock.
        guard.release();
        guard.release();
        EXPECT_FALSE(guard.isLocked());
    }
    EXPECT_EQ(lock.locks, 1);
    EXPECT_EQ(lock.unlocks, 1);

    RefusingLock refusing;
    { Xo::LkGuard<RefusingLock> guard(refusing); }
    EXPECT_EQ(refusing.unlocks, 0);
}

// The attempt needs another thread because a re-entrant lock would let its owner straight in.
// Joining before the return makes the plain bool safe to read and keeps the captured references
// alive.
bool tryFromOtherThread(const std::function<bool()>& attempt) {
    bool result = false;
    std::thread t([&] { result = attempt(); });
    t.join();
    return result;
}

TEST(LkRecLock, OwnerReentersOthersWait) {
    Xo::LkRecLock lock("RadiositySolution._lock");
    // A successful probe unlocks again at once, so asking does not change the state of the lock.
    auto otherTakes = [&] {
        return tryFromOtherThread([&] {
            if (!lock.tryLock()) return false;
            lock.unlock();
            return true;
        });
    };
    {
        Xo::LkRecLockGuard outer(lock);
        {
            Xo::LkRecLockGuard inner(lock);  // must not block
            EXPECT_TRUE(inner.isLocked());
        }
        EXPECT_FALSE(otherTakes()) << "inner release must not free the outer hold";
    }
    EXPECT_TRUE(otherTakes());
}

TEST(LkRwLock, ReadersShareWritersExclude) {
    Xo::LkRwLock lock("TaIrradianceCache.lock");
    // Three readers hold the lock at the same time.
    XoTest::Rendezvous meet(3);
    std::vector<std::thread> readers;
    // If readers excluded each other, the first two would time out alone and just the third would
    // see three arrivals, giving 1 instead of 3.
    std::atomic<int> met{0};
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            Xo::LkReadGuard guard(lock);
            if (meet.arriveAndWait()) ++met;
        });
    for (auto& t : readers) t.join();
    EXPECT_EQ(met.load(), 3);

    auto otherWrites = [&] {
        return tryFromOtherThread([&] {
            if (!lock.tryWriteLock()) return false;
            lock.unlock();
            return true;
        });
    };
    auto otherReads = [&] {
        return tryFromOtherThread([&] {
            if (!lock.tryReadLock()) return false;
            lock.unlock();
            return true;
        });
    };
    {
        Xo::LkReadGuard guard(lock);
        EXPECT_TRUE(otherReads());
        EXPECT_FALSE(otherWrites());
    }
    {
        Xo::LkWriteGuard guard(lock);
        EXPECT_FALSE(otherReads());
        EXPECT_FALSE(otherWrites());
    }
    EXPECT_TRUE(otherWrites());
}

TEST(LkRwLock, WritersKeepInvariantSeenByReaders) {
    Xo::LkRwLock lock("rw");
    long a = 0, b = 0;  // always equal outside the write lock
    // Atomic because several readers can hold the shared lock at once and set it together.
    std::atomic<bool> broken{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                Xo::LkWriteGuard guard(lock);
                // Between the two increments a and b differ. Both are plain integers, so the lock
                // alone keeps readers from seeing that state.
                ++a;
                ++b;
            }
        });
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                Xo::LkReadGuard guard(lock);
                if (a != b) broken = true;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(broken.load());
    EXPECT_EQ(a, 4000);
}

TEST(LkPulse, WaitReleasesMutexAndTimesOut) {
    Xo::LkMutex mutex("m");
    Xo::LkPulse pulse("p", 0);
    bool ready = false;
    std::thread signaller([&] {
        Xo::LkMutexGuard guard(mutex);  // only possible while the waiter gave it up
        ready = true;
        pulse.pulse();
    });
    {
        Xo::LkMutexGuard guard(mutex);
        // The flag is tested before waiting, because the signaller may have run first and its
        // pulse would then be missed. Looping also covers wake-ups without a pulse.
        while (!ready)
            if (!pulse.waitFor(mutex, XoTest::kWaitLimit)) break;
        EXPECT_TRUE(ready);
    }
    // The guard's scope has ended by now; joining while holding the mutex could deadlock with a
    // signaller that still needs it.
    signaller.join();

    Xo::LkMutexGuard guard(mutex);
    EXPECT_FALSE(pulse.waitFor(mutex, std::chrono::milliseconds(1)));
    EXPECT_FALSE(tryFromOtherThread([&] {
        if (!mutex.tryLock()) return false;
        mutex.unlock();
        return true;
    })) << "the mutex is held again after the wait";
}

} // namespace
