// The two steps that finish a load once the file's nodes exist: the host's
// post-load call turns the saved ids into nodes and rebuilds the records and
// tables; RebuildAfterLoad, once the file is open, binds the records to the
// scene, attaches the loaded engine and checks that both still agree.
#include "dll/tov/RadiosityPostLoad.h"

#include <map>
#include <unordered_map>

#include "dll/tov/RadiosityEffectLink.h"
#include "dll/tov/RadiositySceneConversion.h"
#include "dll/tov/XrefHierarchy.h"
#include "dll/tov/core/radiosity/GridIntersectorFactory.h"
#include "dll/tov/core/radiosity/scene/SdEnvironment.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "dll/tov/support/StringTable.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/CoreServices.h"
#include "platform/host/HostIds.h"
#include "platform/host/HostLog.h"
#include "platform/host/INode.h"
#include "platform/host/MasterScale.h"

namespace Xo {

namespace {


// Saved ids come in two kinds: reference ids of the file, where a negative one means no node, and
// node handles asked from the core.
INode* nodeForId(ILoad* load, std::int32_t id, bool isRefId) {
    if (isRefId) return id < 0 ? nullptr : static_cast<INode*>(load->ObjectForRefID(id));
    return GetCOREInterface()->GetINodeByHandle(std::uint32_t(id));
}

} // namespace

// ---------------------------------------------------------------- PostLoad

RadiositySolution::PostLoad::PostLoad(RadiosityEffectLink* effect_, RadiositySolution* solution_)
    : effect(effect_), solution(solution_) {}

RadiositySolution::PostLoad::~PostLoad() {
    // Destroyed before the host called it (a second solution chunk, the
    // effect released): the stream must not call it any more.
    if (_registeredWith) _registeredWith->UnregisterPostLoadCallback(this);
}

void RadiositySolution::PostLoad::RegisterWith(ILoad* load) {
    _registeredWith = load;
    load->RegisterPostLoadCallback(this);
}

void RadiositySolution::PostLoad::Proc(ILoad* load) {
    // Cleared first: the load has made its call, so the destructor has nothing left to unregister.
    _registeredWith = nullptr;
    _hasRun = true;
    RadiositySolution& s = *solution;
    LkRecLockGuard guard(s._lock);
    if (s._engine.isNull()) return;
    const TimeValue t = GetCOREInterface()->GetTime();

    if (sceneLoaded && sceneBuilder) {
        loadedScene = sceneBuilder->finishAfterLoad(t, s._meshing.usesShootingMesh() ? 1 : 0);
        sceneBuilder.reset();
        std::unordered_map<std::uint32_t, SdObject*> byId;
        for (std::uint32_t i = 0; i < loadedScene->getNbObjects(); ++i)
            if (SdObject* o = loadedScene->getObject(i)) byId.emplace(o->_id, o);
        for (const auto& [id, refId] : sceneObjectNodes) {
            auto it = byId.find(id);
            if (it != byId.end()) it->second->_node = nodeForId(load, refId, true);
        }
        s._scene = loadedScene;
    }
    // The effect, loaded with the file, pushes its settings into the solution.
    if (effect) effect->ReapplySettings(t);

    // Comes after the settings, because AddLoadedObjectRecord reads _meshing for values the file
    // leaves open. A record whose id gives no node stays unbound and gets a second try by name in
    // ResolveLoadedNodes.
    for (LoadedObjectRecord& record : objectRecords)
        s.AddLoadedObjectRecord(effect, nodeForId(load, record.refId, objectIdsAreRefIds), record);
    for (LoadedLightRecord& record : lightRecords)
        s.AddLoadedLightRecord(nodeForId(load, record.refId, lightIdsAreRefIds), record);

    if (!s._processInRenderOnly && displayActive) s._displayCallbackActive = true;

    for (auto it = hiddenIds.rbegin(); it != hiddenIds.rend(); ++it)
        if (INode* node = nodeForId(load, *it, true)) s._hiddenNodes.insert(node);

    // When this is not set, both scales are computed from the host's present units and exposure;
    // otherwise the values the solution already has stay.
    if (!convergencePresent) {
        s._unitScale = float(GetMasterScale(UNITS_METERS));
        s._exposureScale = s.ExposureScaleAt(t);
    }
    s._conversion->CompleteLoadedMeshing(s._meshing, meshingVersion);

    // Entries for one node are merged by OR: 1 and 4 give 5.
    for (auto it = propertyChanges.rbegin(); it != propertyChanges.rend(); ++it)
        if (INode* node = nodeForId(load, it->first, true)) s._propertyChanges[node] |= std::uint32_t(it->second);
}

// ---------------------------------------------------------------- records

bool RadiositySolution::AddLoadedObjectRecord(RadiosityEffectLink* effect, INode* node, LoadedObjectRecord& loaded) {
    // A null node means unbound: ResolveLoadedNodes tries such entries again and RebuildAfterLoad
    // passes over their light paint. It is set at the end, once the record is filled.
    loaded.node = nullptr;
    if (!node) return false;
    auto [it, inserted] = _objectRecords.try_emplace(node);
    // A node that has a record already keeps it; the loaded one keeps its id.
    if (!inserted) return false;
    ObjectRecord& r = it->second;
    r.sceneObject = nullptr;
    r.index = loaded.index;
    r.objectRef = node->GetObjectRef();
    r.material = node->GetMtl();
    r.nodeRef = node;
    // The record stores raw pointers; these references are what holds the node and the material
    // for it.
    if (effect) {
        effect->AddNodeRef(node);
        if (r.material) effect->AddNodeRef(r.material);
    }
    r.validity = loaded.validity;
    r.invalidFlags = loaded.flags;
    // Each override: the saved value, else the node's own, else the global one.
    const NodeRadiosityProperties* properties = node->GetRadiosityProperties();
    const NodeAdaptiveSubdivision* adaptive = node->GetAdaptiveSubdivision();
    const bool nodeMeshing = properties && !properties->UseGlobalMeshing();
    // A saved 0 means no saved value. Saved 0 with a node value of 25 gives 25 if the node's own
    // settings are in use, else the global value; a saved 10 wins over both.
    auto pick = [](float saved, bool nodeInUse, float nodeValue, float global) {
        return saved != 0.0f ? saved : nodeInUse ? nodeValue : global;
    };
    // Arguments are evaluated before pick chooses, so each call must test the pointer itself even
    // where the node's value goes unused.
    r.meshingSize = pick(loaded.meshingSize, nodeMeshing, properties ? properties->GetMeshingSize() : 0.0f,
                         _meshing.meshingSize);
    const bool nodeAdaptive = nodeMeshing && adaptive;
    r.minimumMeshSize = pick(loaded.minimumMeshSize, nodeAdaptive, adaptive ? adaptive->GetMinMeshSize() : 0.0f,
                             _meshing.minimumMeshSize);
    r.initialMeshSize = pick(loaded.initialMeshSize, nodeAdaptive,
                             adaptive ? adaptive->GetInitialMeshSize() : 0.0f, _meshing.initialMeshSize);
    r.contrastThreshold = pick(loaded.contrastThreshold, nodeAdaptive,
                               adaptive ? adaptive->GetContrastThreshold() : 0.0f, _meshing.contrastThreshold);
    // Three cases: 0 and 1 are saved answers for off and on; a larger number, such as 2, leaves
    // the choice to the node, or to the global setting if the node has no adaptive settings in
    // use.
    const bool useAdaptive = loaded.adaptive <= 1 ? loaded.adaptive == 1
                             : nodeAdaptive      ? adaptive->UseAdaptiveMeshing()
                                                 : _meshing.useAdaptiveMeshing;
    r.stateFlags = std::uint8_t((r.stateFlags & ~ObjectRecord::AdaptiveMeshing) |
                                (useAdaptive ? ObjectRecord::AdaptiveMeshing : 0));
    loaded.node = node;
    return true;
}

// Works like the object version, but takes no references through the effect. sceneLight stays null
// until RebuildAfterLoad binds the record to the scene.
bool RadiositySolution::AddLoadedLightRecord(INode* node, LoadedLightRecord& loaded) {
    loaded.node = nullptr;
    if (!node) return false;
    auto [it, inserted] = _lightRecords.try_emplace(node);
    if (!inserted) return false;
    LightRecord& r = it->second;
    r.sceneLight = nullptr;
    r.index = loaded.index;
    r.objectRef = node->GetObjectRef();
    r.validity = loaded.validity;
    r.invalidFlags = loaded.flags;
    r.kind = loaded.kind;
    r.secondKind = loaded.secondKind;
    loaded.node = node;
    return true;
}

void RadiositySolution::ResolveLoadedNodes(PostLoad& postLoad) {
    LoadedXrefTable& table = postLoad.xref;
    XrefHierarchy::ResolveNodes(table, GetCOREInterface()->GetRootNode());
    // Nodes handed out in this pass: of two records with the same name and xref, the first gets
    // the node and the second stays unbound.
    std::unordered_set<INode*> bound;
    auto find = [&](std::int32_t xrefIndex, const std::string& name) -> INode* {
        // The sign is tested before the cast, which would turn -1 into 4294967295.
        if (name.empty() || xrefIndex < 0 || !table.isResolved(std::uint32_t(xrefIndex))) return nullptr;
        INode* node = XrefHierarchy::FindNodeByName(table, std::uint32_t(xrefIndex), name);
        return node && bound.insert(node).second ? node : nullptr;
    };
    for (LoadedObjectRecord& record : postLoad.objectRecords)
        if (!record.node)
            if (INode* node = find(record.xrefIndex, record.name)) AddLoadedObjectRecord(postLoad.effect, node, record);
    // Objects and lights have separate record maps, so a node taken by an object record must not
    // block a light record.
    bound.clear();
    for (LoadedLightRecord& record : postLoad.lightRecords)
        if (!record.node)
            if (INode* node = find(record.xrefIndex, record.name)) AddLoadedLightRecord(node, record);
}

// ---------------------------------------------------------------- rebuild

bool RadiositySolution::RebuildAfterLoad(RadiosityEffectLink* effect) {
    // Moved into a local, so the loaded data is released on each way out of this function.
    PostLoadPtr postLoad = std::move(_pendingPostLoad);
    if (postLoad) {
        ResolveLoadedNodes(*postLoad);
        if (postLoad->hiddenMayHoldLights) {
            const TimeValue now = GetCOREInterface()->GetTime();
            for (auto it = _hiddenNodes.begin(); it != _hiddenNodes.end();) {
                Object* object = (*it)->EvalWorldState(now).obj;
                if (object && object->SuperClassID() == LIGHT_CLASS_ID) it = _hiddenNodes.erase(it);
                else ++it;
            }
        }
    }
    if (effect) effect->ReapplySettings(_solutionTime);
    // No engine or no loaded data means nothing to rebuild, which counts as success.
    if (_engine.isNull() || !postLoad) return true;

    const float oldUnitScale = _unitScale;
    const float oldExposureScale = _exposureScale;
    _unitScale = float(GetMasterScale(UNITS_METERS));
    _exposureScale = ExposureScaleAt(_solutionTime);
    if (effect) effect->AddAllSceneNodes();

    RCShdPtr<SdScene> scene = postLoad->loadedScene;
    if (scene.isNull()) {
        // Rebuild from the host scene, keeping every saved index. A sorted map
        // by index: the saved indices may be anything.
        std::map<std::int32_t, INode*> objects, lights;
        // A negative index takes no part. Two records with index 5 make the second emplace fail,
        // and the whole rebuild with it, as one index can stand for one node.
        for (const auto& [node, record] : _objectRecords)
            if (record.index >= 0 && !objects.emplace(record.index, node).second) return false;
        for (const auto& [node, record] : _lightRecords)
            if (record.index >= 0 && !lights.emplace(record.index, node).second) return false;
        _processState.store(ReadingGeometry);
        scene = _conversion->RebuildSceneAfterLoad(*this, effect, objects, lights, _solutionTime,
                                                   _meshing.usesShootingMesh());
        // Back to Idle before the null check, so a failed rebuild does not leave the state at
        // ReadingGeometry.
        _processState.store(Idle);
        if (scene.isNull()) return false;
        _scene = scene;
    } else {
        // A record's index is its object's id, which is not the object's
        // position once a reopening has left an id unused.
        std::unordered_map<std::uint32_t, SdObject*> byId;
        // With ids 0, 1 and 3, the object with id 3 is at position 2, so getObject(3) would not
        // find it.
        for (std::uint32_t i = 0; i < scene->getNbObjects(); ++i)
            if (SdObject* o = scene->getObject(i)) byId.emplace(o->_id, o);
        for (auto& [node, record] : _objectRecords) {
            if (record.index < 0) continue;
            const auto it = byId.find(std::uint32_t(record.index));
            if (it == byId.end()) return false;
            record.sceneObject = it->second;
            record.sceneObject->_node = node;
        }
        // Sky-light records hold a negative index and bind to no scene light.
        for (auto& [node, record] : _lightRecords) {
            if (record.index < 0) continue;
            // Unlike an object's, a light's index is its position, so it needs a range check.
            if (std::uint32_t(record.index) >= scene->getNbLights()) return false;
            record.sceneLight = scene->getLight(std::uint32_t(record.index));
        }
    }
    // Needs the scene objects bound above. Swapping hands the paint data over without a copy.
    for (LoadedObjectRecord& loaded : postLoad->objectRecords) {
        if (!loaded.node) continue;
        auto it = _objectRecords.find(loaded.node);
        if (it != _objectRecords.end() && it->second.sceneObject && !loaded.lightPaint.empty())
            it->second.sceneObject->_lightPaint.swap(loaded.lightPaint);
    }

    _processState.store(CreatingIntersector);
    SdGridIntersectorFactory factory;
    RCShdPtr<Intersector<SdScene, SdReject>> intersector;
    if (!_engine->attachScene(scene, &postLoad->xref, factory, &intersector)) {
        _processState.store(Idle);
        return false;
    }
    _intersector = intersector;
    _scene = scene;

    // Whether the engine's saved state still fits the scene.
    if (scene->getNbObjects() != _engine->getFirstPatchTable().size()) {
        // The checks go from coarse to fine: when the object count or the source count differs,
        // the ones after it are skipped.
        _invalidFlags |= InvalidGeometry;
    } else {
        // Lights with NoId are no sources. Three lights with ids 0, NoId and 1 count as 2, which
        // must match the engine's number.
        std::uint32_t sources = 0;
        for (std::uint32_t i = 0; i < scene->getNbLights(); ++i)
            if (scene->getLight(i)->getId() != SdLight::NoId) ++sources;
        if (sources != _engine->getNbSources()) {
            _invalidFlags |= InvalidLight;
        } else {
            // Here position and id must agree: a scene with ids 0, 1 and 3 could be bound above
            // but has its geometry marked invalid here.
            for (std::uint32_t i = 0; i < scene->getNbObjects(); ++i)
                if (scene->getObject(i)->_id != i) _invalidFlags |= InvalidGeometry;
            for (auto& [node, record] : _objectRecords)
                if (!record.sceneObject || (record.sceneObject->_flags & SdObject::NoFaces)) {
                    _invalidFlags |= InvalidGeometry;
                    record.invalidFlags |= InvalidGeometry;
                }
            // The ids of the sources must run 0, 1, 2 in order. Ids 0, NoId, 1 pass; 0, NoId, 2
            // fail, because n is 1 when 2 comes.
            for (std::uint32_t i = 0, n = 0; i < scene->getNbLights(); ++i) {
                const SdLight* light = scene->getLight(i);
                if (light->getId() == SdLight::NoId) continue;
                if (light->getId() != n++) _invalidFlags |= InvalidLight;
            }
            // A record bound to a scene light must be known to the engine as a source. One
            // without, as sky lights are, needs a SkyEnvironment that accepts its node.
            for (auto& [node, record] : _lightRecords) {
                if (record.sceneLight) {
                    if (!_engine->hasSource(*record.sceneLight)) {
                        _invalidFlags |= InvalidLight;
                        record.invalidFlags |= InvalidLight;
                    }
                } else if (auto* sky = dynamic_cast<SkyEnvironment*>(scene->getEnvironment());
                           !sky || !sky->updateSkyLight(node)) {
                    _invalidFlags |= InvalidLight;
                }
            }
        }
    }
    CreateRenderSupport();
    _processState.store(Idle);

    // Two engine settings are totals, so the per-patch numbers are multiplied: 4 rays with 1000
    // patches give 4000. The gather setting is per patch and passed as it is.
    const std::uint32_t patches = _engine->getNbPatches();
    _engine->setNbRaysPerFirstIncrementalStep(std::uint32_t(_raysPerStep.load()) * patches);
    _engine->setNbRaysPerRefinementStep(std::uint32_t(_raysPerStepBase) * patches);
    _engine->setNbRaysPerPatchPerGather(std::uint32_t(_gatherRays));
    // The counters take over the engine's loaded steps, so they go on from there rather than from
    // zero.
    _nbSolveStepsDone.store(_engine->getNbIncrementalSteps());
    _nbRefineStepsDone.store(_engine->getNbRefinementSteps());

    UpdateStatistics();
    Reconstruct(true, false, 0);

    // A changed scale matters only where the loaded result depends on it: the unit scale with
    // deferred lights or unit dependence, the exposure scale with lights that use exposure. The
    // comparison is exact, so the smallest difference counts.
    if ((_unitScale != oldUnitScale && (_hasDeferredLights || _unitsDependent)) ||
        (_exposureScale != oldExposureScale && _lightsUseExposure)) {
        char title[StringTable::BUFFER_SIZE];
        StringTable::copyText(StringTable::find(1), title, sizeof title);
        GetCOREInterface()->Log()->LogText(LOG_TYPE_WARNING, true, title, StringTable::find(24));
        // The solution is then valid at no time, yet the load itself still succeeds.
        _validity = NEVER;
    }
    return true;
}

} // namespace Xo
