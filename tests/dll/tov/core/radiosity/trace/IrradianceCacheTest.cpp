// The irradiance cache's octree: where records go, what a lookup finds
// (checked against a scan of every record), resets, and the candidate
// arrays' growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "dll/tov/core/radiosity/trace/TaIrradianceCache.h"

namespace {

using Xo::GeAlignedBox3;
using Xo::GePoint3;
using Xo::TaCacheCandidates;
using Xo::TaIrradianceCache;
using Xo::TaIrradianceRecord;

// A cube of side 8 from (0, 0, 0); half side 4.
GeAlignedBox3<float> box() { return GeAlignedBox3<float>(GePoint3<float>(0, 0, 0), GePoint3<float>(8, 2, 4)); }

TaIrradianceRecord recordAt(const GePoint3<float>& p, float radius) {
    TaIrradianceRecord r;
    r.position = p;
    r.normal = Xo::GeVector3<float>(0, 0, 1);
    r.radius = radius;
    r.irradiance[1] = radius;
    return r;
}

TEST(IrradianceCache, RootCubeFromTheBoxAndEmptyLookup) {
    TaIrradianceCache cache(box(), 0.5f);
    EXPECT_EQ(cache.getRootSide(), 8.0f);
    EXPECT_EQ(cache.getInverseTolerance(), 2.0f);
    TaCacheCandidates c;
    EXPECT_EQ(cache.lookup(GePoint3<float>(1, 1, 1), c, 1.1f), 0u);
    EXPECT_EQ(c.getNodesVisited(), 1u);
    EXPECT_EQ(c.getRecordsTested(), 0u);
    EXPECT_EQ(c.getCapacity(), 0u);
}

// A record stays in the largest node whose half side is at most R x a.
TEST(IrradianceCache, RecordDepthFollowsItsRadius) {
    struct Case {
        float radius;
        std::size_t nodes;  // 1 + 8 per level descended
    } cases[] = {{8.0f, 1}, {8.1f, 1}, {7.9f, 9}, {4.0f, 9}, {3.9f, 17}, {1.0f, 25}};
    for (const Case& k : cases) {
        TaIrradianceCache cache(box(), 0.5f);
        cache.insertLocked(recordAt(GePoint3<float>(1, 1, 1), k.radius));
        EXPECT_EQ(cache.getNbNodes(), k.nodes) << k.radius;
        EXPECT_EQ(cache.getNbRecords(), 1u);
    }
}

// A radius of 0 (a hit at zero distance) or not a number descends at most
// 32 levels instead of splitting until the node size underflows.
TEST(IrradianceCache, DegenerateRadiiStopAtTheDepthLimit) {
    for (float radius : {0.0f, -1.0f, 1e-30f}) {
        TaIrradianceCache cache(box(), 0.1f);
        cache.insertLocked(recordAt(GePoint3<float>(3, 1, 2), radius));
        EXPECT_EQ(cache.getNbNodes(), 1u + 8u * TaIrradianceCache::MaxDepth) << radius;
    }
    TaIrradianceCache cache(box(), 0.1f);
    cache.insertLocked(recordAt(GePoint3<float>(3, 1, 2), NAN));  // NaN > h is false: stays at the root
    EXPECT_EQ(cache.getNbNodes(), 1u);
}

// The search radius is strict: at exactly R x scale x a a record is not
// found, a hair inside it is.
TEST(IrradianceCache, ReachIsStrict) {
    TaIrradianceCache cache(box(), 0.5f);
    cache.insertLocked(recordAt(GePoint3<float>(2, 1, 1), 4.0f));  // reach 2 at scale 1
    TaCacheCandidates c;
    EXPECT_EQ(cache.lookup(GePoint3<float>(4, 1, 1), c, 1.0f), 0u);
    EXPECT_EQ(cache.lookup(GePoint3<float>(3.999f, 1, 1), c, 1.0f), 1u);
    EXPECT_NEAR(c.getDistance(0), 1.999f, 1e-6f);
    EXPECT_EQ(&c.getRecord(0) != nullptr, true);
    EXPECT_EQ(c.getRecord(0).radius, 4.0f);
    // Scale 1.1 reaches 2.2.
    EXPECT_EQ(cache.lookup(GePoint3<float>(4.15f, 1, 1), c, 1.1f), 1u);
    EXPECT_EQ(cache.lookup(GePoint3<float>(4.25f, 1, 1), c, 1.1f), 0u);
}

TEST(IrradianceCache, ResetEmptiesAndKeepsAToleranceNotAboveZero) {
    TaIrradianceCache cache(box(), 0.5f);
    for (int i = 0; i < 10; ++i) cache.insertLocked(recordAt(GePoint3<float>(0.5f * i, 1, 1), 0.3f));
    EXPECT_EQ(cache.getNbRecords(), 10u);
    cache.reset(0.0f);
    EXPECT_EQ(cache.getNbRecords(), 0u);
    EXPECT_EQ(cache.getNbNodes(), 1u);
    EXPECT_EQ(cache.getTolerance(), 0.5f);
    cache.reset(-2.0f);
    EXPECT_EQ(cache.getTolerance(), 0.5f);
    cache.reset(0.25f);
    EXPECT_EQ(cache.getTolerance(), 0.25f);
    EXPECT_EQ(cache.getInverseTolerance(), 4.0f);
}

// Capacity 0 grows to 16 on the first candidate, then doubles.
TEST(IrradianceCache, CandidateArraysGrowFrom16) {
    TaIrradianceCache cache(box(), 1.0f);
    TaCacheCandidates c;
    cache.insertLocked(recordAt(GePoint3<float>(1, 1, 1), 10.0f));
    EXPECT_EQ(cache.lookup(GePoint3<float>(1, 1, 1), c, 1.1f), 1u);
    EXPECT_EQ(c.getCapacity(), 16u);
    for (int i = 0; i < 16; ++i) cache.insertLocked(recordAt(GePoint3<float>(1, 1, 1), 10.0f));
    EXPECT_EQ(cache.lookup(GePoint3<float>(1, 1, 1), c, 1.1f), 17u);
    EXPECT_EQ(c.getCapacity(), 32u);
    EXPECT_EQ(cache.lookup(GePoint3<float>(7, 1, 1), c, 1.1f), 17u);
    EXPECT_EQ(c.getCapacity(), 32u);
}

// What a lookup found stays readable when later inserts grow the node's
// list (another render thread inserting while this one interpolates) or a
// reset empties the cache.
TEST(IrradianceCache, CandidatesSurviveLaterInsertsAndResets) {
    TaIrradianceCache cache(box(), 1.0f);
    cache.insertLocked(recordAt(GePoint3<float>(1, 1, 1), 10.0f));
    TaCacheCandidates c;
    ASSERT_EQ(cache.lookup(GePoint3<float>(1, 1, 1), c, 1.1f), 1u);
    for (int i = 0; i < 100; ++i) cache.insertLocked(recordAt(GePoint3<float>(1, 1, 1), 9.0f));
    cache.reset(1.0f);
    EXPECT_EQ(c.getRecord(0).radius, 10.0f);
    EXPECT_EQ(c.getRecord(0).irradiance[1], 10.0f);
}

// At scale 1 every record's reach is within the margin the search keeps
// around each node, so the octree finds exactly what a scan of all records
// finds, for records of every size.
TEST(IrradianceCache, LookupFindsWhatAScanFinds) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(0.0f, 8.0f), y(0.0f, 2.0f), z(0.0f, 4.0f), r(0.05f, 6.0f);
    TaIrradianceCache cache(box(), 0.3f);
    std::vector<TaIrradianceRecord> all;
    for (int i = 0; i < 2000; ++i) {
        all.push_back(recordAt(GePoint3<float>(x(rng), y(rng), z(rng)), r(rng) * r(rng) / 6.0f));
        cache.insertLocked(all.back());
    }
    TaCacheCandidates c;
    std::size_t total = 0;
    for (int q = 0; q < 500; ++q) {
        const GePoint3<float> p(x(rng), y(rng), z(rng));
        std::vector<float> expected;
        for (const TaIrradianceRecord& rec : all) {
            const float reach = rec.radius * 1.0f * 0.3f;
            if ((p - rec.position).lengthSquared() < reach * reach) expected.push_back(rec.irradiance[1]);
        }
        ASSERT_EQ(cache.lookup(p, c, 1.0f), expected.size());
        std::vector<float> found;
        for (std::uint32_t i = 0; i < c.getCount(); ++i) found.push_back(c.getRecord(i).irradiance[1]);
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        EXPECT_LT(c.getRecordsTested(), all.size());
        total += expected.size();
    }
    EXPECT_GT(total, 500u);
}

// Eight threads look up and insert at once: every
// insert lands, and each thread finds its own record right after inserting
// it, however the other threads' lookups and inserts interleave.
TEST(IrradianceCache, ConcurrentInsertsAndLookups) {
    TaIrradianceCache cache(GeAlignedBox3<float>(GePoint3<float>(0, 0, 0), GePoint3<float>(10, 10, 10)), 0.1f);
    constexpr int kThreads = 8, kInserts = 400;
    std::atomic<int> missing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(std::uint32_t(t + 1));
            std::uniform_real_distribution<float> u(0.0f, 10.0f);
            TaCacheCandidates candidates;
            for (int i = 0; i < kInserts; ++i) {
                for (int k = 0; k < 20; ++k) cache.lookup(GePoint3<float>(u(rng), u(rng), u(rng)), candidates, 1.1f);
                TaIrradianceRecord r;
                r.position = GePoint3<float>(u(rng), u(rng), u(rng));
                r.radius = 0.5f;
                r.irradiance[0] = float(t * kInserts + i);
                cache.insertLocked(r);
                cache.lookup(r.position, candidates, 1.1f);
                bool found = false;
                for (std::uint32_t c = 0; c < candidates.getCount(); ++c)
                    found = found || candidates.getRecord(c).irradiance[0] == r.irradiance[0];
                if (!found) ++missing;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(cache.getNbRecords(), std::size_t(kThreads * kInserts));
    cache.reset(0.2f);
    EXPECT_EQ(cache.getNbRecords(), 0u);
}

} // namespace
