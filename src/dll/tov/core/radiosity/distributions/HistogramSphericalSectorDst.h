// Piecewise-constant sampling of directions over sectors of the sphere.
//
// A sector is a cell between two cosines of the vertical angle (a band) and
// two horizontal angles. Its solid angle is (c1 - c0)(p1 - p0), so a draw
// uniform in (cosine, angle) inside a cell is uniform in solid angle. The
// histogram collects a weight per cell; the distribution built from it picks
// cells in proportion to their weights.
#pragma once

#include <cstdint>
#include <vector>

#include "base/ExBase.h"

namespace Xo {

// A histogram that has no sampling distribution: no cells, a total weight
// that is not positive and finite, or a weight that is negative or not
// finite.
class ExHistogramNotSamplable : public ExBase {
public:
    using ExBase::ExBase;

protected:
    const char* typeName() const noexcept override { return "Xo::ExHistogramNotSamplable"; }
};

template <typename T>
class HistogramSphericalSector {
public:
    // Edges are copied: nbBands + 1 ascending cosines and nbSectors + 1
    // ascending horizontal angles (radians).
    HistogramSphericalSector(std::uint32_t nbBands, std::uint32_t nbSectors, const T* cosEdges,
                             const T* angleEdges);
    // Uniform edges over [cosLow, cosHigh] x [angleLow, angleHigh].
    HistogramSphericalSector(std::uint32_t nbBands, std::uint32_t nbSectors, T cosLow, T cosHigh, T angleLow,
                             T angleHigh);
    virtual ~HistogramSphericalSector() = default;

    // Cell of a (vertical angle, horizontal angle) pair.
    virtual void findSector(T vertical, T horizontal, std::uint32_t& band, std::uint32_t& sector) const;
    // Cell of a (cosine, horizontal angle) pair. Values below the first edge
    // fall into the first cell, values at or past the last into the last.
    // Assertion failure on a histogram without cells.
    virtual void findSectorCos(T cosine, T horizontal, std::uint32_t& band, std::uint32_t& sector) const;

    std::uint32_t getNbBands() const { return _nbBands; }
    std::uint32_t getNbSectors() const { return _nbSectors; }
    const std::vector<T>& getCosEdges() const { return _cosEdges; }
    const std::vector<T>& getAngleEdges() const { return _angleEdges; }
    T getCosLow() const { return _cosRange[0]; }
    T getCosHigh() const { return _cosRange[1]; }
    T getAngleLow() const { return _angleRange[0]; }
    T getAngleHigh() const { return _angleRange[1]; }

    // Filled directly by the caller: the weight of a cell and the running
    // total, which the filler keeps equal to the sum of the weights.
    T& weight(std::uint32_t band, std::uint32_t sector) { return _weights[band][sector]; }
    T weight(std::uint32_t band, std::uint32_t sector) const { return _weights[band][sector]; }
    T& total() { return _total; }
    T total() const { return _total; }

private:
    std::uint32_t _nbBands;
    std::uint32_t _nbSectors;
    std::vector<T> _cosEdges;
    std::vector<T> _angleEdges;
    T _cosRange[2];
    T _angleRange[2];
    std::vector<std::vector<T>> _weights;
    T _total = T(0);
};

template <typename T>
class HistogramSphericalSectorDst {
public:
    struct Sample {
        std::uint32_t band = 0;
        std::uint32_t sector = 0;
        T fraction = T(0);  // position in the cell along the cosine, [0, 1]
        T second = T(0);    // the second number, handed through
    };

    // Throws ExHistogramNotSamplable when the histogram has no cells or its
    // weights cannot make a distribution (see the class above).
    explicit HistogramSphericalSectorDst(const HistogramSphericalSector<T>& histogram);
    virtual ~HistogramSphericalSectorDst() = default;

    // Picks a cell for u1 in [0, 1] by its weight; density is per unit solid
    // angle. u1 at or past 1 gives the far end of the last cell that has
    // weight (fraction 1).
    Sample sample(T u1, T u2, T& density) const;

    // Density per unit solid angle inside a cell.
    T getDensity(std::uint32_t band, std::uint32_t sector) const;

    std::uint32_t getNbBands() const { return _nbBands; }
    std::uint32_t getNbSectors() const { return _nbSectors; }
    // Entry k: share of the weight in the cells before cell k (band-major);
    // the last entry is exactly 1.
    const std::vector<T>& getCumulative() const { return _cumulative; }
    const std::vector<T>& getCosEdges() const { return _cosEdges; }
    const std::vector<T>& getAngleEdges() const { return _angleEdges; }
    T getCosLow() const { return _cosRange[0]; }
    T getCosHigh() const { return _cosRange[1]; }
    T getAngleLow() const { return _angleRange[0]; }
    T getAngleHigh() const { return _angleRange[1]; }

private:
    T cellArea(std::uint32_t band, std::uint32_t sector) const;

    std::uint32_t _nbBands;
    std::uint32_t _nbSectors;
    std::vector<T> _cumulative;
    std::vector<T> _cosEdges;
    std::vector<T> _angleEdges;
    T _cosRange[2];
    T _angleRange[2];
    // Last cell with positive weight, the pick for u1 >= 1.
    std::uint32_t _lastCell = 0;
};

extern template class HistogramSphericalSector<float>;
extern template class HistogramSphericalSectorDst<float>;

} // namespace Xo
