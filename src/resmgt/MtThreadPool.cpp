#include "resmgt/MtThreadPool.h"

#include "base/ExBase.h"
#include "base/Trace.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <system_error>
#include <dlfcn.h>
#include <unistd.h>

namespace Xo {

void traceUnthrownFailure(const char* file, int line, const std::string& text) {
    Trace::log(Trace::MainTraceLevel(), file, line) << text;
}

namespace {

// glibc carves the static thread-local storage out of the requested stack;
// with large TLS (sanitizer runtimes) little of the stack would be left.
// The C library reports its own minimum (PTHREAD_STACK_MIN plus that TLS);
// we add the TLS part so the body gets the whole requested size.
std::size_t staticTlsBytes(const pthread_attr_t* attr) {
    using MinStack = std::size_t (*)(const pthread_attr_t*);
    static const MinStack minStack =
        reinterpret_cast<MinStack>(dlsym(RTLD_DEFAULT, "__pthread_get_minstack"));
    if (!minStack) return 0;
    const std::size_t min = minStack(attr);
    const std::size_t floor = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    return min > floor ? min - floor : 0;
}

} // namespace

MtThreadPool::MtThreadPool(const char* name, int nbThreads, bool flag, std::size_t stackBytes)
    : _name(name ? name : ""), _nbThreads(nbThreads), _flag(flag), _stackBytes(stackBytes) {}

MtThreadPool::~MtThreadPool() {
    // The owner stops the threads in its own destructor; this is the last
    // resort for an owner that did not.
    try {
        stop();
    } catch (...) {
    }
}

void MtThreadPool::setThreadBody(Body body, Releaser releaser) {
    std::lock_guard<std::mutex> guard(_mutex);
    _body = std::move(body);
    _releaser = std::move(releaser);
}

bool MtThreadPool::isRunning() const { return _running.load(); }

bool MtThreadPool::isPoolThread() const {
    std::lock_guard<std::mutex> guard(_mutex);
    const pthread_t self = pthread_self();
    for (pthread_t thread : _threads)
        if (pthread_equal(thread, self)) return true;
    return false;
}

void* MtThreadPool::threadMain(void* self) {
    static_cast<MtThreadPool*>(self)->runLoop();
    return nullptr;
}

void MtThreadPool::runLoop() {
    for (;;) {
        try {
            if (!_body()) return;
        } catch (const std::exception& e) {
            traceUnthrownFailure("mtthreadpool", __LINE__,
                                 "Thread '" + _name + "': request failed: " + e.what());
        } catch (...) {
            traceUnthrownFailure("mtthreadpool", __LINE__, "Thread '" + _name + "': request failed");
        }
    }
}

void MtThreadPool::start() {
    std::lock_guard<std::mutex> guard(_mutex);
    if (_running || _nbThreads <= 0 || !_body) return;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (_stackBytes != 0) {
        const long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
        std::size_t bytes = std::max<std::size_t>(_stackBytes, static_cast<std::size_t>(PTHREAD_STACK_MIN)) + staticTlsBytes(&attr);
        bytes = (bytes + page - 1) / page * page;
        pthread_attr_setstacksize(&attr, bytes);
    }
    int error = 0;
    for (int i = 0; i < _nbThreads; ++i) {
        pthread_t thread;
        error = pthread_create(&thread, &attr, &MtThreadPool::threadMain, this);
        if (error != 0) break;
        _threads.push_back(thread);
    }
    pthread_attr_destroy(&attr);
    _running = true;
    if (error != 0) {
        // Wake-ups beyond the started threads stay queued for the owner.
        if (_releaser) _releaser();
        for (pthread_t thread : _threads) pthread_join(thread, nullptr);
        _threads.clear();
        _running = false;
        throw std::system_error(error, std::generic_category(), "MtThreadPool '" + _name + "': cannot start a thread");
    }
}

void MtThreadPool::stop() {
    XO_ASSERT_AT("mtthreadpool", __LINE__, !isPoolThread());
    std::lock_guard<std::mutex> guard(_mutex);
    if (!_running) return;
    if (_releaser) _releaser();
    for (pthread_t thread : _threads) pthread_join(thread, nullptr);
    _threads.clear();
    _running = false;
}

} // namespace Xo
