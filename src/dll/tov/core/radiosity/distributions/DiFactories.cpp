/*
 * Saves and loads distributions and surface properties as wrapper chunks, with one load routine
 * shared by the four load functions. A save opens the wrapper through DiSaveChunk and lets the
 * object write its own tag and fields inside. A load passes loadWrapped a callback that maps the
 * tag to a loading constructor, which reads on from the chunk after the tag, or falls back to the
 * persistence context. A per-thread depth counter bounds how far such loads may nest, so the order
 * inside a wrapper is tag, depth check, then object.
 */
#include "dll/tov/core/radiosity/distributions/DiFactories.h"

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiBsdf.h"
#include "dll/tov/core/radiosity/distributions/DiDdf.h"
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/distributions/DiPersistenceContext.h"
#include "dll/tov/core/radiosity/distributions/DiQorMappedSurfProp.h"
#include "dll/tov/core/radiosity/distributions/DiSimpleSpecularBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiSpotDdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "dll/tov/support/IOError.h"

#include <string>

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;
using SurfProp = DiSurfProp<Spectrum>;

// Records nest (a multiplicative property holds two others, a combined
// transmission two distributions): a file may nest them at most this deep,
// so that no file can exhaust the stack of the thread that reads it.
constexpr int kMaxNesting = 64;
// One count per thread, so loads running on different threads do not use up each other's depth.
thread_local int tNesting = 0;

class NestingGuard {
public:
    NestingGuard()
    {
        // The test comes before the increment: when the constructor throws, the destructor does
        // not run, so nothing may have been counted yet. With 64 guards alive the count is 64 and
        // the next one fails.
        if (tNesting >= kMaxNesting)
            throwIOError(IO_ERROR);
        ++tNesting;
    }
    ~NestingGuard() { --tNesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

// Walks the chunks of the current level and reads every wrapper of the given
// id; create(tag) reads one object from the chunks after the tag. The last
// wrapper's object is returned (or none).
template <typename Obj, typename Create>
std::unique_ptr<Obj> loadWrapped(ILoad* load, USHORT wrapperId, Create create)
{
    std::unique_ptr<Obj> held;
    while (diOpenNextChunk(load)) {
        DiLoadChunk wrapper(load);
        if (wrapper.id() == wrapperId) {
            // A wrapper without a chunk inside is an error, not an empty result.
            if (!diOpenNextChunk(load))
                throwIOError(IO_ERROR);
            std::string tag;
            {
                // The tag chunk must be closed before create runs, because the loading constructor
                // continues with the next chunk of the same level.
                DiLoadChunk tagChunk(load);
                if (tagChunk.id() != DiChunk::Tag)
                    throwIOError(IO_ERROR);
                tag = diReadChunkString(load);
                tagChunk.close();
            }
            // Lives until the end of this block, so it covers everything create reads, including
            // loads called from inside it.
            NestingGuard nesting;
            // Assigning destroys the object of an earlier wrapper, and a null from create replaces
            // it too.
            held = create(tag);
        }
        // Closing here reports a failure by a plain throw; if something above throws, the
        // destructor closes the wrapper instead.
        wrapper.close();
    }
    return held;
}

} // namespace

void DiDdfFactory::save(const DiDdf& ddf, ISave* save)
{
    DiSaveChunk chunk(save, DiChunk::Distribution);
    ddf.save(save);
}

std::unique_ptr<DiDdf> DiDdfFactory::load(DiPersistenceContext& context, ILoad* load)
{
    return loadWrapped<DiDdf>(load, DiChunk::Distribution, [&](const std::string& tag) -> std::unique_ptr<DiDdf> {
        if (tag == "isotropicDdf")
            return std::make_unique<DiIsotropicDdf>(context, load);
        if (tag == "lambertianDdf")
            return std::make_unique<DiLambertianDdf>(context, load);
        if (tag == "spotDdf")
            return std::make_unique<DiSpotDdf>(context, load);
        // The context is called with the tag chunk closed and the wrapper still open, so the
        // stream stands where a loading constructor would start.
        return context.createDdf(tag.c_str(), load);
    });
}

void DiBsdfFactory::save(const DiBrdf& brdf, ISave* save)
{
    DiSaveChunk chunk(save, DiChunk::Distribution);
    brdf.save(save);
}

void DiBsdfFactory::save(const DiBtdf& btdf, ISave* save)
{
    DiSaveChunk chunk(save, DiChunk::Distribution);
    btdf.save(save);
}

std::unique_ptr<DiBrdf> DiBrdfFactory::load(DiPersistenceContext& context, ILoad* load)
{
    return loadWrapped<DiBrdf>(load, DiChunk::Distribution, [&](const std::string& tag) -> std::unique_ptr<DiBrdf> {
        if (tag == "diffuseBrdf")
            return std::make_unique<DiLambertianBrdf>(context, load);
        return context.createBrdf(tag.c_str(), load);
    });
}

std::unique_ptr<DiBtdf> DiBtdfFactory::load(DiPersistenceContext& context, ILoad* load)
{
    return loadWrapped<DiBtdf>(load, DiChunk::Distribution, [&](const std::string& tag) -> std::unique_ptr<DiBtdf> {
        if (tag == "lambertianBtdf")
            return std::make_unique<DiLambertianBtdf>(context, load);
        if (tag == "simpleSpecularBtdf")
            return std::make_unique<DiSimpleSpecularBtdf>(context, load);
        return context.createBtdf(tag.c_str(), load);
    });
}

void DiSurfPropFactory<Spectrum>::save(const SurfProp* sp, ISave* save)
{
    DiSaveChunk chunk(save, DiChunk::SurfProp);
    if (sp == nullptr)
        Assertions::throwAssertionFailed("disurfpropfactory", __LINE__, "!sp.isNull()");
    sp->save(save);
}

std::unique_ptr<SurfProp> DiSurfPropFactory<Spectrum>::load(DiPersistenceContext& context, ILoad* load)
{
    return loadWrapped<SurfProp>(load, DiChunk::SurfProp, [&](const std::string& tag) -> std::unique_ptr<SurfProp> {
        if (tag == "constantSurfProp")
            return std::make_unique<DiConstantSurfProp<Spectrum>>(context, load);
        if (tag == "QorMappedSurfProp")
            return std::make_unique<DiQorMappedSurfProp>(context, load);
        if (tag == "MultiplicativeSurfProp")
            return std::make_unique<DiMultiplicativeSurfProp>(context, load);
        if (tag == "MultiplicativeSurfProp_Float")
            return std::make_unique<DiMultiplicativeSurfProp2>(context, load);
        if (tag == "InvertedSurfProp_Float")
            return std::make_unique<DiInvertedSurfProp>(context, load);
        if (tag == "MultiQorMappedSurfProp")
            return std::make_unique<DiMultiQorMappedSurfProp>(context, load);
        std::unique_ptr<SurfProp> made;
        // The context hands its object back through made, which stays null if nothing is put
        // there; that null is then this wrapper's result.
        context.createSurfProp(tag.c_str(), made, load);
        return made;
    });
}

} // namespace Xo
