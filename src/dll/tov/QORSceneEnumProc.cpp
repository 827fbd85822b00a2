/*
 * Converts host nodes into engine objects and lights for one scene preparation and keeps the
 * solution's object and light records in step. The reuse calls come first: they mark the nodes
 * they take over as visited, and the walk then skips those. proc meshes geometry and converts
 * ordinary lights at once, but queues directional lights, whose emitter is fitted to the objects
 * collected so far, until ConvertDeferredLights. Each record written narrows the common validity
 * interval, and an abort raised by the key, by a caller or inside the mesher ends in one shared
 * flag. TakeSky comes last, since it gives the sky environment away.
 */
#include "dll/tov/QORSceneEnumProc.h"

#include <cmath>

#include "dll/tov/MeshQuality.h"
#include "dll/tov/RadiosityEffectLink.h"
#include "dll/tov/RadiosityLightConversion.h"
#include "dll/tov/RadiositySolution.h"
#include "dll/tov/SceneBuildAbort.h"
#include "dll/tov/SdObjectBuilder.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "dll/tov/support/BitmapPaths.h"
#include "platform/host/GenLight.h"
#include "platform/host/HostIds.h"
#include "platform/host/INode.h"
#include "platform/host/Mtl.h"
#include "platform/host/Object.h"
#include "platform/win/KeyState.h"

namespace Xo {

namespace {

// Directional lights are known by class id or by the placement interface they publish. Their
// emitter must span the converted meshes, so building one during the walk would size it from only
// part of the geometry.
bool isDeferredLight(Object* object) {
    const Class_ID id = object->ClassID();
    return id == DIR_LIGHT_CLASS_ID || id == TARGET_DIR_LIGHT_CLASS_ID ||
           object->GetInterface(DIRECTIONAL_PLACEMENT_INTERFACE) != nullptr;
}

} // namespace

// The mask tests two bits of the key state: the high one for a key held down now, the low one for
// a press since the last query. A short tap between two nodes therefore stops the walk as well.
// The progress display is not refreshed once Escape has been seen.
bool IsProcessing(RadiosityEffectLink* effect) {
    // There is no message queue to drain here: the key state stands for the
    // Escape that would arrive through it.
    if (GetAsyncKeyState(VK_ESCAPE) & 0x8001) return false;
    if (effect) effect->RefreshProgress();
    return true;
}

// The meshing parameters, the solution and the builder are held by reference and must outlive the
// walker.
QORSceneEnumProc::QORSceneEnumProc(RadiositySolution& solution, RadiosityEffectLink* effect, SdSceneBuilder& builder,
                                   TimeValue t, const MeshingParameters& meshing, float unitScale,
                                   float exposureScale, bool rebuildingAfterLoad, bool keepLoadedValidity)
    : _solution(solution),
      _effect(effect),
      _builder(builder),
      _walkTime(t),
      _evalTime(t),
      _meshing(meshing),
      _unitScale(unitScale),
      _exposureScale(exposureScale),
      _rebuildingAfterLoad(rebuildingAfterLoad),
      _keepLoadedValidity(keepLoadedValidity) {
    // Fills a character array that this object owns; the destructor releases it with delete[].
    collectBitmapPaths(_mapPaths);
    // The sky takes part in shooting only when the shooting mesh is in use and skylight is
    // included as well.
    const bool skyShot = meshing.usesShootingMesh() && meshing.includeSkylight;
    _sky = std::make_unique<SkyEnvironment>(std::uint32_t(t), exposureScale, nullptr, std::uint8_t(skyShot ? 1 : 0));
}

QORSceneEnumProc::~QORSceneEnumProc() { delete[] _mapPaths; }

void QORSceneEnumProc::RefreshMapPaths() { collectBitmapPaths(_mapPaths); }

bool QORSceneEnumProc::ReserveObjectIndex(std::uint32_t i) { return _builder.reserveObjectId(i); }

// _nextLightIndex has to name the id the builder gives to the next light, so both move together.
// With 3 next, reserving 5 leaves 3 and 4 unused and the next light becomes 5; asking for 4 after
// that fails before the builder is asked. Objects need no such counter, because AddMeshedObject
// reads the id back from the object.
bool QORSceneEnumProc::ReserveLightIndex(std::uint32_t i) {
    if (i < _nextLightIndex || !_builder.reserveLightId(i)) return false;
    _nextLightIndex = i;
    return true;
}

// The walker has no sky environment after this call, whichever way it returns. A sky light
// converted later would get its kind but be added to no sky, so call this after the deferred
// lights too.
std::unique_ptr<SkyEnvironment> QORSceneEnumProc::TakeSky() {
    if (_sky && _sky->getNbRecords() > 0) return std::move(_sky);
    _sky.reset();
    return nullptr;
}

std::uint32_t QORSceneEnumProc::proc(INode* node) {
    // The exclusion test runs first, so an excluded node never enters the visited set. A node met
    // twice, or taken over by the reuse calls, returns 0 and the walk goes on.
    if (IsNodeExcluded(_solution, node, _rebuildingAfterLoad) || !_visited.insert(node).second) return 0;
    _solution._currentNode.store(node);
    // The flag stays set, so later calls for unvisited nodes stop here too, even if the key has
    // been released.
    if (!IsProcessing(_effect)) _abortRequested = true;
    if (_abortRequested) return Aborted;

    Object* object = node->EvalWorldState(_walkTime, true).obj;
    if (object) {
        const SClass_ID sc = object->SuperClassID();
        if (sc == LIGHT_CLASS_ID) {
            if (isDeferredLight(object)) {
                _deferred.push_back(node);
                ++_nbDeferred;
            } else {
                // The result is ignored on purpose of the walk: a light that gives nothing, such
                // as one that is off, is no reason to stop.
                CreateLight(node);
            }
        } else if ((sc == GEOMOBJECT_CLASS_ID || sc == SHAPE_CLASS_ID) && object->IsRenderable()) {
            // False means that meshing was aborted; a node that merely yields no object returns
            // true.
            if (!MeshNode(node, object)) return Aborted;
        }
    }
    _solution._currentNode.store(nullptr);
    return 0;
}

// ---- take-over from the previous scene

bool QORSceneEnumProc::ReuseObjects() {
    // Without a previous scene there is nothing to take over, which counts as success.
    RCShdPtr<SdScene> old = _builder.getOldScene();
    if (old.isNull()) return true;
    // This builder only hands over existing objects: it has no quality and no abort check, and,
    // going by the argument order in RunMesher, meshing disabled and adaptive meshing off.
    SdObjectBuilder reuse(&_builder, nullptr, nullptr, 0, 1, 1, 0, 1000000.0f, 1000000.0f, 1.0f);
    for (auto& [node, record] : _solution._objectRecords) {
        if (record.index < 0 || std::uint32_t(record.index) >= old->getNbObjects()) continue;
        // An index alone proves nothing, as the slot may hold another object by now. The record
        // counts only if the old scene has the very object it names there; otherwise the node
        // stays unvisited and the walk converts it afresh.
        if (!record.sceneObject || old->getObject(std::uint32_t(record.index)) != record.sceneObject) continue;
        std::unique_ptr<SdObject> object = reuse.getOrRebuildObject(std::uint32_t(record.index));
        SdObject* kept = object.get();
        // Read before the object is added: with 4 objects in the new scene, the one taken over
        // gets index 4.
        const std::uint32_t index = _builder.getScene().getNbObjects();
        _builder.assignObjectId(object);
        _objects.push_back(kept);
        record.index = std::int32_t(index);
        _visited.insert(node);
    }
    return true;
}

bool QORSceneEnumProc::ReuseLights() {
    RCShdPtr<SdScene> old = _builder.getOldScene();
    if (old.isNull()) return true;
    for (auto& [node, record] : _solution._lightRecords) {
        if (record.index < 0 || std::uint32_t(record.index) >= old->getNbLights()) continue;
        // Sky lights have no engine light in their record, so they fail here and are converted
        // again, which adds them to the new sky.
        if (!record.sceneLight || old->getLight(std::uint32_t(record.index)) != record.sceneLight) continue;
        std::unique_ptr<SdLight> light = _builder.takeOldLight(std::uint32_t(record.index));
        // The flag is worked out again because it depends on the current meshing parameters, not
        // only on the light.
        SetLightShootingFlag(*light, _meshing);
        _builder.addLight(light);
        record.index = std::int32_t(_nextLightIndex++);
        _visited.insert(node);
    }
    return true;
}

// ---- lights

bool QORSceneEnumProc::CreateLight(INode* node) {
    LightConversionContext ctx;
    ctx.time = _evalTime;
    ctx.unitScale = _unitScale;
    ctx.exposureScale = _exposureScale;
    ctx.shooting = IsNodeLightShooting(_solution, node, _rebuildingAfterLoad);
    // For a light met during the walk this holds the objects converted up to now; only a deferred
    // light sees them all.
    ctx.objects = _objects;
    ctx.sky = _sky.get();
    ctx.mapPaths = _mapPaths;
    ConvertedLight converted = ConvertLight(node, ctx);
    // Nothing convertible: no record is added, and one that exists is left as it is.
    if (converted.kind == 0) return false;

    // The node became a light: it holds no object any more.
    if (auto it = _solution._objectRecords.find(node); it != _solution._objectRecords.end())
        _solution.RemoveObjectRecord(_effect, it);
    // Taken before addLight, which receives the owning pointer.
    SdLight* sceneLight = converted.light.get();
    // Negative marks a record without an engine light, as for a sky light. ReuseLights and the
    // strict index reservation both pass over negative indices.
    std::int32_t index = -2;
    if (converted.light) {
        SetLightShootingFlag(*converted.light, _meshing);
        _builder.addLight(converted.light);
        index = std::int32_t(_nextLightIndex++);
    }
    if (converted.addedSkyLight) ++_nbSkyLights;
    if (converted.exposureDependent) _lightsUseExposure = true;
    auto [entry, added] = _solution._lightRecords.try_emplace(node);
    LightRecord& record = entry->second;
    record.sceneLight = sceneLight;
    record.index = index;
    record.objectRef = node->GetObjectRef();
    // A record loaded with the solution keeps the validity it was saved with.
    if (added || !_keepLoadedValidity) {
        record.validity = converted.validity;
        record.invalidFlags = 0;
    }
    record.kind = converted.kind;
    record.secondKind = converted.sampleCount;
    // The record's interval is used, not the fresh one: for a loaded record that keeps its
    // validity the two can differ.
    _validity &= record.validity;
    if (converted.addedSkyLight) _sceneDependentLights = true;
    return sceneLight != nullptr || converted.addedSkyLight;
}

bool QORSceneEnumProc::ConvertDeferredLights(bool strict) {
    for (INode* node : _deferred) {
        if (strict) {
            // The id must be reserved before CreateLight, which gives the light the next free one.
            // An index that has already been passed cannot be restored, so the strict rebuild
            // fails.
            auto it = _solution._lightRecords.find(node);
            if (it != _solution._lightRecords.end() && it->second.index >= 0 &&
                !ReserveLightIndex(std::uint32_t(it->second.index)))
                return false;
        }
        if (CreateLight(node)) _sceneDependentLights = true;
        // CreateLight leaves no record when, for example, no emitter could be fitted. A strict
        // rebuild fails on that; otherwise the light is just left out.
        if (strict && !_solution._lightRecords.count(node)) return false;
    }
    return true;
}

// ---- geometry

bool QORSceneEnumProc::MeshNode(INode* node, Object* object) {
    if (_solution._hiddenNodes.count(node)) {
        // A hidden node gives up its record and the references held through it, and the walk
        // continues.
        if (auto it = _solution._objectRecords.find(node); it != _solution._objectRecords.end())
            _solution.RemoveObjectRecord(_effect, it);
        return true;
    }
    const bool global = UsesGlobalMeshing(_solution, node, _rebuildingAfterLoad);
    const bool disabled = global ? _meshing.meshingDisabled != 0
                                 : !IsNodeMeshingEnabled(_solution, node, _rebuildingAfterLoad);

    // The global block supplies the starting values; whatever the record or node does not provide
    // stays at these.
    float meshSize = _meshing.meshingSize;
    float minSize = _meshing.minimumMeshSize;
    float initialSize = _meshing.initialMeshSize;
    float contrast = _meshing.contrastThreshold;
    bool adaptive = _meshing.useAdaptiveMeshing != 0;
    const auto recorded = _solution._objectRecords.find(node);
    // A rebuild after load takes the sizes saved in the record, ahead of the node's present
    // settings. Sizes go through usableSize, with the global value as fallback; the contrast
    // threshold is taken as it stands.
    if (_rebuildingAfterLoad && recorded != _solution._objectRecords.end()) {
        const ObjectRecord& r = recorded->second;
        meshSize = MeshingParameters::usableSize(r.meshingSize, meshSize);
        minSize = MeshingParameters::usableSize(r.minimumMeshSize, minSize);
        initialSize = MeshingParameters::usableSize(r.initialMeshSize, initialSize);
        contrast = r.contrastThreshold;
        adaptive = (r.stateFlags & ObjectRecord::AdaptiveMeshing) != 0;
    } else if (!global) {
        // Node sizes that are not positive and finite fall back to the
        // global value, so a mesher never meets a size it cannot end with.
        if (NodeRadiosityProperties* properties = node->GetRadiosityProperties())
            meshSize = MeshingParameters::usableSize(properties->GetMeshingSize(), meshSize);
        if (NodeAdaptiveSubdivision* subdivision = node->GetAdaptiveSubdivision()) {
            minSize = MeshingParameters::usableSize(subdivision->GetMinMeshSize(), minSize);
            initialSize = MeshingParameters::usableSize(subdivision->GetInitialMeshSize(), initialSize);
            contrast = subdivision->GetContrastThreshold();
            adaptive = subdivision->UseAdaptiveMeshing();
        }
    }
    // Disabled meshing wins over an adaptive setting, whether that came from the node, the record
    // or the global block.
    if (disabled) adaptive = false;
    // The mesher works in system units; the record keeps the sizes as the
    // node and the Meshing block give them, so that they compare with those.
    const float systemMeshSize = meshSize * _unitScale;
    const float systemMinSize = minSize * _unitScale;
    const float systemInitialSize = initialSize * _unitScale;

    // Starts with the object's own interval; RunMesher narrows it by the node's transform and by
    // what the build depends on.
    Interval validity = object->ObjectValidity(_evalTime);
    std::unique_ptr<SdObject> built;
    bool ok;
    if (adaptive) {
        // Adaptive meshing starts from the initial size, while the normal and minimum sizes go to
        // the builder separately.
        AdaptiveMeshQuality quality(systemInitialSize);
        ok = RunMesher(node, object, disabled, true, systemMeshSize, systemMinSize, contrast, quality, validity,
                       built);
    } else {
        MeshQuality quality(systemMeshSize);
        ok = RunMesher(node, object, disabled, false, systemMeshSize, systemMinSize, contrast, quality, validity,
                       built);
    }
    // The common validity is narrowed even when no object results, here and in the next case,
    // since that outcome also depends on the time.
    if (!ok) {
        _validity &= validity;
        return false;
    }
    if (!built) {
        _validity &= validity;
        return true;
    }
    // Unscaled sizes are passed on: a mesh size of 2 with a unit scale of 0.5 is meshed at 1 and
    // recorded as 2.
    AddMeshedObject(node, built, validity, meshSize, adaptive, minSize, initialSize, contrast);
    return true;
}

bool QORSceneEnumProc::RunMesher(INode* node, Object* object, bool meshingDisabled, bool adaptive, float meshSize,
                                 float minSize, float contrast, CDTQuality& quality, Interval& validity,
                                 std::unique_ptr<SdObject>& objectOut) {
    // The abort check ends a running build by throwing, which unwinds the builder. Only
    // ProcessAborted is turned into false; other exceptions pass on to the caller.
    try {
        AbortSceneBuild abort(_rebuildingAfterLoad);
        SdObjectBuilder builder(&_builder, &quality, static_cast<CDTMesh::CheckAbort*>(&abort), 0,
                                std::uint8_t(meshingDisabled ? 1 : 0), 1, std::uint8_t(adaptive ? 1 : 0), meshSize,
                                minSize, contrast);
        const Matrix3 transform = node->GetObjectTM(_walkTime);
        // This second call serves only to narrow the interval; its matrix is dropped.
        node->GetObjectTM(_walkTime, &validity);
        objectOut = builder.buildFromNode(node, object, transform, &_view, _evalTime, _walkTime, _unitScale,
                                          &validity);
    } catch (const ProcessAborted&) {
        _abortRequested = true;
        return false;
    }
    return true;
}

void QORSceneEnumProc::AddMeshedObject(INode* node, std::unique_ptr<SdObject>& object, const Interval& validity,
                                       float meshSize, bool adaptive, float minSize, float initialSize,
                                       float contrast) {
    if (!object) return;
    SdObject* sceneObject = object.get();
    // A node has either a light or an object record. CreateLight does the reverse when an object
    // has become a light.
    if (auto it = _solution._lightRecords.find(node); it != _solution._lightRecords.end())
        _solution.ForgetNode(_effect, it);
    _builder.assignObjectId(object);
    // The id, not the position: a rebuild after load may leave ids unused.
    const std::uint32_t index = sceneObject->_id;
    _objects.push_back(sceneObject);

    auto [entry, added] = _solution._objectRecords.try_emplace(node);
    ObjectRecord& record = entry->second;
    ++_nbObjectsAdded;
    record.index = std::int32_t(index);
    record.sceneObject = sceneObject;
    record.objectRef = node->GetObjectRef();
    sceneObject->_node = node;
    Mtl* material = node->GetMtl();
    // References are exchanged only when the material changes, so converting a node again does not
    // raise its use count. The old one is released only if an existing record held it, and a node
    // without a material adds none.
    if (added || record.material != material) {
        if (_effect && !added && record.material) _effect->RemoveNodeRef(record.material);
        if (_effect && material) _effect->AddNodeRef(material);
        record.material = material;
    }
    if (added || record.nodeRef != node) {
        if (_effect && !added && record.nodeRef) _effect->RemoveNodeRef(record.nodeRef);
        if (_effect) _effect->AddNodeRef(node);
        record.nodeRef = node;
    }
    // The mesh interval is cut down by the material's and by that of the visibility track, which
    // is asked only for its interval.
    if (added || !_keepLoadedValidity) {
        Interval v = validity;
        if (material) v &= material->Validity(_evalTime);
        node->GetVisibility(_evalTime, &v);
        record.validity = v;
        record.invalidFlags = 0;
    }
    record.meshingSize = meshSize;
    record.initialMeshSize = initialSize;
    record.minimumMeshSize = minSize;
    record.contrastThreshold = contrast;
    // Only the adaptive bit changes; the other state flags of an existing record survive.
    record.stateFlags = std::uint8_t(adaptive ? (record.stateFlags | ObjectRecord::AdaptiveMeshing)
                                              : (record.stateFlags & ~ObjectRecord::AdaptiveMeshing));
    _validity &= record.validity;
}

} // namespace Xo
