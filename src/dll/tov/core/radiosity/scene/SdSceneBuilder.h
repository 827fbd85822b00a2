// The only way a scene is filled. A builder is made for each preparation of
// the solution with the previous scene; objects, lights and materials that
// did not change are taken over from it, new ones added, and finish()
// computes the derived values and adds a light for every luminous face.
// The builder numbers objects and source lights and keeps material names
// unique. Objects, lights, materials and environments move through owning
// holders: a taking operation leaves the caller's holder empty.
#pragma once

#include <cstdint>
#include <memory>

#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "resmgt/LiString.h"
#include "resmgt/RCShdPtr.h"

class ILoad;
class ISave;

namespace Xo {

class SdPersistenceContext;

// Chunks of a saved scene, written in this order inside the caller's chunk.
namespace SdSceneChunk {
inline constexpr std::uint16_t Name = 0x4430;
inline constexpr std::uint16_t Materials = 0x4431;
inline constexpr std::uint16_t Material = 0x4432;     // inside Materials
inline constexpr std::uint16_t Objects = 0x4433;
inline constexpr std::uint16_t Object = 0x4434;       // inside Objects
inline constexpr std::uint16_t Lights = 0x4435;
inline constexpr std::uint16_t OldLight = 0x4436;     // inside Lights, read only: numbered anew
inline constexpr std::uint16_t Light = 0x4438;        // inside Lights
inline constexpr std::uint16_t Environment = 0x4437;  // only with an environment
inline constexpr std::uint16_t EnvironmentTag = 0xC146;
} // namespace SdSceneChunk

class SdSceneBuilder {
public:
    struct Imp;

    // A new empty scene with the given flag; the old scene's material names
    // are indexed for take-over.
    explicit SdSceneBuilder(bool useShootingMeshes, const RCShdPtr<SdScene>& oldScene = RCShdPtr<SdScene>());
    ~SdSceneBuilder();

    SdSceneBuilder(const SdSceneBuilder&) = delete;
    SdSceneBuilder& operator=(const SdSceneBuilder&) = delete;

    // The new scene's _useShootingMeshes.
    bool usesShootingMesh() const;
    // The scene under construction (replaced by a fresh one at every finish).
    SdScene& getScene() const;

    RCShdPtr<SdScene> getOldScene() const;
    void releaseOldScene();
    // Deletes the old scene's remaining objects and lights.
    void clearOldScene();

    // Take-over from the old scene; each leaves null in the old slot. Asserts
    // that there is an old scene and that the index or name is valid.
    std::unique_ptr<SdObject> takeOldObject(std::uint32_t index);
    std::unique_ptr<SdLight> takeOldLight(std::uint32_t index);
    std::unique_ptr<SdMaterial> takeOldMaterial(const LiString& name);

    // The new scene's material of that name, or null.
    SdMaterial* findMaterial(const LiString& name) const;
    // Appends the material; throws SdEx::ExDuplicateMaterial for a name
    // already used (the holder then keeps the material). Empty: nothing.
    void addMaterial(std::unique_ptr<SdMaterial>& material);
    // Gives the object the next id, registers its name and shooting mesh, and
    // appends it. Empty: nothing.
    void assignObjectId(std::unique_ptr<SdObject>& object);
    // A source light gets the next light id, any other light NoId. Empty:
    // nothing.
    void addLight(std::unique_ptr<SdLight>& light);
    // Moves the counter up to id (true); an id below it changes nothing (false).
    bool reserveObjectId(std::uint32_t id);
    bool reserveLightId(std::uint32_t id);
    // Replaces (and deletes) the scene's environment.
    void setEnvironment(std::unique_ptr<SdEnvironment>& environment);

    // Appends a loaded object with the id it was saved with (the id counter
    // is left alone), registering its name and shooting mesh.
    void addLoadedObject(std::unique_ptr<SdObject>& object);

    // Writes name, materials, objects (through the context's object
    // records), lights and the environment. Every chunk opened is closed on
    // every path. Empty material or light slots fail the assertions
    // "material" and "light".
    static void saveScene(SdPersistenceContext& context, SdScene& scene, ISave* save);
    // Fills the new scene of a builder made without an old scene from the
    // chunks of the current level; the caller completes it with
    // finishAfterLoad. Failures throw Xo::IOErrorEx (a duplicate material
    // name SdEx::ExDuplicateMaterial); the builder keeps what was added.
    void loadScene(SdPersistenceContext& context, ILoad* load);

    // Id of the last object added under a name.
    bool findObjectId(const LiString& name, std::uint32_t& id) const;

    // Completes the scene (time, bounds, luminous-face lights, second direct
    // set), starts the builder over with nextOldScene and returns the scene.
    RCShdPtr<SdScene> finish(std::int32_t time, std::uint8_t selfEmittingFlag, float lengthScale,
                             const RCShdPtr<SdScene>& nextOldScene = RCShdPtr<SdScene>());
    // Lighter completion of a loaded scene (no face lights are added).
    RCShdPtr<SdScene> finishAfterLoad(std::int32_t time, std::uint8_t useShootingMeshes,
                                      const RCShdPtr<SdScene>& nextOldScene = RCShdPtr<SdScene>());

    // Sample count of the light of a luminous face of that area: area /
    // lengthScale^2 (unscaled when that square is 0) truncated, at least 2,
    // at most 1024.
    static std::uint16_t faceLightSampleCount(float area, float lengthScale);

private:
    void addLuminousFaceLights(std::uint8_t selfEmittingFlag, float lengthScale);

    std::unique_ptr<Imp> _imp;
};

} // namespace Xo
