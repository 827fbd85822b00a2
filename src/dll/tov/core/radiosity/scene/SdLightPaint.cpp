/*
 * Stores painted amounts in a map of records ordered by key and keeps those records more than kGap
 * keys apart. Painting relies on that spacing: it gathers the records near the new range, folds
 * them with the new amounts into one record, and only then erases the old ones. Loading applies
 * the same nearness test to skip a record that would crowd one already held, so paint present
 * before the load wins. The view holds the map by reference, so the map must outlive it.
 */
#include "dll/tov/core/radiosity/scene/SdLightPaint.h"

#include <algorithm>
#include <vector>

#include "base/ExBase.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/ILoad.h"
#include "platform/host/ISave.h"

namespace Xo {

namespace {

// Whether a record lies within kGap keys of the range [first, last).
bool nearRange(const SdLightPaintRecord& r, std::uint64_t first, std::uint64_t last) {
    // A distance of exactly kGap still counts as near: for a record ending at 10, a range starting
    // at 32 is near and one starting at 33 is not. The sums are 64-bit so that keys close to the
    // top of the u32 range cannot wrap.
    return !(std::uint64_t(r.end) + SdLightPaint::kGap < first) && !(last + SdLightPaint::kGap < r.base);
}

// Bases of the records near [first, last), in key order.
std::vector<std::uint32_t> recordsNear(const SdLightPaintMap& records, std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint32_t> found;
    // Records are ordered by base and by end alike (they never overlap):
    // start from the last one that begins at or before first.
    auto it = records.upper_bound(std::uint32_t(std::min<std::uint64_t>(first, 0xFFFFFFFFu)));
    if (it != records.begin()) --it;
    while (it != records.begin()) {
        auto before = std::prev(it);
        if (std::uint64_t(before->second.end) + SdLightPaint::kGap < first) break;
        it = before;
    }
    // The scan may begin on a record that ends too far to the left, hence the nearRange test. To
    // the right, the first base beyond the gap ends the scan, since later bases are larger still.
    for (; it != records.end() && !(last + SdLightPaint::kGap < it->second.base); ++it)
        if (nearRange(it->second, first, last)) found.push_back(it->first);
    return found;
}

void checkTransfer(IOResult result, ULONG moved, ULONG asked) {
    if (result == IO_END) return;
    if (result != IO_OK) throwIOError(std::uint32_t(result));
    if (moved != asked) throwIOError(IO_ERROR);
}

void writeBytes(ISave* save, const void* data, ULONG n) {
    ULONG moved = 0;
    const IOResult result = save->Write(data, n, &moved);
    checkTransfer(result, moved, n);
}

void readBytes(ILoad* load, void* data, ULONG n) {
    ULONG moved = 0;
    const IOResult result = load->Read(data, n, &moved);
    checkTransfer(result, moved, n);
}

void readRecord(SdLightPaintMap& records, ILoad* load) {
    std::uint32_t range[2];
    readBytes(load, range, sizeof(range));
    const std::uint32_t base = range[0], end = range[1];
    if (end < base) throwIOError(IO_ERROR);
    if (!recordsNear(records, base, end).empty()) return; // an equivalent record is held: skip this one
    std::uint32_t painted[2];
    readBytes(load, painted, sizeof(painted));
    const std::uint32_t first = painted[0], last = painted[1];
    // Keys in order, margins no wider than the gap between records (wider
    // ones would have been merged), amounts within the chunk.
    if (first < base || last < first || end < last) throwIOError(IO_ERROR);
    // With both margins at most kGap, the span end - base exceeds the painted length by no more
    // than 44 keys, so the chunk length test that follows also bounds the array allocated for the
    // values.
    if (first - base > SdLightPaint::kGap || end - last > SdLightPaint::kGap) throwIOError(IO_ERROR);
    const std::uint64_t amountBytes = std::uint64_t(last - first) * sizeof(float);
    if (amountBytes + 4 * sizeof(std::uint32_t) > load->CurChunkLength()) throwIOError(IO_ERROR);

    SdLightPaintRecord record;
    record.base = base;
    record.end = end;
    record.first = first;
    record.last = last;
    record.values.assign(end - base, 0.0f);
    // The amounts land behind the left margin: with base 98 and first 100 they start at index 2,
    // and the margin keys keep their 0.
    if (amountBytes > 0) readBytes(load, record.values.data() + (first - base), ULONG(amountBytes));
    records.emplace(base, std::move(record));
}

} // namespace

void SdLightPaint::widenRange(std::uint32_t n, std::uint32_t& first, std::uint32_t& last) {
    XO_ASSERT(n > 0);
    // The remainder is the distance to the start of the side. With n = 100, a first of 101 moves
    // only to 100, while a first of 150 moves to 148; a last of 99 moves to 100 and a last of 100
    // stays.
    first -= std::min<std::uint32_t>(first % n, 2);
    // At the end of a side (last a multiple of n) nothing is added: the
    // next key belongs to the other side or to no vertex at all.
    last += std::min<std::uint32_t>((n - last % n) % n, 2);
}

float SdLightPaint::lookup(std::uint32_t key) const {
    // Records do not overlap, so the last one that begins at or before the key is the only one
    // that can hold it.
    auto it = _records.upper_bound(key);
    if (it == _records.begin()) return 0.0f;
    const SdLightPaintRecord& r = std::prev(it)->second;
    if (key < r.base || key >= r.end) return 0.0f;
    const std::size_t at = key - r.base;
    return at < r.values.size() ? r.values[at] : 0.0f;
}

bool SdLightPaint::paint(std::uint32_t first, std::uint32_t last, const float* amounts) {
    if (_n == 0 || last < first || std::uint64_t(last) >= 2 * std::uint64_t(_n) || !amounts) return false;
    const std::uint32_t rFirst = first, rLast = last + 1;
    std::uint32_t pFirst = rFirst, pLast = rLast;
    std::uint32_t wFirst = pFirst, wLast = pLast;
    widenRange(_n, wFirst, wLast);

    // Take in every record near the widened range, widening again with each
    // painted range taken in, until no further record comes near.
    std::vector<std::uint32_t> taken;
    // Example with n = 1000 and a record [98, 112) painted on [100, 110): painting 130 to 139
    // gives the widened range [128, 142), which is within 22 keys of 112. The record is taken, the
    // painted range becomes [100, 140) and the widened one [98, 142); the next pass finds nothing
    // new and ends the loop.
    for (;;) {
        bool grew = false;
        for (std::uint32_t base : recordsNear(_records, wFirst, wLast)) {
            if (std::find(taken.begin(), taken.end(), base) != taken.end()) continue;
            taken.push_back(base);
            const SdLightPaintRecord& r = _records.at(base);
            if (r.first < r.last) {
                pFirst = std::min(pFirst, r.first);
                pLast = std::max(pLast, r.last);
            }
            grew = true;
        }
        if (!grew) break;
        wFirst = pFirst;
        wLast = pLast;
        widenRange(_n, wFirst, wLast);
    }

    // A single record that already spans the new keys is updated in place. Its base and end stay
    // put, so its distance to the other records does not change.
    if (taken.size() == 1) {
        SdLightPaintRecord& r = _records.at(taken.front());
        if (rFirst >= r.base && rLast <= r.end && r.values.size() == std::size_t(r.end - r.base)) {
            std::copy(amounts, amounts + (rLast - rFirst), r.values.begin() + (rFirst - r.base));
            r.first = std::min(r.first, rFirst);
            r.last = std::max(r.last, rLast);
            return true;
        }
    }

    SdLightPaintRecord merged;
    merged.base = wFirst;
    merged.end = wLast;
    merged.first = pFirst;
    merged.last = pLast;
    merged.values.assign(wLast - wFirst, 0.0f);
    for (std::uint32_t base : taken) {
        const SdLightPaintRecord& r = _records.at(base);
        for (std::uint32_t k = std::max(r.first, wFirst); k < std::min(r.last, wLast); ++k)
            if (k >= r.base && std::size_t(k - r.base) < r.values.size())
                merged.values[k - wFirst] = r.values[k - r.base];
    }
    // The new amounts go in after the old ones, so they replace earlier paint on the same keys
    // rather than add to it.
    std::copy(amounts, amounts + (rLast - rFirst), merged.values.begin() + (rFirst - wFirst));
    // The old records must go before the insertion: the merged base often equals the base of one
    // of them, and emplace would then insert nothing.
    for (std::uint32_t base : taken) _records.erase(base);
    const auto inserted = _records.emplace(merged.base, std::move(merged));
    XO_ASSERT(inserted.second);
    return true;
}

void SdLightPaint::save(ISave* save) const {
    for (const auto& entry : _records) {
        const SdLightPaintRecord& r = entry.second;
        save->BeginChunk(kChunkId);
        // Ends the chunk on every way out of the loop body, including an exception from
        // writeBytes.
        struct Closer {
            ISave* save;
            ~Closer() { save->EndChunk(); }
        } closer{save};
        const std::uint32_t header[4] = {r.base, r.end, r.first, r.last};
        writeBytes(save, header, sizeof(header));
        if (r.last > r.first) {
            // Only the painted amounts; keys the array does not hold write 0.
            std::vector<float> amounts(r.last - r.first, 0.0f);
            for (std::uint32_t k = r.first; k < r.last; ++k)
                if (k >= r.base && std::size_t(k - r.base) < r.values.size())
                    amounts[k - r.first] = r.values[k - r.base];
            writeBytes(save, amounts.data(), ULONG(amounts.size() * sizeof(float)));
        }
    }
}

void SdLightPaint::load(SdLightPaintMap& records, ILoad* load) {
    for (;;) {
        IOResult result = load->OpenChunk();
        if (result == IO_END) break;
        if (result != IO_OK) throwIOError(std::uint32_t(result));
        if (load->CurChunkID() == kChunkId) {
            try {
                readRecord(records, load);
            } catch (...) {
                // The chunk is closed before the error travels on, so the stream is back at the
                // level where the caller opened it. The result of this close is ignored in favour
                // of the original error.
                load->CloseChunk();
                throw;
            }
        }
        result = load->CloseChunk();
        if (result != IO_OK && result != IO_END) throwIOError(std::uint32_t(result));
    }
}

void SdLightPaint::assign(SdLightPaintMap& to, const SdLightPaintMap& from) {
    // Assigning a map to itself would otherwise clear the source before it is copied.
    if (&to == &from) return;
    to.clear();
    for (const auto& entry : from) to.emplace_hint(to.end(), entry.first, entry.second);
}

bool SdLightPaint::clear(SdLightPaintMap& records) {
    const bool had = !records.empty();
    SdLightPaintMap().swap(records);
    return had;
}

} // namespace Xo
