// Photons in a left-balanced kd-tree (heap order: node i has children 2i and
// 2i + 1), searched for the k nearest under a distance measure.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

#include "dll/tov/core/radiosity/trace/TaPhoton.h"
#include "primitives/GeVector3.h"

namespace Xo {

// Squared distances from a query point to photons, and the signed
// difference along a split axis that bounds the search.
class TaPhotonDistanceMeasure {
public:
    virtual ~TaPhotonDistanceMeasure() = default;
    void setQueryPoint(const GePoint3<float>& p) { _point = p; }
    const GePoint3<float>& getQueryPoint() const { return _point; }
    // Squared distance to the photon.
    virtual float distance(const TaPhoton& photon) const = 0;
    // Query minus photon along the axis (0, 1, 2).
    float axisDifference(const TaPhoton& photon, int axis) const { return _point[axis] - photon.position[axis]; }
    virtual void print(std::ostream& os) const = 0;

protected:
    GePoint3<float> _point;
};

// |d|^2 - (b^2 - a^2)(d . axis)^2, d = query point - photon: flattens the
// search along the axis (the shading normal) when b > a; Euclidean when
// a = b.
class TaEllipsoidDistanceMeasure : public TaPhotonDistanceMeasure {
public:
    TaEllipsoidDistanceMeasure(float a, float b) : _a(a), _b(b), _b2MinusA2(b * b - a * a) {}
    void setAxis(const GeVector3<float>& axis) { _axis = axis; }
    const GeVector3<float>& getAxis() const { return _axis; }
    float getA() const { return _a; }
    float getB() const { return _b; }
    float distance(const TaPhoton& photon) const override;
    static float root(float squaredDistance);
    // "Ellipsoid distance measure with a/b=" and a / b.
    void print(std::ostream& os) const override;

private:
    GeVector3<float> _axis{0.0f, 0.0f, 1.0f};
    float _a, _b, _b2MinusA2;
};

// The k nearest photons of the last query: pairs (squared distance, photon),
// in no particular order; the arrays are kept between queries.
struct TaPhotonSearch {
    std::vector<float> distances;
    std::vector<const TaPhoton*> photons;
    std::uint32_t nbFound = 0;
    float maxDistance = 0.0f;  // the largest squared distance among those found
};

class TaPhotonMap {
public:
    TaPhotonMap() = default;
    virtual ~TaPhotonMap() = default;
    TaPhotonMap(const TaPhotonMap&) = delete;
    TaPhotonMap& operator=(const TaPhotonMap&) = delete;

    // Appends a photon; the map must be balanced again before a query.
    void store(const TaPhoton& photon);
    // Reorders the photons into the left-balanced tree.
    virtual void balance();
    // Calls the visitor on every occupied position in heap order until it
    // answers true; true when it did.
    virtual bool visit(const std::function<bool(const TaPhoton&, std::uint32_t position)>& visitor) const;
    virtual void clear();
    // One line per heap position: "> Node at ( x, y, z )  discriminant = k",
    // "[ ? ] <null>" for an empty one.
    virtual void print(std::ostream& os) const;
    // Up to k photons with a squared distance below radius^2 (0 photons for
    // an empty or unbalanced map, or k = 0); returns the number found.
    virtual std::uint32_t kNearest(const TaPhotonDistanceMeasure& measure, std::uint32_t k, float radius,
                                   TaPhotonSearch& search) const;

    std::uint32_t size() const { return _size; }
    bool isBalanced() const { return _balanced; }

private:
    void balanceSegment(std::vector<TaPhoton>& source, std::uint32_t index, std::uint32_t start, std::uint32_t end,
                        std::uint32_t& placed);
    void locate(const TaPhotonDistanceMeasure& measure, std::uint32_t index, std::uint32_t k, TaPhotonSearch& search,
                float& limit) const;

    std::vector<TaPhoton> _nodes;          // position 0 unused once balanced
    std::vector<std::uint8_t> _axes;       // split axis per position
    std::vector<bool> _occupied;           // per heap position
    std::uint32_t _dimension = 3;
    std::uint32_t _size = 0;
    bool _balanced = false;
};

} // namespace Xo
