// Saving and loading of distributions and surface properties by type tag.
//
// A save writes one wrapper chunk (DiChunk::Distribution or DiChunk::SurfProp)
// around the object's own save (its tag chunk and field chunks). A load walks
// the chunks of the current level: chunks other than the factory's wrapper
// are skipped; inside a wrapper the first chunk must be the tag (else
// Xo::IOErrorEx code 2); a tag the factory knows runs the kind's loading
// constructor on the wrapper's remaining chunks, any other tag is handed to
// the persistence context. Each wrapper's object replaces the one before, so
// the last wrapper of the level wins; the result may be none.
#pragma once

#include "dll/tov/core/radiosity/distributions/DiBsdf.h"
#include "dll/tov/core/radiosity/distributions/DiDdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProp.h"
#include "primitives/CoSpectrum.h"

#include <memory>

class ILoad;
class ISave;

namespace Xo {

class DiPersistenceContext;

class DiDdfFactory {
public:
    static void save(const DiDdf& ddf, ISave* save);
    static std::unique_ptr<DiDdf> load(DiPersistenceContext& context, ILoad* load);
};

class DiBsdfFactory {
public:
    static void save(const DiBrdf& brdf, ISave* save);
    static void save(const DiBtdf& btdf, ISave* save);
};

class DiBrdfFactory {
public:
    static std::unique_ptr<DiBrdf> load(DiPersistenceContext& context, ILoad* load);
};

class DiBtdfFactory {
public:
    static std::unique_ptr<DiBtdf> load(DiPersistenceContext& context, ILoad* load);
};

template <typename T>
class DiSurfPropFactory;

template <>
class DiSurfPropFactory<CoSpectrumT<float>> {
public:
    using SurfProp = DiSurfProp<CoSpectrumT<float>>;

    // An empty property fails the assertion "!sp.isNull()".
    static void save(const SurfProp* sp, ISave* save);
    static void save(const std::unique_ptr<SurfProp>& sp, ISave* save) { DiSurfPropFactory::save(sp.get(), save); }
    static std::unique_ptr<SurfProp> load(DiPersistenceContext& context, ILoad* load);
};

using DiSpectrumSurfPropFactory = DiSurfPropFactory<CoSpectrumT<float>>;

} // namespace Xo
