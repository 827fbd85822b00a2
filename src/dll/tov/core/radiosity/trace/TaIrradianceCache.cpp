#include "dll/tov/core/radiosity/trace/TaIrradianceCache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>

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

void TaIrradianceCache::reset(float tolerance) {
    LkWriteGuard guard(_lock);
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
    LkWriteGuard guard(_lock);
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
    LkReadGuard guard(_lock);
    candidates.clear();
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
