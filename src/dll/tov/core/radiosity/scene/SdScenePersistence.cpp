// Saving and loading of the engine scene: name, materials, objects, lights
// and environment, each part writing and reading its own chunks.
#include <string>
#include <unordered_set>
#include <vector>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdNodeRecords.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdPersistenceContext.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "dll/tov/support/IOError.h"

namespace Xo {

namespace {

[[noreturn]] void badData() { throwIOError(IO_ERROR); }

void failAssertion(int line, const char* text) {
    Assertions::throwAssertionFailed(sourceBaseName(__FILE__), line, text);
}

// The terminating zero is written too, so "abc" takes 4 bytes and an empty name takes 1.
void writeName(ISave* save, const LiString& name) {
    const std::string& text = name.str();
    diWrite(save, text.c_str(), ULONG(text.size() + 1));
}

} // namespace

void SdSceneBuilder::saveScene(SdPersistenceContext& context, SdScene& scene, ISave* save) {
    {
        DiSaveChunk chunk(save, SdSceneChunk::Name);
        writeName(save, scene._name);
    }
    // Maps each material to its position in _materials and goes to saveObject with every object.
    // Loading passes loadObject an array in the order the materials were added, so the third
    // material saved, index 2, stands at materials[2] again if the builder started empty.
    SdMaterialIndexMap materialIndex;
    {
        DiSaveChunk chunk(save, SdSceneChunk::Materials);
        for (const std::unique_ptr<SdMaterial>& material : scene._materials) {
            if (!material) failAssertion(__LINE__, "material");
            DiSaveChunk materialChunk(save, SdSceneChunk::Material);
            material->save(&context, save);
        }
    }
    // Filled only after the loop above has rejected empty slots, so no null key gets in.
    for (std::size_t i = 0; i < scene._materials.size(); ++i)
        materialIndex.emplace(scene._materials[i].get(), std::uint32_t(i));
    {
        DiSaveChunk chunk(save, SdSceneChunk::Objects);
        for (const std::unique_ptr<SdObject>& object : scene._objects) {
            if (!object) failAssertion(__LINE__, "object");
            DiSaveChunk objectChunk(save, SdSceneChunk::Object);
            context.saveObject(*object, save, materialIndex);
        }
    }
    {
        DiSaveChunk chunk(save, SdSceneChunk::Lights);
        for (const std::unique_ptr<SdLight>& light : scene._lights) {
            if (!light) failAssertion(__LINE__, "light");
            DiSaveChunk lightChunk(save, SdSceneChunk::Light);
            light->save(context, save);
        }
    }
    // Without an environment no chunk is written, and loading then leaves the scene's environment
    // as it stands.
    if (scene._environment) {
        DiSaveChunk chunk(save, SdSceneChunk::Environment);
        scene._environment->save(&context, save);
    }
}

// Walks the chunks of the current level and dispatches on their ids; ids it does not know are
// passed over, both here and inside the nested lists. A part whose loader returns null ends the
// load with an I/O error. Parts are added as they are read, so an error part way leaves the
// earlier ones in the scene.
void SdSceneBuilder::loadScene(SdPersistenceContext& context, ILoad* load) {
    SdScene& scene = getScene();
    // Ids that identify an object or a source light must stay unique: the
    // engine's saved state is bound to the scene through them.
    std::unordered_set<std::uint32_t> objectIds;
    // Objects already in the scene count as well, so a loaded id that repeats one of theirs is
    // refused.
    for (const std::unique_ptr<SdObject>& object : scene._objects)
        if (object) objectIds.insert(object->_id);

    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        switch (chunk.id()) {
        case SdSceneChunk::Name:
            scene._name = LiString(diReadChunkString(load, kSdMaxNameBytes));
            break;

        case SdSceneChunk::Materials:
            while (diOpenNextChunk(load)) {
                DiLoadChunk sub(load);
                if (sub.id() == SdSceneChunk::Material) {
                    std::unique_ptr<SdMaterial> material = SdMaterial::createForLoad(&context, load);
                    if (!material) badData();
                    addMaterial(material);
                }
                sub.close();
            }
            break;

        case SdSceneChunk::Objects:
            while (diOpenNextChunk(load)) {
                DiLoadChunk sub(load);
                if (sub.id() == SdSceneChunk::Object) {
                    // The table is built afresh for each object from the materials loaded so far,
                    // which is why the Materials chunk has to come before Objects. The pointers
                    // are borrowed; the scene keeps ownership.
                    std::vector<SdMaterial*> materials;
                    materials.reserve(scene._materials.size());
                    for (const std::unique_ptr<SdMaterial>& m : scene._materials) materials.push_back(m.get());
                    std::unique_ptr<SdObject> object =
                        context.loadObject(*this, load, materials.data(), std::uint32_t(materials.size()));
                    if (!object) badData();
                    // insert reports false for an id already present. The check comes before
                    // addLoadedObject, so the repeated object does not enter the scene.
                    if (!objectIds.insert(object->_id).second) badData();
                    addLoadedObject(object);
                }
                sub.close();
            }
            break;

        case SdSceneChunk::Lights:
            while (diOpenNextChunk(load)) {
                DiLoadChunk sub(load);
                if (sub.id() == SdSceneChunk::Light || sub.id() == SdSceneChunk::OldLight) {
                    std::unique_ptr<SdLight> light = SdLight::load(context, load);
                    if (!light) badData();
                    // A Light chunk keeps its saved id and bypasses addLight, which would number
                    // it anew. An OldLight goes through addLight and gets a fresh id if it is a
                    // source light, otherwise NoId.
                    if (sub.id() == SdSceneChunk::Light)
                        scene._lights.push_back(std::move(light));
                    else
                        addLight(light);
                }
                sub.close();
            }
            break;

        case SdSceneChunk::Environment: {
            if (!diOpenNextChunk(load)) badData();
            std::string tag;
            {
                // The tag must be the first nested chunk. It is closed before createEnvironment
                // reads on from the enclosing Environment chunk.
                DiLoadChunk tagChunk(load);
                if (tagChunk.id() != SdSceneChunk::EnvironmentTag) badData();
                tag = diReadChunkString(load);
                tagChunk.close();
            }
            std::unique_ptr<SdEnvironment> environment = context.createEnvironment(tag.c_str(), load);
            if (!environment) badData();
            setEnvironment(environment);
            break;
        }

        default:
            break;
        }
        chunk.close();
    }

    // Checked after all chunks, because saved and newly given ids can only be compared once every
    // light is in. NoId may repeat: 3, NoId, NoId passes, while 3, 3 raises the I/O error.
    std::unordered_set<std::uint32_t> lightIds;
    for (const std::unique_ptr<SdLight>& light : scene._lights)
        if (light && light->_id != SdLight::NoId && !lightIds.insert(light->_id).second) badData();
}

} // namespace Xo
