// The controller of one radiosity solution. One lives inside each radiosity
// effect object, for as long as it. It owns the engine scene, the engine and
// the scene intersector, runs solve and refine jobs on its solver-server
// thread group ("Solver._server"), stops and resets them, keeps a record of
// every node that took part in the last scene build (with host undo), and
// hands light changes to the process-wide light queue.
//
// Threads: every entry point runs on the host's user-interface thread; the
// jobs run on a solver-server thread. The jobs never take the solution's
// lock (StopSolve holds it while it waits for them); what they write and the
// user interface polls is atomic.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <unordered_set>
#include <vector>

#include "dll/tov/RadiosityNodeRecords.h"
#include "dll/tov/MeshingParameters.h"
#include "dll/tov/ReconstructionAbort.h"
#include "dll/tov/RadiositySolutionQueries.h"
#include "dll/tov/core/radiosity/ray/Intersector.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/tov/TovEngine.h"
#include "platform/host/CoreServices.h"
#include "platform/host/Hold.h"
#include "platform/host/Interval.h"
#include "resmgt/Deque.h"
#include "resmgt/LkLock.h"
#include "resmgt/MtGroup.h"
#include "resmgt/MtGroupCommand.h"
#include "resmgt/RCShdPtr.h"

class ILoad;
class INode;
class ISave;
class ShadeContext;
class Color;
class Matrix3;
class Point3;

namespace Xo {

class RadiosityDisplayCallBack;
class RadiosityEffectLink;
class RadiositySceneConversion;
class RegatherContext;
class VarnRegatherer;
class TaRegatherService;
struct LoadedObjectRecord;
struct LoadedLightRecord;

// Host notifications broadcast with the solution as argument.
namespace SolutionNotification {
inline constexpr int Preparing = 88;  // a start is about to prepare the scene
inline constexpr int Stopped = 89;    // preparation failed, a job was stopped or failed, out of memory
inline constexpr int Reset = 90;      // end of every reset
inline constexpr int Ended = 91;      // a job ended without a stop request
} // namespace SolutionNotification

// The host render context of a start made by a render.
class RadiosityRenderContext {
public:
    virtual ~RadiosityRenderContext() = default;
    virtual bool IsRenderInProgress() const = 0;
};

// Switches off the host setting that long operations run without, and
// switches it back on at every exit when it was on.
class CoreBooleanBracket {
public:
    CoreBooleanBracket() : _before(GetCoreBooleanSetting()) { SetCoreBooleanSetting(false); }
    ~CoreBooleanBracket() {
        if (_before) SetCoreBooleanSetting(true);
    }
    CoreBooleanBracket(const CoreBooleanBracket&) = delete;
    CoreBooleanBracket& operator=(const CoreBooleanBracket&) = delete;

private:
    bool _before;
};

class RadiositySolution : public TimeChangeCallback {
public:
    class Undo;
    class UndoDeleted;
    class UndoAdded;
    class UndoChanged;
    class UndoInvalidate;
    class PostLoad;
    struct PostLoadDeleter {
        void operator()(PostLoad* postLoad) const;
    };
    using PostLoadPtr = std::unique_ptr<PostLoad, PostLoadDeleter>;

    // Process states (GetProcessState).
    enum ProcessState : int {
        Idle = 0,
        ReadingGeometry = 1,
        CreatingIntersector = 2,
        Shooting = 3,
        Solving = 4,
        RefiningToQuality = 5,
        Gathering = 6,
        RefiningObjects = 7,
        Reconstructing = 8,
    };

    // One object to refine: its record entry (none: nothing to refine) and
    // the iterations asked for.
    struct RefineEntry {
        ObjectRecordEntry* entry = nullptr;
        std::int32_t iterations = 0;
    };
    using RefineList = std::vector<RefineEntry>;

    RadiositySolution();
    ~RadiositySolution() override;
    RadiositySolution(const RadiositySolution&) = delete;
    RadiositySolution& operator=(const RadiositySolution&) = delete;

    // ---- seams filled by the scene conversion and the effect's display
    // Takes over the conversion (null: the default, which converts nothing).
    void SetSceneConversion(std::unique_ptr<RadiositySceneConversion> conversion);
    RadiositySceneConversion& GetSceneConversion() { return *_conversion; }
    // Called (on any thread) for every viewport redraw the solution asks for.
    void SetRedrawHook(std::function<void()> hook) { _redrawHook = std::move(hook); }
    std::uint32_t GetNbRedrawRequests() const { return _nbRedrawRequests.load(); }
    // The viewport display of this solution's meshes (lives as long as it).
    RadiosityDisplayCallBack& GetDisplayCallBack() { return *_display; }
    // Called by a job right after it enters a stage (3 to 8), before the
    // stage's work; for tests that hold a stage.
    void SetStageHook(std::function<void(int)> hook) { _stageHook = std::move(hook); }

    // ---- what scene preparation installs (the caller holds the lock)
    // The built scene: its grid intersector is made and the engine created
    // over it, or re-attached when one exists; raises the undo counter.
    // False when the engine refuses the scene.
    bool InstallScene(const RCShdPtr<SdScene>& scene);
    // Records of the build: the scene object points back at the node.
    ObjectRecord& AddBuiltObjectRecord(RadiosityEffectLink* effect, INode* node, SdObject* sceneObject,
                                       std::int32_t index);
    LightRecord& AddBuiltLightRecord(INode* node, SdLight* sceneLight, std::int32_t index);
    void MarkValid(const Interval& validity);
    // The render-time objects over the scene and intersector just installed
    // (a build or a rebuild after load). The render support makes them; until
    // it exists there is nothing to make.
    void CreateRenderSupport() {}

    // ---- plain accessors
    int GetRenderMethod() const { return _renderMethod; }
    std::int32_t GetInitialQualitySteps() const { return _solveStepLimit; }
    std::int32_t GetFilteringOption(int index) const { return _filtering[index & 1]; }
    std::int32_t GetGatherSteps() const { return _gatherSteps; }
    void SetGatherSteps(std::int32_t n) { _gatherSteps = n; }
    float GetUnitScale() const { return _unitScale; }
    int GetProcessState() const { return _processState.load(); }
    bool IsRunning() const { return _running.load(); }
    bool IsStopping() const { return _stopping.load(); }
    bool IsStopRequested() const { return _stopRequested.load(); }
    std::int32_t GetSolutionCounter() const { return _scene.isNull() ? 0 : _nbExtraLightObjects; }
    // The engine's progress in its running phase; an empty engine throws
    // the null-pointer exception.
    float GetPhaseProgress() const;
    std::uint32_t GetNumGeomObjects() const { return _scene.isNull() ? 0 : _scene->getNbObjects(); }
    std::uint32_t GetNumLightObjects() const { return _scene.isNull() ? 0 : _scene->getNbLights(); }
    bool HasScene() const;
    bool HasComputedLighting() const;
    bool DoesSolutionExist() const;

    std::uint32_t GetNbSolveStepsDone() const { return _nbSolveStepsDone.load(); }
    std::uint32_t GetNbRefineStepsDone() const { return _nbRefineStepsDone.load(); }
    std::uint32_t GetNbGatherStepsDone() const { return _nbGatherStepsDone.load(); }
    std::uint32_t GetNbSavedStepsDone() const { return _nbSavedStepsDone.load(); }
    std::uint32_t GetNbObjectRefineStepsDone() const { return _nbObjectRefineStepsDone.load(); }
    std::uint32_t GetNbObjectRefineSteps() const { return _nbObjectRefineSteps.load(); }
    float GetConvergence() const { return _convergence.load(); }
    INode* GetCurrentNode() const { return _currentNode.load(); }
    std::int32_t GetNbFaces() const { return _nbFaces.load(); }
    std::int32_t GetNbElements() const { return _nbElements.load(); }
    std::int32_t GetRaysPerStep() const { return _raysPerStep.load(); }
    float GetQualityThreshold() const { return _qualityThreshold; }
    std::int32_t GetRaysPerStepBase() const { return _raysPerStepBase; }
    std::int32_t GetGatherRays() const { return _gatherRays; }
    bool NeedsReconstruction() const { return _needsReconstruction.load(); }

    RCShdPtr<SdScene> GetScene() const { return _scene; }
    RCShdPtr<TovEngine> GetEngine() const { return _engine; }
    RCShdPtr<Intersector<SdScene, SdReject>> GetIntersector() const { return _intersector; }
    const ObjectRecordMap& GetObjectRecords() const { return _objectRecords; }
    const LightRecordMap& GetLightRecords() const { return _lightRecords; }
    LightRecordMap& GetLightRecordsForUpdate() { return _lightRecords; }
    std::uint8_t GetInvalidFlags() const { return _invalidFlags; }
    std::uint32_t GetUndoCounter() const { return _undoCounter; }
    int GetDisplayUpdate() const { return _displayUpdate.load(); }
    const Interval& GetValidity() const { return _validity; }
    std::unordered_map<INode*, std::uint32_t>& GetPropertyChanges() { return _propertyChanges; }
    LkRecLock& GetLock() { return _lock; }
    ReconstructionAbort& GetReconstructionAbort() { return _reconstructionAbort; }

    // ---- locked setters
    void SetInitialQualitySteps(std::int32_t n);
    void SetRefineStepLimit(std::int32_t n);
    void SetAutoRaysPerStep(bool on);
    void SetProcessObjectRefineSteps(bool on);
    void SetSelectionRefineSteps(std::int32_t n);
    void SetQualityThreshold(float threshold);
    void SetProcessInRenderOnly(bool on);
    // Negative counts are taken as 0; an idle engine takes them at once.
    void SetRaysPerStepBase(std::int32_t n);
    void SetGatherRays(std::int32_t n);
    void SetRenderMethod(int method);
    void SetFilteringOption(std::int32_t value, int index, bool force);

    // ---- render-time settings (locked setters; read by the render-time code)
    struct RenderSettings {
        std::int32_t raysPerSample = 64;
        std::int32_t adaptiveRays = 6;
        float filterRadius = 2.5f;
        bool clampEnabled = false;
        float clampValue = 10000.0f;
        bool adaptiveEnabled = false;
        std::int32_t sampleSpacing = 3;
        std::int32_t minSampleSpacing = 1;
        float subdivisionContrast = 5.0f;
        bool showSamples = false;
    };
    void SetRaysPerSample(std::int32_t n) { setRender(&RenderSettings::raysPerSample, n); }
    void SetAdaptiveRays(std::int32_t n) { setRender(&RenderSettings::adaptiveRays, n); }
    void SetFilterRadius(float r) { setRender(&RenderSettings::filterRadius, r); }
    void SetClampEnabled(bool on) { setRender(&RenderSettings::clampEnabled, on); }
    void SetClampValue(float v) { setRender(&RenderSettings::clampValue, v); }
    void SetAdaptiveSampling(bool on) { setRender(&RenderSettings::adaptiveEnabled, on); }
    void SetSampleSpacing(std::int32_t level) { setRender(&RenderSettings::sampleSpacing, level); }
    void SetMinSampleSpacing(std::int32_t level) { setRender(&RenderSettings::minSampleSpacing, level); }
    void SetSubdivisionContrast(float c) { setRender(&RenderSettings::subdivisionContrast, c); }
    void SetShowSamples(bool on) { setRender(&RenderSettings::showSamples, on); }
    RenderSettings GetRenderSettings() {
        LkRecLockGuard guard(_lock);
        return _render;
    }
    bool GetProcessInRenderOnly() const { return _processInRenderOnly; }
    // The hidden-node set is tested again at the next validity test.
    void RequestHiddenCheck() { _hiddenCheckNeeded = true; }
    // 2: every display mesh takes new colours at the next display refresh.
    void SetDisplayUpdate(int update) { _displayUpdate.store(update); }

    // ---- validity, display and units
    bool IsValidAt(TimeValue t, std::uint32_t mask);
    void PushInvalidatedPrompt();
    void TimeChanged(TimeValue t) override;
    void SetExposureControl(ExposureControl* control, bool refresh);
    // The exposure control's physical scale at t, 1500 without a control.
    float ExposureScaleAt(TimeValue t) const;
    void RefreshDisplay();
    void UpdateDisplayColors();
    // A change of the host's system unit: the solution is scaled to it and
    // reconstructed. Stops a running job first.
    void UnitsChanged();
    void Invalidate(std::uint8_t flags);

    // ---- reconstruction and statistics
    void Reconstruct(bool refreshDisplay, bool forRender, std::uint32_t abortMode);
    // Gives every object the value sets the render method needs (dropping
    // values of a changed count); whether any object lacks values after it.
    static bool ApplyRenderMethod(SdScene& scene, int method);
    void ComputeRaysPerStep();
    void UpdateStatistics();
    void ReleaseDisplayCaches();

    // ---- jobs
    void Start(RadiosityEffectLink* effect, TimeValue t, bool multithread, RadiosityRenderContext* renderContext);
    bool UpdateScene(RadiosityEffectLink* effect, TimeValue t, RadiosityRenderContext* renderContext);
    void StartRefineSelected(RadiosityEffectLink* effect, TimeValue t, INode* const* nodes, int count,
                             int iterations, bool multithread);
    void Stop();
    void StopSolve();
    void Reset(RadiosityEffectLink* effect, bool discardGeometry, bool keepRecords);
    // Blocks until the last posted job has ended (tests, shutdown).
    void WaitForIdle();
    // Waits at most timeout for the running job to end; whether none runs.
    bool WaitForJobEnd(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(_jobMutex);
        return _jobEnded.wait_for(lock, timeout, [this] { return !_jobActive; });
    }

    // ---- render time (renderer threads; begin and end on the user-interface
    // thread). Defined with the light descriptor.
    // The solution's light at a shaded point, by the render method: 1 when
    // the colour holds it (black included), 0 when the point is not lit by
    // the solution. Normal in world space, matrices of the render's view.
    int IlluminateShadePoint(ShadeContext& sc, const Point3& worldNormal, Color& colour, Point3& dir, float& dotNL,
                             float& diffuseCoef, const Point3& worldPoint, const Matrix3& worldToCam,
                             const Matrix3& camToWorld);
    // Bit 0 of flags: a material-editor render. Both answer 1.
    int RenderBegin(RadiosityEffectLink* effect, TimeValue t, std::uint32_t flags);
    int RenderEnd(RadiosityEffectLink* effect, TimeValue t);
    // An intersector clone lent to one render thread.
    using IntersectorPool = std::list<RCShdPtr<SdIntersector>>;
    struct IntersectorHandle {
        RadiositySolution* solution = nullptr;
        IntersectorPool::iterator position;
        bool lent = false;
        SdIntersector* get() const { return position->getPtr(); }
    };
    // Lends an idle clone, making one from the scene intersector when every
    // clone is lent (an empty one throws the null-pointer exception).
    IntersectorHandle AcquireIntersector();
    void ReleaseIntersector(IntersectorHandle& handle);
    std::size_t GetIntersectorPoolSize() const { return _intersectorPool.size(); }
    RegatherContext* GetRegatherContext() const { return _regatherContext.get(); }
    VarnRegatherer* GetRegatherer() const { return _regatherer.get(); }
    bool IsMaterialEditorRender() const { return _materialEditorRender; }

    // ---- node records and node events (user-interface thread)
    // Null while a job runs, when no solution exists or for a null node.
    ObjectRecordEntry* FindObjectRecord(INode* node);
    void OnNodeAdded(RadiosityEffectLink* effect, INode* node);
    void OnNodeDeleted(RadiosityEffectLink* effect, INode* node);
    void OnNodeModified(RadiosityEffectLink* effect, INode* node);
    void OnNodeObjectReplaced(RadiosityEffectLink* effect, INode* node);
    void OnNodeMaterialChanged(RadiosityEffectLink* effect, INode* node);
    void OnNodeMaterialRemoved(RadiosityEffectLink* effect, INode* node);
    void OnNodeChangedWithUndo(RadiosityEffectLink* effect, INode* node);
    void OnNodeHideChanged(RadiosityEffectLink* effect, INode* node);
    void OnNodeUnhidden(RadiosityEffectLink* effect, INode* node) { OnNodeHideChanged(effect, node); }
    void MarkNodeForUpdate(INode* node);

    // ---- point queries, picks and light painting (user-interface thread)
    // The nearest hit that counts (front side or two-sided face, a node that
    // is not hidden, selected when asked, not a frozen node left out of
    // renders); only node's object when a node is given. False while a job
    // runs.
    bool PickFace(const PickRay& ray, INode* node, PickHit& hit, bool selectedOnly);
    void EvaluateHit(const PickHit& hit, PointLighting& result);
    bool QueryPoint(const PickRay& ray, PointLighting& result, bool selectedOnly);
    // The point of a host face of node (its three corners in triangle).
    bool QueryPointOnFace(INode* node, const GePoint3<float>& point, const GePoint3<float> triangle[3],
                          PointLighting& result);
    // One stroke step: adds amount (removes it when negative) at the corners
    // of the element hit, all at the nearest corner with spread 0. What it
    // changed goes into snapshot when one is given.
    bool PaintLight(const PickRay& ray, float amount, int spread, bool selectedOnly,
                    PaintSnapshot* snapshot = nullptr);
    // Puts back what a stroke step changed.
    void RestorePaint(const PaintSnapshot& snapshot);
    bool ClearObjectLightPaint(INode* node);

    // ---- persistence (user-interface thread)
    // Writes the solution's chunk tree at the current level; 0, 2 for a short
    // write or a failed nested save, else the failing write's result. A
    // running job is stopped first.
    IOResult Save(ISave* save);
    // Reads the chunk tree of the current level into a reset solution; the
    // node-bound parts wait in a PostLoad registered with the stream. On any
    // failure the solution is left reset, without a pending PostLoad.
    IOResult Load(RadiosityEffectLink* effect, ILoad* load);
    static void DeletePostLoad(PostLoadPtr& postLoad) { postLoad.reset(); }
    // Binds records that carry no reference id (xref nodes) by name.
    void ResolveLoadedNodes(PostLoad& postLoad);
    // After the file is open: binds the loaded records to the scene (the
    // loaded one, or one the scene conversion rebuilds), attaches the engine,
    // checks them against each other and reconstructs. False when the
    // solution could not be rebuilt (the caller resets it).
    bool RebuildAfterLoad(RadiosityEffectLink* effect);
    PostLoad* GetPendingPostLoad() const { return _pendingPostLoad.get(); }
    // Drops a pending post-load object (it withdraws itself from its stream).
    void ReleasePendingPostLoad() { _pendingPostLoad.reset(); }
    bool IsLoadedPending() const { return _loadedPending; }
    // The meshing parameters the scene was built with, saved with the solution.
    MeshingParameters& GetMeshingParameters() { return _meshing; }
    TimeValue GetSolutionTime() const { return _solutionTime; }
    float GetExposureScale() const { return _exposureScale; }
    const std::unordered_set<INode*>& GetHiddenNodes() const { return _hiddenNodes; }
    // Whether the viewport display callback of the solution is active (the
    // effect's display sets it).
    void SetDisplayCallbackActive(bool on) { _displayCallbackActive = on; }
    bool IsDisplayCallbackActive() const { return _displayCallbackActive; }
    const std::unordered_map<INode*, std::uint32_t>& GetPropertyChanges() const { return _propertyChanges; }

private:
    friend class XrefHierarchy;
    // A loaded record for its node: a node that has a record already keeps
    // it. The loaded record's node is set when a record was added.
    bool AddLoadedObjectRecord(RadiosityEffectLink* effect, INode* node, LoadedObjectRecord& loaded);
    bool AddLoadedLightRecord(INode* node, LoadedLightRecord& loaded);

    friend class RadiosityLightQueue;
    // The host scene conversion builds the scene and keeps the records.
    friend class HostSceneConversion;
    friend class QORSceneEnumProc;
    friend class RemoveDeletedNodes;
    friend std::uint8_t CollectHiddenNodes(RadiositySolution& solution, TimeValue t);

    template <typename T, typename V> void setRender(T RenderSettings::*member, V value) {
        LkRecLockGuard guard(_lock);
        _render.*member = T(value);
    }

    using Server = MtGroup<std::queue<MtGroupCommand, Deque<MtGroupCommand>>>;
    using PutBackFunction = void (RadiositySolution::*)(Undo&);

    // Jobs.
    struct RefineJob {
        RefineList list;
        RadiositySolution* solution;
    };
    void PostJob(MtGroupCommand::Function function, void* argument, bool multithread);
    static void SolveJobProc(void* effect);
    static void RefineSelectedJobProc(void* holder);
    void RunSolveJob();
    void RunRefineSelectedJob(RefineList& list);
    bool RefineObjects(RefineList& list);
    // What every end of a job does, also when it failed.
    void EndJob();
    void FailJob(const char* what);
    void SignalJobEnded();
    void EnterStage(int state);
    // The engine's stop (raised until the job has ended) and the wait.
    void StopAndWaitForJob();
    void RequestRedraw();

    // Records and undo.
    bool PrepareScene(RadiosityEffectLink* effect, TimeValue t);
    bool PrepareForJob(RadiosityEffectLink* effect, TimeValue t);
    int ClassifyNode(INode* node);
    void RemoveObjectRecord(RadiosityEffectLink* effect, ObjectRecordMap::iterator entry);
    void ForgetNode(RadiosityEffectLink* effect, LightRecordMap::iterator entry);
    void RestoreObjectRecord(Undo& undo);
    void RestoreLightRecord(Undo& undo);
    void PutUndo(RadiosityEffectLink* effect, INode* node, bool added, bool objectRecord);
    UndoChanged* PutUndoChanged(RadiosityEffectLink* effect, INode* node, std::uint8_t kind, bool lightRecord);
    template <class Make> RestoreObj* PutHeld(Make make);
    void MarkObjectChanged(RadiosityEffectLink* effect, INode* node, ObjectRecord& record, std::uint8_t kind);
    void MarkMaterialChanged(RadiosityEffectLink* effect, INode* node, ObjectRecord& record);

    // ---- members
    RCShdPtr<SdScene> _scene;
    RCShdPtr<TovEngine> _engine;
    RCShdPtr<Intersector<SdScene, SdReject>> _intersector;
    std::unique_ptr<RadiositySceneConversion> _conversion;
    std::function<void()> _redrawHook;
    std::function<void(int)> _stageHook;
    std::atomic<std::uint32_t> _nbRedrawRequests{0};
    std::unique_ptr<RadiosityDisplayCallBack> _display;

    std::unique_ptr<Server> _server;
    MtRequestTag _requestTag;
    // Set while a posted job has not ended (the stop's re-raise loop waits on it).
    std::mutex _jobMutex;
    std::condition_variable _jobEnded;
    bool _jobActive = false;
    RadiosityEffectLink* _jobEffect = nullptr;
    bool _coreBooleanBefore = false;

    std::atomic<int> _processState{Idle};
    ReconstructionAbort _reconstructionAbort;

    std::atomic<std::uint32_t> _nbSolveStepsDone{0};
    std::atomic<std::uint32_t> _nbRefineStepsDone{0};
    std::atomic<std::uint32_t> _nbGatherStepsDone{0};
    std::atomic<std::uint32_t> _nbObjectRefineStepsDone{0};
    std::atomic<std::uint32_t> _nbSavedStepsDone{0};
    std::int32_t _solveStepLimit = 100;
    std::int32_t _refineStepLimit = 10;
    std::int32_t _gatherSteps = 0;
    std::atomic<std::uint32_t> _nbObjectRefineSteps{0};
    std::atomic<std::int32_t> _raysPerStep{9};
    std::int32_t _raysPerStepBase = 9;
    std::int32_t _gatherRays = 9;
    bool _autoRaysPerStep = false;
    bool _processObjectRefineSteps = false;
    bool _processInRenderOnly = false;
    std::int32_t _selectionRefineSteps = 0;
    int _renderMethod = 1;
    std::atomic<RadiosityRenderContext*> _renderContext{nullptr};
    std::atomic<bool> _running{false};
    std::atomic<bool> _stopping{false};
    std::atomic<bool> _stopRequested{false};
    std::atomic<std::int32_t> _nbFaces{0};
    std::atomic<std::int32_t> _nbElements{0};
    std::atomic<INode*> _currentNode{nullptr};
    std::atomic<float> _convergence{1.0f};
    float _qualityThreshold = 0.0f;
    std::int32_t _filtering[2] = {0, 0};
    ExposureControl* _exposureControl = nullptr;
    float _unitScale = 1.0f;
    float _exposureScale = 1.0f;
    Interval _validity = FOREVER;
    std::uint8_t _invalidFlags = 0;
    std::atomic<int> _displayUpdate{0};
    Interval _displayValidity = NEVER;
    std::uint32_t _undoCounter = 1;
    ObjectRecordMap _objectRecords{9};
    LightRecordMap _lightRecords{9};
    std::unordered_set<INode*> _hiddenNodes{9};
    // Light changes put off while a job ran; the job's end has them served.
    std::atomic<bool> _lightsDeferred{false};
    std::unordered_map<INode*, std::uint32_t> _propertyChanges{9};
    bool _lightsUseExposure = false;
    bool _hasDeferredLights = false;
    bool _unitsDependent = false;
    std::int32_t _nbExtraLightObjects = 0;
    bool _renderStart = false;
    std::atomic<bool> _needsReconstruction{false};
    bool _hiddenSetValid = true;
    bool _hiddenCheckNeeded = true;
    RenderSettings _render;
    // Persistence.
    MeshingParameters _meshing;
    TimeValue _solutionTime = 0;
    bool _loadedPending = false;
    bool _displayCallbackActive = false;
    PostLoadPtr _pendingPostLoad;
    // Render time: the regather objects live from a render's begin to its
    // end; the pool's clones are lent to render threads (the ones before
    // _poolCursor are out).
    std::unique_ptr<RegatherContext> _regatherContext;
    std::unique_ptr<VarnRegatherer> _regatherer;
    // Render method 1: the trace package's regather illuminator for every
    // renderer thread, from render begin to render end.
    std::unique_ptr<TaRegatherService> _regatherService;
    // List positions stay valid while other entries move, so a lent
    // clone's handle holds while other threads take and return theirs.
    IntersectorPool _intersectorPool;
    IntersectorPool::iterator _poolCursor = _intersectorPool.end();
    const SdIntersector* _poolPrototype = nullptr;
    bool _materialEditorRender = false;
    // The regather set-up, made at the first regathered point of a render.
    bool SetUpRegather(ShadeContext& sc, const Matrix3& camToWorld);
    // Method 1: the trace package's light at the point; false while none.
    bool IlluminateByTrace(ShadeContext& sc, const Point3& worldNormal, const Point3& p, const Point3& g,
                           Color& colour);
    LkRecLock _lock;
};

} // namespace Xo
