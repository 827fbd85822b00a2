/*
 * Saves distributions and surface properties to an in-memory chunk stream, loads them back and
 * compares type, stored fields and evaluated values with the original. Most tests go through
 * roundTrip, which takes a save and a load callback, hands the saver's bytes and reference objects
 * to a loader, then ends the load so that host material references resolve. The record tests
 * compare saved bytes with literal layouts instead, since a mistake shared by save and load would
 * survive a round trip. The remaining tests cover failures: an unsuitable context, an unresolved
 * material, a null property and a transfer that fails midway.
 */
#include "dll/tov/core/radiosity/distributions/CombinedBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiFactories.h"
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/distributions/DiQorMappedSurfProp.h"
#include "dll/tov/core/radiosity/distributions/DiSimpleSpecularBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiSpotDdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "dll/tov/core/radiosity/distributions/DirectionalDdf.h"
#include "dll/tov/core/radiosity/distributions/persistence/PersistenceTestUtil.h"
#include "dll/tov/core/radiosity/distributions/surfprops/ScriptedMtl.h"
#include "dll/tov/TovPersistenceContext.h"

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiEx.h"
#include "dll/tov/support/IOError.h"
#include "dll/tov/support/RadiosityShadeContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include "support/FuzzSeeds.h"
#include <type_traits>

using namespace Xo;
using namespace XoTest;

namespace {

using Spectrum = CoSpectrumT<float>;
using SurfProp = DiSurfProp<Spectrum>;
using Vec = GeVector3<float>;

const DiSurfPoint kPoint{0.5f, 0.5f};

// Compares by channel with EXPECT_FLOAT_EQ, which accepts a difference of up to 4 ULPs, and goes
// on after a mismatch so that the other channels are still reported.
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

// Saves with save(), then loads the bytes with load(), resolving host
// reference ids the way the host does once loading ends.
template <typename T>
std::unique_ptr<T> roundTrip(const std::function<void(ISave*)>& save,
                             const std::function<std::unique_ptr<T>(ILoad*)>& load)
{
    ChunkSaver saver;
    save(&saver);
    // The checks here are EXPECT_ because the fatal ASSERT_ forms return without a value, which
    // does not compile in a function returning a pointer. Callers therefore test the result for
    // null themselves.
    EXPECT_TRUE(saver.isBalanced());
    {
        // The fuzz target's first byte picks the factory.
        static int seed = 0;
        // Chosen at compile time from T: 0, 1 and 2 for the DDF, BRDF and BTDF factories, and 3
        // for whatever is left, which here is SurfProp. The numbers have to stay in step with the
        // selection in the fuzz target.
        const int factory = std::is_same_v<T, DiDdf> ? 0 : std::is_same_v<T, DiBrdf> ? 1 : std::is_same_v<T, DiBtdf> ? 2 : 3;
        XoTestSeeds::writeFuzzSeed("fuzz_distributions", "record-" + std::to_string(seed++), saver.bytes(), factory);
    }
    ChunkLoader loader(saver.bytes());
    // The table has to be in place before finish(), which is where the ids read during the load
    // are turned into pointers. The objects themselves are not copied into the bytes, so a loaded
    // property ends up pointing at the very material the original used.
    loader.setRefTable(saver.refObjects());
    std::unique_ptr<T> loaded = load(&loader);
    EXPECT_EQ(loader.finish(), IO_OK);
    EXPECT_EQ(loader.nbUnresolvedBackpatches(), 0u);
    return loaded;
}

std::unique_ptr<SurfProp> roundTripProp(const SurfProp& prop, DiPersistenceContext& context)
{
    return roundTrip<SurfProp>([&](ISave* s) { DiSpectrumSurfPropFactory::save(&prop, s); },
                               [&](ILoad* l) { return DiSpectrumSurfPropFactory::load(context, l); });
}

std::unique_ptr<DiDdf> roundTripDdf(const DiDdf& ddf, DiPersistenceContext& context)
{
    return roundTrip<DiDdf>([&](ISave* s) { DiDdfFactory::save(ddf, s); },
                            [&](ILoad* l) { return DiDdfFactory::load(context, l); });
}

// Saving goes through the general BSDF factory while loading goes through the BTDF one, so this
// also checks that the tag written by the first is understood by the second.
std::unique_ptr<DiBtdf> roundTripBtdf(const DiBtdf& btdf, DiPersistenceContext& context)
{
    return roundTrip<DiBtdf>([&](ISave* s) { DiBsdfFactory::save(btdf, s); },
                             [&](ILoad* l) { return DiBtdfFactory::load(context, l); });
}

} // namespace

TEST(DistributionRoundTrip, EmissionKinds)
{
    // The DirectionalDdf in the list below needs this context; with a plain DiPersistenceContext
    // its load throws, as the next test shows.
    TovPersistenceContext context;
    const Vec axis(0.0f, 0.0f, 1.0f);
    // Unit vectors whose cosines with the axis are 1, 0.8, 0.6, 0 and -1, so the kinds are
    // compared head on, tilted to either side of the 0.7 maximum angle of the spot, at grazing
    // incidence and from behind.
    const Vec directions[] = {Vec(0.0f, 0.0f, 1.0f), Vec(0.6f, 0.0f, 0.8f), Vec(0.0f, -0.8f, 0.6f), Vec(1.0f, 0.0f, 0.0f),
                              Vec(0.0f, 0.0f, -1.0f)};
    std::unique_ptr<DiDdf> kinds[] = {std::make_unique<DiSpotDdf>(3.0f, 0.7f), std::make_unique<DiLambertianDdf>(),
                                      std::make_unique<DiIsotropicDdf>(), std::make_unique<DirectionalDdf>()};
    for (const auto& ddf : kinds) {
        std::unique_ptr<DiDdf> loaded = roundTripDdf(*ddf, context);
        ASSERT_NE(loaded, nullptr);
        // typeid on a dereferenced polymorphic pointer gives the dynamic type, so a load that
        // returns another DiDdf kind fails here even if its values happen to agree.
        EXPECT_EQ(typeid(*loaded), typeid(*ddf));
        EXPECT_EQ(loaded->isContinuous(), ddf->isContinuous());
        for (const Vec& d : directions)
            EXPECT_EQ(loaded->evaluate(axis, d), ddf->evaluate(axis, d));
    }
    // The generic loop sees the spot just through its values at five directions. Its two
    // parameters are checked separately and with exact equality, since floats that are stored and
    // read back unchanged need no tolerance.
    auto spot = roundTripDdf(DiSpotDdf(3.0f, 0.7f), context);
    auto* loadedSpot = dynamic_cast<DiSpotDdf*>(spot.get());
    ASSERT_NE(loadedSpot, nullptr);
    EXPECT_EQ(loadedSpot->getExponent(), 3.0f);
    EXPECT_EQ(loadedSpot->getMaximumAngle(), 0.7f);
}

TEST(DistributionRoundTrip, DirectionalNeedsTheSolutionContext)
{
    // Saving takes no context, so the record itself is written normally and the exception can come
    // just from the load side.
    DiPersistenceContext base;
    ChunkSaver saver;
    DiDdfFactory::save(DirectionalDdf(), &saver);
    ChunkLoader loader(saver.bytes());
    EXPECT_THROW(DiDdfFactory::load(base, &loader), DiEx::ExXmlError);
}

TEST(DistributionRoundTrip, ReflectionAndTransmissionKinds)
{
    TovPersistenceContext context;
    RadiosityShadeContext sc(0, 1);

    auto brdf = roundTrip<DiBrdf>(
        [](ISave* s) { DiBsdfFactory::save(DiLambertianBrdf(constant(0.5f, 0.25f, 0.125f)), s); },
        [&](ILoad* l) { return DiBrdfFactory::load(context, l); });
    ASSERT_NE(dynamic_cast<DiLambertianBrdf*>(brdf.get()), nullptr);
    // The property holds the BRDF value, while reflectance() is that value integrated over the
    // hemisphere, hence the factor pi: a stored 0.5 gives about 1.5708.
    expectSpectrum(brdf->reflectance(kPoint, &sc), Spectrum(0.5f, 0.25f, 0.125f) * 3.1415927f);

    struct Case {
        const char* name;
        std::unique_ptr<DiBtdf> btdf;
    };
    // The order matters: the combined case is fetched again as cases[2] after the loop.
    Case cases[] = {
        {"lambertian", std::make_unique<DiLambertianBtdf>(constant(0.2f, 0.4f, 0.6f))},
        {"simple specular", std::make_unique<DiSimpleSpecularBtdf>(constant(0.9f, 0.8f, 0.7f))},
        {"combined", std::make_unique<CombinedBtdf>(std::make_unique<DiSimpleSpecularBtdf>(constant(0.9f, 0.8f, 0.7f)),
                                                    std::make_unique<DiLambertianBtdf>(constant(0.1f, 0.2f, 0.3f)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = roundTripBtdf(*c.btdf, context);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(typeid(*loaded), typeid(*c.btdf));
        // The diffuse and specular shares are compared separately, so a combined BTDF that came
        // back with its two parts exchanged would not pass on an equal sum.
        expectSpectrum(loaded->diffuseReflectance(kPoint, &sc), c.btdf->diffuseReflectance(kPoint, &sc));
        expectSpectrum(loaded->specularReflectance(kPoint, &sc), c.btdf->specularReflectance(kPoint, &sc));
    }
    auto combined = roundTripBtdf(*cases[2].btdf, context);
    auto* parts = dynamic_cast<CombinedBtdf*>(combined.get());
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(typeid(parts->getSpecularPart()), typeid(DiSimpleSpecularBtdf));
    EXPECT_EQ(typeid(parts->getDiffusePart()), typeid(DiLambertianBtdf));
}

TEST(SurfPropRoundTrip, EveryKindWithTheHostMaterialBackPatched)
{
    TovPersistenceContext context;
    ScriptedMtl mtl;
    mtl.colours[1] = Color(0.5f, 0.25f, 2.0f);
    mtl.colours[2] = Color(0.8f, 0.6f, 0.4f);
    // Marking both ids as varying keeps entries 0 and 1 as host queries. Id 9 is not listed and so
    // counts as constant, which is what lets entry 2 fold at construction.
    mtl.varying = {1, 2};
    ScriptedMtl other;  // saved first, so the material's reference id is not 0
    other.colours[1] = Color(1.0f, 1.0f, 1.0f);

    using Entry = DiMultiQorMappedSurfProp::Entry;
    Entry entries[3];
    entries[0].mapId = 1;
    entries[1].mapId = 2;
    entries[1].invert = 1;
    entries[2].mapId = 9;  // no host colour: folded to its source colour
    entries[2].colour = Spectrum(0.5f, 1.0f, 0.25f);
    Interval valid = FOREVER;

    struct Case {
        const char* name;
        std::unique_ptr<SurfProp> prop;
    };
    // Indices 2 and 3 are used again below, so new cases belong at the end. For the multi mapped
    // case, weight 0.5 inverted and divided by pi gives weight and offset 0.15915494 each. Its red
    // factors are 0.5, 1 - 0.8 = 0.2 and 0.5, product 0.05, so red evaluates to 0.15915494 * 0.05
    // + 0.15915494, about 0.1671.
    Case cases[] = {
        {"constant", constant(0.1f, 0.2f, 0.3f)},
        {"single mapped", std::make_unique<DiQorMappedSurfProp>(false, 1, &mtl)},
        {"single mapped / pi", std::make_unique<DiQorMappedSurfProp>(true, 2, &mtl)},
        {"multi mapped", std::make_unique<DiMultiQorMappedSurfProp>(0, &mtl, 3, entries, true, 0.5f, true, 0, valid)},
        {"product", std::make_unique<DiMultiplicativeSurfProp>(std::make_unique<DiQorMappedSurfProp>(false, 1, &other),
                                                               std::make_unique<DiQorMappedSurfProp>(false, 2, &mtl))},
        {"colour product", std::make_unique<DiMultiplicativeSurfProp2>(Spectrum(0.5f, 2.0f, 1.0f), constant(1, 2, 3))},
        {"inverted", std::make_unique<DiInvertedSurfProp>(std::make_unique<DiQorMappedSurfProp>(false, 1, &mtl))},
    };
    RadiosityShadeContext sc(0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = roundTrip<SurfProp>(
            [&](ISave* s) {
                // Asking for the id is what registers the object, so this has to come before the
                // save. The ASSERT_ is allowed because the lambda returns void, and on failure it
                // leaves just the lambda.
                ASSERT_EQ(s->GetRefID(&other), 0);
                DiSpectrumSurfPropFactory::save(c.prop.get(), s);
            },
            [&](ILoad* l) { return DiSpectrumSurfPropFactory::load(context, l); });
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(typeid(*loaded), typeid(*c.prop));
        expectSpectrum(loaded->evaluate(kPoint, &sc), c.prop->evaluate(kPoint, &sc));
        expectSpectrum(loaded->evaluateUnmapped(kPoint), c.prop->evaluateUnmapped(kPoint));
    }

    // The host-mapped kinds keep their fields and point at the same material.
    auto multi = roundTripProp(*cases[3].prop, context);
    // The reference form of dynamic_cast throws std::bad_cast on a wrong type, which fails the
    // test without a separate check. This round trip registers nothing beforehand, so the material
    // takes id 0 and both zero and non-zero ids are covered.
    const auto& m = dynamic_cast<const DiMultiQorMappedSurfProp&>(*multi);
    const auto& original = dynamic_cast<const DiMultiQorMappedSurfProp&>(*cases[3].prop);
    EXPECT_EQ(m.getMaterial(), &mtl);
    EXPECT_EQ(m.getWeight(), original.getWeight());
    EXPECT_EQ(m.getOffset(), original.getOffset());
    ASSERT_EQ(m.getNbEntries(), 3);
    // Compared exactly, including the constant flag and the folded colour of entry 2. If the flag
    // were lost, that entry would become a host query for id 9, which the material cannot answer.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.getEntry(i).invert, original.getEntry(i).invert);
        EXPECT_EQ(m.getEntry(i).constant, original.getEntry(i).constant);
        EXPECT_EQ(m.getEntry(i).mapId, original.getEntry(i).mapId);
        EXPECT_EQ(m.getEntry(i).colour, original.getEntry(i).colour);
    }
    auto single = roundTripProp(*cases[2].prop, context);
    const auto& s = dynamic_cast<const DiQorMappedSurfProp&>(*single);
    EXPECT_EQ(s.getMaterial(), &mtl);
    EXPECT_TRUE(s.getDivideByPi());
    EXPECT_EQ(s.getMapId(), 2);
}

TEST(SurfPropRoundTrip, UnresolvedHostMaterialEvaluatesToZero)
{
    TovPersistenceContext context;
    ScriptedMtl mtl;
    mtl.colours[1] = Color(0.5f, 0.5f, 0.5f);
    // Without this the entry would fold to 0.5 at construction and the multi property would need
    // no material: it would give 0.25 * 0.5 + 0.75 = 0.875 and not the 0.75 expected below.
    mtl.varying = {1};
    using Entry = DiMultiQorMappedSurfProp::Entry;
    Entry e;
    e.mapId = 1;
    Interval valid = FOREVER;
    const DiQorMappedSurfProp single(false, 1, &mtl);
    // Weight 0.25 inverted leaves an offset of 0.75. With no material the product counts as zero
    // and the offset alone remains, whereas the single property has no offset and drops to zero.
    const DiMultiQorMappedSurfProp multi(0, &mtl, 1, &e, false, 0.25f, true, 0, valid);
    RadiosityShadeContext sc(0, 1);
    for (const SurfProp* prop : {static_cast<const SurfProp*>(&single), static_cast<const SurfProp*>(&multi)}) {
        ChunkSaver saver;
        DiSpectrumSurfPropFactory::save(prop, &saver);
        ChunkLoader loader(saver.bytes());  // no reference table: nothing resolves
        auto loaded = DiSpectrumSurfPropFactory::load(context, &loader);
        ASSERT_NE(loaded, nullptr);
        // Before and after the end of loading.
        expectSpectrum(loaded->evaluate(kPoint, &sc), prop == &single ? Spectrum() : Spectrum(0.75f));
        loader.finish();
        EXPECT_EQ(loader.nbUnresolvedBackpatches(), 1u);
        expectSpectrum(loaded->evaluate(kPoint, &sc), prop == &single ? Spectrum() : Spectrum(0.75f));
    }
}

TEST(SurfPropRecord, ConstantIsWrittenByteForByte)
{
    ChunkSaver saver;
    DiConstantSurfProp<Spectrum> prop(Spectrum(1.0f, 0.5f, 0.25f));
    DiSpectrumSurfPropFactory::save(&prop, &saver);
    // The lengths leave out a chunk's own 10-byte header but include nested headers: 10 + 17 for
    // the tag and 10 + 12 for the fields make the 49 of the wrapper. The tag's 17 is 16 characters
    // plus the terminating zero.
    const Bytes expected = {
        0x44, 0x94, 49, 0, 0, 0, 0, 0, 0, 0,                                  // wrapper 0x9444, 49 bytes
        0x42, 0xB8, 17, 0, 0, 0, 0, 0, 0, 0,                                  // tag chunk, 17 bytes
        'c', 'o', 'n', 's', 't', 'a', 'n', 't', 'S', 'u', 'r', 'f', 'P', 'r', 'o', 'p', 0,
        0x43, 0xB8, 12, 0, 0, 0, 0, 0, 0, 0,                                  // field chunk, 12 bytes
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E,  // 1.0, 0.5, 0.25
    };
    EXPECT_EQ(saver.bytes(), expected);
}

TEST(SurfPropRecord, HostMappedRecordsLayout)
{
    ScriptedMtl mtl;
    ChunkSaver saver;
    // Any address serves to occupy id 0. With the material at 1, its id can be told from a field
    // that was simply left at zero.
    saver.registerRefObject(&saver);  // the material gets id 1
    DiQorMappedSurfProp single(true, 7, &mtl);
    DiSpectrumSurfPropFactory::save(&single, &saver);
    // The field chunk holds the divide-by-pi flag as one byte, then the map id and the material's
    // reference id as 32-bit integers.
    EXPECT_EQ(saver.bytes(), surfPropRecord("QorMappedSurfProp",
                                            chunk(0xB843, cat({Bytes{1}, raw(std::int32_t(7)), raw(std::int32_t(1))}))));

    ChunkSaver multiSaver;
    DiMultiQorMappedSurfProp::Entry e;
    e.invert = 1;
    e.mapId = 5;
    e.colour = Spectrum(0.25f, 0.5f, 0.75f);
    Interval valid = FOREVER;
    DiMultiQorMappedSurfProp multi(0, nullptr, 1, &e, false, 0.5f, false, 0, valid);  // folded: constant, inverted
    DiSpectrumSurfPropFactory::save(&multi, &multiSaver);
    // An entry packs to 1 + 4 + 1 + 12 = 18 bytes without padding. The colour is written as
    // folded, so the inversion is already in it: 0.25 becomes 0.75.
    const Bytes entryBytes = cat({Bytes{1}, raw(std::int32_t(5)), Bytes{1}, f32s({0.75f, 0.5f, 0.25f})});
    ASSERT_EQ(entryBytes.size(), 18u);
    // Weight 0.5 and offset 0 come first, then the entry count, the entries and last the material
    // reference, where a null material is written as -1.
    EXPECT_EQ(multiSaver.bytes(),
              surfPropRecord("MultiQorMappedSurfProp",
                             chunk(0xB844, cat({f32s({0.5f, 0.0f}), raw(std::int32_t(1)), entryBytes, raw(std::int32_t(-1))}))));
}

TEST(SurfPropSave, EmptyPropertyFailsTheAssertionAndClosesTheChunk)
{
    ChunkSaver saver;
    // Written out as try and catch because the text of the failed condition is checked as well.
    // FAIL() returns from the test, so the balance check below runs just when the expected
    // exception was caught.
    try {
        DiSpectrumSurfPropFactory::save(static_cast<const SurfProp*>(nullptr), &saver);
        FAIL() << "no assertion";
    } catch (const Assertions::ExAssertionFailed& e) {
        EXPECT_EQ(e.getCondition(), "!sp.isNull()");
    }
    EXPECT_TRUE(saver.isBalanced());
}

TEST(SurfPropSave, FailedTransferLeavesEveryChunkClosed)
{
    // Three levels of nesting, so that a failing transfer can strike while several chunks are open
    // at once.
    auto nested = std::make_unique<DiInvertedSurfProp>(
        std::make_unique<DiMultiplicativeSurfProp>(constant(1, 2, 3), constant(4, 5, 6)));
    ChunkSaver counting;
    DiSpectrumSurfPropFactory::save(nested.get(), &counting);
    // A run without faults counts the transfers, and the loop then fails them one after another,
    // counting from 1. The lower bound guards against a loop that would pass because it hardly
    // ran.
    const unsigned nbTransfers = counting.faults().nbCalls(ChunkStreamOp::Transfer);
    ASSERT_GT(nbTransfers, 4u);
    for (unsigned n = 1; n <= nbTransfers; ++n) {
        // A new saver for each pass, so that the transfer count starts over and no chunk left from
        // an earlier failure can affect the balance check.
        ChunkSaver saver;
        saver.injectFault({ChunkStreamOp::Transfer, n, IO_OK, 1});
        EXPECT_THROW(DiSpectrumSurfPropFactory::save(nested.get(), &saver), IOErrorEx) << n;
        EXPECT_TRUE(saver.isBalanced()) << n;
    }
}
