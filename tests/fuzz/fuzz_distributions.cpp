// Saved distributions and surface properties (0xA534 and 0x9444 records):
// the first byte picks the factory, the rest is the chunk level it reads
// (under the solution's persistence context, so webs, directional
// distributions and combined transmissions are read too). What loads is
// evaluated, sampled and saved again.
#include "FuzzSupport.h"
#include "dll/tov/TovPersistenceContext.h"
#include "dll/tov/core/radiosity/distributions/DiBsdf.h"
#include "dll/tov/core/radiosity/distributions/DiDdf.h"
#include "dll/tov/core/radiosity/distributions/DiFactories.h"
#include "platform/host/BitmapManager.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtEmitter.h"

namespace {

using Vec = Xo::GeVector3<float>;
// All five have length 1: the pole, two tilted, one exactly on the horizon (z = 0) and one below
// it (z = -0.8), so the z < 0 branches of a loaded distribution are reached as well.
const Vec kDirections[] = {Vec(0, 0, 1), Vec(0.6f, 0, 0.8f), Vec(0, -0.8f, 0.6f), Vec(1, 0, 0), Vec(0.36f, -0.48f, -0.8f)};

void useDdf(const Xo::DiDdf& ddf) {
    for (const Vec& d : kDirections) {
        ddf.evaluate(Vec(0, 0, 1), d);
        ddf.evaluateLocal(d);
    }
    // Since 7 and 16 share no factor, u2 takes each of 0/15 to 15/15 once, in scattered order,
    // while u1 stays at cell centres from 0.03125 to 0.96875. For i = 1 the pair is 0.09375 and
    // 7/15.
    for (int i = 0; i < 16; ++i) {
        float value = 0, density = 0;
        const float u1 = (float(i) + 0.5f) / 16.0f, u2 = float((i * 7) % 16) / 15.0f;
        ddf.sampleLocal(u1, u2, value, density);
        ddf.sample(u1, u2, Vec(0, 0, 1), value, density);
    }
    float value = 0, density = 0;
    // The loop never takes u1 to 1, so the upper bound of the range gets a call of its own.
    ddf.sampleLocal(1.0f, 1.0f, value, density);  // the far end of the table
    ddf.getScale();
    ddf.getOrientation();
    ddf.isContinuous();
    ddf.isNormalized();
    Xo::LtCastablePtr<Xo::LtEmitter> emitter(ddf.createEmitter());
}

// Serves both BRDFs and BTDFs. The 25 pairs include in and out on the same side of the surface
// normal (0, 0, 1), on opposite sides and on the horizon.
template <typename Bsdf> void useBsdf(const Bsdf& bsdf) {
    const Xo::DiSurfPoint point{0.25f, 0.75f};
    bsdf.reflectance(point, nullptr);
    bsdf.diffuseReflectance(point, nullptr);
    bsdf.specularReflectance(point, nullptr);
    for (const Vec& in : kDirections)
        for (const Vec& out : kDirections) {
            bsdf.evaluateDiffuse(point, Vec(0, 0, 1), in, out, nullptr);
            bsdf.evaluateSpecular(point, Vec(0, 0, 1), in, out, nullptr);
        }
}

// Nothing is compared: the saved bytes only have to go back through the matching reader, whose
// result is dropped. Save must come first, as the loader is built from the bytes the saver holds
// by then.
template <typename Obj, typename Save, typename Load> void roundTrip(const Obj& obj, Save save, Load load) {
    ChunkSaver saver;
    save(obj, &saver);
    ChunkLoader loader(saver.bytes());
    load(&loader);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no selector byte, and size - 1 below would wrap round to a huge count.
    if (size < 1) return 0;
    // Web records name their file; the example webs are found through the
    // map directories, as the host finds a scene's webs.
    static const bool mapDirs = [] {
        // Runs once per process, on the first non-empty input, before anything is loaded.
        BMMSetMapDirs({XO_EXAMPLE_WEBS_DIR});
        return true;
    }();
    (void)mapDirs;
    Xo::TovPersistenceContext context;
    ChunkLoader loader(XoFuzz::bytesOf(data + 1, size - 1));
    XoFuzz::refusedOrDone([&] {
        // The remainder makes every selector byte valid: 5 gives 1, a BRDF, and 255 gives 3, the
        // default branch.
        switch (data[0] % 4) {
        case 0:
            // A load may also return null without throwing; the input then counts as done and
            // nothing is exercised.
            if (auto ddf = Xo::DiDdfFactory::load(context, &loader)) {
                useDdf(*ddf);
                roundTrip(*ddf, [](const Xo::DiDdf& d, ISave* s) { Xo::DiDdfFactory::save(d, s); },
                          [&](ILoad* l) { Xo::DiDdfFactory::load(context, l); });
            }
            break;
        case 1:
            if (auto brdf = Xo::DiBrdfFactory::load(context, &loader)) {
                useBsdf(*brdf);
                // Saving goes through the shared BSDF factory, while reading back uses the BRDF
                // one, as the first load did.
                roundTrip(*brdf, [](const Xo::DiBrdf& b, ISave* s) { Xo::DiBsdfFactory::save(b, s); },
                          [&](ILoad* l) { Xo::DiBrdfFactory::load(context, l); });
            }
            break;
        case 2:
            if (auto btdf = Xo::DiBtdfFactory::load(context, &loader)) {
                useBsdf(*btdf);
                roundTrip(*btdf, [](const Xo::DiBtdf& b, ISave* s) { Xo::DiBsdfFactory::save(b, s); },
                          [&](ILoad* l) { Xo::DiBtdfFactory::load(context, l); });
            }
            break;
        default:
            if (auto prop = Xo::DiSpectrumSurfPropFactory::load(context, &loader)) {
                prop->evaluate(Xo::DiSurfPoint{0.5f, 0.5f}, nullptr);
                prop->evaluateUnmapped(Xo::DiSurfPoint{0.5f, 0.5f});
                roundTrip(*prop, [](const auto& p, ISave* s) { Xo::DiSpectrumSurfPropFactory::save(&p, s); },
                          [&](ILoad* l) { Xo::DiSpectrumSurfPropFactory::load(context, l); });
            }
            break;
        }
    });
    // Reached after a refusal too. The loaded object lived only inside its case, so it is already
    // destroyed when the stream ends.
    loader.finish();
    return 0;
}
