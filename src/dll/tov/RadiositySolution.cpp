// Construction, settings, validity, display and reconstruction of the
// solution controller.
#include "dll/tov/RadiositySolution.h"

#include <algorithm>
#include <cmath>

#include "dll/tov/RadiosityEffectLink.h"
#include "dll/tov/RadiosityLightQueue.h"
#include "dll/tov/RadiosityMeshDisplay.h"
#include "dll/tov/RadiositySceneConversion.h"
#include "dll/tov/core/radiosity/GridIntersectorFactory.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/trace/TaRegatherService.h"
#include "dll/tov/core/rendersupport/RegatherContext.h"
#include "dll/tov/core/rendersupport/VarnRegatherer.h"
#include "dll/tov/support/StringTable.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/Hold.h"
#include "platform/host/INode.h"
#include "platform/host/MasterScale.h"
#include "platform/win/KeyState.h"
#include "resmgt/LkGuard.h"
#include "dll/tov/RadiositySolutionUndo.h"

namespace Xo {

namespace {

// Stands in for the physical scale whenever no exposure control is set, both in ExposureScaleAt
// and in the display colours, so the two agree.
constexpr float kDefaultExposure = 1500.0f;
constexpr int kPromptMsec = 10000;

// The host's exposure control as the display-colour writer reads it.
class ExposureToneOperator : public SdDisplayToneOperator {
public:
    // Does not check the pointer, though UpdateDisplayColors may construct it with null; that
    // caller then passes null instead of this operator, so no method runs on a null control.
    explicit ExposureToneOperator(const ExposureControl* control) : _control(control) {}
    bool modulatesColors() const override { return _control->ModulatesColors(); }
    void scaledToRGB(CoSpectrumT<float>& value) const override { apply(value, &ExposureControl::ScaledToRGB); }
    void mapToDisplay(CoSpectrumT<float>& value) const override { apply(value, &ExposureControl::MapToDisplay); }

private:
    // The host methods rewrite an array of three floats in place, so the spectrum is copied out,
    // converted and rebuilt from the result.
    void apply(CoSpectrumT<float>& value, void (ExposureControl::*f)(float*) const) const {
        float rgb[3] = {value[0], value[1], value[2]};
        (_control->*f)(rgb);
        value = CoSpectrumT<float>(rgb[0], rgb[1], rgb[2]);
    }
    const ExposureControl* _control;
};

} // namespace

RadiositySolution::RadiositySolution()
    : _conversion(std::make_unique<RadiositySceneConversion>()),
      _reconstructionAbort(
          [this] {
              // The effect that started the job can be gone by the time progress is reported,
              // hence the liveness test before the pointer is used.
              if (RadiosityEffectLink::IsAlive(_jobEffect)) _jobEffect->RefreshProgress();
          },
          ReconstructionAbort::EscapeAborts),
      _lock("RadiositySolution._lock") {
    _server = std::make_unique<Server>("Solver._server", 2, 8, false, 0);
    RegisterTimeChangeCallback(this);
    RadiosityLightQueue::Instance();  // exists before the first light change
    _display = std::make_unique<RadiosityDisplayCallBack>();
    _display->SetSolution(this);
}

RadiositySolution::~RadiositySolution() {
    _regatherContext.reset();
    _regatherer.reset();
    _regatherService.reset();
    // An exception leaving a destructor would end the program, so a failing stop or wait is
    // swallowed and the teardown goes on.
    try {
        StopSolve();
        WaitForIdle();
    } catch (...) {
    }
    _server->stop();
    UnRegisterTimeChangeCallback(this);
    _display->ClearSolution(this);
    _display.reset();
    // Queued light changes must not outlive the solution they name.
    if (RadiosityLightQueue::IsAlive()) RadiosityLightQueue::Instance().RemoveSolution(nullptr, this);
    // The records point into the scene's objects and lights, so they go before the scene handle is
    // released.
    _objectRecords.clear();
    _lightRecords.clear();
    _server.reset();
    _intersector = RCShdPtr<Intersector<SdScene, SdReject>>();
    _engine = RCShdPtr<TovEngine>();
    _scene = RCShdPtr<SdScene>();
}

void RadiositySolution::SetSceneConversion(std::unique_ptr<RadiositySceneConversion> conversion) {
    // Null puts the default conversion back. _conversion is therefore never null, and the callers
    // here use it without a test.
    _conversion = conversion ? std::move(conversion) : std::make_unique<RadiositySceneConversion>();
}

bool RadiositySolution::PrepareScene(RadiosityEffectLink* effect, TimeValue t) {
    return _conversion->PrepareScene(*this, effect, t);
}

int RadiositySolution::ClassifyNode(INode* node) { return _conversion->ClassifyNode(node); }

// ---- what scene preparation installs

bool RadiositySolution::InstallScene(const RCShdPtr<SdScene>& scene) {
    LkRecLockGuard guard(_lock);
    if (scene.isNull()) return false;
    // Counted for every non-null scene, even one the engine already holds or fails to attach.
    // Invalidate stores this number in its undo records.
    ++_undoCounter;
    // The unit and exposure scales are kept as the reference values that UnitsChanged and
    // IsValidAt later compare with the current ones.
    _unitScale = float(GetMasterScale(UNITS_METERS));
    _exposureScale = ExposureScaleAt(GetCOREInterface()->GetTime());
    SdGridIntersectorFactory factory;
    // The engine already holds this very scene, so only the handle is refreshed; engine,
    // intersector and ray counts stay as they are.
    if (!_engine.isNull() && !_engine->getScene().isNull() && _engine->getScene().getPtr() == scene.getPtr()) {
        _scene = scene;
        return true;
    }
    // The first scene creates the engine around a new intersector. Later scenes are attached to
    // that same engine, and if attaching fails, _scene and _intersector keep their former values.
    if (_engine.isNull()) {
        _intersector = factory.createIntersector(RCShdPtr<const SdScene>(scene));
        _engine = TovEngine::create(_intersector);
    } else {
        RCShdPtr<Intersector<SdScene, SdReject>> intersector;
        if (!_engine->attachScene(scene, nullptr, factory, &intersector)) return false;
        _intersector = intersector;
    }
    _scene = scene;
    // The setting is per patch while the engine takes a total: a base of 4 with 1000 patches gives
    // 4000 rays. It must follow the attach, since the patch count comes from the new scene.
    _engine->setNbRaysPerRefinementStep(std::uint32_t(_raysPerStepBase) * _engine->getNbPatches());
    _engine->setNbRaysPerPatchPerGather(std::uint32_t(_gatherRays));
    return true;
}

ObjectRecord& RadiositySolution::AddBuiltObjectRecord(RadiosityEffectLink* effect, INode* node,
                                                      SdObject* sceneObject, std::int32_t index) {
    // Finds or creates the record, so preparing a node a second time overwrites its entry instead
    // of adding another. Fields not assigned below, such as stateFlags, keep their value.
    ObjectRecord& record = _objectRecords[node];
    record.sceneObject = sceneObject;
    record.index = index;
    record.objectRef = node ? node->GetObjectRef() : nullptr;
    record.validity = FOREVER;
    record.invalidFlags = 0;
    record.material = node ? node->GetMtl() : nullptr;
    record.nodeRef = node;
    // The back pointer lets ApplyRenderMethod reach the node's radiosity properties from the scene
    // object alone.
    if (sceneObject) sceneObject->_node = node;
    if (effect) {
        effect->AddNodeRef(node);
        if (record.material) effect->AddNodeRef(record.material);
    }
    return record;
}

LightRecord& RadiositySolution::AddBuiltLightRecord(INode* node, SdLight* sceneLight, std::int32_t index) {
    // As with objects, a node has one light record, which is reused when the node is converted
    // again.
    LightRecord& record = _lightRecords[node];
    record.sceneLight = sceneLight;
    record.index = index;
    record.objectRef = node ? node->GetObjectRef() : nullptr;
    record.validity = FOREVER;
    record.invalidFlags = 0;
    return record;
}

void RadiositySolution::MarkValid(const Interval& validity) {
    _validity = validity;
    _invalidFlags = 0;
    _hiddenSetValid = true;
    // Forces the next IsValidAt with the full mask to walk the hidden nodes again; the true set
    // above only stands until that walk.
    _hiddenCheckNeeded = true;
}

// ---- accessors

float RadiositySolution::GetPhaseProgress() const { return _engine->getProgress(); }

// Also demands that the engine holds the same scene as _scene, because the two handles are
// replaced separately.
bool RadiositySolution::HasScene() const {
    return !_scene.isNull() && !_engine.isNull() && _engine->getScene().getPtr() == _scene.getPtr();
}

// One finished step of any kind or a completed direct light shot is enough, but not while a
// process state other than Idle is set.
bool RadiositySolution::HasComputedLighting() const {
    return HasScene() &&
           (_engine->isDirectLightShot() || _nbSolveStepsDone.load() != 0 || _nbRefineStepsDone.load() != 0 ||
            _nbGatherStepsDone.load() != 0) &&
           _processState.load() == Idle;
}

// Stricter than HasComputedLighting when no step has finished: direct light that was shot then
// counts only if the engine needs no further shooting.
bool RadiositySolution::DoesSolutionExist() const {
    if (!HasScene() || _processState.load() != Idle) return false;
    if (_nbSolveStepsDone.load() != 0 || _nbRefineStepsDone.load() != 0 || _nbGatherStepsDone.load() != 0)
        return true;
    return _engine->isDirectLightShot() && !_engine->needsShooting();
}

// ---- locked setters

#define XO_LOCKED_SET(member, value) \
    do {                             \
        LkRecLockGuard guard(_lock); \
        member = (value);            \
    } while (0)

void RadiositySolution::SetInitialQualitySteps(std::int32_t n) { XO_LOCKED_SET(_solveStepLimit, n); }
void RadiositySolution::SetRefineStepLimit(std::int32_t n) { XO_LOCKED_SET(_refineStepLimit, n); }
void RadiositySolution::SetAutoRaysPerStep(bool on) { XO_LOCKED_SET(_autoRaysPerStep, on); }
void RadiositySolution::SetProcessObjectRefineSteps(bool on) { XO_LOCKED_SET(_processObjectRefineSteps, on); }
void RadiositySolution::SetSelectionRefineSteps(std::int32_t n) { XO_LOCKED_SET(_selectionRefineSteps, n); }
void RadiositySolution::SetQualityThreshold(float threshold) { XO_LOCKED_SET(_qualityThreshold, threshold); }
void RadiositySolution::SetProcessInRenderOnly(bool on) { XO_LOCKED_SET(_processInRenderOnly, on); }

#undef XO_LOCKED_SET

void RadiositySolution::SetRaysPerStepBase(std::int32_t n) {
    LkRecLockGuard guard(_lock);
    // Negative input becomes 0, which keeps the unsigned casts here and in InstallScene from
    // wrapping to huge counts.
    _raysPerStepBase = std::max(n, 0);
    // While a job runs only the base is stored, and the engine's count is left alone.
    if (!_engine.isNull() && !_running.load())
        _engine->setNbRaysPerRefinementStep(std::uint32_t(_raysPerStepBase) * _engine->getNbPatches());
}

void RadiositySolution::SetGatherRays(std::int32_t n) {
    LkRecLockGuard guard(_lock);
    _gatherRays = std::max(n, 0);
    // Same rule as for the rays per step: the engine is not touched during a job, and InstallScene
    // applies the stored number when it attaches a new scene.
    if (!_engine.isNull() && !_running.load()) _engine->setNbRaysPerPatchPerGather(std::uint32_t(_gatherRays));
}

void RadiositySolution::SetRenderMethod(int method) {
    LkRecLockGuard guard(_lock);
    _renderMethod = method;
}

void RadiositySolution::SetFilteringOption(std::int32_t value, int index, bool force) {
    LkRecLockGuard guard(_lock);
    // Only the lowest bit of the index counts, so any int stays within the two slots: 2 selects
    // slot 0 and 3 selects slot 1.
    std::int32_t& stored = _filtering[index & 1];
    if (stored == value && !force) return;
    stored = value;
    // When a job is active or there is no scene, the value is just stored; Reconstruct reads both
    // slots each time it runs.
    if (_processState.load() == Idle && !_running.load() && !_scene.isNull() && !_engine.isNull())
        Reconstruct(true, false, ReconstructionAbort::EscapeAborts);
}

// ---- validity

void RadiositySolution::PushInvalidatedPrompt() {
    if (_scene.isNull()) return;
    GetCOREInterface()->DisplayTempPrompt(StringTable::find(136), kPromptMsec);
}

// The mask picks which invalid flags matter. With only the light flag (4) set, mask 1 still yields
// true while masks 4 and 7 yield false. The checks after the flags apply to the full mask 7 alone.
bool RadiositySolution::IsValidAt(TimeValue t, std::uint32_t mask) {
    if (!_validity.InInterval(t)) return false;
    if (_invalidFlags & mask) return false;
    if (mask != 7) return true;
    if (!_propertyChanges.empty()) return false;
    if (_lightsUseExposure) {
        // Compared exactly against the scale stored by InstallScene, so the slightest change of
        // exposure makes a solution with exposure-dependent lights invalid.
        if (ExposureScaleAt(t) != _exposureScale) return false;
    }
    // The walk of the host scene comes last and its result is cached until _hiddenCheckNeeded is
    // set again. The prompt therefore appears once per failed walk, not on every query.
    if (_hiddenCheckNeeded) {
        _hiddenSetValid = _conversion->CheckHiddenNodes(*this);
        _hiddenCheckNeeded = false;
        if (!_hiddenSetValid) PushInvalidatedPrompt();
    }
    return _hiddenSetValid;
}

void RadiositySolution::TimeChanged(TimeValue t) {
    const bool engineHoldsScene = !_engine.isNull() && !_engine->getScene().isNull();
    // Only marks the colours as stale, where 2 means all objects; UpdateDisplayColors does the
    // work later.
    if (!_displayValidity.InInterval(t) && engineHoldsScene) _displayUpdate.store(2);
    if (!_validity.InInterval(t) && !_scene.isNull()) PushInvalidatedPrompt();
}

// ---- display

void RadiositySolution::RequestRedraw() {
    ++_nbRedrawRequests;
    if (_redrawHook) _redrawHook();
    _display->RequestRedraw();
}

float RadiositySolution::ExposureScaleAt(TimeValue t) const {
    if (!_exposureControl) return kDefaultExposure;
    // The control wants an interval to write to, but callers need only the scale, so this one is
    // discarded.
    Interval scratch = FOREVER;
    return _exposureControl->GetPhysicalScale(t, scratch);
}

void RadiositySolution::SetExposureControl(ExposureControl* control, bool refresh) {
    LkRecLockGuard guard(_lock);
    _exposureControl = control;
    if (refresh) RefreshDisplay();
}

void RadiositySolution::RefreshDisplay() {
    LkRecLockGuard guard(_lock);
    if (_engine.isNull() || _engine->getScene().isNull()) return;
    // Stored before the job test below, so that the request survives when the method returns
    // early.
    _displayUpdate.store(2);
    // While a job runs the colours wait for the redraw after it: the job
    // writes the values they are made from.
    if (_stopping.load() || _running.load()) return;
    UpdateDisplayColors();
    RequestRedraw();
}

// _displayUpdate selects the work: 0 does nothing, 2 recolours all objects, and another value
// recolours just those flagged DisplayUpdate.
void RadiositySolution::UpdateDisplayColors() {
    if (_displayUpdate.load() == 0 || _engine.isNull() || _engine->getScene().isNull()) return;
    if (_running.load()) return;  // the job is writing the values
    // Starts unlimited and is handed to the control's Update. Without a control it stays FOREVER,
    // so TimeChanged never asks for new colours on its account.
    _displayValidity = FOREVER;
    if (_exposureControl) _exposureControl->Update(GetCOREInterface()->GetTime(), _displayValidity);
    const ExposureToneOperator exposure(_exposureControl);
    const bool all = _displayUpdate.load() == 2;
    for (auto& [node, record] : _objectRecords) {
        if (!record.sceneObject) continue;
        if (all || (record.stateFlags & ObjectRecord::DisplayUpdate)) {
            record.sceneObject->updateDisplayColors(0, _exposureControl ? &exposure : nullptr, kDefaultExposure,
                                                    node);
            record.stateFlags &= std::uint8_t(~ObjectRecord::DisplayUpdate);
            // The cache was made from the old colours and has to be dropped once they change.
            record.sceneObject->releaseDisplayCache();
        }
    }
    _displayUpdate.store(0);
}

void RadiositySolution::UnitsChanged() {
    if (_engine.isNull() || _engine->getScene().isNull() || _scene.isNull()) return;
    const float scale = float(GetMasterScale(UNITS_METERS));
    // An unchanged scale returns before the lock is taken and before a running job would be
    // stopped.
    if (scale == _unitScale) return;
    LkRecLockGuard guard(_lock);
    // Scaling rewrites the scene a job reads.
    if (_running.load()) StopSolve();
    WaitForIdle();
    const float old = _unitScale;
    _unitScale = scale;
    // The scene is scaled by the ratio of new to old: going from 0.01 to 0.001 metres per unit
    // multiplies by 0.1.
    _engine->scaleScene(scale / old);
    Reconstruct(true, false, ReconstructionAbort::EscapeAborts);
    // Deferred lights or unit-dependent data are not covered by the scaling, so the solution then
    // counts as invalid at every time.
    if (_hasDeferredLights || _unitsDependent) _validity = NEVER;
}

void RadiositySolution::Invalidate(std::uint8_t flags) {
    // During undo or redo nothing is recorded or flagged here.
    if (theHold.RestoreOrRedoing()) return;
    // The lambda reads _invalidFlags by reference as the state to go back to, so the flags may
    // change only after this call. With 4 set and 1 passed in, the record holds 4 as old and 5 as
    // new.
    PutHeld([&](bool) -> RestoreObj* {
        return new UndoInvalidate(*this, flags, _invalidFlags, std::uint8_t(_invalidFlags | flags), _undoCounter);
    });
    _invalidFlags |= flags;
    PushInvalidatedPrompt();
}

// ---- reconstruction and statistics

// Whether any object lacks reconstructed values once every object carries
// the value sets the render method needs.
bool RadiositySolution::ApplyRenderMethod(SdScene& scene, int method) {
    // These three methods need a third value set per object; the others work with two.
    const bool regather = method == 1 || method == 3 || method == 5;
    bool missing = false;
    // The test runs before the decrement, so an unsigned counter handles an empty scene and still
    // reaches index 0.
    for (std::uint32_t i = scene.getNbObjects(); i-- > 0;) {
        SdObject* object = scene.getObject(i);
        if (!object) continue;
        bool wish = regather;
        if (object->_node) {
            NodeRadiosityProperties* properties = object->_node->GetRadiosityProperties();
            if (properties && properties->IsExcludedFromRegather()) wish = false;
        }
        const bool has = (object->_flags & SdObject::ThreeValueSets) != 0;
        // Values laid out for another number of sets are useless, so they are freed and the object
        // counts as missing below. The flag flip is right only because it happens when has and
        // wish differ.
        if (has != wish) {
            object->_values.clear();
            object->_values.shrink_to_fit();
            object->_nbValueSets = wish ? 3 : 2;
            object->_flags ^= SdObject::ThreeValueSets;
        }
        // No early exit here: the remaining objects must still be switched to the right number of
        // sets.
        if (object->_values.empty()) missing = true;
    }
    return missing;
}

void RadiositySolution::Reconstruct(bool refreshDisplay, bool forRender, std::uint32_t abortMode) {
    CoreBooleanBracket bracket;
    if (_engine.isNull() || _engine->getScene().isNull()) return;
    // Without HostCancelAborts an earlier abort is forgotten and the run starts afresh. With it,
    // an abort already seen cancels this run too, before any value is touched.
    if (abortMode & (ReconstructionAbort::EscapeAborts | ReconstructionAbort::HostCancelAborts)) {
        if (!(abortMode & ReconstructionAbort::HostCancelAborts))
            _reconstructionAbort.clearAborted();
        else if (_reconstructionAbort.wasAborted())
            return;
        // Windows can report a press made since the previous call, so this discarded read uses up
        // an Escape hit earlier, which could otherwise abort the new run.
        if (abortMode & ReconstructionAbort::EscapeAborts) GetAsyncKeyState(VK_ESCAPE);
    }
    _reconstructionAbort.setAbortMode(abortMode);
    _reconstructionAbort.resetCounters();
    ApplyRenderMethod(*_engine->getScene(), _renderMethod);
    EnterStage(Reconstructing);
    // With an abort mode of 0 the engine gets no abort object, so the run cannot be interrupted
    // through it.
    Xo::Reconstruct(_engine, std::uint32_t(_filtering[0]), std::uint32_t(_filtering[1]), forRender,
                    abortMode ? &_reconstructionAbort : nullptr);
    _processState.store(Idle);
    // A reconstruction for rendering leaves the viewport colours alone. Otherwise they are marked
    // stale even if no refresh was asked for, and a later update picks them up.
    if (!forRender && !_engine->getScene().isNull()) {
        _displayUpdate.store(2);
        if (refreshDisplay && !_stopping.load()) {
            UpdateDisplayColors();
            RequestRedraw();
        }
    }
    // Render threads that see the flag clear read the values unlocked.
    _needsReconstruction.store(_reconstructionAbort.wasAborted(), std::memory_order_release);
}

void RadiositySolution::ComputeRaysPerStep() {
    const CoSpectrumT<float> rho = _engine->getMeanReflectance();
    // The weights add up to 1, so a grey reflectance of 0.5 gives y = 0.5.
    const float y = 0.263f * std::fabs(rho[0]) + 0.655f * std::fabs(rho[1]) + 0.082f * std::fabs(rho[2]);
    // Brighter scenes get fewer rays per patch: base 10 and y = 0.5 give 5.5, truncated to 5. Base
    // 4 and y = 0.9 give 0.9, truncated to 0 and raised to the minimum of 1.
    _raysPerStep = std::max(std::int32_t(std::trunc(float(_raysPerStepBase) * (1.0f - y) + 0.5f)), 1);
    _engine->setNbRaysPerFirstIncrementalStep(_engine->getNbPatches() * std::uint32_t(_raysPerStep.load()));
}

void RadiositySolution::UpdateStatistics() {
    std::int32_t faces = 0, elements = 0;
    if (!_scene.isNull()) {
        for (std::uint32_t i = 0; i < _scene->getNbObjects(); ++i) {
            const SdObject* object = _scene->getObject(i);
            if (!object || (object->_flags & SdObject::NoFaces)) continue;
            // An object without a mesh adds no faces, yet its leaves are still counted.
            if (object->_meshPtr) faces += object->_meshPtr->getNumFaces();
            elements += std::int32_t(object->getNbLeaves());
            if (object->hasShootingMesh()) continue;
            for (std::uint32_t f = 0; f < object->getNbFaces(); ++f) {
                const SdFace& face = object->_faces[f];
                // Leaves under a two-sided face are counted once more on top of getNbLeaves: 4
                // leaves there add 4 elements. Objects with a shooting mesh skip this.
                if (!(face._flags & SdFace::TwoSided)) continue;
                SdShootingNode::visitLeaves(face._root, [&](SdShootingNode*) {
                    ++elements;
                    return 1;
                });
            }
        }
    }
    // Totals are gathered in locals and stored at the end, so a reader never sees a partial sum;
    // without a scene both become 0.
    _nbFaces.store(faces);
    _nbElements.store(elements);
}

void RadiositySolution::ReleaseDisplayCaches() {
    for (auto& entry : _objectRecords)
        if (entry.second.sceneObject) entry.second.sceneObject->releaseDisplayCache();
}

} // namespace Xo
