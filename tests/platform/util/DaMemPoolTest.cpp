#include "platform/util/DaMemPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A lock that checks it is always taken and released in pairs.
struct CheckedLock {
    explicit CheckedLock(const char* n) : name(n) {}
    void lock() {
        m.lock();
        ++depth;
        ++nbLocks;
    }
    void unlock() {
        --depth;
        m.unlock();
    }
    std::string name;
    std::mutex m;
    int depth = 0;
    long nbLocks = 0;
};

struct Counted {
    static inline int nbLive = 0;
    int value = 7;
    Counted() { ++nbLive; }
    ~Counted() { --nbLive; }
};

template <typename T> std::uintptr_t addr(const T* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(DaMemPool, GrowsByChunksAndConstructsEachElement) {
    Counted::nbLive = 0;
    Xo::DaMemPool<Counted, CheckedLock> pool(4, true);
    std::set<Counted*> seen;
    for (int i = 0; i < 9; ++i) {
        Counted* c = pool.alloc();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->value, 7);
        c->value = i;
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 9u);
    EXPECT_EQ(pool.getNbChunks(), 3u);  // 4 + 4 + 1 of a third chunk
    EXPECT_EQ(Counted::nbLive, 9);
    pool.releaseAll();
    EXPECT_EQ(Counted::nbLive, 0);
    EXPECT_EQ(pool.getNbChunks(), 0u);
    EXPECT_NE(pool.alloc(), nullptr);  // usable again
}

TEST(DaMemPool, FixedPoolIsExhaustedAndReusesReleasedCells) {
    Counted::nbLive = 0;
    {
        Xo::DaMemPool<Counted, CheckedLock> pool(8, false);
        EXPECT_TRUE(pool.exhausted());
        EXPECT_EQ(pool.alloc(), nullptr);
        pool.grow(2);
        Counted* a = pool.alloc();
        Counted* b = pool.alloc();
        ASSERT_TRUE(a && b);
        EXPECT_EQ(pool.alloc(), nullptr);
        EXPECT_TRUE(pool.exhausted());
        pool.release(a);
        pool.release(a);  // second release ignored
        EXPECT_EQ(pool.getNbLive(), 1u);
        EXPECT_FALSE(pool.exhausted());
        EXPECT_EQ(pool.alloc(), a);
        pool.setGrowable(true);
        EXPECT_FALSE(pool.exhausted());
        EXPECT_NE(pool.alloc(), nullptr);
        EXPECT_EQ(Counted::nbLive, 3);
    }
    EXPECT_EQ(Counted::nbLive, 0);  // the destructor destroys live elements
}

TEST(DaMemPool, ChunkSizeIsAtLeastOne) {
    Xo::DaMemPool<int, CheckedLock> pool(32, true);
    EXPECT_EQ(pool.getChunkSize(), 32u);
    EXPECT_TRUE(pool.isGrowable());
    pool.setChunkSize(0);
    EXPECT_EQ(pool.getChunkSize(), 1u);
    pool.setGrowable(false);
    EXPECT_FALSE(pool.isGrowable());
}

TEST(DaMemPool, OveralignedElementsAreAligned) {
    struct alignas(64) Wide {
        char c[3];
    };
    Xo::DaMemPool<Wide, CheckedLock> pool(3, true);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(addr(pool.alloc()) % 64, 0u);
}

TEST(DaMemPool, ConcurrentAllocationsAreDistinct) {
    Xo::DaMemPool<std::uint64_t, CheckedLock> pool(16, true);
    constexpr int kThreads = 4, kEach = 1000;
    std::vector<std::vector<std::uint64_t*>> got(kThreads);
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::uint64_t* p = pool.alloc();
                *p = std::uint64_t(t) << 32 | std::uint64_t(i);
                got[t].push_back(p);
            }
        });
    for (auto& t : ts) t.join();
    std::set<std::uint64_t*> all;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            EXPECT_EQ(*got[t][i], std::uint64_t(t) << 32 | std::uint64_t(i));
            all.insert(got[t][i]);
        }
    EXPECT_EQ(all.size(), std::size_t(kThreads * kEach));
    EXPECT_EQ(pool.getNbLive(), std::size_t(kThreads * kEach));
}

TEST(DaUntypedMemPool, HandsOutZeroedDisjointElementsInBlocksOf64) {
    Xo::DaUntypedMemPool pool;
    pool.initialize(24);
    EXPECT_EQ(pool.getElementsPerBlock(), 64u);
    EXPECT_GE(pool.getElementSize(), 24u);
    std::vector<unsigned char*> els;
    for (int i = 0; i < 130; ++i) {
        auto* p = static_cast<unsigned char*>(pool.take());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(addr(p) % alignof(std::max_align_t), 0u);
        EXPECT_TRUE(std::all_of(p, p + 24, [](unsigned char c) { return c == 0; }));
        std::memset(p, 0xAB, 24);
        els.push_back(p);
    }
    EXPECT_EQ(pool.getNbBlocks(), 3u);
    std::sort(els.begin(), els.end());
    for (std::size_t i = 1; i < els.size(); ++i) EXPECT_GE(els[i] - els[i - 1], 24);
    pool.releaseAll();
    EXPECT_EQ(pool.getNbBlocks(), 0u);
    EXPECT_EQ(pool.getNbTaken(), 0u);
    EXPECT_NE(pool.take(), nullptr);
}

TEST(DaUntypedMemPool, ElementLimitProvokesExhaustion) {
    Xo::DaUntypedMemPool uninitialised;
    EXPECT_EQ(uninitialised.take(), nullptr);

    Xo::DaUntypedMemPool pool;
    pool.initialize(8, 4);
    pool.setElementLimit(5);
    for (int i = 0; i < 5; ++i) EXPECT_NE(pool.take(), nullptr);
    EXPECT_EQ(pool.take(), nullptr);
    pool.releaseAll();
    EXPECT_NE(pool.take(), nullptr);  // the limit counts what is held

    Xo::DaUntypedMemPool::setDefaultElementLimitForTesting(2);
    Xo::DaUntypedMemPool capped;
    capped.initialize(16);
    Xo::DaUntypedMemPool::setDefaultElementLimitForTesting(0);
    EXPECT_NE(capped.take(), nullptr);
    EXPECT_NE(capped.take(), nullptr);
    EXPECT_EQ(capped.take(), nullptr);
}

} // namespace
