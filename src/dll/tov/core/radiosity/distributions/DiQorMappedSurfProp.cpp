/*
 * Evaluates surface colours by asking a host material for the channel colour of a map id, either
 * one id or a product over several. Both properties reach the material through a shared cell
 * holding a raw pointer, which is set at construction or filled by the host after loading, so code
 * must cope with null until then. The multi-map constructor first brings the maps to the requested
 * time and folds entries that cannot vary into fixed colours; evaluation then queries the host for
 * the remaining ones. Saving packs all fields into one chunk, and the load constructors read them
 * back in the same order.
 */
#include "dll/tov/core/radiosity/distributions/DiQorMappedSurfProp.h"

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/support/IOError.h"
#include "dll/tov/support/JorvFunc.h"
#include "dll/tov/support/RadiosityShadeContext.h"
#include "platform/host/Color.h"
#include "platform/host/Mtl.h"
#include "platform/host/Texmap.h"

#include <algorithm>
#include <cstring>

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;

constexpr float kInvPi = 0.31830987f;
// The sum is 1 + 4 + 1 + 12. Entry in memory has another field order and may be padded, so records
// are packed and unpacked field by field.
constexpr std::size_t kEntryBytes = 18;  // invert u8, map id i32, constant u8, colour 3 f32

// Selects the branch of updateForMaterialId that asks the material which of its sub-maps are
// enabled.
const Class_ID kSubMapEnableMtlClassId(0x27190ff4u, 0x329b106eu);

// Sister-edition hosts need the material brought to time 0 before a colour
// is read.
void updateForSisterEdition(Mtl* material)
{
    if (material != nullptr && HasJORVFunc()) {
        Interval none;  // both ends TIME_NegInfinity
        material->Update(0, none);
    }
}

// The host colour of a map id at a context; false when it has none.
bool hostColour(Mtl* material, ShadeContext* sc, std::int32_t mapId, Color& out)
{
    // A missing shade context counts as having no colour, just like a missing material, so callers
    // need only one failure path.
    if (material == nullptr || sc == nullptr)
        return false;
    return material->EvalChannelColor(*sc, mapId, out);
}

Spectrum toSpectrum(const Color& c)
{
    return Spectrum(c.r, c.g, c.b);
}

// Collects a field chunk's payload without padding, in the machine's own byte order. The
// argument's type decides how many bytes are stored, which is why counts and reference ids are
// cast to int32 before put.
class ByteWriter {
public:
    template <typename T>
    void put(const T& v)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        _bytes.insert(_bytes.end(), p, p + sizeof(T));
    }
    const std::vector<std::uint8_t>& bytes() const { return _bytes; }

private:
    std::vector<std::uint8_t> _bytes;
};

} // namespace

// ---------------------------------------------------------------- single

DiQorMappedSurfProp::DiQorMappedSurfProp(bool divideByPi, std::int32_t mapId, Mtl* material)
    : _divideByPi(divideByPi ? 1 : 0), _mapId(mapId), _material(std::make_shared<void*>(material))
{
}

// The cell is created even though it holds null, because getMaterial dereferences it without a
// test. Chunks with other ids are closed unread, and a repeated field chunk replaces the earlier
// values.
DiQorMappedSurfProp::DiQorMappedSurfProp(DiPersistenceContext&, ILoad* load)
    : _material(std::make_shared<void*>(nullptr))
{
    bool haveFields = false;
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        if (chunk.id() == DiChunk::Field0) {
            _divideByPi = diReadValue<std::uint8_t>(load);
            _mapId = diReadValue<std::int32_t>(load);
            // The material is still null here; the host writes it into this cell later, so nothing
            // in the constructor may use it.
            _material = diRecordHostBackpatch(load, diReadValue<std::int32_t>(load));
            haveFields = true;
        }
        chunk.close();
    }
    if (!haveFields)
        throwIOError(IO_ERROR);
}

// Without a material, a context or a channel colour the result is black. Clamping comes before the
// scaling, so a channel of 2.0 with the flag set ends as 1/pi, about 0.318.
Spectrum DiQorMappedSurfProp::evaluate(const DiSurfPoint&, ShadeContext* sc) const
{
    Mtl* material = getMaterial();
    updateForSisterEdition(material);
    Color c;
    if (!hostColour(material, sc, _mapId, c))
        c = Color::Black();
    c.ClampMinMax();
    Spectrum s = toSpectrum(c);
    if (_divideByPi)
        s *= kInvPi;
    return s;
}

// The payload is 1 + 4 + 4 = 9 bytes, in the order the load constructor reads it.
void DiQorMappedSurfProp::save(ISave* save) const
{
    diWriteTag(save, "QorMappedSurfProp");
    ByteWriter w;
    w.put(_divideByPi);
    w.put(_mapId);
    w.put(static_cast<std::int32_t>(save->GetRefID(getMaterial())));
    diWriteFieldChunk(save, DiChunk::Field0, w.bytes().data(), static_cast<ULONG>(w.bytes().size()));
}

// ---------------------------------------------------------------- multi

DiMultiQorMappedSurfProp::DiMultiQorMappedSurfProp(TimeValue t, Mtl* material, int nbEntries, const Entry* entries,
                                                   bool divideByPi, float weight, bool invert,
                                                   std::uint16_t materialId, Interval& validity)
    : _materialId(materialId), _weight(weight), _offset(invert ? 1.0f - weight : 0.0f),
      _material(std::make_shared<void*>(material))
{
    XO_ASSERT(nbEntries >= 0);
    XO_ASSERT(nbEntries == 0 || entries != nullptr);
    // Scales both terms so that evaluate needs no flag. With weight 0.25 and invert set the offset
    // is 0.75, and after division they are about 0.080 and 0.239.
    if (divideByPi) {
        _offset *= kInvPi;
        _weight *= kInvPi;
    }

    // Stands in for a real shading point while testing for constancy: front face, at time t, with
    // the given material id.
    RadiosityShadeContext sc(static_cast<std::uint32_t>(t), 1);
    sc.SetBackFace(false);
    sc.SetMtlNum(materialId);

    updateForSisterEdition(material);

    // A map that varies around the point makes no entry constant.
    bool allowConstant = true;
    // The test covers every switched-on map of the material, not just those feeding the entries,
    // so a single varying map keeps all entries live. Without a material, folding stays allowed.
    if (material != nullptr) {
        for (int i = 0; i < material->NumSubTexmaps() && allowConstant; ++i) {
            Texmap* map = material->GetSubTexmap(i);
            if (map != nullptr && material->SubTexmapOn(i) && !map->IsOutputConstant(sc))
                allowConstant = false;
        }
    }

    _entries.resize(std::size_t(nbEntries));
    for (int i = 0; i < nbEntries; ++i) {
        const Entry& source = entries[i];
        Entry& entry = _entries[std::size_t(i)];
        entry.invert = source.invert;
        entry.mapId = source.mapId;
        entry.constant = 0;
        // Runs before the folding test so that validity is narrowed for live entries too, and so
        // that the colour read below sees maps updated to time t.
        updateForMaterialId(t, material, entry.mapId, materialId, validity);
        if (!allowConstant)
            continue;

        bool constant = material == nullptr || material->IsChannelConstant(sc, entry.mapId);
        Color c;
        bool haveColour = hostColour(material, &sc, entry.mapId, c);
        // With no host colour the entry is fixed to the source's fallback colour, even if the
        // material did not call the channel constant.
        if (!haveColour)
            constant = true;
        if (!constant)
            continue;
        if (!haveColour)
            c = Color(source.colour.r, source.colour.g, source.colour.b);
        // Clamping must precede the inversion to keep the result in range: 1.5 becomes 1 and then
        // 0, not -0.5. Evaluate uses the stored colour as it is and must not invert it again.
        c.ClampMinMax();
        if (entry.invert)
            c = Color::White() - c;
        entry.constant = 1;
        entry.colour = toSpectrum(c);
    }
}

// Accepts two layouts, of which save writes only the Field1 one. The material id is not stored, so
// a loaded property reports 0.
DiMultiQorMappedSurfProp::DiMultiQorMappedSurfProp(DiPersistenceContext&, ILoad* load)
    : _material(std::make_shared<void*>(nullptr))
{
    bool haveFields = false;
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        if (chunk.id() == DiChunk::Field1) {
            _weight = diReadValue<float>(load);
            _offset = diReadValue<float>(load);
            auto n = diReadValue<std::int32_t>(load);
            // The extra bytes are weight, offset, count and reference id, so two entries need 2 *
            // 18 + 16 = 52 bytes. The check must come before readEntries, which allocates by this
            // count.
            diCheckCountFits(load, n, kEntryBytes, 4 + 4 + 4 + 4);
            readEntries(load, n);
            _material = diRecordHostBackpatch(load, diReadValue<std::int32_t>(load));
            haveFields = true;
        } else if (chunk.id() == DiChunk::Field0) {
            // Older form: a divide-by-pi flag instead of weight and offset.
            bool divideByPi = diReadValue<std::uint8_t>(load) != 0;
            auto n = diReadValue<std::int32_t>(load);
            diCheckCountFits(load, n, kEntryBytes, 1 + 4 + 4);
            readEntries(load, n);
            _material = diRecordHostBackpatch(load, diReadValue<std::int32_t>(load));
            _weight = divideByPi ? kInvPi : 1.0f;
            _offset = 0.0f;
            haveFields = true;
        }
        chunk.close();
    }
    if (!haveFields)
        throwIOError(IO_ERROR);
}

// Fills a local list and moves it in only when every record has been read, so a failing read
// leaves _entries unchanged. The fields after the first byte are unaligned in the buffer, hence
// memcpy.
void DiMultiQorMappedSurfProp::readEntries(ILoad* load, std::int32_t nbEntries)
{
    std::vector<Entry> entries(std::size_t(std::max(nbEntries, 0)));
    for (Entry& e : entries) {
        std::uint8_t bytes[kEntryBytes];
        diRead(load, bytes, kEntryBytes);
        float rgb[3];
        e.invert = bytes[0];
        std::memcpy(&e.mapId, bytes + 1, 4);
        e.constant = bytes[5];
        std::memcpy(rgb, bytes + 6, 12);
        e.colour = Spectrum(rgb[0], rgb[1], rgb[2]);
    }
    _entries = std::move(entries);
}

// An empty list gives weight + offset, since the product starts at one.
Spectrum DiMultiQorMappedSurfProp::evaluate(const DiSurfPoint&, ShadeContext* sc) const
{
    Mtl* material = getMaterial();
    updateForSisterEdition(material);
    Spectrum product(1.0f, 1.0f, 1.0f);
    for (const Entry& e : _entries) {
        if (e.constant) {
            product *= e.colour;
            continue;
        }
        Color c;
        if (!hostColour(material, sc, e.mapId, c)) {
            // One failed query zeroes the product and ends the loop, but the offset is still
            // added: weight 0.25 with offset 0.75 yields 0.75, not black.
            product = Spectrum();
            break;
        }
        c.ClampMinMax();
        if (e.invert)
            c = Color::White() - c;
        product *= toSpectrum(c);
    }
    return _weight * product + Spectrum(_offset);
}

void DiMultiQorMappedSurfProp::save(ISave* save) const
{
    diWriteTag(save, "MultiQorMappedSurfProp");
    ByteWriter w;
    w.put(_weight);
    w.put(_offset);
    w.put(static_cast<std::int32_t>(_entries.size()));
    for (const Entry& e : _entries) {
        w.put(e.invert);
        w.put(e.mapId);
        w.put(e.constant);
        w.put(e.colour.r);
        w.put(e.colour.g);
        w.put(e.colour.b);
    }
    w.put(static_cast<std::int32_t>(save->GetRefID(getMaterial())));
    diWriteFieldChunk(save, DiChunk::Field1, w.bytes().data(), static_cast<ULONG>(w.bytes().size()));
}

// Works on an upper bound: live entries count as 1, the most a clamped colour can give, and
// constant ones by their largest channel. The bound holds for weights that are not negative. False
// does not prove a visible value: constant pure red times pure green is black, yet gives v = 1.
bool DiMultiQorMappedSurfProp::isAlwaysZero() const
{
    float v = 1.0f;
    for (const Entry& e : _entries) {
        if (!(v > 0.0f))
            break;
        if (e.constant)
            v *= e.colour.maxChannel();
    }
    return !(_weight * v + _offset > 0.0f);
}

// Uses the smallest channel of each entry, so that all three channels reach one when the test
// passes. An empty list with weight 1 and offset 0 passes.
bool DiMultiQorMappedSurfProp::isAlwaysOne() const
{
    float v = 1.0f;
    for (const Entry& e : _entries) {
        if (!e.constant)
            return false;
        v *= std::min(e.colour.r, std::min(e.colour.g, e.colour.b));
    }
    return _weight * v + _offset >= 1.0f;
}

void DiMultiQorMappedSurfProp::updateForMaterialId(TimeValue t, Mtl* material, std::int32_t mapId,
                                                   std::uint16_t materialId, Interval& validity)
{
    // Descends through nested multi-materials with the same id, wrapping it at each level: id 5
    // among 3 sub-materials picks slot 2. An empty slot ends the search with nothing updated.
    while (material != nullptr && material->IsMultiMtl()) {
        int m = material->NumSubMtls();
        material = material->GetSubMtl(m > 0 ? int(materialId) % m : 0);
    }
    if (material == nullptr)
        return;

    for (int i = material->NumSubMtls() - 1; i >= 0; --i)
        if (Mtl* sub = material->GetSubMtl(i))
            updateForMaterialId(t, sub, mapId, materialId, validity);

    const int nbSubMaps = material->NumSubTexmaps();
    // Only the map in the slot fed by mapId is updated here. Materials that translate channel ids
    // supply the slot themselves; for others mapId is the slot index. A slot that is out of range
    // or switched off leaves validity alone.
    if (material->ClassID() == STANDARD_MTL_CLASS_ID || material->IsSubClassOf(STANDARD_MTL_BASE_CLASS_ID)) {
        int slot = -1;
        if (material->TranslatesChannelIds()) {
            int channel = material->ChannelToSubTexmap(mapId);
            if (channel >= 0 && channel < nbSubMaps && material->GetMapState(channel) == MTL_MAP_ON)
                slot = channel;
        } else if (mapId >= 0 && mapId < nbSubMaps && material->SubTexmapOn(mapId)) {
            slot = mapId;
        }
        if (slot >= 0)
            updateMaterialTree(t, material->GetSubTexmap(slot), validity);
    } else if (material->IsSubClassOf(kSubMapEnableMtlClassId)) {
        auto* enable = static_cast<IMtlSubMapEnable*>(material->GetInterface(MTL_SUBMAP_ENABLE_INTERFACE));
        if (enable != nullptr && mapId >= 0 && mapId < nbSubMaps && enable->IsSubMapEnabled(mapId))
            updateMaterialTree(t, material->GetSubTexmap(mapId), validity);
    } else {
        // Nothing here links mapId to a slot for other material kinds, so every switched-on map is
        // updated and may narrow validity.
        for (int i = nbSubMaps - 1; i >= 0; --i)
            if (material->GetSubTexmap(i) != nullptr && material->SubTexmapOn(i))
                updateMaterialTree(t, material->GetSubTexmap(i), validity);
    }
}

void DiMultiQorMappedSurfProp::updateMaterialTree(TimeValue t, Texmap* map, Interval& validity)
{
    // Needed because the standard-material branch passes its slot's map without testing it for
    // null.
    if (map == nullptr)
        return;
    validity &= map->Validity(t);
    map->Update(t, validity);
    for (int i = map->NumSubTexmaps() - 1; i >= 0; --i)
        if (map->GetSubTexmap(i) != nullptr && map->SubTexmapOn(i))
            updateMaterialTree(t, map->GetSubTexmap(i), validity);
}

} // namespace Xo
