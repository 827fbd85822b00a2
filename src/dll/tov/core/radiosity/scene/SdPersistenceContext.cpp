/*
 * Matches a saved type tag against the tags of the concrete classes by exact string comparison and
 * constructs the match from the load stream. The source geometry hook forwards to its static
 * lookup, while the environment and object hooks throw unless a derived context overrides them.
 * The lookups are static, so an override can call them without going through the virtual hooks.
 */
#include "dll/tov/core/radiosity/scene/SdPersistenceContext.h"

#include <cstring>

#include "dll/tov/core/radiosity/scene/SdSourceGeometry.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/support/IOError.h"

namespace Xo {

SdPersistenceContext::~SdPersistenceContext() = default;

std::unique_ptr<SdEnvironment> SdPersistenceContext::createEnvironment(const char*, ILoad*)
{
    throwIOError(IO_ERROR);
}

std::unique_ptr<SdSourceGeometry> SdPersistenceContext::createSourceGeometry(const char* tag, ILoad* load)
{
    return createKnownSourceGeometry(tag, load);
}

std::unique_ptr<SdSourceGeometry> SdPersistenceContext::createKnownSourceGeometry(const char* tag, ILoad* load)
{
    // A null tag has to be caught here, because strcmp must not be given a null pointer.
    if (!tag) return nullptr;
    if (std::strcmp(tag, LineSourceGeometry::TypeTag) == 0) return std::make_unique<LineSourceGeometry>(load);
    if (std::strcmp(tag, SdTriangularSourceGeometry::TypeTag) == 0)
        return std::make_unique<SdTriangularSourceGeometry>(load);
    if (std::strcmp(tag, SdQuadrilateralSourceGeometry::TypeTag) == 0)
        return std::make_unique<SdQuadrilateralSourceGeometry>(load);
    if (std::strcmp(tag, SdSphericalSourceGeometry::TypeTag) == 0)
        return std::make_unique<SdSphericalSourceGeometry>(load);
    // Nothing has been read from the stream when no tag matches.
    return nullptr;
}

std::unique_ptr<SdEnvironment> SdPersistenceContext::createKnownEnvironment(const char* tag, ILoad* load)
{
    if (tag && std::strcmp(tag, SkyEnvironment::TypeTag) == 0)
        return std::make_unique<SkyEnvironment>(load);
    return nullptr;
}

void SdPersistenceContext::saveObject(SdObject&, ISave*, const SdMaterialIndexMap&)
{
    throwIOError(IO_ERROR);
}

std::unique_ptr<SdObject> SdPersistenceContext::loadObject(SdSceneBuilder&, ILoad*, SdMaterial* const*, std::uint32_t)
{
    throwIOError(IO_ERROR);
}

} // namespace Xo
