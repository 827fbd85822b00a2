/*
 * Brings a solution's engine scene up to date with the host scene, before a job or after a load.
 * PrepareScene collects reasons to distrust the present scene, mostly by setting the solution's
 * validity to NEVER, and calls Rebuild only when the scene cannot stay. Rebuild and
 * RebuildSceneAfterLoad each drive a QORSceneEnumProc that fills an SdSceneBuilder, then end in
 * FinishSceneWalk, where UpdateMeshes turns the builder's content into solution._scene. The
 * solution's object and light records point into that scene, so the exception paths null those
 * pointers before anything else touches the records.
 */
#include "dll/tov/HostSceneConversion.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "dll/tov/QORSceneEnumProc.h"
#include "dll/tov/RadiosityEffectLink.h"
#include "dll/tov/RadiosityLightConversion.h"
#include "dll/tov/RadiosityLightQueue.h"
#include "dll/tov/RadiositySolution.h"
#include "dll/tov/SceneEnumerators.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/MasterScale.h"
#include "platform/host/RadiosityCore.h"

namespace Xo {

namespace {

void logBuildFailure(const std::string& what) {
    GetCOREInterface()->Log()->LogText(LOG_TYPE_ERROR, false, "Radiosity",
                                       "The radiosity scene could not be built: " + what);
}

// Compares only what is in effect: two sets with meshing disabled are equal whatever their sizes,
// and the three adaptive values count only while adaptive meshing is on. The light switches are
// not looked at, so a change confined to them yields false and Rebuild then keeps the object
// records for reuse.
bool geometryDiffers(const MeshingParameters& a, const MeshingParameters& b) {
    if (a.meshingDisabled != b.meshingDisabled) return true;
    if (a.meshingDisabled) return false;
    if (a.meshingSize != b.meshingSize || a.useAdaptiveMeshing != b.useAdaptiveMeshing) return true;
    return a.useAdaptiveMeshing && (a.minimumMeshSize != b.minimumMeshSize || a.initialMeshSize != b.initialMeshSize ||
                                    a.contrastThreshold != b.contrastThreshold);
}

} // namespace

HostSceneConversion::HostSceneConversion() = default;

int HostSceneConversion::ClassifyNode(INode* node) { return ClassifyHostNode(node); }

// Judges the light against the time, scales and scene the solution was built with, not the host's
// present ones. A light with a record also narrows the caller's validity to the record's; one
// without a record passes null and leaves validity as it was.
bool HostSceneConversion::UpdateLight(RadiositySolution& solution, INode* node, Interval& validity) {
    LightUpdateContext ctx;
    ctx.time = solution._solutionTime;
    ctx.unitScale = solution._unitScale;
    ctx.exposureScale = solution._exposureScale;
    ctx.scene = solution._scene.getPtr();
    const auto it = solution._lightRecords.find(node);
    LightRecordState state;
    if (it != solution._lightRecords.end()) {
        state = lightRecordState(it->second);
        validity &= it->second.validity;
    }
    return LightStillMatches(node, it != solution._lightRecords.end() ? &state : nullptr, ctx);
}

// The hidden state is taken at the host's current time, not at the solution's time.
bool HostSceneConversion::IsHiddenChangeRelevant(RadiositySolution& solution, INode* node) {
    return IsHiddenNodeRelevant(solution, node, IsNodeHidden(node, GetCOREInterface()->GetTime(),
                                                             GetRenderExcludeFlag())) != 0;
}

// True means nothing changed, the inverse of what HiddenNodesChanged answers.
bool HostSceneConversion::CheckHiddenNodes(RadiositySolution& solution) {
    return !HiddenNodesChanged(solution, GetCOREInterface()->GetTime());
}

// Fills in from the block, at time 0, what a saved record of an early version lacks. ReadVersioned
// does nothing without a block or for versions other than 0 and 1.
void HostSceneConversion::CompleteLoadedMeshing(MeshingParameters& meshing, int version) {
    meshing.ReadVersioned(0, _meshingBlock, version);
}

RCShdPtr<SdScene> HostSceneConversion::RebuildSceneAfterLoad(RadiositySolution& solution, RadiosityEffectLink* effect,
                                                             const std::map<std::int32_t, INode*>& objectsByIndex,
                                                             const std::map<std::int32_t, INode*>& lightsByIndex,
                                                             TimeValue t, bool keepQuadtrees) {
    const float unitScale = solution._unitScale;
    // Records point into the builder's scene while it is built: on any
    // failure they must not outlive it.
    auto forgetBuiltPointers = [&solution] {
        for (auto& entry : solution._objectRecords) entry.second.sceneObject = nullptr;
        for (auto& entry : solution._lightRecords) entry.second.sceneLight = nullptr;
    };
    try {
        SdSceneBuilder builder(keepQuadtrees);
        solution._currentNode.store(nullptr);
        solution._processState.store(RadiositySolution::ReadingGeometry);
        QORSceneEnumProc walker(solution, effect, builder, t, solution._meshing, unitScale, solution._exposureScale,
                                true, solution._loadedPending);
        // Saved objects and lights first, each at its saved index.
        for (const auto& [index, node] : objectsByIndex) {
            // The index is reserved before proc converts the node, so that the node lands where
            // the file had it. The map hands out the indices in rising order. An index that cannot
            // be reserved ends the rebuild just as an abort does.
            if (!walker.ReserveObjectIndex(std::uint32_t(index)) ||
                walker.proc(node) == QORSceneEnumProc::Aborted) {
                forgetBuiltPointers();
                return RCShdPtr<SdScene>();
            }
        }
        for (const auto& [index, node] : lightsByIndex) {
            if (!walker.ReserveLightIndex(std::uint32_t(index)) || walker.proc(node) == QORSceneEnumProc::Aborted) {
                forgetBuiltPointers();
                return RCShdPtr<SdScene>();
            }
        }
        // Then every other node of the host scene.
        walker.RefreshMapPaths();
        // Deferred lights come after the full enumeration, because directional lights are sized
        // over the geometry. A failure of either step gives up the whole scene and returns null
        // without a log entry; only exceptions are logged.
        if (walker.enumerate() == QORSceneEnumProc::Aborted || !walker.ConvertDeferredLights(true)) {
            forgetBuiltPointers();
            return RCShdPtr<SdScene>();
        }
        FinishSceneWalk(solution, effect, walker, builder, t, unitScale);
        // Valid while every rebuilt record is (a record loaded from an old
        // file keeps the validity it was saved with).
        solution._validity = walker.GetValidity();
        solution._currentNode.store(nullptr);
        // FinishSceneWalk has left the new scene in solution._scene. It is moved into the return
        // value, so the solution holds none on return and the caller gets the scene that the
        // records now point into.
        RCShdPtr<SdScene> scene = solution._scene;
        solution._scene = RCShdPtr<SdScene>();
        return scene;
    } catch (const std::exception& e) {
        forgetBuiltPointers();
        solution._currentNode.store(nullptr);
        logBuildFailure(e.what());
        return RCShdPtr<SdScene>();
    }
}

void HostSceneConversion::FinishSceneWalk(RadiositySolution& solution, RadiosityEffectLink* effect,
                                          QORSceneEnumProc& walker, SdSceneBuilder& builder, TimeValue t,
                                          float unitScale) {
    // The sky must reach the builder before UpdateMeshes calls finish, which produces the scene.
    // setEnvironment takes an SdEnvironment pointer, hence the step through a pointer of the base
    // type; without sky lights there may be nothing to hand over.
    if (std::unique_ptr<SkyEnvironment> sky = walker.TakeSky()) {
        std::unique_ptr<SdEnvironment> environment = std::move(sky);
        builder.setEnvironment(environment);
    }
    UpdateMeshes(solution, effect, builder, t, solution._meshing, unitScale);
    solution._lightsUseExposure = walker.LightsUseExposure();
    solution._hasDeferredLights = walker.HasSceneDependentLights();
    solution._unitsDependent = false;
    solution._nbExtraLightObjects = std::int32_t(walker.GetNbSkyLights());
}

void HostSceneConversion::UpdateMeshes(RadiositySolution& solution, RadiosityEffectLink* effect,
                                       SdSceneBuilder& builder, TimeValue t, const MeshingParameters& meshing,
                                       float unitScale) {
    // References to the old materials are dropped while the builder still holds the old scene,
    // since releaseOldScene may free them. The unsigned index counts down inside the test: 3
    // materials visit 2, 1, 0, and an empty list visits none. Materials without a host material
    // never had a reference and are skipped.
    if (RCShdPtr<SdScene> old = builder.getOldScene(); !old.isNull() && effect)
        for (std::uint32_t i = old->getNbMaterials(); i-- > 0;)
            if (SdMaterial* m = old->getMaterial(i); m && m->getHostMaterial()) effect->RemoveNodeRef(m->getHostMaterial());
    builder.releaseOldScene();
    // The minimum size is kept in system units and scaled to metres here: 10 at 0.0254 metres per
    // unit becomes 0.254.
    solution._scene = builder.finish(t, meshing.includeSelfEmittingLights,
                                     meshing.minimumSelfEmittingSize * unitScale);
    if (effect)
        for (std::uint32_t i = solution._scene->getNbMaterials(); i-- > 0;)
            if (SdMaterial* m = solution._scene->getMaterial(i); m && m->getHostMaterial())
                effect->AddNodeRef(m->getHostMaterial());
}

// Returns true when the scene can be used at time t, whether it was kept or rebuilt. False means
// that a question was declined, the walk was aborted or the build threw. First all causes of a
// rebuild are gathered, then one test decides.
bool HostSceneConversion::PrepareScene(RadiositySolution& solution, RadiosityEffectLink* effect, TimeValue t) {
    MeshingParameters& built = solution._meshing;
    // A working copy, because built refers to the solution's own parameters, which must stay as
    // they are until Rebuild adopts the new ones.
    MeshingParameters working = _requested ? *_requested : built;
    if (_meshingBlock) working.ReadFromParamBlock(t, _meshingBlock);
    bool exposureChanged = false;
    const float unitScale = float(GetMasterScale(UNITS_METERS));
    const float exposureScale = solution.ExposureScaleAt(t);
    const bool pref = GetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START);
    const bool hadScene = !solution._scene.isNull();

    // Hidden pass.
    if (const std::uint8_t relevance = CollectHiddenNodes(solution, t)) {
        // The relevance bits are added to those already pending, and the records of the hidden
        // nodes are marked as well.
        solution._invalidFlags = std::uint8_t(solution._invalidFlags | relevance);
        for (auto& [node, record] : solution._objectRecords)
            if (solution._hiddenNodes.count(node)) record.invalidFlags |= InvalidGeometry;
        for (auto& [node, record] : solution._lightRecords)
            if (solution._hiddenNodes.count(node)) record.invalidFlags |= InvalidLight;
    }
    solution._hiddenCheckNeeded = true;

    // Pending flags discard a scene that is still valid only for a render, with the preference on,
    // or when there is no computed lighting to lose. Otherwise the solution goes on with the scene
    // it has.
    if (hadScene && solution._validity.InInterval(t) && (solution._invalidFlags & 7))
        if (solution._renderStart || pref || !solution.HasComputedLighting()) solution._validity = NEVER;

    bool geometryChanged = false;
    if (hadScene) {
        // Equality here ignores values that are not in effect, so a changed size under disabled
        // meshing does not cause a rebuild.
        if (working == built) {
            if (!solution._propertyChanges.empty() && pref) {
                solution._validity = NEVER;
                // Each changed node loses its record, so the rebuild cannot take over its old
                // conversion. A node with neither kind of record is just dropped from the list.
                // The iterator comes from erase, as the erased one is no longer valid.
                for (auto it = solution._propertyChanges.begin(); it != solution._propertyChanges.end();) {
                    INode* node = it->first;
                    if (auto o = solution._objectRecords.find(node); o != solution._objectRecords.end())
                        solution.RemoveObjectRecord(effect, o);
                    else if (auto l = solution._lightRecords.find(node); l != solution._lightRecords.end())
                        solution.ForgetNode(effect, l);
                    it = solution._propertyChanges.erase(it);
                }
            }
        } else if (pref) {
            solution._validity = NEVER;
            // Must be worked out here, while built still holds the old values; Rebuild overwrites
            // them.
            geometryChanged = geometryDiffers(working, built);
            solution._propertyChanges.clear();
        } else {
            // With the preference off the requested parameters are dropped, so a rebuild forced by
            // another cause still uses those of the present scene.
            working = built;
        }
    }
    // An exposure change matters only if some converted light depended on it. The flag makes
    // Rebuild drop every light record, so that no light is reused with the old scale.
    if (solution._lightsUseExposure && exposureScale != solution._exposureScale) {
        solution._validity = NEVER;
        exposureChanged = true;
    }

    solution._solutionTime = t;
    // Even a valid interval is not enough: the scene, the engine and the engine's own scene must
    // all exist.
    const bool rebuild = !solution._validity.InInterval(t) || solution._scene.isNull() || solution._engine.isNull() ||
                         solution._engine->getScene().isNull();
    if (rebuild) {
        // Any failure but the user's abort leaves no records pointing into a
        // scene that was never finished.
        try {
            if (!Rebuild(solution, effect, t, working, geometryChanged, exposureChanged, unitScale, exposureScale))
                return false;
        } catch (const std::exception& e) {
            // The records may point into the scene of the builder that is
            // gone: forget those pointers before the records are dropped.
            for (auto& entry : solution._objectRecords) entry.second.sceneObject = nullptr;
            for (auto& entry : solution._lightRecords) entry.second.sceneLight = nullptr;
            solution.Reset(effect, true, false);
            solution._processState.store(RadiositySolution::Idle);
            solution._currentNode.store(nullptr);
            logBuildFailure(e.what());
            return false;
        }
    }
    if (!solution._engine.isNull()) solution.ComputeRaysPerStep();
    return true;
}

// Returns false for a declined question or an aborted walk and throws when the engine refuses the
// scene; PrepareScene's handler then cleans up.
bool HostSceneConversion::Rebuild(RadiositySolution& solution, RadiosityEffectLink* effect, TimeValue t,
                                  MeshingParameters& working, bool geometryChanged, bool exposureChanged,
                                  float unitScale, float exposureScale) {
    // Removing a record invalidates its iterator, so each round takes begin() afresh until the map
    // is empty.
    if (geometryChanged) {
        while (!solution._objectRecords.empty())
            solution.RemoveObjectRecord(effect, solution._objectRecords.begin());
    }
    if (exposureChanged) {
        while (!solution._lightRecords.empty()) solution.ForgetNode(effect, solution._lightRecords.begin());
    }
    if (!solution._renderStart && !GetCOREInterface()->Log()->GetQuietMode()) {
        if (solution.HasComputedLighting() && _resetWarning && !_resetWarning()) return false;
        if (_missingFiles && !_missingFiles()) return false;
    }

    const bool hadScene = !solution._scene.isNull();
    CountSceneNodes(solution, false);
    solution._currentNode.store(nullptr);
    solution._processState.store(RadiositySolution::ReadingGeometry);
    if (effect) {
        effect->RefreshProgress();
        effect->RefreshProcessRollout();
    }

    solution._meshing = working;
    solution.Reset(effect, true, hadScene);
    if (effect) effect->AddAllSceneNodes();
    solution._processState.store(RadiositySolution::ReadingGeometry);

    // The builder receives the previous scene as the source for reuse, and the solution lets go of
    // it. Until UpdateMeshes runs, solution._scene stays null.
    SdSceneBuilder builder(solution._meshing.usesShootingMesh(), solution._scene);
    solution._scene = RCShdPtr<SdScene>();
    solution._unitScale = unitScale;
    solution._exposureScale = exposureScale;
    {
        // Records of deleted nodes go first, so that the reuse passes below do not meet them. The
        // block ends the helper's life before the walker is made.
        RemoveDeletedNodes remove(effect, solution);
        remove.run(t);
    }
    solution._invalidFlags = 0;

    QORSceneEnumProc walker(solution, effect, builder, t, solution._meshing, unitScale, exposureScale, false, false);
    // An abort while reusing objects skips the lights, the enumeration and the clearing of the old
    // scene.
    bool completed = walker.ReuseObjects() && walker.ReuseLights();
    if (completed) {
        // Only after both reuse passes, which take their objects and lights from the old scene.
        builder.clearOldScene();
        walker.RefreshMapPaths();
        completed = walker.enumerate() != QORSceneEnumProc::Aborted;
    }
    // Even an aborted walk is finished into a scene, so that the records of nodes already
    // converted point into one the solution owns.
    if (!completed) {
        // The scene holds what was converted so far.
        UpdateMeshes(solution, effect, builder, t, solution._meshing, unitScale);
        solution._stopRequested.store(true);
        solution._processState.store(RadiositySolution::Idle);
        solution._currentNode.store(nullptr);
        GetCOREInterface()->Log()->LogText(LOG_TYPE_WARNING, false, "Radiosity",
                                           "The radiosity scene build was aborted.");
        return false;
    }
    walker.ConvertDeferredLights(false);
    FinishSceneWalk(solution, effect, walker, builder, t, unitScale);
    const Interval validity = walker.GetValidity();
    solution._processState.store(RadiositySolution::CreatingIntersector);
    if (effect) effect->RefreshProgress();

    // The solution's reference is cleared before the scene is offered to InstallScene. MarkValid
    // comes last, so a refused scene is not marked valid.
    RCShdPtr<SdScene> scene = solution._scene;
    solution._scene = RCShdPtr<SdScene>();
    if (!solution.InstallScene(scene)) {
        solution._processState.store(RadiositySolution::Idle);
        throw std::runtime_error("the engine refused the scene");
    }
    solution.CreateRenderSupport();
    solution._processState.store(RadiositySolution::Idle);
    solution.MarkValid(validity);
    return true;
}

} // namespace Xo
