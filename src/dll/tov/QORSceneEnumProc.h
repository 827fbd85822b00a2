// The conversion walk of a scene preparation: every node of the host scene
// not taken over from the previous scene becomes an engine object (meshed)
// or an engine light. Lights sized from the converted geometry
// (directional lights) are deferred until the walk has met all geometry.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "dll/tov/MeshingParameters.h"
#include "dll/tov/SceneEnumerators.h"
#include "dll/tov/TOVView.h"
#include "platform/host/Interval.h"

class INode;
class Object;

namespace Xo {

class CDTQuality;
class RadiosityEffectLink;
class RadiositySolution;
class SdObject;
class SdSceneBuilder;
class SkyEnvironment;

// Polled once per converted node: keeps the effect's progress display
// current; false when the user pressed Escape.
bool IsProcessing(RadiosityEffectLink* effect);

class QORSceneEnumProc : public SceneEnumerator {
public:
    // Stop code of a walk the user aborted (or whose meshing was aborted).
    static constexpr std::uint32_t Aborted = 2;

    QORSceneEnumProc(RadiositySolution& solution, RadiosityEffectLink* effect, SdSceneBuilder& builder, TimeValue t,
                     const MeshingParameters& meshing, float unitScale, float exposureScale, bool rebuildingAfterLoad,
                     bool keepLoadedValidity);
    ~QORSceneEnumProc() override;

    std::uint32_t proc(INode* node) override;

    // Take the previous scene's objects and lights whose records still name
    // them over into the new scene.
    bool ReuseObjects();
    bool ReuseLights();
    // The deferred lights, in the order met. strict (rebuilding a loaded
    // solution): each light keeps the index its record holds, and must get
    // a record.
    bool ConvertDeferredLights(bool strict);
    // Converts a light node and records it; false when nothing was made.
    bool CreateLight(INode* node);

    // Rebuilding a loaded solution: the next object (light) converted takes
    // id i; false when an id at or past i was given already.
    bool ReserveObjectIndex(std::uint32_t i);
    bool ReserveLightIndex(std::uint32_t i);
    // Takes the host's map directories again (they may have changed since
    // the walker was made).
    void RefreshMapPaths();

    // Meshes and builds one geometry node; false only when the user aborted.
    bool MeshNode(INode* node, Object* object);
    bool RunMesher(INode* node, Object* object, bool meshingDisabled, bool adaptive, float meshSize, float minSize,
                   float contrast, CDTQuality& quality, Interval& validity, std::unique_ptr<SdObject>& objectOut);
    void AddMeshedObject(INode* node, std::unique_ptr<SdObject>& object, const Interval& validity, float meshSize,
                         bool adaptive, float minSize, float initialSize, float contrast);

    // The sky environment when it holds sky lights (else none, and it is freed).
    std::unique_ptr<SkyEnvironment> TakeSky();

    const Interval& GetValidity() const { return _validity; }
    const TOVView& GetView() const { return _view; }
    std::uint32_t GetNbObjectsAdded() const { return _nbObjectsAdded; }
    std::uint32_t GetNbSkyLights() const { return _nbSkyLights; }
    bool LightsUseExposure() const { return _lightsUseExposure; }
    bool HasSceneDependentLights() const { return _sceneDependentLights; }
    bool IsAbortRequested() const { return _abortRequested; }
    // Stops the walk at the next node (the user's Escape).
    void RequestAbort() { _abortRequested = true; }

private:
    RadiositySolution& _solution;
    RadiosityEffectLink* _effect;
    SdSceneBuilder& _builder;
    TimeValue _walkTime;
    TimeValue _evalTime;
    std::vector<const SdObject*> _objects;
    std::vector<INode*> _deferred;
    char* _mapPaths = nullptr;
    std::unique_ptr<SkyEnvironment> _sky;
    const MeshingParameters& _meshing;
    std::unordered_set<INode*> _visited;
    float _unitScale;
    float _exposureScale;
    // What render meshes are made for: the active viewport at the walk.
    TOVView _view;
    Interval _validity = FOREVER;
    std::uint32_t _nextLightIndex = 0;
    std::uint32_t _nbDeferred = 0;
    std::uint32_t _nbObjectsAdded = 0;
    std::uint32_t _nbSkyLights = 0;
    bool _lightsUseExposure = false;
    bool _sceneDependentLights = false;
    bool _rebuildingAfterLoad;
    bool _keepLoadedValidity;
    bool _abortRequested = false;
};

} // namespace Xo
