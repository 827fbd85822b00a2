// The direct flux of elements close to a preshot point light.
//
// The direct light enters the solution as an element's area times the mean
// of its corner irradiances. That is exact enough while the light is far
// from the element; a point light close to it (a lamp a few centimetres
// over a floor vertex) gives one corner a value that stands for much more
// than its share of the element, and the element then takes more flux than
// the light sends through it. For every element within five of its
// diameters of a preshot point light, this table keeps what the corner mean
// of that light's unshadowed irradiance gives (T) and what the element
// really receives from it without shadows, integrated adaptively over the
// element (F). With t and f the sums of T and F over the lights close to
// an element, its direct flux est becomes f est / t when the corners hold
// no more than t (exactly f for lights that reach every corner, f scaled
// by the corners' lit share under a partial shadow), and est + f - t when
// they hold more (the rest is other lights' light).
//
// Without a sky, the corners cannot hold more than all preshot lights send
// them unshadowed; for these elements, corners that do (values the mesh's
// balancing interpolated between sampled ones) are taken at that bound.
//
// Elements with no point light close keep their plain corner mean, bit for
// bit.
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

    struct Term {
        Spectrum cornerMean;  // T: area x mean corner irradiance, unshadowed
        Spectrum integral;    // F: the irradiance integrated over the element
        bool inSecondSet;     // the light also counts in value set 1
    };
    struct Entry {
        std::vector<Term> terms;
        bool bounded = false;  // cornerBound holds (set 0 only)
        Spectrum cornerBound;  // the corners' sum of all preshot lights' unshadowed irradiance
    };

    // Rebuilds the table for the receiving side of every patch whose object
    // holds preshot direct light.
    void rebuild(const SdScene& scene, const BlockArray<TovPatch>& patches);
    void clear() { _entries.clear(); }

    // The entry of an element side, or null when no point light is close.
    const Entry* find(const SdFlatNode* element, bool backSide) const {
        if (_entries.empty()) return nullptr;
        const auto it = _entries.find(key(element, backSide));
        return it == _entries.end() ? nullptr : &it->second;
    }
    // The corrected direct flux of an element of `area` whose n corners
    // hold `corners` in value set 0 or 1.
    static Spectrum correct(const Entry& entry, int valueSet, const Spectrum* corners, int n, float area);

    std::size_t size() const { return _entries.size(); }

private:
    static std::uintptr_t key(const SdFlatNode* element, bool backSide) {
        return reinterpret_cast<std::uintptr_t>(element) * 2u + (backSide ? 1u : 0u);
    }
    std::unordered_map<std::uintptr_t, Entry> _entries;
};

} // namespace Xo
