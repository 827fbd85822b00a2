/*
 * Turns the tag of a saved distribution or environment into the matching object, constructed
 * straight from the load stream, and passes scene objects to and from SdObjectBuilder. Besides its
 * return values, a load leaves two traces on the context: the environment created last and, when a
 * list is attached, the id pairs that let nodes be bound later.
 */
#include "dll/tov/TovPersistenceContext.h"

#include "dll/tov/SdObjectBuilder.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"

#include "dll/tov/core/radiosity/distributions/CombinedBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiBsdf.h"
#include "dll/tov/core/radiosity/distributions/DiDdf.h"
#include "dll/tov/core/radiosity/distributions/DirectionalDdf.h"
#include "dll/tov/core/radiosity/distributions/WebDdf.h"

#include <cstring>

namespace Xo {

TovPersistenceContext::~TovPersistenceContext() = default;

std::unique_ptr<DiDdf> TovPersistenceContext::createDdf(const char* tag, ILoad* load)
{
    if (std::strcmp(tag, WebDdf::TAG) == 0)
        return std::make_unique<WebDdf>(*this, load);
    if (std::strcmp(tag, "directional_ddf") == 0)
        return std::make_unique<DirectionalDdf>(*this, load);
    return nullptr;
}

std::unique_ptr<DiBtdf> TovPersistenceContext::createBtdf(const char* tag, ILoad* load)
{
    if (std::strcmp(tag, "combined_btdf") == 0)
        return std::make_unique<CombinedBtdf>(*this, load);
    return nullptr;
}

std::unique_ptr<SdEnvironment> TovPersistenceContext::createEnvironment(const char* tag, ILoad* load)
{
    std::unique_ptr<SdEnvironment> created = createKnownEnvironment(tag, load);
    // Noted only on success, so an unknown tag leaves the earlier pointer in place. The caller
    // owns the object, and the pointer dangles once that is destroyed.
    if (created) environment = created.get();
    return created;
}

void TovPersistenceContext::saveObject(SdObject& object, ISave* save, const SdMaterialIndexMap& materialIndex) {
    SdObjectBuilder::saveObject(object, save, materialIndex);
}

std::unique_ptr<SdObject> TovPersistenceContext::loadObject(SdSceneBuilder& builder, ILoad* load,
                                                            SdMaterial* const* materials, std::uint32_t nbMaterials) {
    // The record the scene's reader makes for loading; it is only passed on.
    SdObjectBuilder record(&builder, nullptr, nullptr, 0, 0, 0, 1, 1000000.0f, 1000000.0f, 1.0f);
    std::int32_t nodeId = -1;
    std::unique_ptr<SdObject> object = SdObjectBuilder::loadObject(record, load, materials, nbMaterials, nodeId);
    // A record that yields no object adds no pair; without a list the node id is dropped here.
    if (object && loadedNodeIds) loadedNodeIds->emplace_back(object->_id, nodeId);
    return object;
}

} // namespace Xo
