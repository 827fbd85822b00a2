/*
 * Fills a new scene step by step and hands it out through finish, or finishAfterLoad for a scene
 * read from a file. Materials, objects and lights are moved into the scene while the builder keeps
 * the name maps and id counters. Parts of an old scene can be moved out for reuse, which leaves
 * null slots there. Both finishing calls replace the whole internal state, so the builder is then
 * ready for the next scene.
 */
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"

#include <unordered_map>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/SdEx.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"

namespace Xo {

struct SdSceneBuilder::Imp {
    using NameMap = std::unordered_map<LiString, std::uint32_t>;

    RCShdPtr<SdScene> _scenePtr;
    RCShdPtr<SdScene> _oldScenePtr;
    // Gives a position in the new scene's material list, whereas _objectMap gives an object's id,
    // which need not be its position.
    NameMap _materialMap;
    NameMap _objectMap;
    NameMap _oldMaterialMap;
    std::uint32_t _nextObjectId = 0;
    std::uint32_t _nextLightId = 0;

    Imp(bool useShootingMeshes, const RCShdPtr<SdScene>& oldScene)
        : _scenePtr(new SdScene(useShootingMeshes)), _oldScenePtr(oldScene)
    {
        if (_oldScenePtr.isNull()) return;
        // From the last to the first: the first material of a name wins.
        const auto& materials = _oldScenePtr->_materials;
        for (std::size_t i = materials.size(); i-- > 0;) {
            if (!materials[i]) continue;
            _oldMaterialMap.emplace(materials[i]->_name, std::uint32_t(i));
        }
    }
};

SdSceneBuilder::SdSceneBuilder(bool useShootingMeshes, const RCShdPtr<SdScene>& oldScene)
    : _imp(std::make_unique<Imp>(useShootingMeshes, oldScene))
{
}

SdSceneBuilder::~SdSceneBuilder() = default;

bool SdSceneBuilder::usesShootingMesh() const
{
    return _imp->_scenePtr->_useShootingMeshes;
}

SdScene& SdSceneBuilder::getScene() const
{
    return *_imp->_scenePtr;
}

RCShdPtr<SdScene> SdSceneBuilder::getOldScene() const
{
    return _imp->_oldScenePtr;
}

void SdSceneBuilder::releaseOldScene()
{
    _imp->_oldScenePtr.reset();
}

void SdSceneBuilder::clearOldScene()
{
    // The old scene itself and its materials stay, so takeOldMaterial still works, but
    // takeOldObject and takeOldLight then fail their index assertion. Every other holder of the
    // old scene sees it emptied too.
    if (!_imp->_oldScenePtr.isNull()) _imp->_oldScenePtr->clear();
}

std::unique_ptr<SdObject> SdSceneBuilder::takeOldObject(std::uint32_t index)
{
    XO_ASSERT(!_imp->_oldScenePtr.isNull() && index < _imp->_oldScenePtr->_objects.size( ));
    SdScene& old = *_imp->_oldScenePtr;
    // The slot stays behind as null, so the other indices remain valid; taking the same index
    // twice gives null the second time.
    std::unique_ptr<SdObject> object = std::move(old._objects[index]);
    // Keeps the old scene's count equal to the shooting-mesh objects it still holds;
    // assignObjectId or addLoadedObject counts the object again in the new scene.
    if (object && object->hasShootingMesh()) --old._nbShootingMeshObjects;
    return object;
}

std::unique_ptr<SdLight> SdSceneBuilder::takeOldLight(std::uint32_t index)
{
    XO_ASSERT(!_imp->_oldScenePtr.isNull() && index < _imp->_oldScenePtr->_lights.size( ));
    return std::move(_imp->_oldScenePtr->_lights[index]);
}

std::unique_ptr<SdMaterial> SdSceneBuilder::takeOldMaterial(const LiString& name)
{
    auto it = _imp->_oldMaterialMap.find(name);
    // The scene pointer is tested as well as the map, since releaseOldScene drops the scene but
    // leaves the map filled.
    XO_ASSERT(!_imp->_oldScenePtr.isNull() && it != _imp->_oldMaterialMap.end( ) && it->second < _imp->_oldScenePtr->_materials.size( ));
    return std::move(_imp->_oldScenePtr->_materials[it->second]);
}

SdMaterial* SdSceneBuilder::findMaterial(const LiString& name) const
{
    auto it = _imp->_materialMap.find(name);
    if (it == _imp->_materialMap.end()) return nullptr;
    return _imp->_scenePtr->_materials[it->second].get();
}

void SdSceneBuilder::addMaterial(std::unique_ptr<SdMaterial>& material)
{
    if (!material) return;
    SdScene& scene = *_imp->_scenePtr;
    // Checked before anything changes, so on a duplicate name the caller still owns the material
    // and the scene is untouched.
    if (_imp->_materialMap.count(material->_name) != 0)
        throw SdEx::ExDuplicateMaterial(sourceBaseName(__FILE__), __LINE__, material->_name);
    // The size before the push is the position the material is about to get, and its name must be
    // read before the pointer is moved away.
    _imp->_materialMap.emplace(material->_name, std::uint32_t(scene._materials.size()));
    scene._materials.push_back(std::move(material));
}

void SdSceneBuilder::assignObjectId(std::unique_ptr<SdObject>& object)
{
    if (!object) return;
    SdScene& scene = *_imp->_scenePtr;
    object->_id = _imp->_nextObjectId++;
    // A later object with the same name replaces the earlier entry, so findObjectId answers with
    // the latest one. Unnamed objects cannot be found by name.
    if (!object->_name.isEmpty()) _imp->_objectMap[object->_name] = object->_id;
    if (object->hasShootingMesh()) ++scene._nbShootingMeshObjects;
    scene._objects.push_back(std::move(object));
}

void SdSceneBuilder::addLoadedObject(std::unique_ptr<SdObject>& object)
{
    if (!object) return;
    SdScene& scene = *_imp->_scenePtr;
    // The object keeps the id it arrived with and _nextObjectId does not move; reserveObjectId is
    // what advances that counter.
    if (!object->_name.isEmpty()) _imp->_objectMap[object->_name] = object->_id;
    if (object->hasShootingMesh()) ++scene._nbShootingMeshObjects;
    scene._objects.push_back(std::move(object));
}

void SdSceneBuilder::addLight(std::unique_ptr<SdLight>& light)
{
    if (!light) return;
    // Only source lights use up a number, so their ids run without gaps unless reserveLightId
    // skips some.
    light->_id = light->_isSource ? _imp->_nextLightId++ : SdLight::NoId;
    _imp->_scenePtr->_lights.push_back(std::move(light));
}

bool SdSceneBuilder::reserveObjectId(std::uint32_t id)
{
    // The counter never goes back, so an id already handed out is not given again. With the
    // counter at 5, reserving 3 fails, while reserving 9 succeeds and makes 9 the next id
    // assigned.
    if (id < _imp->_nextObjectId) return false;
    _imp->_nextObjectId = id;
    return true;
}

bool SdSceneBuilder::reserveLightId(std::uint32_t id)
{
    if (id < _imp->_nextLightId) return false;
    _imp->_nextLightId = id;
    return true;
}

void SdSceneBuilder::setEnvironment(std::unique_ptr<SdEnvironment>& environment)
{
    SdScene& scene = *_imp->_scenePtr;
    if (&environment == &scene._environment) return;
    scene._environment = std::move(environment);
}

bool SdSceneBuilder::findObjectId(const LiString& name, std::uint32_t& id) const
{
    auto it = _imp->_objectMap.find(name);
    if (it == _imp->_objectMap.end()) return false;
    id = it->second;
    return true;
}

std::uint16_t SdSceneBuilder::faceLightSampleCount(float area, float lengthScale)
{
    const float square = lengthScale * lengthScale;
    // A zero length scale leaves the area unscaled instead of dividing by zero.
    const float k = (square == 0.0f) ? 1.0f : 1.0f / square;
    const float scaled = area * k;
    // Both limits are applied before the conversion, so the value always fits 16 bits. Area 50
    // with length scale 2 gives 50 / 4 = 12.5 and thus 12 samples; area 1 with scale 1 is raised
    // to 2.
    if (scaled >= 1024.0f) return 1024;
    // Also covers a NaN area, which would not convert to a count.
    if (!(scaled > 2.0f)) return 2;
    return std::uint16_t(scaled);
}

void SdSceneBuilder::addLuminousFaceLights(std::uint8_t selfEmittingFlag, float lengthScale)
{
    SdScene& scene = *_imp->_scenePtr;
    for (std::size_t i = 0; i < scene._objects.size(); ++i) {
        SdObject* object = scene._objects[i].get();
        XO_ASSERT(object != 0);
        const std::uint32_t nbFaces = object->getNbFaces();
        for (std::uint32_t f = 0; f < nbFaces; ++f) {
            SdFace* face = &object->_faces[f];
            // Passes only faces that have Luminous set and Excluded clear.
            if ((face->_flags & (SdFace::Excluded | SdFace::Luminous)) != SdFace::Luminous) continue;
            std::unique_ptr<SdLight> light = std::make_unique<SdLight>(
                face, selfEmittingFlag, 0.0f, std::uint8_t(1), std::uint8_t(1), std::uint8_t(0), std::uint8_t(0),
                faceLightSampleCount(face->_area, lengthScale));
            // Appends to the lights only, so the object list being walked does not change. The
            // light is given the face's address, so the object's face array must stay in place
            // while the light is in use.
            addLight(light);
        }
    }
}

RCShdPtr<SdScene> SdSceneBuilder::finish(std::int32_t time, std::uint8_t selfEmittingFlag, float lengthScale,
                                         const RCShdPtr<SdScene>& nextOldScene)
{
    // This second counted pointer keeps the scene alive when _imp is replaced below, which also
    // resets the name maps and both id counters.
    RCShdPtr<SdScene> result = _imp->_scenePtr;
    SdScene& scene = *result;
    scene._time = time;
    scene.computeBoundsAndArea();
    // Has to run before the scan of the lights below, so that the new face lights are examined
    // too.
    addLuminousFaceLights(selfEmittingFlag, lengthScale);

    scene._hasSecondDirectSet = false;
    // One flagged environment record is enough; otherwise a single preshoot light without a light
    // group decides it.
    if (scene._environment && !scene._environment->hasNoFlaggedRecord()) {
        scene._hasSecondDirectSet = true;
    } else {
        for (std::size_t i = scene._lights.size(); i-- > 0;) {
            const SdLight* light = scene._lights[i].get();
            if (light && light->_inPreshoot && !light->_lightGroup) {
                scene._hasSecondDirectSet = true;
                break;
            }
        }
    }

    // Start over; the next old scene's materials are indexed so that they
    // can be taken over by the next build.
    _imp = std::make_unique<Imp>(scene._useShootingMeshes, nextOldScene);
    return result;
}

RCShdPtr<SdScene> SdSceneBuilder::finishAfterLoad(std::int32_t time, std::uint8_t useShootingMeshes,
                                                  const RCShdPtr<SdScene>& nextOldScene)
{
    RCShdPtr<SdScene> result = _imp->_scenePtr;
    SdScene& scene = *result;
    scene._time = time;
    // The flag from the file overrides the one the builder was created with, and is also passed on
    // to the next build below.
    scene._useShootingMeshes = useShootingMeshes != 0;
    // Must come before computeBoundsAndArea, which adds up the stored object areas. Unlike finish,
    // this path creates no face lights and leaves _hasSecondDirectSet as it stands.
    for (auto& object : scene._objects)
        if (object) object->computeAreaAndEmission(std::uint32_t(time));
    scene.computeBoundsAndArea();
    _imp = std::make_unique<Imp>(scene._useShootingMeshes, nextOldScene);
    return result;
}

} // namespace Xo
