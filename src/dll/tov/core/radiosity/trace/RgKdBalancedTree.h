// A left-balanced kd-tree kept as an implicit heap (position i has children
// 2i and 2i + 1, position 0 unused), as in Jensen's photon maps: no child
// pointers, and a k-nearest search that needs no allocation once the
// caller's search arrays are large enough.
#pragma once

#include <algorithm>
#include <cmath>
#include <ostream>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/trace/RgKdTree.h"

namespace Xo {

template <class T, class Item, class Traits = RgKdItemTraits<T, Item>>
class RgKdBalancedTree : public RgKdTree<T, Item> {
public:
    using Base = RgKdTree<T, Item>;
    using typename Base::Visitor;

    explicit RgKdBalancedTree(std::uint32_t dimension) : Base(dimension) {}

    // Appends an item; the tree must be balanced again before a query.
    void store(const Item& item) {
        if (_balanced) {
            // Back to a plain list: position 0 is the unused heap slot.
            this->_nodes.erase(this->_nodes.begin());
            _balanced = false;
        }
        this->_nodes.push_back(item);
        this->_size = std::uint32_t(this->_nodes.size());
    }
    bool isBalanced() const { return _balanced; }
    // The split axis of an occupied position of the balanced tree.
    unsigned getDiscriminant(std::uint32_t position) const { return _axes[position]; }

    void balance() override {
        if (_balanced) return;
        const std::uint32_t n = this->_size;
        std::vector<Item> source(n + 1);
        std::copy(this->_nodes.begin(), this->_nodes.end(), source.begin() + 1);
        this->_nodes.assign(n + 1, Item());
        _axes.assign(n + 1, 0);
        this->_occupied.assign(n + 1, false);
        std::uint32_t jj = 0;
        if (n > 0) balanceSegment(source, 1, 1, n, jj);
        XO_ASSERT(jj == this->_size);
        _balanced = true;
    }

    bool visit(const Visitor& visitor) const override {
        const std::uint32_t first = _balanced ? 1 : 0;
        for (std::uint32_t i = first; i < this->_nodes.size(); ++i)
            if ((!_balanced || this->_occupied[i]) && visitor(this->_nodes[i], i)) return true;
        return false;
    }

    void clear() override {
        this->_nodes.clear();
        this->_occupied.clear();
        _axes.clear();
        this->_size = 0;
        _balanced = false;
    }

    // "> Node at ( x, y, z )  discriminant = k" per occupied position,
    // "[ ? ] <null>" for an empty one; nothing before balancing.
    void print(std::ostream& os) const override {
        if (!_balanced) return;
        for (std::uint32_t i = 1; i < this->_nodes.size(); ++i) {
            if (!this->_occupied[i]) {
                os << "[ ? ] <null>\n";
                continue;
            }
            os << "> Node at ( ";
            for (unsigned k = 0; k < this->_dimension; ++k)
                os << (k ? ", " : "") << Traits::coordinate(this->_nodes[i], k);
            os << " )  discriminant = " << unsigned(_axes[i]) << "\n";
        }
    }

    // Depth of the deepest occupied position over the smallest depth that
    // holds size() items (floor(log2 n) + 1): 1 for a balanced tree.
    double balanceMeasure() const override {
        if (!_balanced || this->_size == 0) return 0.0;
        std::uint32_t deepest = 0;
        for (std::uint32_t i = 1; i < this->_nodes.size(); ++i)
            if (this->_occupied[i]) deepest = i;
        return double(depthOf(deepest)) / double(depthOf(this->_size));
    }

    std::uint32_t kNearest(const RgKdDistanceMeasure<T, Item>& measure, std::uint32_t k, T radius,
                           RgKdSearch<T, Item>& qs) const override {
        qs.nbRequested = k;
        qs.nbFound = 0;
        qs.maxDistance = T(0);
        qs.radius = radius * radius;
        if (!_balanced || this->_size == 0 || k == 0 || !(radius > T(0))) return 0;
        if (qs.distances.size() < k) {
            qs.distances.resize(k);
            qs.items.resize(k);
        }
        locate(measure, 1, qs);
        if (qs.nbFound == k) {
            qs.maxDistance = qs.distances[0];  // heap top
        } else if (qs.nbFound > 0) {
            int idx = -1;
            for (std::uint32_t i = 0; i < qs.nbFound; ++i)
                if (idx == -1 || qs.distances[i] > qs.distances[std::size_t(idx)]) idx = int(i);
            XO_ASSERT(idx != -1);
            qs.maxDistance = qs.distances[std::size_t(idx)];
        }
        XO_ASSERT(qs.maxDistance <= qs.radius);
        return qs.nbFound;
    }

private:
    static std::uint32_t depthOf(std::uint32_t position) {
        std::uint32_t d = 0;
        for (; position; position >>= 1) ++d;
        return d;
    }

    // Places the median of source[start..end] (1-based, inclusive) at
    // position index so that the subtree is left-balanced, then its halves.
    void balanceSegment(std::vector<Item>& source, std::uint32_t index, std::uint32_t start, std::uint32_t end,
                        std::uint32_t& placed) {
        XO_ASSERT(index < this->_nodes.size());
        const std::uint32_t n = end - start + 1;
        std::uint32_t median = 1;
        while (4 * median <= n) median += median;
        if (3 * median <= n)
            median = median + median + start - 1;
        else
            median = end - median + 1;
        // Split along the axis of the largest extent.
        unsigned axis = 0;
        T widest = T(-1);
        for (unsigned k = 0; k < this->_dimension; ++k) {
            T lo = Traits::coordinate(source[start], k), hi = lo;
            for (std::uint32_t i = start + 1; i <= end; ++i) {
                const T c = Traits::coordinate(source[i], k);
                lo = std::min(lo, c);
                hi = std::max(hi, c);
            }
            if (hi - lo > widest) {
                widest = hi - lo;
                axis = k;
            }
        }
        std::nth_element(source.begin() + start, source.begin() + median, source.begin() + end + 1,
                         [axis](const Item& a, const Item& b) {
                             return Traits::coordinate(a, axis) < Traits::coordinate(b, axis);
                         });
        this->_nodes[index] = source[median];
        _axes[index] = std::uint8_t(axis);
        this->_occupied[index] = true;
        ++placed;
        if (median > start) balanceSegment(source, 2 * index, start, median - 1, placed);
        if (median < end) balanceSegment(source, 2 * index + 1, median + 1, end, placed);
    }

    // Max-heap on the squared distances (the items move with them).
    static void siftDown(RgKdSearch<T, Item>& s, std::uint32_t i, std::uint32_t n) {
        for (;;) {
            std::uint32_t largest = i;
            const std::uint32_t l = 2 * i + 1, r = 2 * i + 2;
            if (l < n && s.distances[l] > s.distances[largest]) largest = l;
            if (r < n && s.distances[r] > s.distances[largest]) largest = r;
            if (largest == i) return;
            std::swap(s.distances[i], s.distances[largest]);
            std::swap(s.items[i], s.items[largest]);
            i = largest;
        }
    }

    void locate(const RgKdDistanceMeasure<T, Item>& measure, std::uint32_t index, RgKdSearch<T, Item>& qs) const {
        XO_ASSERT(index < this->_nodes.size());
        const Item& item = this->_nodes[index];
        T diff;
        const T d2 = measure.distance(item, _axes[index], diff);
        const std::uint32_t left = 2 * index;
        if (left <= this->_size) {
            const std::uint32_t nearSide = diff > T(0) ? left + 1 : left;
            const std::uint32_t farSide = diff > T(0) ? left : left + 1;
            if (nearSide <= this->_size) locate(measure, nearSide, qs);
            // Written so that a NaN difference (a measure without a bound) searches the far side.
            if (farSide <= this->_size && !(diff * diff >= qs.radius)) locate(measure, farSide, qs);
        }
        if (!(d2 < qs.radius)) return;
        const std::uint32_t k = qs.nbRequested;
        if (qs.nbFound < k) {
            qs.distances[qs.nbFound] = d2;
            qs.items[qs.nbFound] = &item;
            if (++qs.nbFound == k) {
                XO_ASSERT(qs.nbFound == qs.nbRequested);
                for (std::uint32_t i = k / 2; i-- > 0;) siftDown(qs, i, k);
                qs.radius = qs.distances[0];
            }
            return;
        }
        qs.distances[0] = d2;
        qs.items[0] = &item;
        siftDown(qs, 0, k);
        qs.radius = qs.distances[0];
    }

    std::vector<std::uint8_t> _axes;  // split axis per position
    bool _balanced = false;
};

} // namespace Xo
