// Persistence context of the scene: the distributions' context plus the
// hooks through which the scene reader creates saved environments, source
// geometries and object records. Each creating hook receives the type tag
// and the load stream positioned after the tag chunk, and returns an object
// owned by the caller, or none for a tag it does not know.
//
// The defaults: createEnvironment throws Xo::IOErrorEx with code 2 (this
// context makes no environment; the solution's context answers the sky
// through createKnownEnvironment). createSourceGeometry answers the saved
// shapes through createKnownSourceGeometry, so that a light with a line
// source loads through any context. saveObject and loadObject throw
// Xo::IOErrorEx with code 2.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "dll/tov/core/radiosity/distributions/DiPersistenceContext.h"
#include "dll/tov/core/radiosity/scene/SdEnvironment.h"

class ILoad;
class ISave;

namespace Xo {

class SdSourceGeometry;
class SdObject;
class SdMaterial;
class SdSceneBuilder;

// Position of each material of a scene being saved in its material list.
using SdMaterialIndexMap = std::unordered_map<const SdMaterial*, std::uint32_t>;

class SdPersistenceContext : public DiPersistenceContext {
public:
    using DiPersistenceContext::DiPersistenceContext;
    ~SdPersistenceContext() override;

    virtual std::unique_ptr<SdEnvironment> createEnvironment(const char* tag, ILoad* load);
    virtual std::unique_ptr<SdSourceGeometry> createSourceGeometry(const char* tag, ILoad* load);

    // The system's environments: "SkyEnviroment" gives a sky environment
    // read from the chunks that follow; any other tag (or none) gives none.
    static std::unique_ptr<SdEnvironment> createKnownEnvironment(const char* tag, ILoad* load);
    // The saved source geometries ("line_source" and the three shapes the
    // geometry reader knows itself) read from the chunks that follow; any
    // other tag (or none) gives none, and the light is loaded without one.
    static std::unique_ptr<SdSourceGeometry> createKnownSourceGeometry(const char* tag, ILoad* load);

    // The object records of a saved scene. The scene writes and reads the
    // chunk around each object; its content is the solution's object
    // builder's business (its faces' trees go through SdTreeWriter and
    // SdTreeReader), so the solution's context answers these. saveObject
    // writes one object at the current level, naming materials by their
    // index in the map; loadObject reads one from the current level, faces
    // naming materials by position in the given list, and returns it with
    // the id it was saved with, or none. Both defaults throw Xo::IOErrorEx
    // with code 2: this context cannot handle objects.
    virtual void saveObject(SdObject& object, ISave* save, const SdMaterialIndexMap& materialIndex);
    virtual std::unique_ptr<SdObject> loadObject(SdSceneBuilder& builder, ILoad* load, SdMaterial* const* materials,
                                                 std::uint32_t nbMaterials);
};

} // namespace Xo
