// Bounded blocking first-in-first-out queue of requests, with an optional
// observer told of every push and pop (outside the queue's mutex).
#pragma once

#include "base/ExBase.h"
#include "resmgt/LkGuard.h"
#include "resmgt/LkLock.h"
#include "resmgt/MtRequest.h"
#include "resmgt/MtThreadPool.h"
#include "resmgt/RCBase.h"
#include "resmgt/RCShdPtr.h"

#include <cstdint>
#include <utility>

namespace Xo {

class MtContainerBase {
public:
    virtual ~MtContainerBase() = default;
    virtual std::uint64_t getSize() const = 0;
    virtual std::uint64_t getCapacity() const = 0;
};

class MtContainerObserver : public RCBase<LkCounter<long int>> {
public:
    virtual void notifyDestruction(const MtContainerBase& container) = 0;
    virtual void notifyPush(const MtContainerBase& container, const MtRequestBase& request) = 0;
    virtual void notifyPop(const MtContainerBase& container, const MtRequestBase& request) = 0;
};

// How the container reaches its queue type C (a std::queue-like FIFO).
template <class C>
struct MtAdapterContainer {
    using Request = typename C::value_type;
    static std::uint64_t getSize(const C& queue) { return static_cast<std::uint64_t>(queue.size()); }
    static bool isEmpty(const C& queue) { return queue.empty(); }
    static void push(C& queue, const Request& request) { queue.push(request); }
    static void pop(C& queue, Request& out) {
        out = std::move(queue.front());
        queue.pop();
    }
};

template <class C, class A = MtAdapterContainer<C>>
class MtContainer : public MtContainerBase {
public:
    using Request = typename C::value_type;

    // capacity 0 means unbounded.
    explicit MtContainer(std::uint64_t capacity)
        : _mutex("MtGroup"), _nonEmpty("Non-Empty Pulse", 0), _nonFull("Non-Full Pulse", 0), _capacity(capacity) {}

    // A request still queued here is a broken invariant of the owner; it is
    // traced (a destructor must not throw) and the requests are destroyed.
    ~MtContainer() override {
        RCShdPtr<MtContainerObserver> observer = getObserver();
        if (!observer.isNull()) observer->notifyDestruction(*this);
        if (A::getSize(_queue) != 0)
            traceUnthrownFailure("mtcontainer.imp", 91, "Assertion failed: A::getSize( *this ) == 0");
        observer.reset();
        _observer.reset();
        Request request;
        while (!A::isEmpty(_queue)) A::pop(_queue, request);
    }

    // Appends a copy, waiting while the queue holds its capacity.
    void push(const Request& request) {
        {
            LkMutexGuard guard(_mutex);
            while (_capacity != 0 && A::getSize(_queue) >= _capacity) _nonFull.wait(_mutex);
            A::push(_queue, request);
            _nonEmpty.pulse();
        }
        RCShdPtr<MtContainerObserver> observer = getObserver();
        if (!observer.isNull()) observer->notifyPush(*this, request);
    }

    // Moves the front request into out, waiting while the queue is empty.
    void pop(Request& out) {
        {
            LkMutexGuard guard(_mutex);
            while (A::isEmpty(_queue)) _nonEmpty.wait(_mutex);
            A::pop(_queue, out);
            _nonFull.pulse();
        }
        RCShdPtr<MtContainerObserver> observer = getObserver();
        if (!observer.isNull()) observer->notifyPop(*this, out);
    }

    // Takes the front request without waiting; false when empty.
    bool tryPop(Request& out) {
        {
            LkMutexGuard guard(_mutex);
            if (A::isEmpty(_queue)) return false;
            A::pop(_queue, out);
            _nonFull.pulse();
        }
        RCShdPtr<MtContainerObserver> observer = getObserver();
        if (!observer.isNull()) observer->notifyPop(*this, out);
        return true;
    }

    RCShdPtr<MtContainerObserver> getObserver() {
        LkMutexGuard guard(_mutex);
        return _observer;
    }
    void setObserver(const RCShdPtr<MtContainerObserver>& observer) {
        RCShdPtr<MtContainerObserver> old;
        {
            LkMutexGuard guard(_mutex);
            old = _observer;
            _observer = observer;
        }
    }

    std::uint64_t getSize() const override {
        LkMutexGuard guard(_mutex);
        return A::getSize(_queue);
    }
    std::uint64_t getCapacity() const override { return _capacity; }

private:
    C _queue;
    mutable LkMutex _mutex;
    LkPulse _nonEmpty;
    LkPulse _nonFull;
    RCShdPtr<MtContainerObserver> _observer;
    std::uint64_t _capacity;
};

} // namespace Xo
