/*
 * Bins directions into cells of cosine and horizontal angle, then turns the cell weights into a
 * cumulative table for sampling. The histogram is filled first; the distribution's constructor
 * validates it, copies its edges and builds the table, so later changes to the histogram have no
 * effect on it. Sampling searches the table for a cell and returns a position within it, with a
 * density per solid angle taken from the same table.
 */
#include "dll/tov/core/radiosity/distributions/HistogramSphericalSectorDst.h"

#include <algorithm>
#include <cmath>

namespace Xo {

namespace {

// Blends in double and writes n + 1 edges, the last one exactly high. For n = 4 over [-1, 1], edge
// 1 has t = 0.25 and is -0.5. With n = 0 the single edge is low.
template <typename T>
std::vector<T> uniformEdges(std::uint32_t n, T low, T high) {
    std::vector<T> edges(std::size_t(n) + 1);
    for (std::uint32_t i = 0; i <= n; ++i) {
        const double t = n ? double(i) / double(n) : 0.0;
        edges[i] = T((1.0 - t) * double(low) + t * double(high));
    }
    return edges;
}

// Index of the cell holding x among ascending edges (n cells, n >= 1).
template <typename T>
std::uint32_t findCell(const std::vector<T>& edges, T x) {
    // Finds the first edge greater than x, so a value on an inner edge belongs to the cell above
    // it: with edges 0, 0.5, 1 and x = 0.5 the result is index 2, hence cell 1. NaN compares false
    // throughout and ends in the last cell.
    const auto it = std::upper_bound(edges.begin(), edges.end(), x);
    const std::uint32_t n = std::uint32_t(edges.size() - 1);
    if (it == edges.end()) return n - 1;
    if (it == edges.begin()) return 0;
    return std::min(std::uint32_t(it - edges.begin()) - 1, n - 1);
}

} // namespace

template <typename T>
HistogramSphericalSector<T>::HistogramSphericalSector(std::uint32_t nbBands, std::uint32_t nbSectors,
                                                      const T* cosEdges, const T* angleEdges)
    : _nbBands(nbBands),
      _nbSectors(nbSectors),
      _cosEdges(cosEdges, cosEdges + nbBands + 1),
      _angleEdges(angleEdges, angleEdges + nbSectors + 1),
      _weights(nbBands, std::vector<T>(nbSectors, T(0))) {
    _cosRange[0] = _cosEdges.front();
    _cosRange[1] = _cosEdges.back();
    _angleRange[0] = _angleEdges.front();
    _angleRange[1] = _angleEdges.back();
}

template <typename T>
HistogramSphericalSector<T>::HistogramSphericalSector(std::uint32_t nbBands, std::uint32_t nbSectors, T cosLow,
                                                      T cosHigh, T angleLow, T angleHigh)
    : _nbBands(nbBands),
      _nbSectors(nbSectors),
      _cosEdges(uniformEdges(nbBands, cosLow, cosHigh)),
      _angleEdges(uniformEdges(nbSectors, angleLow, angleHigh)),
      _weights(nbBands, std::vector<T>(nbSectors, T(0))) {
    _cosRange[0] = cosLow;
    _cosRange[1] = cosHigh;
    _angleRange[0] = angleLow;
    _angleRange[1] = angleHigh;
}

template <typename T>
void HistogramSphericalSector<T>::findSector(T vertical, T horizontal, std::uint32_t& band,
                                             std::uint32_t& sector) const {
    // Bands are ordered by cosine, so a vertical angle of 0 lands in the band with the highest
    // cosines. The call is virtual, so an override of findSectorCos serves both lookups.
    findSectorCos(T(std::cos(vertical)), horizontal, band, sector);
}

template <typename T>
void HistogramSphericalSector<T>::findSectorCos(T cosine, T horizontal, std::uint32_t& band,
                                                std::uint32_t& sector) const {
    XO_ASSERT(_nbBands > 0 && _nbSectors > 0);
    band = findCell(_cosEdges, cosine);
    sector = findCell(_angleEdges, horizontal);
}

template <typename T>
HistogramSphericalSectorDst<T>::HistogramSphericalSectorDst(const HistogramSphericalSector<T>& histogram)
    : _nbBands(histogram.getNbBands()),
      _nbSectors(histogram.getNbSectors()),
      _cosEdges(histogram.getCosEdges()),
      _angleEdges(histogram.getAngleEdges()) {
    _cosRange[0] = histogram.getCosLow();
    _cosRange[1] = histogram.getCosHigh();
    _angleRange[0] = histogram.getAngleLow();
    _angleRange[1] = histogram.getAngleHigh();

    // Must come first: without sectors, sample would divide by zero when splitting the cell index.
    if (_nbBands == 0 || _nbSectors == 0) {
        ExHistogramNotSamplable ex("histogramsphericalsectordst", __LINE__);
        ex.setReason("Histogram without cells");
        throw ex;
    }

    // The weights are summed here rather than trusting the filler's total,
    // so that the table always ends at exactly 1 and never runs backwards.
    double sum = 0.0;
    bool valid = true;
    // The inner break leaves only the sector loop; the valid flag in this condition ends the outer
    // one.
    for (std::uint32_t b = 0; b < _nbBands && valid; ++b) {
        for (std::uint32_t s = 0; s < _nbSectors; ++s) {
            const T w = histogram.weight(b, s);
            // A weight on a cell without solid angle would be a point mass.
            if (!std::isfinite(w) || w < T(0) || (w > T(0) && !(cellArea(b, s) > T(0)))) {
                valid = false;
                break;
            }
            sum += double(w);
        }
    }
    // The negated comparison catches a histogram whose weights are all zero, which would otherwise
    // divide 0 by 0 below.
    if (!valid || !(sum > 0.0) || !std::isfinite(sum)) {
        ExHistogramNotSamplable ex("histogramsphericalsectordst", __LINE__);
        ex.setReason("Histogram weights give no distribution");
        throw ex;
    }

    const std::size_t nbCells = std::size_t(_nbBands) * _nbSectors;
    _cumulative.resize(nbCells + 1);
    double running = 0.0;
    std::size_t k = 0;
    for (std::uint32_t b = 0; b < _nbBands; ++b) {
        for (std::uint32_t s = 0; s < _nbSectors; ++s, ++k) {
            // Written before the cell's own weight is added, so entry k covers the cells before k.
            // Weights 1, 0, 3 give 0, 0.25, 0.25 and a final 1, with _lastCell = 2.
            _cumulative[k] = T(running / sum);
            const T w = histogram.weight(b, s);
            if (w > T(0)) _lastCell = std::uint32_t(k);
            running += double(w);
        }
    }
    _cumulative[nbCells] = T(1);
}

template <typename T>
T HistogramSphericalSectorDst<T>::cellArea(std::uint32_t band, std::uint32_t sector) const {
    // Solid angle of the cell, positive only if both pairs of edges ascend strictly.
    return (_angleEdges[sector + 1] - _angleEdges[sector]) * (_cosEdges[band + 1] - _cosEdges[band]);
}

template <typename T>
T HistogramSphericalSectorDst<T>::getDensity(std::uint32_t band, std::uint32_t sector) const {
    const std::size_t k = std::size_t(band) * _nbSectors + sector;
    const T p = _cumulative[k + 1] - _cumulative[k];
    // An empty cell may have zero area, so the test avoids 0 / 0. A weight too small to move the
    // table also yields density 0.
    return p > T(0) ? p / cellArea(band, sector) : T(0);
}

template <typename T>
typename HistogramSphericalSectorDst<T>::Sample HistogramSphericalSectorDst<T>::sample(T u1, T u2,
                                                                                        T& density) const {
    Sample result;
    result.second = u2;
    if (u1 < T(0)) u1 = T(0);
    const std::size_t nbCells = _cumulative.size() - 1;
    // Taking the first entry greater than u1 skips empty cells and keeps the divisor below
    // positive. In the table 0, 0.25, 0.25, 1, u1 = 0.25 finds index 3 and thus cell 2; u1 = 0.5
    // picks the same cell with fraction 0.25 / 0.75 = 1/3.
    const auto it = std::upper_bound(_cumulative.begin(), _cumulative.end(), u1);
    std::size_t k = std::size_t(it - _cumulative.begin());
    if (k == 0) k = 1;  // only for a NaN-free u1 below entry 0, which is 0
    k -= 1;
    // For u1 >= 1 no entry is greater, leaving k at nbCells, one past the last cell. The final
    // cell may be empty, so the last weighted one is used.
    if (k >= nbCells) {
        k = _lastCell;
        result.fraction = T(1);
    } else {
        result.fraction = (u1 - _cumulative[k]) / (_cumulative[k + 1] - _cumulative[k]);
    }
    // Undoes the band-major index: with 3 sectors, k = 5 is band 1, sector 2.
    result.band = std::uint32_t(k / _nbSectors);
    result.sector = std::uint32_t(k % _nbSectors);
    density = getDensity(result.band, result.sector);
    return result;
}

// The member definitions live here and the header declares these instantiations extern, so another
// element type needs its own pair of lines.
template class HistogramSphericalSector<float>;
template class HistogramSphericalSectorDst<float>;

} // namespace Xo
