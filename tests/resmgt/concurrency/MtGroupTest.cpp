/*
 * Runs small commands through thread groups with bounded queues and checks the producer protocol:
 * begin a producer to get a tag, submit requests under that tag, then end the producer, which
 * waits until those requests are done. Gates hold requests in place so that a full queue or a busy
 * thread can be observed reliably. Other tests cover stopping, restarting, refused calls and
 * failures that destructors trace instead of throwing. Results written by worker threads are read
 * after the producer has ended or through synchronised counters.
 */
#include "resmgt/Deque.h"
#include "resmgt/MtContainer.h"
#include "resmgt/MtGroup.h"
#include "resmgt/MtGroupCommand.h"

#include "base/Trace.h"
#include "resmgt/concurrency/TestSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <queue>
#include <stdexcept>
#include <thread>

namespace {

using Command = Xo::MtGroupCommand;
using CommandGroup = Xo::MtGroup<std::queue<Command, Xo::Deque<Command>>>;

// A request that waits on a gate, then counts itself done.
struct GatedWork {
    // With no gate the request runs straight through.
    XoTest::Gate* gate = nullptr;
    XoTest::Counter started;
    XoTest::Counter done;
    std::atomic<int> gateTimeouts{0};

    // A command carries a plain function and an untyped pointer, so the object is passed as self
    // and must outlive the request. A gate timeout is counted, not thrown, and the request still
    // finishes.
    static void run(void* self) {
        auto* w = static_cast<GatedWork*>(self);
        w->started.add();
        if (w->gate && !w->gate->wait()) ++w->gateTimeouts;
        w->done.add();
    }
};

Command commandFor(const Xo::MtRequestTag& tag, GatedWork& work) { return Command(tag, &GatedWork::run, &work); }

bool tracedFailure(const Xo::TraceCapture& capture) {
    for (const auto& r : capture.records())
        if (r.text.find("Assertion failed") != std::string::npos) return true;
    return false;
}

TEST(MtGroup, ProducerBlocksOnFullQueueAndEndsAfterItsLastRequest) {
    CommandGroup group("Solver._server", 2, 8, false, 0);
    ASSERT_EQ(group.getContainerSize(), 8u);
    XoTest::Gate gate;
    GatedWork work;
    work.gate = &gate;
    constexpr int kRequests = 14;
    XoTest::Counter submitted;
    std::atomic<bool> ended{false};
    // A plain int is enough: the producer thread writes it and the test reads it after the join.
    int doneWhenEnded = -1;

    std::thread producer([&] {
        Xo::MtRequestTag tag = group.beginProducer();
        for (int i = 0; i < kRequests; ++i) {
            group.submit(commandFor(tag, work));
            submitted.add();
        }
        group.endProducer(tag);
        // Taken directly after endProducer returns, so it records how many requests were done at
        // that moment.
        doneWhenEnded = work.done.get();
        ended = true;
    });

    // Two requests run (held at the gate) and eight fill the queue: the
    // producer is stuck in its eleventh submit.
    EXPECT_TRUE(work.started.waitFor(2));
    EXPECT_TRUE(submitted.waitFor(10));
    EXPECT_TRUE(XoTest::pollUntil([&] { return group.getContainer().getSize() == 8; }));
    // The eleventh submit has not returned, so the count stays at two running plus eight queued.
    EXPECT_EQ(submitted.get(), 10);
    EXPECT_EQ(work.done.get(), 0);
    EXPECT_FALSE(ended.load());
    // The group counts as a producer itself: the number is 1 when idle and 2 with this one open.
    EXPECT_EQ(group.getNbProducers(), 2);

    gate.open();
    producer.join();
    EXPECT_EQ(doneWhenEnded, kRequests);
    EXPECT_EQ(work.gateTimeouts.load(), 0);
    EXPECT_EQ(group.getNbProducers(), 1);
}

TEST(MtGroup, EndProducerWithoutRequestsReturnsAtOnce) {
    CommandGroup group("g", 1, 1, false, 0);
    Xo::MtRequestTag tag = group.beginProducer();
    EXPECT_TRUE(tag.isValid());
    EXPECT_FALSE(tag == group.getGroupTag());
    group.endProducer(tag);
    EXPECT_EQ(group.getNbProducers(), 1);
}

TEST(MtGroup, EachProducerWaitsOnlyForItsOwnTag) {
    // Two threads are needed, since one is held at A's gate while the other works through B's
    // requests.
    CommandGroup group("g", 2, 8, false, 0);
    XoTest::Gate gateA;
    GatedWork workA, workB;
    workA.gate = &gateA;

    Xo::MtRequestTag tagA = group.beginProducer();
    group.submit(commandFor(tagA, workA));
    ASSERT_TRUE(workA.started.waitFor(1));  // holds one thread at its gate

    std::thread producerB([&] {
        Xo::MtRequestTag tagB = group.beginProducer();
        for (int i = 0; i < 5; ++i) group.submit(commandFor(tagB, workB));
        group.endProducer(tagB);
    });
    producerB.join();  // returns while A's request is still held
    EXPECT_EQ(workB.done.get(), 5);
    EXPECT_EQ(workA.done.get(), 0);

    // The gate has to open before A's producer ends, because ending it waits for the held request.
    gateA.open();
    group.endProducer(tagA);
    EXPECT_EQ(workA.done.get(), 1);
}

TEST(MtGroup, InvalidConstructionArgumentsFailTheirChecks) {
    struct Row {
        int threads;
        std::uint64_t size;
        const char* condition;
        int line;
    };
    // Each row breaks one condition, so the reported text and line identify which check failed.
    const Row rows[] = {{0, 8, "numThreads > 0", 67}, {-2, 8, "numThreads > 0", 67}, {2, 0, "containerSize > 0", 68}};
    for (const Row& row : rows) {
        try {
            CommandGroup group("g", row.threads, row.size, false, 0);
            ADD_FAILURE() << "no failure for " << row.condition;
        } catch (const Xo::Assertions::ExAssertionFailed& e) {
            EXPECT_EQ(e.getCondition(), row.condition);
            EXPECT_STREQ(e.getFile(), "mtgroup.imp");
            EXPECT_EQ(e.getLine(), row.line);
        }
    }
}

TEST(MtGroup, RepeatedConstructionAndDestructionDrainsCleanly) {
    // Declared outside the loop, so the capture also sees what the groups trace while being
    // destroyed.
    Xo::TraceCapture capture;
    for (int round = 0; round < 40; ++round) {
        // Declared before the group and therefore destroyed after it, so no worker can touch a
        // dead object.
        GatedWork work;
        // The remainders vary the setup from round to round. Round 5, for example, has 2 threads,
        // a queue of 3, false for the fourth argument and 262144 for the last.
        CommandGroup group("g", 1 + round % 4, 1 + round % 3, round % 2 == 0, round % 5 == 0 ? 256 * 1024 : 0);
        EXPECT_TRUE(group.isRunning());
        // Even rounds submit nothing, which covers destroying a group whose threads never had
        // work.
        if (round % 2) {
            Xo::MtRequestTag tag = group.beginProducer();
            for (int i = 0; i < 5; ++i) group.submit(commandFor(tag, work));
            group.endProducer(tag);
            EXPECT_EQ(work.done.get(), 5);
        }
        // Round 9 both submits and restarts, so a group must also survive a stop after real
        // traffic.
        if (round % 3 == 0) {
            group.stop();
            EXPECT_FALSE(group.isRunning());
            group.start();
        }
        group.start();  // running already: stays running
        EXPECT_TRUE(group.isRunning());
    }
    EXPECT_FALSE(tracedFailure(capture));
}

void throwingCommand(void*) { throw std::runtime_error("request exploded"); }

TEST(MtGroup, ThrowingRequestStillCountsAsDone) {
    Xo::TraceCapture capture;
    CommandGroup group("g", 1, 2, false, 0);
    Xo::MtRequestTag tag = group.beginProducer();
    group.submit(Command(tag, &throwingCommand, nullptr));
    GatedWork after;
    group.submit(commandFor(tag, after));  // the same single thread must survive
    // This would not return if the throwing request were left out of the count of finished ones.
    group.endProducer(tag);
    EXPECT_EQ(after.done.get(), 1);
    EXPECT_TRUE(capture.hasLine("request exploded"));
}

// A request that tries to stop its own group. A thread cannot wait for itself to end, so stop must
// refuse. The exception is caught inside the request and kept as a flag for the test to read.
struct StopFromInside {
    CommandGroup* group;
    bool refused = false;
    bool stillRunning = false;
    static void run(void* self) {
        auto* s = static_cast<StopFromInside*>(self);
        try {
            s->group->stop();
        } catch (const Xo::Assertions::ExAssertionFailed&) {
            s->refused = true;
        }
        s->stillRunning = s->group->isRunning();
    }
};

TEST(MtGroup, StopFromItsOwnThreadIsRefused) {
    CommandGroup group("g", 2, 2, false, 0);
    StopFromInside probe{&group};
    Xo::MtRequestTag tag = group.beginProducer();
    group.submit(Command(tag, &StopFromInside::run, &probe));
    // Waiting here also makes the plain flags in the probe ready to read.
    group.endProducer(tag);
    EXPECT_TRUE(probe.refused);
    EXPECT_TRUE(probe.stillRunning);
}

TEST(MtGroup, SubmitUnderUnknownTagIsRefused) {
    CommandGroup group("g", 1, 2, false, 0);
    GatedWork work;
    // A default-constructed tag was not handed out by beginProducer, so no producer is registered
    // for it.
    EXPECT_THROW(group.submit(commandFor(Xo::MtRequestTag(), work)), Xo::Assertions::ExAssertionFailed);
    // The refusal must come before the request is queued, or a worker could still run it.
    EXPECT_EQ(group.getContainer().getSize(), 0u);
}

TEST(MtGroup, OpenProducerAtDestructionIsTracedNotThrown) {
    Xo::TraceCapture capture;
    {
        CommandGroup group("g", 1, 1, false, 0);
        // The tag is dropped on purpose, leaving the producer open when the group is destroyed.
        group.beginProducer();
    }
    bool found = false;
    // Text, file and line must match in the same record, so unrelated traces do not count.
    for (const auto& r : capture.records())
        found |= r.text.find("0 == _producers") != std::string::npos && r.file == "mtgroup.imp" && r.line == 108;
    EXPECT_TRUE(found);
}

struct CountingObserver : Xo::MtContainerObserver {
    std::atomic<int> pushes{0}, pops{0}, destructions{0};
    void notifyDestruction(const Xo::MtContainerBase&) override { ++destructions; }
    void notifyPush(const Xo::MtContainerBase&, const Xo::MtRequestBase&) override { ++pushes; }
    void notifyPop(const Xo::MtContainerBase&, const Xo::MtRequestBase&) override { ++pops; }
};

TEST(MtContainer, ObserverSeesTrafficAndLeftoversAreTraced) {
    Xo::TraceCapture capture;
    Xo::RCShdPtr<CountingObserver> observer(new CountingObserver);
    {
        Xo::MtContainer<std::queue<Command>> container(4);
        container.setObserver(observer);
        container.push(Command());
        container.push(Command());
        Command out;
        container.pop(out);
        EXPECT_EQ(container.getSize(), 1u);
    }  // one request left: traced, not thrown
    EXPECT_EQ(observer->pushes.load(), 2);
    EXPECT_EQ(observer->pops.load(), 1);
    EXPECT_EQ(observer->destructions.load(), 1);
    // Back to 1 once the container is gone, which shows that it gave up its reference to the
    // observer.
    EXPECT_EQ(observer->getReferenceCount(), 1);
    bool found = false;
    for (const auto& r : capture.records())
        found |= r.text.find("A::getSize( *this ) == 0") != std::string::npos && r.file == "mtcontainer.imp" &&
                 r.line == 91;
    EXPECT_TRUE(found);
}

} // namespace
