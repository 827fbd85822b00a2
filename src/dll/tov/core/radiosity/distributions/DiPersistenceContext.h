// Persistence context of the distributions: the factories hand it the type
// tags they do not know themselves, so that callers can add kinds of their
// own without this package depending on them. Every default hook throws
// Xo::DiEx::ExXmlError. Each hook receives the tag and the load stream
// positioned after the tag chunk, and returns an object owned by the caller,
// or none.
#pragma once

#include "base/OsFilePath.h"
#include "dll/tov/core/radiosity/distributions/DiBsdf.h"
#include "dll/tov/core/radiosity/distributions/DiDdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProp.h"
#include "primitives/CoSpectrum.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"

#include <memory>
#include <utility>

class ILoad;

namespace Xo {


class DiPersistenceContext {
public:
    DiPersistenceContext() = default;
    explicit DiPersistenceContext(OsFilePath filePath) : _filePath(std::move(filePath)) {}
    DiPersistenceContext(const DiPersistenceContext&) = delete;
    DiPersistenceContext& operator=(const DiPersistenceContext&) = delete;
    virtual ~DiPersistenceContext();

    virtual std::unique_ptr<DiDdf> createDdf(const char* tag, ILoad* load);
    virtual std::unique_ptr<DiBrdf> createBrdf(const char* tag, ILoad* load);
    virtual std::unique_ptr<DiBtdf> createBtdf(const char* tag, ILoad* load);

    // Properties of other value types; the engine never asks for them.
    virtual void createSurfProp(const char* tag, std::unique_ptr<DiSurfProp<float>>& holder, ILoad* load);
    virtual void createSurfProp(const char* tag, std::unique_ptr<DiSurfProp<double>>& holder, ILoad* load);
    virtual void createSurfProp(const char* tag, std::unique_ptr<DiSurfProp<int>>& holder, ILoad* load);
    virtual void createSurfProp(const char* tag, std::unique_ptr<DiSurfProp<bool>>& holder, ILoad* load);
    virtual void createSurfProp(const char* tag, std::unique_ptr<DiSurfProp<CoSpectrumT<double>>>& holder,
                                ILoad* load);
    virtual void createSurfProp(const char* tag, std::unique_ptr<DiSurfProp<GeVector3<float>>>& holder,
                                ILoad* load);
    virtual void createSurfProp(const char* tag, std::unique_ptr<DiSurfProp<GeVector3<double>>>& holder,
                                ILoad* load);
    virtual void createSurfProp(const char* tag, std::unique_ptr<DiSurfProp<GePoint3<float>>>& holder,
                                ILoad* load);
    virtual void createSurfProp(const char* tag, std::unique_ptr<DiSurfProp<GePoint3<double>>>& holder,
                                ILoad* load);

    // Spectrum properties: stores the new property (or none) into holder.
    virtual void createSurfProp(const char* tag, std::unique_ptr<DiSurfProp<CoSpectrumT<float>>>& holder,
                                ILoad* load);

    // Kept for the caller; the distributions do not read it.
    const OsFilePath& getFilePath() const { return _filePath; }
    void setFilePath(OsFilePath filePath) { _filePath = std::move(filePath); }

private:
    OsFilePath _filePath;
};

} // namespace Xo
