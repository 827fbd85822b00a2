#include "dll/tov/core/radiosity/trace/TaPhotonMap.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "base/ExBase.h"

namespace Xo {

float TaEllipsoidDistanceMeasure::distance(const TaPhoton& photon) const {
    const GeVector3<float> d = _point - photon.position;
    const float along = d.dot(_axis);
    return d.lengthSquared() - _b2MinusA2 * along * along;
}

float TaEllipsoidDistanceMeasure::root(float squaredDistance) { return std::sqrt(squaredDistance); }

void TaEllipsoidDistanceMeasure::print(std::ostream& os) const {
    os << "Ellipsoid distance measure with a/b=" << _a / _b;
}

void TaPhotonMap::store(const TaPhoton& photon) {
    if (_balanced) {
        // Back to a plain list: position 0 is the unused heap slot.
        _nodes.erase(_nodes.begin());
        _balanced = false;
    }
    _nodes.push_back(photon);
    _size = std::uint32_t(_nodes.size());
}

void TaPhotonMap::clear() {
    _nodes.clear();
    _axes.clear();
    _occupied.clear();
    _size = 0;
    _balanced = false;
}

void TaPhotonMap::balance() {
    if (_balanced) return;
    std::vector<TaPhoton> source(_nodes.size() + 1);
    std::copy(_nodes.begin(), _nodes.end(), source.begin() + 1);
    _nodes.assign(_size + 1, TaPhoton());
    _axes.assign(_size + 1, 0);
    _occupied.assign(_size + 1, false);
    std::uint32_t placed = 0;
    if (_size > 0) balanceSegment(source, 1, 1, _size, placed);
    const std::uint32_t jj = placed;
    XO_ASSERT(jj == _size);
    _balanced = true;
}

// Places the median of source[start..end] (1-based, inclusive) at heap
// position index so that the subtree is left-balanced, then its halves below.
void TaPhotonMap::balanceSegment(std::vector<TaPhoton>& source, std::uint32_t index, std::uint32_t start,
                                 std::uint32_t end, std::uint32_t& placed) {
    XO_ASSERT(index < _nodes.size());
    const std::uint32_t n = end - start + 1;
    std::uint32_t median = 1;
    while (4 * median <= n) median += median;
    if (3 * median <= n)
        median = median + median + start - 1;
    else
        median = end - median + 1;
    // Split along the axis of the largest extent.
    float lo[3] = {source[start].position.x, source[start].position.y, source[start].position.z};
    float hi[3] = {lo[0], lo[1], lo[2]};
    for (std::uint32_t i = start + 1; i <= end; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], source[i].position[k]);
            hi[k] = std::max(hi[k], source[i].position[k]);
        }
    int axis = 0;
    if (hi[1] - lo[1] > hi[axis] - lo[axis]) axis = 1;
    if (hi[2] - lo[2] > hi[axis] - lo[axis]) axis = 2;
    std::nth_element(source.begin() + start, source.begin() + median, source.begin() + end + 1,
                     [axis](const TaPhoton& a, const TaPhoton& b) { return a.position[axis] < b.position[axis]; });
    _nodes[index] = source[median];
    _axes[index] = std::uint8_t(axis);
    _occupied[index] = true;
    ++placed;
    if (median > start) balanceSegment(source, 2 * index, start, median - 1, placed);
    if (median < end) balanceSegment(source, 2 * index + 1, median + 1, end, placed);
}

bool TaPhotonMap::visit(const std::function<bool(const TaPhoton&, std::uint32_t)>& visitor) const {
    if (_balanced) {
        for (std::uint32_t i = 1; i < _nodes.size(); ++i)
            if (_occupied[i] && visitor(_nodes[i], i)) return true;
        return false;
    }
    for (std::uint32_t i = 0; i < _nodes.size(); ++i)
        if (visitor(_nodes[i], i)) return true;
    return false;
}

void TaPhotonMap::print(std::ostream& os) const {
    if (!_balanced) return;
    for (std::uint32_t i = 1; i < _nodes.size(); ++i) {
        if (!_occupied[i]) {
            os << "[ ? ] <null>\n";
            continue;
        }
        const GePoint3<float>& p = _nodes[i].position;
        os << "> Node at ( " << p.x << ", " << p.y << ", " << p.z << " )  discriminant = " << int(_axes[i]) << "\n";
    }
}

std::uint32_t TaPhotonMap::kNearest(const TaPhotonDistanceMeasure& measure, std::uint32_t k, float radius,
                                    TaPhotonSearch& search) const {
    search.nbFound = 0;
    search.maxDistance = 0.0f;
    if (!_balanced || _size == 0 || k == 0 || !(radius > 0.0f)) return 0;
    if (search.distances.size() < k) {
        search.distances.resize(k);
        search.photons.resize(k);
    }
    float limit = radius * radius;
    locate(measure, 1, k, search, limit);
    if (search.nbFound == k) {
        search.maxDistance = search.distances[0];  // heap top
    } else {
        for (std::uint32_t i = 0; i < search.nbFound; ++i)
            search.maxDistance = std::max(search.maxDistance, search.distances[i]);
    }
    return search.nbFound;
}

namespace {
// Max-heap on the squared distances (photons move with them).
void siftDown(TaPhotonSearch& s, std::uint32_t i, std::uint32_t n) {
    for (;;) {
        std::uint32_t largest = i;
        const std::uint32_t l = 2 * i + 1, r = 2 * i + 2;
        if (l < n && s.distances[l] > s.distances[largest]) largest = l;
        if (r < n && s.distances[r] > s.distances[largest]) largest = r;
        if (largest == i) return;
        std::swap(s.distances[i], s.distances[largest]);
        std::swap(s.photons[i], s.photons[largest]);
        i = largest;
    }
}
} // namespace

void TaPhotonMap::locate(const TaPhotonDistanceMeasure& measure, std::uint32_t index, std::uint32_t k,
                         TaPhotonSearch& search, float& limit) const {
    const TaPhoton& p = _nodes[index];
    const std::uint32_t left = 2 * index;
    if (left <= _size) {
        const float diff = measure.axisDifference(p, _axes[index]);
        const std::uint32_t nearSide = diff > 0.0f ? left + 1 : left;
        const std::uint32_t farSide = diff > 0.0f ? left : left + 1;
        if (nearSide <= _size) locate(measure, nearSide, k, search, limit);
        if (farSide <= _size && diff * diff < limit) locate(measure, farSide, k, search, limit);
    }
    const float d2 = measure.distance(p);
    if (!(d2 < limit)) return;
    if (search.nbFound < k) {
        search.distances[search.nbFound] = d2;
        search.photons[search.nbFound] = &p;
        ++search.nbFound;
        if (search.nbFound == k) {
            for (std::uint32_t i = k / 2; i-- > 0;) siftDown(search, i, k);
            limit = search.distances[0];
        }
        return;
    }
    search.distances[0] = d2;
    search.photons[0] = &p;
    siftDown(search, 0, k);
    limit = search.distances[0];
}

} // namespace Xo
