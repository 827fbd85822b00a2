// The engine scene: everything the solver, the intersectors and the
// render-time code see of a converted host scene. It owns its materials,
// objects, lights and optional sky environment, and keeps values derived
// from the objects (total area, bounds, two distance epsilons). Only the
// scene builder fills a scene; afterwards it is shared read-only through
// counted pointers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dll/tov/core/radiosity/scene/SdEnvironment.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "primitives/GeAlignedBox3.h"
#include "resmgt/LiString.h"
#include "resmgt/LkCounter.h"
#include "resmgt/RCBase.h"

namespace Xo {

class SdScene : public RCBase<LkCounter<long int>> {
public:
    // ---- fields, in order
    LiString _name;
    std::vector<std::unique_ptr<SdMaterial>> _materials;  // position = number in saved files
    // A slot may hold null in an old scene whose object a builder took over.
    std::vector<std::unique_ptr<SdObject>> _objects;
    std::vector<std::unique_ptr<SdLight>> _lights;        // host lights, then face lights
    LkCounterWindows<long int> _nbShootingMeshObjects;    // objects with shooting quadtrees
    float _totalArea;
    GeAlignedBox3<float> _bounds;
    float _epsilon;
    // Epsilon of the box widened to contain the world origin: the minimum hit
    // distance of the solver's intersectors.
    float _rayEpsilon;
    std::int32_t _time;                                   // host time the scene was built at
    std::unique_ptr<SdEnvironment> _environment;          // may be null
    bool _hasSecondDirectSet;
    bool _useShootingMeshes;

    explicit SdScene(bool useShootingMeshes);
    // clear(), then the materials and the environment.
    ~SdScene() override;

    SdScene(const SdScene&) = delete;
    SdScene& operator=(const SdScene&) = delete;

    // ---- read access
    const LiString& getName() const { return _name; }
    std::uint32_t getNbMaterials() const { return std::uint32_t(_materials.size()); }
    SdMaterial* getMaterial(std::uint32_t i) const { return _materials[i].get(); }
    std::uint32_t getNbObjects() const { return std::uint32_t(_objects.size()); }
    SdObject* getObject(std::uint32_t i) const { return _objects[i].get(); }
    std::uint32_t getNbLights() const { return std::uint32_t(_lights.size()); }
    SdLight* getLight(std::uint32_t i) const { return _lights[i].get(); }
    long int getNbShootingMeshObjects() const { return _nbShootingMeshObjects.getValue(); }
    float getTotalArea() const { return _totalArea; }
    const GeAlignedBox3<float>& getBounds() const { return _bounds; }
    float getEpsilon() const { return _epsilon; }
    float getRayEpsilon() const { return _rayEpsilon; }
    std::int32_t getTime() const { return _time; }
    bool hasSecondDirectSet() const { return _hasSecondDirectSet; }
    bool usesShootingMeshes() const { return _useShootingMeshes; }
    SdEnvironment* getEnvironment() const { return _environment.get(); }

    // Recomputes total area, bounds and both epsilons from all objects.
    void computeBoundsAndArea();
    // Scales objects and lights; area by factor squared, the bound corners by
    // factor; epsilons recomputed from the new bounds.
    void scale(float factor);
    // Orders the objects by id, smallest first.
    void sortObjects();
    // Deletes every light and object; materials, environment, the counter and
    // the derived values stay.
    void clear();

    // Distance epsilon of a box: 1e-5 x its diagonal, at least FLT_MIN (also
    // for an empty box, so that an empty scene gets finite epsilons).
    static float computeEpsilon(const GeAlignedBox3<float>& box);
    // The same for the box widened to contain the world origin.
    static float computeRayEpsilon(const GeAlignedBox3<float>& box);
};

} // namespace Xo
