// The radiosity effect object: what the host creates when the user picks
// this module as the scene's advanced lighting. It embeds one solution for
// its whole life and drives it: references (the exposure control, five
// parameter blocks, the node-reference table from reference 10 on), host
// notifications, processing operations, render passes and persistence.
//
// Threads: the user-interface thread, except the handlers of notification
// 91, which the solver-server thread broadcasts at the end of a job; they
// only touch atomics and post the light-painting refresh to the
// user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ZarvonInit.h"
#include "dll/tov/NodeReferenceTable.h"
#include "dll/tov/RadiosityEffectLink.h"
#include "dll/tov/RadiositySolution.h"
#include "dll/tov/TOVRadiosityObject.h"
#include "platform/host/FPMixinInterface.h"
#include "platform/host/ILoad.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/ISave.h"
#include "platform/host/Notifications.h"
#include "platform/host/RadiosityEffectInterfaces.h"
#include "platform/host/SpecialFX.h"

class ExposureControl;

namespace Xo {

class HostSceneConversion;
class TOVRadiosityMesh;

inline constexpr Interface_ID TOV_RADIOSITY_MESH_INTERFACE(0x3b004730, 0x7957272c);
inline constexpr Interface_ID TOV_OPS_INTERFACE(0x14be4fb9, 0x52d82439);

// Chunks of the saved effect object.
namespace EffectChunk {
inline constexpr USHORT NodeTable = 0x4522;
inline constexpr USHORT Base = 0x4523;
inline constexpr USHORT Solution = 0x4524;
inline constexpr USHORT Elapsed = 0x4525;
inline constexpr USHORT Version = 0x4526;
} // namespace EffectChunk

class TOVObjectImp : public TOVRadiosityObject, public RadiosityEffectLink {
public:
    using NodeRefTable = Xo::NodeRefTable;
    class PostLoad;

    explicit TOVObjectImp(bool loading);
    ~TOVObjectImp() override;

    // ---- identity
    Class_ID ClassID() const override { return RADIOSITY_EFFECT_CLASS_ID; }
    SClass_ID SuperClassID() const override { return RADIOSITY_CLASS_ID; }
    const char* GetClassName() const;
    BaseInterface* GetInterface(Interface_ID id) override;

    // ---- references, sub-animatables, blocks
    int NumRefs() override { return 10 + _table.Length(); }
    ReferenceTarget* GetReference(int i) override;
    void SetReference(int i, ReferenceTarget* target) override;
    RefResult NotifyRefChanged(const Interval& changeInt, ReferenceTarget* target, PartID& partId,
                               RefMessage message, bool propagate) override;
    void RefAdded(ReferenceMaker* maker) override;
    void RefAddedUndoable(ReferenceMaker* maker) override;
    void RefDeleted() override;
    void RefDeletedUndoable() override { RefDeleted(); }
    int NumSubs() const { return 6; }
    ReferenceTarget* SubAnim(int i);
    std::string SubAnimName(int i) const;
    int NumParamBlocks() const { return 5; }
    IParamBlock2* GetParamBlock(int i) const;
    IParamBlock2* GetParamBlockByID(BlockID id) const;

    // ---- the radiosity effect
    void SetEnabled(bool on) override;
    bool RendererUsesLight(INode* node, bool flag) override;
    void* CreateRadiosityLightDesc(void** out) override;
    bool StartProcessing(TimeValue t, void* renderContext, bool flag) override;
    void StopProcessing(bool flag) override;
    void AbortProcessing() override { StopProcessing(true); }
    int WaitForProcessing(RadiosityProcessingProgress* progress, unsigned timeoutMs) override;

    // ---- own operations (the tovOps functions)
    void Start() override;
    void Stop() override { StopProcessing(true); }
    void Reset(bool resetGeometry, bool noWarningDialog) override;
    void GatherObjects(const std::vector<INode*>& nodes, int steps, bool addStored) override;
    // The lighting-analysis tool on this solution.
    bool ShowLightingStatistics() override;
    void AbortLightingStatistics() override;
    bool CanShowLightingStatistics() override { return _solution.DoesSolutionExist(); }
    // The solution's query at a point of a host face of node: false when it
    // finds nothing there.
    bool GetPointIlluminance(float* result, INode* node, const float* point, const float* v0, const float* v1,
                             const float* v2) override;
    bool GetPointLuminance(float* result, INode* node, const float* point, const float* v0, const float* v1,
                           const float* v2) override;
    bool GetPointReflectance(float* result, INode* node, const float* point, const float* v0, const float* v1,
                             const float* v2) override;
    bool GetPointTransmittance(float* result, INode* node, const float* point, const float* v0, const float* v1,
                               const float* v2) override;
    // 0 processing ended, 1 timed out (the solution is stopped), 3 cancelled.
    int WaitForProcessingEnd(RadiosityProcessingProgress* progress, unsigned timeoutMs);

    // ---- render passes and units
    void BeginRenderPass(TimeValue t, std::uint32_t flags);
    void EndRenderPass(TimeValue t);
    int RenderBegin(TimeValue t, std::uint32_t flags) override {
        BeginRenderPass(t, flags);
        return 1;
    }
    int RenderEnd(TimeValue t) override {
        EndRenderPass(t);
        return 1;
    }
    void RescaleWorldUnits(float factor) override;
    bool IsRescaling() const { return _rescaling; }

    // ---- settings pushed into the solution
    // -1: RenderMethod then RadiosityParams; 8 or 3: that block only.
    void ReapplyParams(TimeValue t, int blockId);
    // Has RadiosityParams re-apply radDisplayInViewport at the current time.
    void ReapplyDisplayInViewport();
    // The viewport display's switch (the display callback fills it):
    // show = the user wants it and the effect may show it; active = a solution
    // exists and is idle.
    void EnableDisplayIfCurrent(bool show, bool active);
    void SetDisplayHook(std::function<void(bool show, bool active)> hook) { _displayHook = std::move(hook); }
    bool IsEnabledAt(TimeValue t) const { return GetActive(t); }
    bool IsCurrentRadiosity() const;

    // ---- elapsed time
    std::int64_t GetElapsedSeconds() const;
    void SetElapsedSeconds(std::int64_t s) { _elapsed.store(s); }

    // ---- the effect link
    RadiositySolution& GetSolution() override { return _solution; }
    void AddNodeRef(const void* target) override;
    void RemoveNodeRef(const void* target) override;
    void AddNodeRef(ReferenceTarget* target) override { AddNodeRefTo(target); }
    void RemoveNodeRef(ReferenceTarget* target) override { RemoveNodeRefTo(target); }
    void PruneNodeRefs() override { Prune(true); }
    void ReapplySettings(TimeValue t) override { ReapplyParams(t, -1); }

    // ---- the node-reference table
    // 1 a new reference, 2 the target was held already, 0 refused.
    int AddNodeRefTo(ReferenceTarget* target);
    void RemoveNodeRefTo(ReferenceTarget* target);
    bool AddNodeRefTree(INode* node);
    bool AddAllSceneNodes() override;
    bool RestoreNodeReferences();
    void ReleasePendingPostLoad();
    NodeRefTable& GetNodeRefTable() { return _table; }
    // The bodies the undo records share.
    void AddBody(ReferenceTarget* target);
    void ReleaseBody(ReferenceTarget* target, bool record);

    // ---- persistence
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    int SaveEnum(SaveEnumProc& proc, bool nodeCall = false) override;
    bool IsLoading() const { return _loading; }

    // ---- rollouts (user-interface thread; defined with the rollouts)
    class Dlg;
    class ProcessControlDlg;
    class MeshingDlg;
    class LightPaintingDlg;
    class RenderMethodDlg;
    class StatDlg;
    // The rollout holder (a Dlg) the host shows in its panel.
    SFXParamDlg* CreateEffectParamDialog(void* hostInterface = nullptr) override;
    void RefreshProgress() override;
    void RefreshProcessRollout() override;
    void RefreshStatistics();
    ExposureControl* GetExposureControl() const { return _exposure; }

    // ---- progress (what the process-control rollout shows)
    // Fills both texts (cut to their sizes) and answers the fraction.
    float FormatProgress(char* text, std::size_t size, char* rightText, std::size_t rightSize) override;
    // Notifications: the light-painting refreshes posted to the user-interface
    // thread, and those it ran.
    std::uint32_t GetNbLightPaintRefreshes() const { return _nbLightPaintRefreshes.load(); }
    // Runs what notification 91 posted to this (user-interface) thread.
    void ServePostedRefreshes();
    // The restart-after-save flag of notifications 13/27 and 14/28.
    static bool GetRestartAfterSave();
    // The "ShareMeshes" threshold read at the last render begin.
    static float GetShareThreshold();

private:
    class ExtensionPart;
    class RenderParamsPart;
    class TovOpsPart;

    static void OnNotification(void* param, NotifyInfo* info);
    static void OnProcessStarted(void* param, NotifyInfo* info);
    static void OnProcessEnded(void* param, NotifyInfo* info);
    static void OnSolutionReset(void* param, NotifyInfo* info);
    static void OnExposureControlChanged(void* param, ExposureControl* control);
    void RegisterNotifications();
    void UnregisterNotifications();
    void HandleNotification(int code, void* arg);
    bool OthersAreCurrent() const;
    void HandleTargetMessage(ReferenceTarget* target, PartID part, RefMessage message);
    void RefreshLightPainting();
    void RefreshLightPaintingRollout();
    // A block changed: its rollout, when open, shows the new values.
    static void InvalidateBlockRollout(IParamBlock2* block);
    // The process-control rollout's selection-refine spinner when it is
    // open and enabled, else 0.
    static int SelectionRefineSpinnerValue();
    void NodeDeleted(ReferenceTarget* target);
    void NotifyUsers(ReferenceTarget* target, int variant);
    void Prune(bool afterReset);
    void Compact();
    void PutRefUndo(ReferenceTarget* target, bool add);
    void ReapplyBlock(BlockID id, TimeValue t);

    // Built before the solution and destroyed after it: keeps the engine
    // packages initialised.
    std::unique_ptr<ZarvonInit> _packages;
    IParamBlock2* _radiosityParams = nullptr;
    IParamBlock2* _statistics = nullptr;
    IParamBlock2* _meshing = nullptr;
    // The solution's scene conversion (owned by the solution).
    IParamBlock2* _lightPainting = nullptr;
    IParamBlock2* _renderMethod = nullptr;
    RadiositySolution _solution;
    ExposureControl* _exposure = nullptr;
    NodeRefTable _table;
    bool _loading;
    bool _exposureWindow = false;
    bool _exposurePending = false;
    bool _rescaling = false;
    bool _registered = false;
    std::atomic<std::int64_t> _startTime{0};
    std::atomic<std::int64_t> _elapsed{0};
    std::atomic<bool> _refreshPosted{false};
    std::atomic<std::uint32_t> _nbLightPaintRefreshes{0};
    std::function<void(bool, bool)> _displayHook;
    std::unique_ptr<ExtensionPart> _extension;
    std::unique_ptr<RenderParamsPart> _renderParams;
    std::unique_ptr<TovOpsPart> _tovOps;
    std::unique_ptr<TOVRadiosityMesh> _mesh;
};

class TOVObjectImp::PostLoad : public PostLoadCallback {
public:
    explicit PostLoad(TOVObjectImp* effect) : _effect(effect) {}
    void Proc(ILoad* iload) override;
    int Priority() override { return 8; }

    TOVObjectImp* _effect;
    std::vector<std::int32_t> _ids;
    std::vector<std::int32_t> _values;
    std::int32_t _version = 0;
};

} // namespace Xo
