// Bounded synchronisation helpers for the concurrency tests: every wait ends
// after a deadline so a broken implementation fails instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace XoTest {

inline constexpr std::chrono::seconds kWaitLimit{30};

// A gate that requests wait on until the test opens it.
class Gate {
public:
    void open() {
        {
            std::lock_guard<std::mutex> g(_m);
            _open = true;
        }
        _cv.notify_all();
    }
    // False when the gate stayed closed until the deadline.
    bool wait() {
        std::unique_lock<std::mutex> g(_m);
        return _cv.wait_for(g, kWaitLimit, [&] { return _open; });
    }

private:
    std::mutex _m;
    std::condition_variable _cv;
    bool _open = false;
};

// n parties meet; only possible when n of them run at the same time.
class Rendezvous {
public:
    explicit Rendezvous(int n) : _n(n) {}
    bool arriveAndWait() {
        std::unique_lock<std::mutex> g(_m);
        if (++_arrived >= _n) _cv.notify_all();
        return _cv.wait_for(g, kWaitLimit, [&] { return _arrived >= _n; });
    }

private:
    std::mutex _m;
    std::condition_variable _cv;
    int _n;
    int _arrived = 0;
};

// A counter that can be awaited.
class Counter {
public:
    void add(int delta = 1) {
        {
            std::lock_guard<std::mutex> g(_m);
            _value += delta;
        }
        _cv.notify_all();
    }
    int get() const {
        std::lock_guard<std::mutex> g(_m);
        return _value;
    }
    bool waitFor(int value) {
        std::unique_lock<std::mutex> g(_m);
        return _cv.wait_for(g, kWaitLimit, [&] { return _value >= value; });
    }

private:
    mutable std::mutex _m;
    std::condition_variable _cv;
    int _value = 0;
};

// For states that offer no notification (a queue's fill level): re-test the
// condition until it holds or the deadline passes.
inline bool pollUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace XoTest
