// Light painted onto the vertices of a solved object, kept apart from the
// computed solution so that it can be applied again after every
// reconstruction, saved with the solution and copied with it.
//
// A key is an output vertex index for the front side, or the side length n
// (the object's vertex count) plus the vertex index for the back side; keys
// lie in [0, 2n). The amounts are stored compactly as records over runs of
// consecutive keys (SdLightPaintRecord, keyed by base in SdLightPaintMap):
// values cover [base, end), and are non-zero only on the painted range
// [first, last).
//
// Records are kept more than kGap keys apart: painting a range that comes
// within kGap keys of existing records merges them into one.
//
// Saved form: one chunk 0x332 per record, in key order: base, end, first,
// last (u32 each), then the amounts of the keys first .. last - 1 (f32).
#pragma once

#include <cstdint>

#include "dll/tov/core/radiosity/scene/SdObject.h"

class ILoad;
class ISave;

namespace Xo {

class SdLightPaint {
public:
    static constexpr std::uint32_t kGap = 22;
    static constexpr unsigned short kChunkId = 0x332;

    // A view of a record map with the side length its keys were made with.
    SdLightPaint(SdLightPaintMap& records, std::uint32_t sideLength) : _records(records), _n(sideLength) {}

    // Widens [first, last) by up to two keys on each side without leaving
    // the side (the multiple-of-n block) it starts or ends in. n must be > 0.
    static void widenRange(std::uint32_t n, std::uint32_t& first, std::uint32_t& last);

    // Amount recorded for a key; 0 when no record holds it.
    float lookup(std::uint32_t key) const;

    // Records amounts[0 .. last - first] for the keys first .. last
    // (inclusive), merging the records it comes near. Refused (false,
    // nothing changed) with a side length of 0, when last < first or when a
    // key lies outside [0, 2n).
    bool paint(std::uint32_t first, std::uint32_t last, const float* amounts);

    // One chunk 0x332 per record at the current level. Stream failures raise
    // IOErrorEx.
    void save(ISave* save) const;

    // Reads the 0x332 chunks of the current level into records; other
    // chunks are skipped, as is a record equivalent to one already held.
    // A short or failed transfer, and a record whose keys are out of order
    // or whose amounts do not fit its chunk, raise IOErrorEx (code 2 for bad
    // data); the records read before stay.
    static void load(SdLightPaintMap& records, ILoad* load);

    // Replaces to's records by copies of from's.
    static void assign(SdLightPaintMap& to, const SdLightPaintMap& from);

    // Removes every record; true when there were any.
    static bool clear(SdLightPaintMap& records);

    std::uint32_t sideLength() const { return _n; }

private:
    SdLightPaintMap& _records;
    std::uint32_t _n;
};

} // namespace Xo
