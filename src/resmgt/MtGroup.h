// A named thread group fed by a bounded blocking queue of requests.
//
// Producer pattern:
//   MtRequestTag tag = group.beginProducer();
//   group.submit(request_carrying_tag);        // any number, blocks while full
//   group.endProducer(tag);                    // returns when all have run
//
// C is a FIFO of requests (std::queue-like); a request derives from
// MtRequestBase, is default-constructible (empty) and copyable, and has
// execute(). A request whose execution throws still counts as done for its
// tag; the exception is written to the trace by the group's thread.
#pragma once

#include "base/ExBase.h"
#include "base/SetPriority.h"
#include "resmgt/LkCounter.h"
#include "resmgt/MtContainer.h"
#include "resmgt/MtRequest.h"
#include "resmgt/MtThreadPool.h"

#include <cstddef>
#include <cstdint>
#include <exception>

namespace Xo {

template <class C>
class MtGroup : public MtThreadPool, public Priority {
public:
    using Request = typename C::value_type;
    using Container = MtContainer<C, MtAdapterContainer<C>>;

    // Fails "numThreads > 0" (mtgroup.imp 67) or "containerSize > 0" (68)
    // before any thread starts.
    MtGroup(const char* name, int numThreads, std::uint64_t containerSize, bool flag, std::size_t stackSize)
        : MtThreadPool(name, numThreads, flag, stackSize), _container(containerSize), _producers(0) {
        XO_ASSERT_AT("mtgroup.imp", 67, numThreads > 0);
        XO_ASSERT_AT("mtgroup.imp", 68, containerSize > 0);
        _groupTag = beginProducer();
        XO_ASSERT_AT("mtgroup.imp", 72, _groupTag.isValid());
        // The threads call the group's own functions directly (never through
        // the vtable, which a derived class is still building).
        setThreadBody([this] { return this->MtGroup::runTask(); }, [this] { this->MtGroup::releaseThreads(); });
        start();
    }

    // Broken invariants here (requests of other producers still queued, a
    // producer still open) are written to the trace, not thrown.
    ~MtGroup() override {
        stop();
        Request request;
        while (_container.tryPop(request)) {
            const MtRequestTag tag = request.getTag();
            try {
                request = Request();
            } catch (const std::exception& e) {
                traceUnthrownFailure("mtgroup.imp", 95, std::string("Request destruction failed: ") + e.what());
            } catch (...) {
                traceUnthrownFailure("mtgroup.imp", 95, "Request destruction failed");
            }
            try {
                _requestMgr.decRequestCount(tag);
            } catch (...) {
            }
            if (!(tag == _groupTag))
                traceUnthrownFailure("mtgroup.imp", 95, "Assertion failed: v.getTag() == _groupTag");
        }
        try {
            _requestMgr.waitRequestCountZero(_groupTag);
            _requestMgr.releaseTag(_groupTag);
        } catch (...) {
        }
        if (--_producers != 0) traceUnthrownFailure("mtgroup.imp", 108, "Assertion failed: 0 == _producers");
    }

    // Opens a producer: a fresh tag.
    MtRequestTag beginProducer() {
        ++_producers;
        return _requestMgr.acquireTag();
    }

    // Counts the request under its tag and queues a copy (blocking while the
    // queue is full). The tag must come from beginProducer.
    void submit(const Request& request) {
        _requestMgr.incRequestCount(request.getTag());
        try {
            _container.push(request);
        } catch (...) {
            _requestMgr.decRequestCount(request.getTag());
            throw;
        }
    }

    // Waits until every request of the tag has run, then closes the producer.
    void endProducer(const MtRequestTag& tag) {
        _requestMgr.waitRequestCountZero(tag);
        _requestMgr.releaseTag(tag);
        --_producers;
    }

    // One request on the calling group thread: pop (waiting while empty),
    // execute, destroy, count it done. False when it was a wake-up request.
    bool runTask() {
        Request request;
        _container.pop(request);
        const MtRequestTag tag = request.getTag();
        if (tag == _groupTag) {
            _requestMgr.decRequestCount(tag);
            return false;
        }
        std::exception_ptr failure;
        try {
            request.execute();
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            request = Request();  // releases what the request held
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        _requestMgr.decRequestCount(tag);
        if (failure) std::rethrow_exception(failure);
        return true;
    }

    long getNbProducers() const { return _producers.getValue(); }
    std::uint64_t getContainerSize() const { return _container.getCapacity(); }
    Container& getContainer() { return _container; }
    MtRequestMgr& getRequestMgr() { return _requestMgr; }
    const MtRequestTag& getGroupTag() const { return _groupTag; }

protected:
    // One empty wake-up request per thread; each ends one waiting thread.
    void releaseThreads() {
        for (int i = 0; i < getNbThreads(); ++i) {
            Request wakeUp;
            wakeUp.setTag(_groupTag);
            _requestMgr.incRequestCount(_groupTag);
            _container.push(wakeUp);
        }
    }

private:
    Container _container;
    LkCounterWindows<long int> _producers;
    MtRequestTag _groupTag;
    MtRequestMgr _requestMgr;
};

} // namespace Xo
