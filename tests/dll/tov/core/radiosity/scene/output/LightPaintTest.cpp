/*
 * Checks how painted light is stored as records over ranges of vertex keys and how it changes an
 * object's vertex values. A SdLightPaint works on a map it does not own and takes the number of
 * keys per side: front keys come first, back keys follow, so vertex v has back key n + v. The
 * record tests use the map alone, through painting, saving and loading. The object tests go
 * through paintLight, which changes the values at once and records the total, and applyLightPaint,
 * which puts recorded totals onto new values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dll/tov/core/radiosity/scene/SdLightPaint.h"
#include "dll/tov/core/radiosity/scene/SdValueArray.h"
#include "dll/tov/core/radiosity/scene/output/OutputFixture.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/ChunkStream.h"
#include "support/FuzzSeeds.h"

namespace Xo {
namespace {

using Spectrum = CoSpectrumT<float>;

// The bounds of one record without its amounts. Both ranges are half-open: base..end is what the
// record stores, first..last the painted part inside it. Painting key 50 gives 48, 53, 50, 51.
struct Range {
    std::uint32_t base, end, first, last;
    bool operator==(const Range&) const = default;
};

// Besides copying the bounds, checks two invariants on the way: a record is filed under its own
// base, and it holds one amount per key of base..end.
std::vector<Range> ranges(const SdLightPaintMap& m) {
    std::vector<Range> out;
    for (const auto& [base, r] : m) {
        EXPECT_EQ(base, r.base);
        EXPECT_EQ(r.values.size(), std::size_t(r.end - r.base));
        out.push_back({r.base, r.end, r.first, r.last});
    }
    return out;
}

// Paints a single key; paint takes an inclusive range, so the key is passed as both ends. The
// amount replaces the recorded one instead of adding to it.
bool paintKey(SdLightPaint& p, std::uint32_t key, float amount) { return p.paint(key, key, &amount); }

TEST(LightPaintRecords, WideningStaysInsideTheSide) {
    struct Case {
        std::uint32_t n, first, last, wantFirst, wantLast;
    };
    for (const Case& c : {Case{100, 50, 51, 48, 53}, Case{100, 0, 1, 0, 3}, Case{100, 101, 102, 100, 104},
                          Case{100, 99, 100, 97, 100}, Case{100, 199, 200, 197, 200}, Case{1, 0, 1, 0, 1}}) {
        std::uint32_t f = c.first, l = c.last;
        // Widens f..l in place by two keys at both ends, but not across a side. With 100 keys per
        // side, 50..51 becomes 48..53, while 101..102 becomes 100..104 because the back side
        // starts at 100.
        SdLightPaint::widenRange(c.n, f, l);
        EXPECT_EQ(f, c.wantFirst) << c.first << ".." << c.last;
        EXPECT_EQ(l, c.wantLast) << c.first << ".." << c.last;
    }
}

TEST(LightPaintRecords, PaintingMergesNearbyRecordsAndKeepsFarOnesApart) {
    SdLightPaintMap m;
    SdLightPaint p(m, 100);
    ASSERT_TRUE(paintKey(p, 50, 1.0f));
    EXPECT_EQ(ranges(m), (std::vector<Range>{{48, 53, 50, 51}}));
    ASSERT_TRUE(paintKey(p, 80, 2.0f)); // 25 keys away: a record of its own
    EXPECT_EQ(ranges(m), (std::vector<Range>{{48, 53, 50, 51}, {78, 83, 80, 81}}));
    // Key 60 widens to 58..63, which is 5 keys after the first record and 15 before the second.
    // Both gaps are bridged, although the 25 between the two records were not.
    ASSERT_TRUE(paintKey(p, 60, 3.0f)); // near both: one record over all three
    EXPECT_EQ(ranges(m), (std::vector<Range>{{48, 83, 50, 81}}));
    EXPECT_FLOAT_EQ(p.lookup(50), 1.0f);
    EXPECT_FLOAT_EQ(p.lookup(60), 3.0f);
    EXPECT_FLOAT_EQ(p.lookup(80), 2.0f);
    // Key 55 lies inside the merged record but was never painted, and key 10 lies in no record;
    // both read as zero.
    EXPECT_FLOAT_EQ(p.lookup(55), 0.0f);
    EXPECT_FLOAT_EQ(p.lookup(10), 0.0f);

    ASSERT_TRUE(paintKey(p, 60, 5.0f)); // in place: the new total replaces the old
    EXPECT_FLOAT_EQ(p.lookup(60), 5.0f);
    EXPECT_EQ(m.size(), 1u);

    ASSERT_TRUE(paintKey(p, 0, 1.0f));
    EXPECT_EQ(ranges(m).front(), (Range{0, 3, 0, 1}));
}

TEST(LightPaintRecords, BadRequestsAreRefused) {
    SdLightPaintMap m;
    float a[2] = {1, 1};
    EXPECT_FALSE(SdLightPaint(m, 0).paint(0, 0, a));   // no side length
    // With 10 keys per side the valid keys are 0 to 19, so 20 is the first one refused.
    EXPECT_FALSE(SdLightPaint(m, 10).paint(20, 20, a)); // beyond both sides
    EXPECT_FALSE(SdLightPaint(m, 10).paint(5, 4, a));   // reversed range
    EXPECT_TRUE(m.empty());
    EXPECT_TRUE(SdLightPaint(m, 10).paint(18, 19, a));  // the last back keys
    EXPECT_EQ(ranges(m), (std::vector<Range>{{16, 20, 18, 20}}));
}

TEST(LightPaintRecords, SaveLoadAndAssignKeepRangesAndAmounts) {
    SdLightPaintMap m;
    SdLightPaint p(m, 1000);
    // Keys 50 and 52 are close enough to share a record, so these four calls leave three records.
    paintKey(p, 50, 1.5f);
    paintKey(p, 52, -2.0f);
    paintKey(p, 300, 4.0f);
    paintKey(p, 700, 0.25f);
    ChunkSaver saver;
    p.save(&saver);
    ASSERT_TRUE(saver.isBalanced());
    XoTestSeeds::writeFuzzSeed("fuzz_light_paint", "four-records", saver.bytes());

    SdLightPaintMap loaded;
    ChunkLoader loader(saver.bytes());
    SdLightPaint::load(loaded, &loader);
    EXPECT_EQ(ranges(loaded), ranges(m));
    SdLightPaint q(loaded, 1000);
    // Includes margin keys (48, 702) and the unpainted 51 between two painted keys, whose zeros
    // must survive the round trip too.
    for (std::uint32_t key : {48u, 50u, 51u, 52u, 300u, 700u, 702u})
        EXPECT_FLOAT_EQ(q.lookup(key), p.lookup(key)) << key;

    SdLightPaintMap copy;
    // Gives the target a record of its own, so that assign has to replace its contents and not
    // merge into them.
    paintKey(*std::make_unique<SdLightPaint>(copy, 1000), 5, 9.0f);
    SdLightPaint::assign(copy, m);
    EXPECT_EQ(ranges(copy), ranges(m));
    EXPECT_FLOAT_EQ(SdLightPaint(copy, 1000).lookup(52), -2.0f);
    EXPECT_EQ(m.size(), 3u);
    // clear reports whether there was anything to remove, hence true and then false.
    EXPECT_TRUE(SdLightPaint::clear(copy));
    EXPECT_FALSE(SdLightPaint::clear(copy));
}

// Builds one record chunk by hand: base, end, first and last as 32-bit words, then the amounts.
// The amounts cover first..last only, since the margins are not stored; 10, 15, 11, 14 calls for
// three.
std::vector<std::uint8_t> recordChunk(std::vector<std::uint32_t> header, std::size_t nbAmounts) {
    ChunkSaver saver;
    saver.BeginChunk(SdLightPaint::kChunkId);
    saver.Write(header.data(), ULONG(header.size() * 4), nullptr);
    std::vector<float> amounts(nbAmounts, 1.0f);
    if (nbAmounts) saver.Write(amounts.data(), ULONG(nbAmounts * 4), nullptr);
    saver.EndChunk();
    return saver.bytes();
}

TEST(LightPaintRecords, MalformedRecordsFailTheLoadWithCodeTwo) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> header;
        std::size_t nbAmounts;
    };
    // A valid header keeps base <= first <= last <= end. Where a bound is wrong, the amounts given
    // mostly match last - first, so the bound itself has to be caught. The billion-key margin
    // would need about 4 GB of floats for a single stored amount.
    const Case cases[] = {
        {"end before base", {10, 5, 6, 7}, 1},
        {"first before base", {10, 15, 9, 11}, 2},
        {"last beyond end", {10, 15, 11, 16}, 5},
        {"last before first", {10, 15, 13, 12}, 0},
        {"amounts beyond the chunk", {10, 15, 11, 14}, 1},
        {"a margin wider than the gap", {0, 1000000000, 10, 11}, 1},
        {"truncated header", {10}, 0},
    };
    for (const Case& c : cases) {
        ChunkLoader loader(recordChunk(c.header, c.nbAmounts));
        SdLightPaintMap m;
        try {
            SdLightPaint::load(m, &loader);
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const IOErrorEx& e) {
            EXPECT_EQ(e.getCode(), std::uint32_t(IO_ERROR)) << c.what;
        }
        // A refused record must not stay behind half loaded.
        EXPECT_TRUE(m.empty()) << c.what;
    }
}

TEST(LightPaintRecords, ARecordNearOneAlreadyHeldIsSkippedOnLoad) {
    ChunkSaver saver;
    // Writes records 10..13 and 20..23. The gap of 7 keys is within the distance at which painting
    // would merge them, but loading keeps the first and drops the second.
    for (std::uint32_t base : {10u, 20u}) {
        saver.BeginChunk(SdLightPaint::kChunkId);
        const std::uint32_t header[4] = {base, base + 3, base + 1, base + 2};
        saver.Write(header, 16, nullptr);
        const float amount = float(base);
        saver.Write(&amount, 4, nullptr);
        saver.EndChunk();
    }
    saver.BeginChunk(0x333); // not ours
    saver.EndChunk();
    ChunkLoader loader(saver.bytes());
    SdLightPaintMap m;
    SdLightPaint::load(m, &loader);
    EXPECT_EQ(ranges(m), (std::vector<Range>{{10, 13, 11, 12}}));
}

// ---------------------------------------------------------------- values

TEST(LightPaintValues, ScalingGrowsTheSumByTheAmountKeepingTheHue) {
    struct Case {
        Spectrum before;
        float amount;
        Spectrum after;
    };
    // The amount is added to the sum of the channels: 1, 2, 0 plus 1.5 goes from 3 to 4.5, a
    // factor of 1.5. Black has no hue, so 3 is spread as 1, 1, 1. Taking away more than the sum
    // stops at black.
    for (const Case& c : {Case{{0, 0, 0}, 3.0f, {1, 1, 1}}, Case{{1, 1, 1}, -5.0f, {0, 0, 0}},
                          Case{{1, 2, 0}, 1.5f, {1.5f, 3, 0}}, Case{{0, 0, 0}, -1.0f, {0, 0, 0}},
                          Case{{0.2f, 0.3f, 0.5f}, -0.5f, {0.1f, 0.15f, 0.25f}}}) {
        Spectrum v = c.before;
        sdScaleByPaint(v, c.amount);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], c.after[k], 1e-6f) << c.before << " + " << c.amount;
    }
}

// Gives a test a split and converted object with its value array in place. The order in SetUp
// matters: the array is sized by vertex and leaf counts, which are final only after the
// conversion.
class PaintedObject : public ::testing::Test {
protected:
    void SetUp() override {
        holder = std::make_unique<test::OutputObject>();
        holder->splitRandomly(6, 10, 0.1f);
        holder->convert();
        holder->get().allocateValueArray();
    }
    // Finds a value in the array's layout: sets lie together per vertex, and two-sided objects
    // store the back sets after the front ones. With S = 2, vertex 3 and set 1 are at 7 one-sided
    // and at 15 for the back of a two-sided object.
    Spectrum& value(std::uint32_t v, int set, bool back = false) {
        SdObject& obj = o().get();
        const std::size_t S = obj._nbValueSets;
        return obj._values[obj.hasTwoSidedFaces() ? v * 2 * S + (back ? S : 0) + std::size_t(set) : v * S + std::size_t(set)];
    }
    std::unique_ptr<test::OutputObject> holder;
    test::OutputObject& o() { return *holder; }
};

TEST_F(PaintedObject, TheValueArrayIsZeroFilledAndSizedByVerticesAndLeaves) {
    SdObject& obj = o().get();
    EXPECT_EQ(obj._values.size(), std::size_t(obj._nbVertexIds + obj._nbLeaves) * obj._nbValueSets);
    for (const Spectrum& v : obj._values) EXPECT_EQ(v, Spectrum());
}

TEST_F(PaintedObject, PaintIsAppliedAtOnceAndAgainAfterAReconstruction) {
    SdObject& obj = o().get();
    value(3, 0) = Spectrum(1, 2, 0);
    value(3, 1) = Spectrum(1, 1, 1);
    ASSERT_TRUE(obj.paintLight(1.5f, 3, false));
    EXPECT_EQ(value(3, 0), Spectrum(1.5f, 3, 0));
    EXPECT_EQ(value(3, 1), Spectrum(1.5f, 1.5f, 1.5f));
    ASSERT_TRUE(obj.paintLight(1.5f, 3, false)); // the increment is applied, the total recorded
    EXPECT_FLOAT_EQ(value(3, 0).r + value(3, 0).g + value(3, 0).b, 6.0f);
    EXPECT_FLOAT_EQ(SdLightPaint(obj._lightPaint, obj._nbVertexIds).lookup(3), 3.0f);

    // A fresh reconstruction: the total is applied to the new values.
    for (Spectrum& v : obj._values) v = Spectrum(1, 1, 1);
    // The recorded total of 3 takes 1, 1, 1 from a sum of 3 to 6, so channels double. Vertices 2
    // and 4 are in the record's margin with amount zero and stay at 1.
    obj.applyLightPaint();
    EXPECT_FLOAT_EQ(value(3, 0).r, 2.0f);
    EXPECT_FLOAT_EQ(value(3, 1).g, 2.0f);
    EXPECT_FLOAT_EQ(value(2, 0).r, 1.0f);
    EXPECT_FLOAT_EQ(value(4, 0).r, 1.0f);
}

TEST_F(PaintedObject, ThirdValueSetIsNeverPainted) {
    SdObject& obj = o().get();
    obj._nbValueSets = 3;
    obj._flags |= SdObject::ThreeValueSets;
    // Swapping with an empty temporary drops the array made in SetUp, so the allocation below
    // starts from nothing with three sets.
    std::vector<Spectrum>().swap(obj._values);
    obj.allocateValueArray();
    for (Spectrum& v : obj._values) v = Spectrum(1, 1, 1);
    ASSERT_TRUE(obj.paintLight(3.0f, 0, false));
    EXPECT_EQ(value(0, 0), Spectrum(2, 2, 2));
    EXPECT_EQ(value(0, 1), Spectrum(2, 2, 2));
    EXPECT_EQ(value(0, 2), Spectrum(1, 1, 1));
}

TEST_F(PaintedObject, RequestsOutsideTheVerticesOrSidesAreRefused) {
    SdObject& obj = o().get();
    const std::vector<Spectrum> before = obj._values;
    EXPECT_FALSE(obj.hasTwoSidedFaces());
    EXPECT_FALSE(obj.paintLight(1.0f, 0, true));               // no back side to paint
    // As a key this number would be the first one of the back side, so the vertex has to be
    // checked before it is turned into a key.
    EXPECT_FALSE(obj.paintLight(1.0f, obj._nbVertexIds, false)); // no such vertex
    EXPECT_TRUE(obj._lightPaint.empty());
    EXPECT_EQ(obj._values, before);
}

TEST_F(PaintedObject, LoadedRecordsBeyondTheArrayAreSkippedWhenApplied) {
    SdObject& obj = o().get();
    const std::uint32_t n = obj._nbVertexIds;
    SdLightPaintMap records;
    // Claiming 4 * n keys per side lets the map take keys that this object's own side length would
    // refuse. The temporary vector lives until the call has returned.
    SdLightPaint(records, 4 * n).paint(3 * n, 3 * n + 1, std::vector<float>{5, 5}.data()); // keys past both sides
    SdLightPaint(records, 4 * n).paint(n + 1, n + 1, std::vector<float>{5}.data());        // a back key, one-sided object
    obj.takeLightPaint(records);
    const std::vector<Spectrum> before = obj._values;
    obj.applyLightPaint();
    EXPECT_EQ(obj._values, before);
}

TEST(LightPaintValues, TwoSidedObjectsPaintEachSideOnItsOwn) {
    test::GridSpec g;
    g.faceFlags = SdFace::TwoSided;
    test::OutputObject o(g);
    SdObject& obj = o.get();
    obj.computeAreaAndEmission(0);
    ASSERT_TRUE(obj.hasTwoSidedFaces());
    o.convert();
    obj.allocateValueArray();
    EXPECT_EQ(obj._values.size(), std::size_t(obj._nbVertexIds + obj._nbLeaves) * 2 * obj._nbValueSets);
    ASSERT_TRUE(obj.paintLight(3.0f, 1, true));
    const std::size_t S = obj._nbValueSets;
    // Vertex 1, back side, set 0: two sides of S values for vertex 0, then S front values of
    // vertex 1. The front value checked next stays black.
    EXPECT_EQ(obj._values[1 * 2 * S + S], Spectrum(1, 1, 1));
    EXPECT_EQ(obj._values[1 * 2 * S], Spectrum());
    EXPECT_FLOAT_EQ(SdLightPaint(obj._lightPaint, obj._nbVertexIds).lookup(obj._nbVertexIds + 1), 3.0f);
}

} // namespace
} // namespace Xo
