// Surface properties that read a host material at a host shade context, so
// the solution follows textured and multi-material host materials without
// copying their maps. The host material is neither owned nor reference
// counted; after loading the host fills it in through back-patching. While
// it is unset, every colour query of the material fails (zero colour).
#pragma once

#include "dll/tov/core/radiosity/distributions/DiSurfProp.h"
#include "platform/host/Interval.h"
#include "primitives/CoSpectrum.h"

#include <cstdint>
#include <memory>
#include <vector>

class ILoad;
class Mtl;
class Texmap;

namespace Xo {

class DiPersistenceContext;

// The clamped host colour of one map id, optionally divided by pi.
// Tag "QorMappedSurfProp". Only ever produced by loading in the engine.
class DiQorMappedSurfProp final : public DiSurfProp<CoSpectrumT<float>> {
public:
    using Spectrum = CoSpectrumT<float>;

    DiQorMappedSurfProp(bool divideByPi, std::int32_t mapId, Mtl* material);
    DiQorMappedSurfProp(DiPersistenceContext& context, ILoad* load);

    Spectrum evaluate(const DiSurfPoint& point, ShadeContext* sc) const override;
    // Zero: the value needs a shade context.
    Spectrum evaluateUnmapped(const DiSurfPoint&) const override { return Spectrum(); }
    void save(ISave* save) const override;

    bool getDivideByPi() const { return _divideByPi != 0; }
    std::int32_t getMapId() const { return _mapId; }
    Mtl* getMaterial() const { return static_cast<Mtl*>(*_material); }

private:
    std::uint8_t _divideByPi = 0;
    std::int32_t _mapId = 0;
    std::shared_ptr<void*> _material;  // back-patch cell of the host material
};

// A product of host colours of several map ids (constant ones folded in at
// construction), scaled by a weight plus an offset. Tag
// "MultiQorMappedSurfProp".
class DiMultiQorMappedSurfProp final : public DiSurfProp<CoSpectrumT<float>> {
public:
    using Spectrum = CoSpectrumT<float>;

    struct Entry {
        std::uint8_t invert = 0;
        // When set, colour is the entry's final value (clamped, inverted).
        std::uint8_t constant = 0;
        std::int32_t mapId = 0;
        Spectrum colour;
    };

    // Builds the property from the host material at time t: source entries
    // give invert flag, map id and fallback colour (their constant flags are
    // ignored). The offset is 1 - weight when invert is set, else 0; both are
    // divided by pi on request. Narrows validity by the maps feeding the
    // entries. Entries whose host value is constant around the material are
    // folded into constant colours.
    DiMultiQorMappedSurfProp(TimeValue t, Mtl* material, int nbEntries, const Entry* entries, bool divideByPi,
                             float weight, bool invert, std::uint16_t materialId, Interval& validity);
    DiMultiQorMappedSurfProp(DiPersistenceContext& context, ILoad* load);

    Spectrum evaluate(const DiSurfPoint& point, ShadeContext* sc) const override;
    // Zero: the value needs a shade context.
    Spectrum evaluateUnmapped(const DiSurfPoint&) const override { return Spectrum(); }
    void save(ISave* save) const override;

    // True when the property can only evaluate to zero.
    bool isAlwaysZero() const;
    // True when every entry is constant and the value is at least one.
    bool isAlwaysOne() const;

    float getWeight() const { return _weight; }
    float getOffset() const { return _offset; }
    int getNbEntries() const { return int(_entries.size()); }
    const Entry& getEntry(int i) const { return _entries.at(std::size_t(i)); }
    std::uint16_t getMaterialId() const { return _materialId; }
    Mtl* getMaterial() const { return static_cast<Mtl*>(*_material); }

    // Brings the part of material that feeds mapId (for faces of material id
    // materialId) to time t, narrowing validity.
    static void updateForMaterialId(TimeValue t, Mtl* material, std::int32_t mapId, std::uint16_t materialId,
                                    Interval& validity);
    // Narrows validity by the map's, updates it to t, then its present and
    // switched-on sub-maps, last to first.
    static void updateMaterialTree(TimeValue t, Texmap* map, Interval& validity);

private:
    void readEntries(ILoad* load, std::int32_t nbEntries);

    std::uint16_t _materialId = 0;
    float _weight = 1.0f;
    float _offset = 0.0f;
    std::shared_ptr<void*> _material;  // back-patch cell of the host material
    std::vector<Entry> _entries;
};

} // namespace Xo
