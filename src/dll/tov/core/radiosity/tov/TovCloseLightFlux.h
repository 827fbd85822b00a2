// The direct flux of elements close to a preshot light.
//
// The direct light enters the solution as an element's area times the mean
// of its corner irradiances. That is exact enough while the light is far
// from the element; a point light close to it (a lamp a few centimetres over a
// floor vertex) gives one corner a value that stands for much more than its
// share of the element, and the element then takes more flux than the light
// sends through it. For every element within a few of its diameters of a
// preshot light, this table keeps what the corner mean of that light's
// unshadowed irradiance gives (T) and what the element really receives from
// it without shadows, integrated adaptively over the element (F); the
// element's direct flux est then becomes est + (F - T) min(1, est / T) per
// light: exactly F for a light that reaches every corner, F scaled by the
// corners' lit share under a partial shadow. Elements with no light close
// keep their plain corner mean, bit for bit.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "primitives/CoSpectrum.h"

namespace Xo {

class SdFlatNode;
class SdScene;
struct TovPatch;
template <class T> class BlockArray;

class TovCloseLightFlux {
public:
    using Spectrum = CoSpectrumT<float>;

    // Rebuilds the table for the receiving side of every patch whose object
    // holds preshot direct light.
    void rebuild(const SdScene& scene, const BlockArray<TovPatch>& patches);
    void clear() { _entries.clear(); }

    // The direct flux `plain` (area times corner mean) of the element side,
    // for value set 0 or 1, corrected for the lights close to it.
    Spectrum correct(const SdFlatNode* element, bool backSide, int valueSet, const Spectrum& plain) const;

    std::size_t size() const { return _entries.size(); }

    struct Term {
        Spectrum cornerMean;  // T: area x mean corner irradiance, unshadowed
        Spectrum integral;    // F: the irradiance integrated over the element
        bool inSecondSet;     // the light also counts in value set 1
    };

private:
    static std::uintptr_t key(const SdFlatNode* element, bool backSide) {
        return reinterpret_cast<std::uintptr_t>(element) * 2u + (backSide ? 1u : 0u);
    }
    std::unordered_map<std::uintptr_t, std::vector<Term>> _entries;
};

} // namespace Xo
