#include "resmgt/TsTask.h"
#include "resmgt/TsWorkGroup.h"

#include "resmgt/concurrency/TestSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Xo::RCShdPtr;
using Xo::TsTask;
using Xo::TsTaskImp;
using Xo::TsWorkGroup;

// Runs one phase: one task per body, index = position.
void runPhase(TsWorkGroup& group, const std::vector<RCShdPtr<TsTaskImp>>& bodies) {
    Xo::MtRequestTag tag = group.beginProducer();
    for (std::size_t i = 0; i < bodies.size(); ++i) group.submit(TsTask(tag, bodies[i], static_cast<std::uint32_t>(i)));
    group.endProducer(tag);
}

struct DepthProbe : TsTaskImp {
    std::uintptr_t address = 0;
    __attribute__((noinline)) void run() override {
        volatile char local = 0;
        address = reinterpret_cast<std::uintptr_t>(&local);
    }
};

TEST(TsTask, ReservationIsIndexKilobytesCapped) {
    EXPECT_EQ(TsTask::stackReserveBytes(0), 1024u);
    EXPECT_EQ(TsTask::stackReserveBytes(5), 6u * 1024);
    EXPECT_EQ(TsTask::stackReserveBytes(255), 256u * 1024);
    EXPECT_EQ(TsTask::stackReserveBytes(256), TsTask::kMaxStackReserve);
    EXPECT_EQ(TsTask::stackReserveBytes(0xFFFFFFFFu), TsTask::kMaxStackReserve);
}

// Bodies of different workers run at stack depths that differ by their
// reservations; a huge index stays within the worker's 1 MiB stack.
TEST(TsTask, BodiesRunDeeperByTheirReservation) {
    TsWorkGroup group(1);  // one thread: every body starts from the same frame
    const std::uint32_t indices[] = {0, 1, 7, 100, 300, 100000};
    std::map<std::uint32_t, std::uintptr_t> depth;
    for (std::uint32_t index : indices) {
        RCShdPtr<DepthProbe> probe(new DepthProbe);
        Xo::MtRequestTag tag = group.beginProducer();
        group.submit(TsTask(tag, probe.getPtr(), index));
        group.endProducer(tag);
        depth[index] = probe->address;
    }
    const std::intptr_t slack = 256;  // allocator alignment and sanitizer redzones
    for (std::uint32_t index : indices) {
        const std::intptr_t expected =
            static_cast<std::intptr_t>(TsTask::stackReserveBytes(index) - TsTask::stackReserveBytes(0));
        const std::intptr_t actual = static_cast<std::intptr_t>(depth[0] - depth[index]);  // stacks grow down
        EXPECT_NEAR(static_cast<double>(actual), static_cast<double>(expected), slack) << "index " << index;
    }
}

// Uses about depth x 8 KB of stack below its caller.
__attribute__((noinline)) int useStack(int depth) {
    volatile char block[8 * 1024];
    block[0] = static_cast<char>(depth);
    block[sizeof(block) - 1] = 1;
    return depth == 0 ? block[0] : useStack(depth - 1) + block[sizeof(block) - 1];
}

struct DeepBody : TsTaskImp {
    int result = -1;
    void run() override { result = useStack(72); }  // ~580 KB
};

// The largest reservation plus a deep body still fits a worker's 1 MiB
// stack, also when the C library keeps a large thread-local block there.
TEST(TsTask, DeepBodyFitsBesideTheLargestReservation) {
    TsWorkGroup group(1);
    RCShdPtr<DeepBody> body(new DeepBody);
    Xo::MtRequestTag tag = group.beginProducer();
    group.submit(TsTask(tag, body.getPtr(), 0xFFFFFFFFu));
    group.endProducer(tag);
    EXPECT_EQ(body->result, 72);
}

struct SequenceProbe : TsTaskImp {
    std::atomic<int>* active;
    std::atomic<int>* maxActive;
    std::mutex* m;
    std::vector<std::thread::id>* threads;
    std::vector<int>* order;
    int id;
    void run() override {
        int now = ++*active;
        int seen = maxActive->load();
        while (now > seen && !maxActive->compare_exchange_weak(seen, now)) {
        }
        {
            std::lock_guard<std::mutex> g(*m);
            threads->push_back(std::this_thread::get_id());
            order->push_back(id);
        }
        --*active;
    }
};

TEST(TsWorkGroup, FourWorkersOnOneThreadRunInSequence) {
    TsWorkGroup group(1);
    ASSERT_EQ(group.getNbThreads(), 1);
    EXPECT_EQ(group.getContainerSize(), 2u);
    std::atomic<int> active{0}, maxActive{0};
    std::mutex m;
    std::vector<std::thread::id> threads;
    std::vector<int> order;
    std::vector<RCShdPtr<TsTaskImp>> bodies;
    for (int i = 0; i < 4; ++i) {
        auto* p = new SequenceProbe;
        p->active = &active;
        p->maxActive = &maxActive;
        p->m = &m;
        p->threads = &threads;
        p->order = &order;
        p->id = i;
        bodies.emplace_back(p);
    }
    runPhase(group, bodies);
    ASSERT_EQ(threads.size(), 4u);
    EXPECT_EQ(maxActive.load(), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    for (auto id : threads) EXPECT_EQ(id, threads[0]);
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

// The parallel phase as the engine runs it: more workers than threads, items
// claimed from a shared counter, every item handled exactly once.
struct ItemWorker : TsTaskImp {
    std::atomic<long>* next;
    std::vector<std::atomic<int>>* hits;
    std::atomic<long long>* sum;
    int runs = 0;
    void run() override {
        ++runs;
        const long n = static_cast<long>(hits->size());
        for (long i = (*next)++; i < n; i = (*next)++) {
            ++(*hits)[i];
            *sum += i + 1;
        }
    }
};

TEST(TsWorkGroup, ParallelPhaseHandlesEveryItemOnce) {
    TsWorkGroup group(3);
    constexpr long kItems = 5000;
    std::atomic<long> next{0};
    std::vector<std::atomic<int>> hits(kItems);
    std::atomic<long long> sum{0};
    std::vector<RCShdPtr<TsTaskImp>> bodies;
    std::vector<ItemWorker*> workers;
    for (int w = 0; w < 7; ++w) {
        auto* p = new ItemWorker;
        p->next = &next;
        p->hits = &hits;
        p->sum = &sum;
        workers.push_back(p);
        bodies.emplace_back(p);
    }
    runPhase(group, bodies);
    EXPECT_EQ(sum.load(), kItems * (kItems + 1) / 2);
    for (long i = 0; i < kItems; ++i) ASSERT_EQ(hits[i].load(), 1) << "item " << i;
    for (auto* w : workers) EXPECT_EQ(w->runs, 1);
    // The group let go of every body before endProducer returned.
    for (auto& b : bodies) EXPECT_EQ(b->getReferenceCount(), 1);
}

TEST(TsWorkGroup, EmptyTaskCountsAsDone) {
    TsWorkGroup group(2);
    Xo::MtRequestTag tag = group.beginProducer();
    group.submit(TsTask(tag, static_cast<TsTaskImp*>(nullptr), 5));
    group.submit(TsTask(tag, RCShdPtr<TsTaskImp>(), 0));
    group.endProducer(tag);  // would wait forever if empty tasks were not counted
    EXPECT_EQ(group.getRequestMgr().getRequestCount(tag), 0);
}

} // namespace
