// The irradiance cache of render-time final gathering: an octree of gathered
// irradiance records that later points reuse by interpolation. Lookups from
// many render threads share a read lock; an insert or a reset takes the
// write lock. Records are only ever removed all at once, by reset.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "primitives/GeAlignedBox3.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"
#include "resmgt/LkLock.h"

namespace Xo {

// One gathered point: 16 floats.
struct TaIrradianceRecord {
    GePoint3<float> position;
    GeVector3<float> normal;  // unit
    float irradiance[3] = {0.0f, 0.0f, 0.0f};
    float radius = 0.0f;  // harmonic-mean distance to what the point sees, clamped
    GeVector3<float> rotationalGradient;
    GeVector3<float> translationalGradient;
};

static_assert(std::is_trivially_copyable_v<TaIrradianceRecord>);

// What a lookup found, owned by one thread and reused from lookup to lookup
// so that lookups stop allocating once the arrays are large enough. The
// records are copies: the cache's own may move when another thread inserts
// into the same node (or go with a reset) once the lookup has released the
// cache's lock.
class TaCacheCandidates {
public:
    TaCacheCandidates() = default;
    ~TaCacheCandidates();
    TaCacheCandidates(const TaCacheCandidates&) = delete;
    TaCacheCandidates& operator=(const TaCacheCandidates&) = delete;

    std::uint32_t getCount() const { return _count; }
    const TaIrradianceRecord& getRecord(std::uint32_t i) const { return _records[i]; }
    float getDistance(std::uint32_t i) const { return _distances[i]; }
    std::uint32_t getCapacity() const { return _capacity; }
    std::uint32_t getNodesVisited() const { return _nodesVisited; }
    std::uint32_t getRecordsTested() const { return _recordsTested; }
    // The cache's tolerance when the lookup ran (read under its lock, so a
    // reset on another thread cannot race with the caller's tests).
    float getTolerance() const { return _tolerance; }

private:
    friend class TaIrradianceCache;
    void clear() { _count = _nodesVisited = _recordsTested = 0; }
    void append(const TaIrradianceRecord& record, float distance);

    TaIrradianceRecord* _records = nullptr;
    float* _distances = nullptr;
    std::uint32_t _capacity = 0;
    std::uint32_t _count = 0;
    std::uint32_t _nodesVisited = 0;
    std::uint32_t _recordsTested = 0;
    float _tolerance = 0.0f;
};

class TaIrradianceCache {
public:
    // Deepest level an insert descends to: a record of radius 0 (or one far
    // smaller than the root) stops there instead of splitting until the
    // node size underflows.
    static constexpr int MaxDepth = 32;

    // The root cube starts at the box's minimum corner, its side the box's
    // largest extent. The tolerance is stored as given.
    TaIrradianceCache(const GeAlignedBox3<float>& box, float tolerance);
    virtual ~TaIrradianceCache();
    TaIrradianceCache(const TaIrradianceCache&) = delete;
    TaIrradianceCache& operator=(const TaIrradianceCache&) = delete;

    float getTolerance() const { return _tolerance; }
    float getInverseTolerance() const { return _inverseTolerance; }
    const GePoint3<float>& getRootMinimum() const { return _rootMinimum; }
    float getRootSide() const { return _rootSide; }

    // Empties the cache; a tolerance above 0 replaces the old one.
    void reset(float tolerance);
    // Stores a copy of the record in the largest node whose half side is at
    // most R x tolerance (at most MaxDepth levels down).
    void insertLocked(const TaIrradianceRecord& record);
    // Every record within R x scale x tolerance (strictly) of the point;
    // returns their number and fills the candidates.
    std::uint32_t lookup(const GePoint3<float>& point, TaCacheCandidates& candidates, float scale);

    // Records held and octree nodes, for tests and statistics.
    std::size_t getNbRecords();
    std::size_t getNbNodes();

private:
    struct Node {
        std::vector<TaIrradianceRecord> records;
        std::unique_ptr<Node[]> children;  // all eight or none
    };

    void lookupNode(const Node& node, const GePoint3<float>& minimum, float side, const GePoint3<float>& p,
                    float scale, TaCacheCandidates& candidates) const;
    // The write lock, taken with priority over new lookups (see the .cpp);
    // the guard releases it.
    class WriteGuard;
    void waitForWriters() const;

    LkRwLock _lock{"TaIrradianceCache.lock"};
    // Inserts and resets waiting for the write lock: new lookups hold back
    // while there are any.
    std::atomic<std::uint32_t> _waitingWriters{0};
    GePoint3<float> _rootMinimum;
    float _rootSide = 0.0f;
    std::unique_ptr<Node> _root;
    float _tolerance;
    float _inverseTolerance;
};

} // namespace Xo
