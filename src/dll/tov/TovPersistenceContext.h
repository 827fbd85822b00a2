// The persistence context the solution saves and loads with: it adds the
// distribution kinds that live outside the distributions package and the
// scene's environments. Tags it does not know give none for emission and
// transmission distributions and for environments; reflection
// distributions and surface properties keep the throwing defaults, source
// geometries the scene context's answers.
#pragma once

#include "dll/tov/core/radiosity/scene/SdPersistenceContext.h"

#include <utility>
#include <vector>

namespace Xo {

class TovPersistenceContext : public SdPersistenceContext {
public:
    using SdPersistenceContext::SdPersistenceContext;
    ~TovPersistenceContext() override;

    // "web_ddf" (the web is loaded through the shared web cache; no web
    // throws Xo::IOErrorEx with code 2) and "directional_ddf".
    std::unique_ptr<DiDdf> createDdf(const char* tag, ILoad* load) override;
    // "combined_btdf".
    std::unique_ptr<DiBtdf> createBtdf(const char* tag, ILoad* load) override;
    // "SkyEnviroment".
    std::unique_ptr<SdEnvironment> createEnvironment(const char* tag, ILoad* load) override;

    // The object records, through SdObjectBuilder::saveObject / loadObject.
    // A loaded object's node is left null: its reference id is noted in
    // loadedNodeIds (when set) and bound once the file's nodes exist, since
    // the object may not survive a load that fails later.
    void saveObject(SdObject& object, ISave* save, const SdMaterialIndexMap& materialIndex) override;
    std::unique_ptr<SdObject> loadObject(SdSceneBuilder& builder, ILoad* load, SdMaterial* const* materials,
                                         std::uint32_t nbMaterials) override;

    // The last environment this context created (not owned; the caller
    // clears it).
    SdEnvironment* environment = nullptr;
    // (object id, node reference id) of every object loaded; not owned.
    std::vector<std::pair<std::uint32_t, std::int32_t>>* loadedNodeIds = nullptr;
};

} // namespace Xo
