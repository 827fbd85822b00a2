#include "dll/tov/core/radiosity/trace/TaIrradianceCache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include "resmgt/LkGuard.h"

namespace Xo {

TaCacheCandidates::~TaCacheCandidates() {
    if (_capacity != 0) {
        std::free(_records);
        std::free(_distances);
    }
}

void TaCacheCandidates::append(const TaIrradianceRecord& record, float distance) {
    if (_count == _capacity) {
        // 0 becomes 8 and is then doubled: the first growth gives 16.
        const std::uint32_t capacity = (_capacity == 0 ? 8u : _capacity) * 2u;
        auto* records = static_cast<TaIrradianceRecord*>(std::malloc(capacity * sizeof(TaIrradianceRecord)));
        auto* distances = static_cast<float*>(std::malloc(capacity * sizeof(float)));
        if (!records || !distances) {
            std::free(records);
            std::free(distances);
            throw std::bad_alloc();
        }
        if (_capacity != 0) {
            std::copy(_records, _records + _count, records);
            std::copy(_distances, _distances + _count, distances);
            std::free(_records);
            std::free(_distances);
        }
        _records = records;
        _distances = distances;
        _capacity = capacity;
    }
    _records[_count] = record;
    _distances[_count] = distance;
    ++_count;
}

TaIrradianceCache::TaIrradianceCache(const GeAlignedBox3<float>& box, float tolerance)
    : _root(std::make_unique<Node>()), _tolerance(tolerance), _inverseTolerance(1.0f / tolerance) {
    _rootMinimum = box.getMin();
    _rootSide = std::max({box.getExtent(0), box.getExtent(1), box.getExtent(2)});
}

TaIrradianceCache::~TaIrradianceCache() = default;

namespace {
// A short pause in a spin-wait loop.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}
constexpr int kSpinsBeforeYield = 256;
constexpr int kSpinsBeforeBlocking = 4096;
} // namespace

// Lookups come from every render thread back to back and overlap, so the
// read lock is hardly ever free: an insert that simply queued for the write
// lock would wait until the other threads happen to stop looking up, and
// then sleep until it is woken, while they pile up behind it at their own
// inserts. Instead an insert announces itself, new lookups hold back until
// it is done, and it spins the few microseconds that the lookups in flight
// still need before it blocks. The lock itself stays the readers-writer
// lock: lookups share it, inserts and resets have it alone.
class TaIrradianceCache::WriteGuard {
public:
    explicit WriteGuard(TaIrradianceCache& cache) : _cache(cache) {
        _cache._waitingWriters.fetch_add(1, std::memory_order_acq_rel);
        bool locked = false;
        for (int i = 0; i < kSpinsBeforeBlocking && !(locked = _cache._lock.tryWriteLock()); ++i)
            if (i < kSpinsBeforeYield)
                spinPause();
            else
                std::this_thread::yield();
        if (!locked) _cache._lock.writeLock();
    }
    // The lookups held back are let go only once the lock is free: had they
    // gone to the lock while the insert runs, they would sleep in it and
    // wake late.
    ~WriteGuard() {
        _cache._lock.unlock();
        _cache._waitingWriters.fetch_sub(1, std::memory_order_acq_rel);
    }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

private:
    TaIrradianceCache& _cache;
};

void TaIrradianceCache::waitForWriters() const {
    for (int i = 0; _waitingWriters.load(std::memory_order_acquire) != 0; ++i)
        if (i < kSpinsBeforeYield)
            spinPause();
        else
            std::this_thread::yield();
}

void TaIrradianceCache::reset(float tolerance) {
    WriteGuard guard(*this);
    if (tolerance > 0.0f) {
        _tolerance = tolerance;
        _inverseTolerance = 1.0f / tolerance;
    }
    _root = std::make_unique<Node>();
}

namespace {
int childIndex(const GePoint3<float>& p, const GePoint3<float>& minimum, float half) {
    int i = 0;
    if (p.x > minimum.x + half) i |= 1;
    if (p.y > minimum.y + half) i |= 2;
    if (p.z > minimum.z + half) i |= 4;
    return i;
}
} // namespace

void TaIrradianceCache::insertLocked(const TaIrradianceRecord& record) {
    WriteGuard guard(*this);
    Node* node = _root.get();
    GePoint3<float> minimum = _rootMinimum;
    float h = _rootSide * 0.5f;
    const float limit = record.radius * _tolerance;
    for (int depth = 0; depth < MaxDepth && h > limit; ++depth) {
        const int i = childIndex(record.position, minimum, h);
        if (!node->children) node->children = std::make_unique<Node[]>(8);
        node = &node->children[i];
        if (i & 1) minimum.x += h;
        if (i & 2) minimum.y += h;
        if (i & 4) minimum.z += h;
        h *= 0.5f;
    }
    node->records.push_back(record);
}

std::uint32_t TaIrradianceCache::lookup(const GePoint3<float>& point, TaCacheCandidates& candidates, float scale) {
    waitForWriters();
    LkReadGuard guard(_lock);
    candidates.clear();
    candidates._tolerance = _tolerance;
    lookupNode(*_root, _rootMinimum, _rootSide, point, scale, candidates);
    return candidates._count;
}

void TaIrradianceCache::lookupNode(const Node& node, const GePoint3<float>& minimum, float side,
                                   const GePoint3<float>& p, float scale, TaCacheCandidates& candidates) const {
    ++candidates._nodesVisited;
    candidates._recordsTested += std::uint32_t(node.records.size());
    for (const TaIrradianceRecord& r : node.records) {
        const float d2 = (p - r.position).lengthSquared();
        const float reach = r.radius * scale * _tolerance;
        if (d2 < reach * reach) candidates.append(r, std::sqrt(d2));
    }
    if (!node.children) return;
    const float half = side * 0.5f;
    for (int i = 0; i < 8; ++i) {
        GePoint3<float> c = minimum;
        if (i & 1) c.x += half;
        if (i & 2) c.y += half;
        if (i & 4) c.z += half;
        // Within one child side of the child's cube on every axis.
        bool near = true;
        for (int k = 0; k < 3 && near; ++k) near = c[k] - half <= p[k] && p[k] <= c[k] + side;
        if (near) lookupNode(node.children[i], c, half, p, scale, candidates);
    }
}

std::size_t TaIrradianceCache::getNbRecords() {
    LkReadGuard guard(_lock);
    std::function<std::size_t(const Node&)> count = [&](const Node& n) {
        std::size_t c = n.records.size();
        if (n.children)
            for (int i = 0; i < 8; ++i) c += count(n.children[i]);
        return c;
    };
    return count(*_root);
}

std::size_t TaIrradianceCache::getNbNodes() {
    LkReadGuard guard(_lock);
    std::function<std::size_t(const Node&)> count = [&](const Node& n) {
        std::size_t c = 1;
        if (n.children)
            for (int i = 0; i < 8; ++i) c += count(n.children[i]);
        return c;
    };
    return count(*_root);
}

} // namespace Xo
