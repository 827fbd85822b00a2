/*
 * Checks that emission distributions survive a save and load through DiDdfFactory, and that
 * damaged spot records are refused with an I/O exception. roundTrip writes a distribution to a
 * ChunkSaver, finishes it and feeds the bytes to a ChunkLoader, with DirectionalContext building
 * the kind that the factory leaves to its context. The malformed cases go through spotRecord
 * instead, which puts the chunks together by hand so that the field data can be absent, short or
 * out of range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiFactories.h"
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/distributions/DiPersistenceContext.h"
#include "dll/tov/core/radiosity/distributions/DiSpotDdf.h"
#include "dll/tov/core/radiosity/distributions/DirectionalDdf.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/ChunkStream.h"
#include "support/FuzzSeeds.h"

namespace {

using Vec = Xo::GeVector3<float>;

// Answers the directional kind, as the solution's context does.
class DirectionalContext : public Xo::DiPersistenceContext {
public:
    std::unique_ptr<Xo::DiDdf> createDdf(const char* tag, ILoad* load) override {
        if (std::strcmp(tag, Xo::DirectionalDdf::TAG) == 0) return std::make_unique<Xo::DirectionalDdf>(*this, load);
        return nullptr;
    }
};

// The result may be null, so callers must check it before dereferencing.
std::unique_ptr<Xo::DiDdf> roundTrip(const Xo::DiDdf& ddf) {
    ChunkSaver saver;
    Xo::DiDdfFactory::save(ddf, &saver);
    EXPECT_EQ(saver.finish(), IO_OK);
    ChunkLoader loader(saver.bytes());
    DirectionalContext context;
    auto loaded = Xo::DiDdfFactory::load(context, &loader);
    EXPECT_TRUE(loader.isBalanced());
    return loaded;
}

TEST(EmissionPersistence, EveryKindComesBackWithTheSameShape) {
    const Xo::DiSpotDdf spot(7.5f, 0.45f);
    const Xo::DiLambertianDdf lambertian;
    const Xo::DiIsotropicDdf isotropic;
    const Xo::DirectionalDdf directional;
    const Xo::DiDdf* kinds[] = {&spot, &lambertian, &isotropic, &directional};
    const Vec axis = Vec(0.2f, -0.3f, 0.9f).getNormalized();
    // Measured from axis, the probes lie at 0, about 0.38, 0.52 and 1.26 radians, so they fall on
    // both sides of the spot's 0.45.
    const Vec probes[] = {axis, Vec(0, 0, 1), Vec(0.6f, 0.0f, 0.8f), Vec(0, -1, 0)};
    for (const Xo::DiDdf* ddf : kinds) {
        auto loaded = roundTrip(*ddf);
        ASSERT_NE(loaded, nullptr);
        // typeid on a dereferenced pointer gives the dynamic type, and throws on null, hence the
        // assertion before it.
        EXPECT_EQ(typeid(*loaded), typeid(*ddf));
        EXPECT_EQ(loaded->isContinuous(), ddf->isContinuous());
        for (const Vec& d : probes) EXPECT_EQ(loaded->evaluate(axis, d), ddf->evaluate(axis, d));
    }
    auto loadedSpot = roundTrip(spot);
    const auto& s = dynamic_cast<const Xo::DiSpotDdf&>(*loadedSpot);
    EXPECT_EQ(s.getExponent(), 7.5f);
    EXPECT_EQ(s.getMaximumAngle(), 0.45f);
    // The record layout in spotRecord holds two floats, exponent and angle, so the normalization
    // has to be derived again from them at load.
    EXPECT_EQ(s.getNormalization(), spot.getNormalization());
}

// Spot record: wrapper, tag, then one field chunk of two floats.
std::vector<std::uint8_t> spotRecord(const void* fields, ULONG size, bool withField = true) {
    ChunkSaver saver;
    {
        // The inner block ends before bytes() is read, so that the wrapper chunk is closed by
        // then.
        Xo::DiSaveChunk wrapper(&saver, Xo::DiChunk::Distribution);
        Xo::diWriteTag(&saver, Xo::DiSpotDdf::TAG);
        if (withField) Xo::diWriteFieldChunk(&saver, Xo::DiChunk::Field0, fields, size);
    }
    return saver.bytes();
}

TEST(EmissionPersistence, MalformedSpotRecordsFail) {
    DirectionalContext context;
    const float good[2] = {2.0f, 0.5f};
    {
        SCOPED_TRACE("missing field chunk");
        ChunkLoader loader(spotRecord(good, 0, false));
        try {
            Xo::DiDdfFactory::load(context, &loader);
            ADD_FAILURE();
        } catch (const Xo::IOErrorEx& e) {
            EXPECT_EQ(e.getCode(), 2u);
        }
    }
    {
        SCOPED_TRACE("short field chunk");
        // Six bytes hold the first float and half of the second.
        ChunkLoader loader(spotRecord(good, 6));
        try {
            Xo::DiDdfFactory::load(context, &loader);
            ADD_FAILURE();
        } catch (const Xo::IOErrorEx& e) {
            EXPECT_EQ(e.getCode(), 2u);
        }
    }
    // Values no lobe can have are a corrupt record, refused at load rather
    // than asserted in the constructor or met later by sample().
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each pair has one bad value beside a good one, so a refusal can be pinned on that value. The
    // last angle is positive and finite, but its cosine is exactly 1 in float.
    const float badFields[][2] = {{2.0f, -0.5f}, {2.0f, 0.0f}, {2.0f, nan}, {2.0f, inf}, {nan, 0.5f},
                                  {-1.0f, 0.5f}, {inf, 0.5f},  {2.0f, 1e-30f}};
    for (const auto& fields : badFields) {
        SCOPED_TRACE(testing::Message() << "exponent " << fields[0] << " angle " << fields[1]);
        ChunkLoader loader(spotRecord(fields, sizeof fields));
        // NaN is the one float value that differs from itself, so this picks the NaN exponent row.
        if (fields[0] != fields[0])
            XoTestSeeds::writeFuzzRegression("fuzz_distributions", "spot-nan-exponent", spotRecord(fields, sizeof fields), 0);
        if (fields[1] == 0.0f)
            XoTestSeeds::writeFuzzRegression("fuzz_distributions", "spot-zero-angle", spotRecord(fields, sizeof fields), 0);
        try {
            Xo::DiDdfFactory::load(context, &loader);
            ADD_FAILURE();
        } catch (const Xo::IOErrorEx& e) {
            EXPECT_EQ(e.getCode(), 2u);
        }
    }
}

} // namespace
