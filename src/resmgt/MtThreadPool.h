// A named set of threads, each running the pool's thread body in a loop
// until the body answers false. stop() has the owner wake every thread (the
// release function) and joins them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>

namespace Xo {

class MtThreadPool {
public:
    // One call of the body: false ends the calling thread.
    using Body = std::function<bool()>;
    // Makes each running thread's body return false once.
    using Releaser = std::function<void()>;

    // stackBytes 0 keeps the system's default stack size. The flag is kept
    // for the owner (getFlag). No thread runs before start().
    MtThreadPool(const char* name, int nbThreads, bool flag, std::size_t stackBytes);
    virtual ~MtThreadPool();
    MtThreadPool(const MtThreadPool&) = delete;
    MtThreadPool& operator=(const MtThreadPool&) = delete;

    // Starts the threads; nothing when already running.
    void start();
    // Wakes the threads through the releaser and returns once all ended.
    // Calling it from one of the pool's own threads fails the check
    // "!isPoolThread()" (it could never join itself).
    void stop();
    // True on one of the pool's running threads.
    bool isPoolThread() const;
    bool isRunning() const;
    int getNbThreads() const { return _nbThreads; }
    bool getFlag() const { return _flag; }
    std::size_t getStackBytes() const { return _stackBytes; }
    const std::string& getName() const { return _name; }

protected:
    // Set by the owner before start(); never changed while threads run.
    void setThreadBody(Body body, Releaser releaser);

private:
    static void* threadMain(void* self);
    void runLoop();

    std::string _name;
    int _nbThreads;
    bool _flag;
    std::size_t _stackBytes;
    Body _body;
    Releaser _releaser;
    mutable std::mutex _mutex;  // guards _threads and start/stop
    std::vector<pthread_t> _threads;
    std::atomic<bool> _running{false};  // read without the mutex (bodies may ask during stop)
};

// Writes a failure that cannot be thrown (a broken check in a destructor, an
// exception that left a request) to the trace sink. Always written: these
// would otherwise be lost.
void traceUnthrownFailure(const char* file, int line, const std::string& text);

} // namespace Xo
