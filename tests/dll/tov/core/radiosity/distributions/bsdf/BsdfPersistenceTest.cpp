/*
 * Scattering distributions are saved to chunks in memory, loaded back through the factories and
 * compared by type and albedo. Loading takes a context, which supplies the combined kind and
 * passes itself on so that its parts can be loaded too. The remaining tests feed the loader
 * damaged records, one lacking its second part and others cut short at every length, and expect an
 * error or an empty result, never an object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "dll/tov/core/radiosity/distributions/CombinedBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiFactories.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/distributions/DiPersistenceContext.h"
#include "dll/tov/core/radiosity/distributions/DiSimpleSpecularBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/ChunkStream.h"

namespace {

using Spectrum = Xo::CoSpectrumT<float>;
using Vec = Xo::GeVector3<float>;

// Answers the combined kind, as the solution's context does.
class CombinedContext : public Xo::DiPersistenceContext {
public:
    std::unique_ptr<Xo::DiBtdf> createBtdf(const char* tag, ILoad* load) override {
        if (std::strcmp(tag, Xo::CombinedBtdf::TAG) == 0) return std::make_unique<Xo::CombinedBtdf>(*this, load);
        return nullptr;
    }
};

std::unique_ptr<Xo::DiSpectrumSurfProp> constant(float r, float g, float b) {
    return std::make_unique<Xo::DiConstantSurfProp<Spectrum>>(Spectrum(r, g, b));
}

// The finish result is checked before the bytes are handed out, so a failed save is reported here
// and not as a puzzling load error later.
template <class Saved> std::vector<std::uint8_t> saved(const Saved& bsdf) {
    ChunkSaver saver;
    Xo::DiBsdfFactory::save(bsdf, &saver);
    EXPECT_EQ(saver.finish(), IO_OK);
    return saver.bytes();
}

// The surface properties used here are constant, so one point is enough to compare them.
const Xo::DiSurfPoint kPoint{0.5f, 0.5f};

// Diffuse and specular parts are compared separately; a sum would hide a combined record whose two
// parts came back in each other's place.
void expectSameAlbedos(const Xo::DiBtdf& a, const Xo::DiBtdf& b) {
    EXPECT_EQ(a.diffuseReflectance(kPoint, nullptr), b.diffuseReflectance(kPoint, nullptr));
    EXPECT_EQ(a.specularReflectance(kPoint, nullptr), b.specularReflectance(kPoint, nullptr));
}

TEST(BsdfPersistence, EveryKindComesBackWithTheSameAlbedos) {
    CombinedContext context;
    const Xo::DiLambertianBrdf brdf(constant(0.1f, 0.2f, 0.3f));
    {
        ChunkLoader loader(saved(brdf));
        auto loaded = Xo::DiBrdfFactory::load(context, &loader);
        ASSERT_NE(dynamic_cast<Xo::DiLambertianBrdf*>(loaded.get()), nullptr);
        EXPECT_EQ(loaded->reflectance(kPoint, nullptr), brdf.reflectance(kPoint, nullptr));
        EXPECT_TRUE(loader.isBalanced());
    }
    const Xo::DiLambertianBtdf lambertian(constant(0.4f, 0.5f, 0.6f));
    const Xo::DiSimpleSpecularBtdf straight(constant(0.7f, 0.8f, 0.9f));
    const Xo::CombinedBtdf combined(std::make_unique<Xo::DiSimpleSpecularBtdf>(constant(0.3f, 0.2f, 0.1f)),
                                    std::make_unique<Xo::DiLambertianBtdf>(constant(0.05f, 0.06f, 0.07f)));
    // The casts give the three pointers one common type, without which the list's element type
    // could not be deduced.
    for (const Xo::DiBtdf* btdf : {static_cast<const Xo::DiBtdf*>(&lambertian),
                                   static_cast<const Xo::DiBtdf*>(&straight),
                                   static_cast<const Xo::DiBtdf*>(&combined)}) {
        ChunkLoader loader(saved(*btdf));
        auto loaded = Xo::DiBtdfFactory::load(context, &loader);
        ASSERT_NE(loaded, nullptr);
        // The typeid of a dereferenced polymorphic pointer is that of the actual object, so a load
        // that returned another kind with equal albedos would still fail.
        EXPECT_EQ(typeid(*loaded), typeid(*btdf));
        expectSameAlbedos(*loaded, *btdf);
        EXPECT_TRUE(loader.isBalanced());
    }
}

TEST(BsdfPersistence, CombinedRecordNeedsBothParts) {
    CombinedContext context;
    ChunkSaver saver;
    {
        // The chunks are closed by destructors in reverse order of declaration, the field before
        // its wrapper. The inner scope makes sure both are closed before the bytes are read.
        Xo::DiSaveChunk wrapper(&saver, Xo::DiChunk::Distribution);
        Xo::diWriteTag(&saver, Xo::CombinedBtdf::TAG);
        // Only the first field is written, so the tag announces a combined record whose second
        // part is absent.
        Xo::DiSaveChunk field(&saver, Xo::DiChunk::Field0);
        Xo::DiBsdfFactory::save(Xo::DiSimpleSpecularBtdf(constant(1, 1, 1)), &saver);
    }
    ChunkLoader loader(saver.bytes());
    try {
        Xo::DiBtdfFactory::load(context, &loader);
        ADD_FAILURE();
    } catch (const Xo::IOErrorEx& e) {
        EXPECT_EQ(e.getCode(), 2u);
    }
}

TEST(BsdfPersistence, TruncatedCombinedRecordFailsCleanly) {
    CombinedContext context;
    const Xo::CombinedBtdf combined(std::make_unique<Xo::DiSimpleSpecularBtdf>(constant(0.3f, 0.2f, 0.1f)),
                                    std::make_unique<Xo::DiLambertianBtdf>(constant(0.05f, 0.06f, 0.07f)));
    const auto bytes = saved(combined);
    // The cuts run from an empty stream to one byte short of the whole record; the full length is
    // left out because it would load successfully.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        ChunkLoader loader(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
        // Both a null result and an IOErrorEx are accepted. Any other exception passes this
        // handler and fails the test.
        try {
            auto loaded = Xo::DiBtdfFactory::load(context, &loader);
            // A cut between whole records leaves nothing to load.
            EXPECT_EQ(loaded, nullptr) << cut;
        } catch (const Xo::IOErrorEx&) {
        }
    }
}

} // namespace
