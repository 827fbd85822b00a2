/*
 * Checks how surface properties evaluate: constants, products and inversions first, then the kinds
 * that ask a host material for a colour. A scripted material supplies the answers and records the
 * queries, while logging maps record the order of updates. The multi-mapped tests follow a
 * property from construction, where maps are updated, the validity interval is narrowed and
 * constant entries are folded, to evaluation, which computes weight times product plus offset.
 * SisterEditionScope changes a process-wide function table, so the tests that need it hold it for
 * a limited scope. The last test evaluates shared properties from several threads.
 */
#include "dll/tov/core/radiosity/distributions/DiQorMappedSurfProp.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "dll/tov/core/radiosity/distributions/surfprops/ScriptedMtl.h"

#include "base/ExBase.h"
#include "dll/tov/support/JorvFunc.h"
#include "dll/tov/support/RadiosityShadeContext.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

using namespace Xo;
using XoTest::LoggingTexmap;
using XoTest::ScriptedMtl;

namespace {

using Spectrum = CoSpectrumT<float>;
using SurfProp = DiSurfProp<Spectrum>;
using Entry = DiMultiQorMappedSurfProp::Entry;

constexpr float kInvPi = 0.31830987f;
const DiSurfPoint kPoint{0.25f, 0.75f};

void expectSpectrum(const Spectrum& actual, const Spectrum& expected)
{
    EXPECT_FLOAT_EQ(actual.r, expected.r);
    EXPECT_FLOAT_EQ(actual.g, expected.g);
    EXPECT_FLOAT_EQ(actual.b, expected.b);
}

std::unique_ptr<SurfProp> constant(float r, float g, float b)
{
    return std::make_unique<DiConstantSurfProp<Spectrum>>(Spectrum(r, g, b));
}

// Builds an entry as a caller would pass it in. The constant flag is left alone because the
// property's constructor decides it. The colour matters just when the host cannot answer for the
// map id and the entry is folded.
Entry entry(int mapId, bool invert = false, Spectrum colour = Spectrum())
{
    Entry e;
    e.mapId = mapId;
    e.invert = invert ? 1 : 0;
    e.colour = colour;
    return e;
}

// Material whose sub-map varies around every point, so no entry is folded.
std::unique_ptr<ScriptedMtl> varyingMaterial()
{
    auto m = std::make_unique<ScriptedMtl>();
    // The slot is created before it is filled. The false handed to the map makes
    // IsOutputConstant() answer no, and the null log switches its logging off.
    m->setNbSubMaps(1);
    m->SetSubTexmap(0, std::make_shared<LoggingTexmap>("varying", nullptr, false));
    return m;
}

// Switches the sister-edition table on for one scope.
class SisterEditionScope {
public:
    SisterEditionScope()
    {
        // Just the addresses of these two variables go into the table, as non-null symbols;
        // nothing is stored in them. Being static, they stay valid for as long as the table may
        // refer to them.
        static int fn, object;
        const std::array<ExportedSymbol, 2> exports{{{JORV_IS_SUBOBJ_ANIM_ENABLED_NAME, &fn},
                                                     {JORV_FUNC_OBJECT_NAME, &object}}};
        LookUpJORVFunc(exports);
    }
    // Looking up an empty list switches the table off again. Doing it in the destructor covers an
    // early return from a failed ASSERT_ too, so later tests do not run with the sister edition
    // still active.
    ~SisterEditionScope() { LookUpJORVFunc(std::span<const ExportedSymbol>{}); }
};

} // namespace

// ---------------------------------------------------------------- plain kinds

TEST(PlainSurfProps, EvaluateAndUnmappedAgree)
{
    struct Case {
        const char* name;
        std::unique_ptr<SurfProp> prop;
        Spectrum expected;
    };
    // Expected values follow by channel. In the inverted product the inner results are 0.5, 0.25
    // and 0, so the inversion gives 0.5, 0.75 and 1. The zero in the colour product wipes out the
    // 7 of its partner.
    Case cases[] = {
        {"constant", constant(0.1f, 0.2f, 0.3f), Spectrum(0.1f, 0.2f, 0.3f)},
        {"product", std::make_unique<DiMultiplicativeSurfProp>(constant(0.5f, 2.0f, 0.25f), constant(0.5f, 0.25f, 4.0f)),
         Spectrum(0.25f, 0.5f, 1.0f)},
        {"colour product", std::make_unique<DiMultiplicativeSurfProp2>(Spectrum(2.0f, 0.5f, 0.0f), constant(0.25f, 0.5f, 7.0f)),
         Spectrum(0.5f, 0.25f, 0.0f)},
        {"inverted", std::make_unique<DiInvertedSurfProp>(constant(0.2f, 0.5f, 1.0f)), Spectrum(0.8f, 0.5f, 0.0f)},
        {"inverted product",
         std::make_unique<DiInvertedSurfProp>(
             std::make_unique<DiMultiplicativeSurfProp>(constant(0.5f, 0.5f, 0.5f), constant(1.0f, 0.5f, 0.0f))),
         Spectrum(0.5f, 0.75f, 1.0f)},
    };
    RadiosityShadeContext sc(0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSpectrum(c.prop->evaluate(kPoint, &sc), c.expected);
        // These kinds ask the host nothing, so a null shade context has to give the same result as
        // a real one.
        expectSpectrum(c.prop->evaluate(kPoint, nullptr), c.expected);
        expectSpectrum(c.prop->evaluateUnmapped(kPoint), c.expected);
        EXPECT_EQ(c.prop->query(0), nullptr);
    }
}

TEST(PlainSurfProps, ProductsPassTheShadeContextToHostMappedParts)
{
    ScriptedMtl mtl;
    mtl.colours[1] = Color(0.5f, 0.25f, 1.0f);
    // The host answers (0.5, 0.25, 1), and doubling gives (1, 0.5, 2). The 2 shows that the
    // product is not clamped; clamping applies to the host colour alone.
    DiMultiplicativeSurfProp2 prop(Spectrum(2.0f, 2.0f, 2.0f), std::make_unique<DiQorMappedSurfProp>(false, 1, &mtl));
    RadiosityShadeContext sc(0, 1);
    expectSpectrum(prop.evaluate(kPoint, &sc), Spectrum(1.0f, 0.5f, 2.0f));
    // Without a shade context the host-mapped part is zero.
    expectSpectrum(prop.evaluateUnmapped(kPoint), Spectrum());
    // Inverting a part that is zero for lack of a context gives white, so a lost host answer does
    // not always show up as black.
    DiInvertedSurfProp inverted(std::make_unique<DiQorMappedSurfProp>(false, 1, &mtl));
    expectSpectrum(inverted.evaluateUnmapped(kPoint), Spectrum(1.0f, 1.0f, 1.0f));
}

TEST(PlainSurfProps, MissingPartsFailTheAssertion)
{
    // The parts are checked in the constructor, so evaluation can rely on them being there. The
    // product is given a valid first part to show that the second one is checked in its own right.
    EXPECT_THROW(DiInvertedSurfProp(nullptr), Assertions::ExAssertionFailed);
    EXPECT_THROW(DiMultiplicativeSurfProp(constant(1, 1, 1), nullptr), Assertions::ExAssertionFailed);
    EXPECT_THROW(DiMultiplicativeSurfProp2(Spectrum(), nullptr), Assertions::ExAssertionFailed);
}

// ---------------------------------------------------------------- single host-mapped

TEST(QorMappedSurfProp, ClampsAndOptionallyDividesByPi)
{
    struct Case {
        Color host;
        bool divideByPi;
        Spectrum expected;
    };
    // The clamp comes before the division: 2 becomes 1 and then 0.3183. Dividing first would give
    // 0.6366, which lies within range and would escape the clamp.
    const Case cases[] = {
        {Color(2.0f, -1.0f, 0.5f), false, Spectrum(1.0f, 0.0f, 0.5f)},
        {Color(2.0f, -1.0f, 0.5f), true, Spectrum(0.31830987f, 0.0f, 0.15915494f)},
        {Color(0.25f, 1.0f, 0.0f), false, Spectrum(0.25f, 1.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        ScriptedMtl mtl;
        mtl.colours[MTL_CHANNEL_DIFFUSE] = c.host;
        DiQorMappedSurfProp prop(c.divideByPi, MTL_CHANNEL_DIFFUSE, &mtl);
        RadiosityShadeContext sc(0, 1);
        expectSpectrum(prop.evaluate(kPoint, &sc), c.expected);
        // There is no shade context to pass to the host on this path, so the result is zero even
        // though the material has a colour for the channel.
        expectSpectrum(prop.evaluateUnmapped(kPoint), Spectrum());
    }
}

TEST(QorMappedSurfProp, WithoutAnswerIsZero)
{
    // The material can answer map id 1, so each zero below comes from the one thing taken away in
    // that line: the context, a known map id or the material.
    ScriptedMtl mtl;
    mtl.colours[1] = Color(0.5f, 0.5f, 0.5f);
    RadiosityShadeContext sc(0, 1);
    for (bool divideByPi : {false, true}) {
        // No shade context.
        expectSpectrum(DiQorMappedSurfProp(divideByPi, 1, &mtl).evaluate(kPoint, nullptr), Spectrum());
        // The host has no colour for the map id.
        expectSpectrum(DiQorMappedSurfProp(divideByPi, 9, &mtl).evaluate(kPoint, &sc), Spectrum());
        // No host material (a back-patch that was never resolved).
        expectSpectrum(DiQorMappedSurfProp(divideByPi, 1, nullptr).evaluate(kPoint, &sc), Spectrum());
    }
}

TEST(QorMappedSurfProp, SisterEditionUpdatesTheMaterialAtTimeZeroFirst)
{
    ScriptedMtl mtl;
    mtl.colours[1] = Color(0.5f, 0.5f, 0.5f);
    RadiosityShadeContext sc(160, 1);
    DiQorMappedSurfProp prop(false, 1, &mtl);
    prop.evaluate(kPoint, &sc);
    // Outside the sister edition, evaluating queries the material but leaves its maps alone.
    EXPECT_EQ(mtl.GetUpdateCount(), 0);
    {
        SisterEditionScope sister;
        Interval valid = FOREVER;
        // This explicit update sets the last update time to 320, so the 0 found below must come
        // from evaluate(). The count of 2 is this update plus that one.
        mtl.Update(320, valid);
        prop.evaluate(kPoint, &sc);
        EXPECT_EQ(mtl.GetUpdateCount(), 2);
        EXPECT_EQ(mtl.GetLastUpdateTime(), 0);
        // Also without a shade context, and without a material nothing is touched.
        prop.evaluate(kPoint, nullptr);
        // The update happens before the check for a shade context, so the count rises even though
        // this evaluation just returns zero.
        EXPECT_EQ(mtl.GetUpdateCount(), 3);
        DiQorMappedSurfProp(false, 1, nullptr).evaluate(kPoint, &sc);
    }
}

// ---------------------------------------------------------------- multi host-mapped

TEST(MultiQorMappedSurfProp, WeightAndOffset)
{
    struct Case {
        float weight;
        bool invert, divideByPi;
        float expectedWeight, expectedOffset;
    };
    // Inverting adds an offset of 1 - weight, otherwise the offset is 0, and the division by pi
    // applies to both. For 0.25 inverted this gives 0.25 and 0.75, or 0.0796 and 0.2387 after the
    // division.
    const Case cases[] = {
        {0.25f, true, false, 0.25f, 0.75f},
        {0.25f, true, true, 0.07957747f, 0.2387324f},
        {0.6f, false, false, 0.6f, 0.0f},
        {0.6f, false, true, 0.6f * kInvPi, 0.0f},
    };
    for (const Case& c : cases) {
        auto mtl = varyingMaterial();
        Interval valid = FOREVER;
        DiMultiQorMappedSurfProp prop(0, mtl.get(), 0, nullptr, c.divideByPi, c.weight, c.invert, 0, valid);
        EXPECT_FLOAT_EQ(prop.getWeight(), c.expectedWeight);
        EXPECT_FLOAT_EQ(prop.getOffset(), c.expectedOffset);
        // No entries: the product is one.
        expectSpectrum(prop.evaluate(kPoint, nullptr), Spectrum(c.expectedWeight + c.expectedOffset));
    }
}

TEST(MultiQorMappedSurfProp, EvaluatesTheProductOfClampedHostColours)
{
    auto mtl = varyingMaterial();
    mtl->colours[1] = Color(2.0f, 0.5f, 0.25f);   // clamped to (1, 0.5, 0.25)
    mtl->colours[7] = Color(0.25f, -3.0f, 0.5f);  // clamped, inverted: (0.75, 1, 0.5)
    // Both ids are marked as varying, so the constructor leaves the entries as host queries, which
    // the two flag checks below confirm.
    mtl->varying = {1, 7};
    const Entry entries[] = {entry(1), entry(7, true)};
    Interval valid = FOREVER;
    DiMultiQorMappedSurfProp prop(0, mtl.get(), 2, entries, false, 0.5f, false, 3, valid);
    ASSERT_EQ(prop.getNbEntries(), 2);
    EXPECT_FALSE(prop.getEntry(0).constant);
    EXPECT_FALSE(prop.getEntry(1).constant);

    RadiosityShadeContext sc(0, 1);
    // Entry 0 contributes (1, 0.5, 0.25) and entry 1 (0.75, 1, 0.5). Half of their product is
    // (0.375, 0.25, 0.0625), and without inversion no offset is added.
    expectSpectrum(prop.evaluate(kPoint, &sc), Spectrum(0.5f * 0.75f, 0.5f * 0.5f, 0.5f * 0.125f));
    // Without a shade context the host cannot answer: offset alone.
    expectSpectrum(prop.evaluate(kPoint, nullptr), Spectrum(0.0f));
    expectSpectrum(prop.evaluateUnmapped(kPoint), Spectrum(0.0f));
}

TEST(MultiQorMappedSurfProp, FailingEntryLeavesTheOffsetAlone)
{
    auto mtl = varyingMaterial();
    mtl->colours[1] = Color(0.5f, 0.5f, 0.5f);
    mtl->colours[2] = Color(0.5f, 0.5f, 0.5f);
    // The id without an answer sits in the middle, so the first factor of 0.5 has already been
    // obtained when the query fails. It has to be dropped, not kept as a partial product.
    const Entry entries[] = {entry(1), entry(5), entry(2)};
    Interval valid = FOREVER;
    DiMultiQorMappedSurfProp prop(0, mtl.get(), 3, entries, false, 0.25f, true, 0, valid);
    // The entry of map 5 failed at construction too, but a varying map keeps
    // every entry unfolded.
    EXPECT_FALSE(prop.getEntry(1).constant);
    RadiosityShadeContext sc(0, 1);
    expectSpectrum(prop.evaluate(kPoint, &sc), Spectrum(0.75f));
    // Once the host answers map 5 the whole product comes back.
    mtl->colours[5] = Color(1.0f, 1.0f, 1.0f);
    // The product is 0.5 * 1 * 0.5 = 0.25, and 0.25 * 0.25 + 0.75 gives 0.8125. The same property
    // recovers because unfolded entries are queried anew at every evaluation and a failure is not
    // remembered.
    expectSpectrum(prop.evaluate(kPoint, &sc), Spectrum(0.25f * 0.25f + 0.75f));
}

TEST(MultiQorMappedSurfProp, ConstantEntriesAreFoldedAtConstruction)
{
    ScriptedMtl mtl;  // no sub-maps: constant entries are allowed
    mtl.colours[1] = Color(2.0f, 0.5f, 0.25f);
    mtl.colours[2] = Color(0.2f, 0.4f, -1.0f);
    mtl.varying = {3};
    mtl.colours[3] = Color(0.5f, 0.5f, 0.5f);
    // One entry for each way through folding. The order within a fold is clamp, then invert: for
    // entry 1 the host's (0.2, 0.4, -1) becomes (0.2, 0.4, 0) and then (0.8, 0.6, 1).
    const Entry entries[] = {
        entry(1),                                       // host colour, clamped
        entry(2, true),                                 // host colour, clamped and inverted
        entry(9, false, Spectrum(1.5f, 0.25f, 0.5f)),   // query fails: source colour, clamped
        entry(9, true, Spectrum(0.25f, 0.5f, 0.75f)),   // query fails: source colour inverted
        entry(3),                                       // varying: stays a host query
    };
    Interval valid = FOREVER;
    DiMultiQorMappedSurfProp prop(0, &mtl, 5, entries, false, 1.0f, false, 4, valid);
    const bool constantFlags[] = {true, true, true, true, false};
    const Spectrum colours[] = {Spectrum(1.0f, 0.5f, 0.25f), Spectrum(0.8f, 0.6f, 1.0f), Spectrum(1.0f, 0.25f, 0.5f),
                                Spectrum(0.75f, 0.5f, 0.25f)};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(prop.getEntry(i).constant != 0, constantFlags[i]);
        // Folding stores the inverted colour but keeps the invert flag and the map id as given.
        // Evaluation must therefore not invert a constant entry a second time.
        EXPECT_EQ(prop.getEntry(i).invert, entries[i].invert);
        EXPECT_EQ(prop.getEntry(i).mapId, entries[i].mapId);
        // Entry 4 stays a host query, so its stored colour plays no part in the result and is not
        // compared.
        if (i < 4)
            expectSpectrum(prop.getEntry(i).colour, colours[i]);
    }
    // The local context asks for the front side of the given material id.
    ASSERT_FALSE(mtl.seenMtlNums.empty());
    // Just the constructor has queried the material so far. The loops have to run before
    // evaluate(), whose own shade context would add its values to these records.
    for (int n : mtl.seenMtlNums)
        EXPECT_EQ(n, 4);
    for (bool back : mtl.seenBackFaces)
        EXPECT_FALSE(back);

    // Evaluation multiplies the folded colours and queries only entry 4.
    mtl.colours.erase(1);
    mtl.colours.erase(2);
    RadiosityShadeContext sc(0, 1);
    // The four folded factors multiply to (0.6, 0.0375, 0.03125). The remaining 0.5 is the host's
    // answer for entry 4.
    Spectrum folded(1.0f * 0.8f * 1.0f * 0.75f, 0.5f * 0.6f * 0.25f * 0.5f, 0.25f * 1.0f * 0.5f * 0.25f);
    expectSpectrum(prop.evaluate(kPoint, &sc), folded * 0.5f);
}

TEST(MultiQorMappedSurfProp, AlwaysZeroAndAlwaysOne)
{
    struct Case {
        const char* name;
        std::vector<Entry> entries;  // colours are the host's (map id = index)
        // Runs parallel to the entries, index by index, so both lists of a case need the same
        // length.
        std::vector<bool> varying;
        float weight;
        bool invert;
        bool zero, one;
    };
    auto hostEntry = [](Spectrum c) { return entry(0, false, c); };
    // The two answers hold just if they are certain without asking the host. Weight 0 or a black
    // constant settles zero even next to a varying entry, while a white varying entry proves
    // nothing. Inverted 0.25 with no entries is one because 0.25 * 1 + 0.75 = 1. A single dark
    // channel is neither.
    const Case cases[] = {
        {"no entries, weight 0", {}, {}, 0.0f, false, true, false},
        {"no entries, weight 1", {}, {}, 1.0f, false, false, true},
        {"no entries, weight 0.5", {}, {}, 0.5f, false, false, false},
        {"no entries, inverted 0.25", {}, {}, 0.25f, true, false, true},
        {"black constant", {hostEntry(Spectrum(0.0f, 0.0f, 0.0f))}, {false}, 1.0f, false, true, false},
        {"one dark channel", {hostEntry(Spectrum(0.0f, 1.0f, 1.0f))}, {false}, 1.0f, false, false, false},
        {"white constants", {hostEntry(Spectrum(1.0f)), hostEntry(Spectrum(1.0f))}, {false, false}, 1.0f, false, false, true},
        {"varying entry", {hostEntry(Spectrum(1.0f))}, {true}, 1.0f, false, false, false},
        {"varying, weight 0", {hostEntry(Spectrum(1.0f))}, {true}, 0.0f, false, true, false},
        {"black then varying", {hostEntry(Spectrum(0.0f)), hostEntry(Spectrum(1.0f))}, {false, true}, 1.0f, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has no sub-maps, so entries that are not marked as varying can fold at construction.
        ScriptedMtl mtl;
        std::vector<Entry> entries = c.entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Replaces the placeholder id 0 from hostEntry with the index, under which the host
            // colour and the varying mark are filed as well.
            entries[i].mapId = int(i);
            const Spectrum& s = entries[i].colour;
            mtl.colours[int(i)] = Color(s.r, s.g, s.b);
            if (c.varying[i])
                mtl.varying.insert(int(i));
        }
        Interval valid = FOREVER;
        DiMultiQorMappedSurfProp prop(0, &mtl, int(entries.size()), entries.data(), false, c.weight, c.invert, 0,
                                      valid);
        EXPECT_EQ(prop.isAlwaysZero(), c.zero);
        EXPECT_EQ(prop.isAlwaysOne(), c.one);
    }
}

TEST(MultiQorMappedSurfProp, SisterEditionUpdatesTheMaterialAtTimeZero)
{
    // Declared ahead of the property because the constructor also consults the table.
    SisterEditionScope sister;
    ScriptedMtl mtl;
    Interval valid = FOREVER;
    // The time passed in is 80, yet the recorded update time is 0. One update comes from here and
    // the second from evaluate(), which does it even with a null context.
    DiMultiQorMappedSurfProp prop(80, &mtl, 0, nullptr, false, 1.0f, false, 0, valid);
    EXPECT_EQ(mtl.GetUpdateCount(), 1);
    prop.evaluate(kPoint, nullptr);
    EXPECT_EQ(mtl.GetUpdateCount(), 2);
    EXPECT_EQ(mtl.GetLastUpdateTime(), 0);
}

// ---------------------------------------------------------------- map updates

namespace {

// Refuses sub-map 1 and accepts any other index, including ones past the last slot, so the bounds
// check is left to the code under test.
class EnableInterface : public IMtlSubMapEnable {
public:
    bool IsSubMapEnabled(int i) const override { return i != 1; }
};

// A material of the class family that switches its sub-maps through
// interface 0xC000.
class SwitchingMtl : public ScriptedMtl {
public:
    explicit SwitchingMtl(bool withInterface) : _withInterface(withInterface) {}
    bool IsSubClassOf(Class_ID id) const override
    {
        // Claims the family's class id in addition to its own. Being of the family and offering
        // the interface are independent, so the constructor flag can produce a family member
        // without the interface.
        return id == Class_ID(0x27190ff4u, 0x329b106eu) || ScriptedMtl::IsSubClassOf(id);
    }
    void* GetInterface(std::uint32_t id) override
    {
        return id == MTL_SUBMAP_ENABLE_INTERFACE && _withInterface ? &_enable : nullptr;
    }
    using ScriptedMtl::GetInterface;

private:
    bool _withInterface;
    EnableInterface _enable;
};

// A material that is not a multi-material but holds sub-materials.
class LayeredMtl : public ScriptedMtl {
public:
    int NumSubMtls() const override { return int(layers.size()); }
    // Gives null for an index out of range as well as for an empty layer, so callers have to check
    // the result even within NumSubMtls().
    Mtl* GetSubMtl(int i) const override { return i >= 0 && i < NumSubMtls() ? layers[i].get() : nullptr; }
    std::vector<std::shared_ptr<Mtl>> layers;
};

// The map keeps a pointer to the log, so the log has to outlive the map. The tests declare it
// before the materials for that reason.
std::shared_ptr<LoggingTexmap> logged(const std::string& name, std::vector<std::string>& log)
{
    return std::make_shared<LoggingTexmap>(name, &log);
}

} // namespace

TEST(MultiQorMappedUpdate, StandardMaterialUpdatesTheMapOfTheChannelWhenOn)
{
    std::vector<std::string> log;
    StdMtl mtl;
    mtl.SetChannelMap(MTL_CHANNEL_DIFFUSE, logged("diffuse", log));
    mtl.SetChannelMap(MTL_CHANNEL_FILTER, logged("filter", log));
    auto bump = logged("bump", log);
    // The update below runs at time 30, inside this interval. Starting from FOREVER, the validity
    // is expected to shrink to exactly 10 to 50.
    bump->SetValidity(Interval(10, 50));
    bump->setNbSubMaps(2);
    bump->SetSubTexmap(0, logged("bump.0", log));
    bump->SetSubTexmap(1, logged("bump.1", log));
    mtl.SetChannelMap(MTL_CHANNEL_BUMP, bump);
    // The map stays assigned and is merely switched off, which tells this case apart from a
    // channel without a map.
    mtl.SetSubTexmapOn(MTL_CHANNEL_FILTER, false);

    struct Case {
        int mapId;
        std::vector<std::string> updated;
        Interval validity;
    };
    // LoggingTexmap logs its name before calling the base update, so a parent precedes its
    // sub-maps, which follow from last to first. Ids outside the channel range, 99 and -1, must
    // neither update anything nor narrow the interval.
    const Case cases[] = {
        {MTL_CHANNEL_DIFFUSE, {"diffuse"}, FOREVER},
        {MTL_CHANNEL_FILTER, {}, FOREVER},  // map state off
        {MTL_CHANNEL_BUMP, {"bump", "bump.1", "bump.0"}, Interval(10, 50)},
        {MTL_CHANNEL_SPECULAR, {}, FOREVER},  // no map
        {99, {}, FOREVER},
        {-1, {}, FOREVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapId);
        // The log is shared by the cases and the interval can just get narrower, so both start
        // afresh in every pass.
        log.clear();
        Interval valid = FOREVER;
        DiMultiQorMappedSurfProp::updateForMaterialId(30, &mtl, c.mapId, 0, valid);
        EXPECT_EQ(log, c.updated);
        EXPECT_TRUE(valid == c.validity);
    }
}

TEST(MultiQorMappedUpdate, MultiMaterialFollowsTheMaterialId)
{
    std::vector<std::string> log;
    auto a = std::make_shared<StdMtl>();
    a->SetChannelMap(MTL_CHANNEL_DIFFUSE, logged("a", log));
    auto b = std::make_shared<StdMtl>();
    b->SetChannelMap(MTL_CHANNEL_DIFFUSE, logged("b", log));
    MultiMtl multi(3);
    multi.SetSubMtl(0, a);
    multi.SetSubMtl(1, b);  // slot 2 stays empty

    // The id wraps around the three slots: 4 % 3 = 1 selects b, and 5 % 3 = 2 lands on the empty
    // slot, just as 2 does.
    const std::pair<std::uint16_t, std::vector<std::string>> cases[] = {
        {0, {"a"}}, {1, {"b"}}, {4, {"b"}}, {2, {}}, {5, {}},
    };
    for (const auto& [materialId, updated] : cases) {
        SCOPED_TRACE(materialId);
        log.clear();
        Interval valid = FOREVER;
        DiMultiQorMappedSurfProp::updateForMaterialId(0, &multi, MTL_CHANNEL_DIFFUSE, materialId, valid);
        EXPECT_EQ(log, updated);
    }
    // With no slots there is nothing to take the remainder by, and a null material has nothing to
    // follow. Both calls just have to return.
    MultiMtl empty(0);
    Interval valid = FOREVER;
    DiMultiQorMappedSurfProp::updateForMaterialId(0, &empty, MTL_CHANNEL_DIFFUSE, 7, valid);
    DiMultiQorMappedSurfProp::updateForMaterialId(0, nullptr, MTL_CHANNEL_DIFFUSE, 7, valid);
}

TEST(MultiQorMappedUpdate, OtherMaterialFamilies)
{
    std::vector<std::string> log;
    auto fill = [&](ScriptedMtl& m, const std::string& prefix) {
        m.setNbSubMaps(3);
        for (int i = 0; i < 3; ++i)
            m.SetSubTexmap(i, logged(prefix + std::to_string(i), log));
    };

    // Interface 0xC000 decides which sub-map feeds the map id.
    SwitchingMtl switching(true);
    fill(switching, "s");
    // The map id serves directly as the sub-map index here. Index 1 is refused by the interface,
    // and 3 lies past the last of the three slots although the interface would accept it.
    const std::pair<int, std::vector<std::string>> switchingCases[] = {{0, {"s0"}}, {1, {}}, {2, {"s2"}}, {3, {}}};
    for (const auto& [mapId, updated] : switchingCases) {
        log.clear();
        Interval valid = FOREVER;
        DiMultiQorMappedSurfProp::updateForMaterialId(0, &switching, mapId, 0, valid);
        EXPECT_EQ(log, updated) << mapId;
    }
    // A family member without the interface updates nothing at all; it does not fall back to
    // updating every sub-map like the materials below.
    SwitchingMtl noInterface(false);
    fill(noInterface, "n");
    log.clear();
    Interval valid = FOREVER;
    DiMultiQorMappedSurfProp::updateForMaterialId(0, &noInterface, 0, 0, valid);
    EXPECT_TRUE(log.empty());

    // Any other material: every present, switched-on sub-map, last to first,
    // after its sub-materials, also last to first.
    LayeredMtl layered;
    fill(layered, "l");
    layered.SetSubTexmapOn(1, false);
    auto inner0 = std::make_shared<ScriptedMtl>();
    fill(*inner0, "i0.");
    // Leaves a hole in the middle of the slots, to be skipped just like the switched-off map 1 of
    // the outer material.
    inner0->SetSubTexmap(1, nullptr);
    auto inner1 = std::make_shared<ScriptedMtl>();
    // The null layer must be stepped over, and inner1 has no sub-maps, so inner0 is the one layer
    // that adds to the log.
    layered.layers = {inner0, nullptr, inner1};
    log.clear();
    DiMultiQorMappedSurfProp::updateForMaterialId(0, &layered, 1, 0, valid);
    // Map id 1 was asked for, yet l2 and l0 are updated, so the id does not select anything for
    // this family. The maps of inner0 come first, without i0.1, which was removed, and l1 is off.
    EXPECT_EQ(log, (std::vector<std::string>{"i0.2", "i0.0", "l2", "l0"}));
}

TEST(MultiQorMappedUpdate, ConstructionNarrowsTheValidity)
{
    std::vector<std::string> log;
    StdMtl mtl;
    auto diffuse = logged("diffuse", log);
    diffuse->SetValidity(Interval(0, 100));
    mtl.SetChannelMap(MTL_CHANNEL_DIFFUSE, diffuse);
    auto filter = logged("filter", log);
    filter->SetValidity(Interval(40, 200));
    mtl.SetChannelMap(MTL_CHANNEL_FILTER, filter);
    const Entry entries[] = {entry(MTL_CHANNEL_DIFFUSE), entry(MTL_CHANNEL_FILTER)};
    // Handed over by reference and narrowed by each map in turn: 0 to 100 and 40 to 200 overlap in
    // 40 to 100. The maps are updated in the order of the entries.
    Interval valid = FOREVER;
    DiMultiQorMappedSurfProp prop(50, &mtl, 2, entries, false, 1.0f, false, 0, valid);
    EXPECT_TRUE(valid == Interval(40, 100));
    EXPECT_EQ(log, (std::vector<std::string>{"diffuse", "filter"}));
    // Without the sister edition the maps are updated at the time given to the constructor, not at
    // 0.
    EXPECT_EQ(diffuse->GetLastUpdateTime(), 50);
}

TEST(HostMappedSurfProps, ConcurrentEvaluationAgreesWithSerial)
{
    // A ScriptedMtl would not do here: it appends to its vectors on every query, which would be a
    // data race between the threads.
    StdMtl mtl;
    mtl.SetDiffuse(Color(0.5f, 0.25f, 1.5f));
    mtl.SetChannelMap(MTL_CHANNEL_FILTER,
                      std::make_shared<CheckerTexmap>(AColor(0.2f, 0.4f, 0.6f), AColor(0.8f, 0.6f, 0.4f), 2.0f, 2.0f));
    const Entry entries[] = {entry(MTL_CHANNEL_DIFFUSE), entry(MTL_CHANNEL_FILTER, true)};
    Interval valid = FOREVER;
    const DiMultiQorMappedSurfProp multi(0, &mtl, 2, entries, true, 0.5f, false, 0, valid);
    const DiMultiplicativeSurfProp product(std::make_unique<DiQorMappedSurfProp>(false, MTL_CHANNEL_DIFFUSE, &mtl),
                                           std::make_unique<DiQorMappedSurfProp>(true, MTL_CHANNEL_FILTER, &mtl));
    // Every call has a shade context of its own, so the threads share just the material and the
    // two const properties. Results are added in a fixed order, multi first and product second.
    auto evaluateAll = [&](std::vector<Spectrum>& out) {
        RadiosityShadeContext sc(0, 1);
        for (const SurfProp* p : {static_cast<const SurfProp*>(&multi), static_cast<const SurfProp*>(&product)})
            out.push_back(p->evaluate(kPoint, &sc));
    };
    std::vector<Spectrum> serial;
    evaluateAll(serial);
    // Sized before the threads start, since each thread holds a reference to its own element and a
    // later reallocation would leave it dangling.
    std::vector<std::vector<Spectrum>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&evaluateAll, &r] {
            // 50 passes with two results each make the 100 values expected below.
            for (int i = 0; i < 50; ++i)
                evaluateAll(r);
        });
    // Joining first makes the threads' writes visible here, so the results can be read without a
    // lock.
    for (auto& t : threads)
        t.join();
    for (const auto& r : results) {
        ASSERT_EQ(r.size(), 100u);
        // Even positions hold the multi property and odd ones the product, hence the index modulo
        // 2. Exact equality is meant: the same computation on the same input has to give the same
        // floats.
        for (std::size_t i = 0; i < r.size(); ++i)
            EXPECT_EQ(r[i], serial[i % 2]);
    }
}
