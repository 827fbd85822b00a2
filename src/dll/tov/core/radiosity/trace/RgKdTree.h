// Generic kd-trees over items that carry a position: the distance measure a
// query is made under, the state of a k-nearest query, and the abstract tree
// (items, a bit set of occupied heap positions, the dimension and the item
// count) whose operations a concrete tree implements.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

namespace Xo {

// How a tree reads an item's coordinates; the default reads item.position[k].
template <class T, class Item>
struct RgKdItemTraits {
    static T coordinate(const Item& item, unsigned axis) { return T(item.position[axis]); }
};

// Distances from a query point to items. The tree compares the squared
// distances the measure gives and skips the far side of a split when the
// square of the axis difference already reaches the search radius: exact
// for the Euclidean measure and for any measure that the axis difference
// bounds from below. A measure without such a bound gives a NaN difference,
// and both sides are searched.
template <class T, class Item>
class RgKdDistanceMeasure {
public:
    virtual ~RgKdDistanceMeasure() = default;
    // The squared distance to the item; axisDifference gets query minus item
    // along the split axis, whose square bounds the search on the far side.
    virtual T distance(const Item& item, unsigned splitAxis, T& axisDifference) const = 0;
    // The distance that a squared distance stands for.
    virtual T root(T squaredDistance) const = 0;
    virtual void print(std::ostream& os) const = 0;

    // The squared distance alone.
    T distance(const Item& item) const {
        T ignored;
        return distance(item, 0, ignored);
    }
};

// A k-nearest query and what it found: pairs (squared distance, item) in no
// particular order (a max-heap once full). The arrays are kept from query to
// query so that repeated queries stop allocating.
template <class T, class Item>
struct RgKdSearch {
    std::vector<T> distances;
    std::vector<const Item*> items;  // found, beside their distances
    std::uint32_t nbRequested = 0;
    std::uint32_t nbFound = 0;
    T radius = T(0);       // squared search radius, shrinking once nbRequested are found
    T maxDistance = T(0);  // the largest squared distance among those found
};

template <class T, class Item>
class RgKdTree {
public:
    using Visitor = std::function<bool(const Item&, std::uint32_t position)>;

    explicit RgKdTree(std::uint32_t dimension) : _dimension(dimension) {}
    virtual ~RgKdTree() = default;
    RgKdTree(const RgKdTree&) = delete;
    RgKdTree& operator=(const RgKdTree&) = delete;

    // Reorders the stored items into the tree that queries need.
    virtual void balance() = 0;
    // Calls the visitor on every occupied position in order until it
    // answers true; true when it did.
    virtual bool visit(const Visitor& visitor) const = 0;
    // Empties the items and the bit set; the count becomes 0.
    virtual void clear() = 0;
    // One line per position of the tree.
    virtual void print(std::ostream& os) const = 0;
    // How far the tree is from the shallowest tree holding its items: 1 at
    // best, more for deeper trees, 0 when empty.
    virtual double balanceMeasure() const = 0;
    // Up to k items with a squared distance below radius^2; returns their
    // number (0 for an empty or unbalanced tree, k = 0 or radius <= 0).
    virtual std::uint32_t kNearest(const RgKdDistanceMeasure<T, Item>& measure, std::uint32_t k, T radius,
                                   RgKdSearch<T, Item>& search) const = 0;

    std::uint32_t size() const { return _size; }
    std::uint32_t getDimension() const { return _dimension; }

protected:
    std::vector<Item> _nodes;
    std::vector<bool> _occupied;  // per position
    std::uint32_t _dimension;
    std::uint32_t _size = 0;
};

} // namespace Xo
