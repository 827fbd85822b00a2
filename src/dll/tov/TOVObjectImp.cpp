#include "dll/tov/TOVObjectImp.h"

#include "dll/tov/HostSceneConversion.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "dll/tov/EffectParamBlocks.h"
#include "dll/tov/RadiosityLightDesc.h"
#include "dll/tov/ModuleInitialisation.h"
#include "dll/tov/NodeReferenceUndo.h"
#include "dll/tov/RadiosityClassDesc.h"
#include "dll/tov/RadiosityMeshDisplay.h"
#include "dll/tov/TovRadiosityMesh.h"
#include "dll/tov/TovScriptInterfaces.h"
#include "dll/tov/RadiositySceneConversion.h"
#include "dll/tov/SceneEnumerators.h"
#include "dll/tov/support/Settings.h"
#include "dll/tov/support/StringTable.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/DistanceDefaults.h"
#include "platform/host/Hold.h"
#include "platform/host/INode.h"
#include "platform/host/RadiosityCore.h"
#include "platform/win/WindowMessages.h"
#include "dll/tov/ui/MissingFilesDialog.h"
#include "dll/tov/ui/ResetWarningDialog.h"

namespace Xo {

namespace {

// The codes the effect listens to, in the order they are registered from
// the last to the first.
constexpr int kNotificationCodes[] = {1, 5, 7, 8, 13, 14, 27, 28, 9, 10, 24, 25, 11, 12, 88, 89, 90, 91, 66, 67, 146, 147};

constexpr const char* kDistanceSection = "TavrinRadiosity";
constexpr const char* kRefreshClass = "TOV_EFFECT_REFRESH";
constexpr UINT kLightPaintRefresh = WM_USER + 0x22;

std::atomic<bool> gRestartAfterSave{false};
std::atomic<float> gShareThreshold{1.5f};

std::int64_t nowSeconds() { return std::int64_t(std::time(nullptr)); }

RadiosityCore* radiosityCore() {
    return static_cast<RadiosityCore*>(GetCOREInterface()->GetInterface(RADIOSITY_CORE_INTERFACE));
}

RadiosityPreferences* radiosityPreferences() {
    return static_cast<RadiosityPreferences*>(GetCOREInterface()->GetInterface(RADIOSITY_PREFERENCES_INTERFACE));
}

ExposureControlManager* exposureManager() {
    return static_cast<ExposureControlManager*>(
        GetCOREInterface()->GetInterface(EXPOSURE_CONTROL_MANAGER_INTERFACE));
}

// The light-painting refreshes that notification 91 posts from the solver
// thread arrive here, on the thread that created the effect.
LRESULT refreshProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kLightPaintRefresh) {
        auto* effect = reinterpret_cast<TOVObjectImp*>(lParam);
        if (RadiosityEffectLink::IsAlive(effect)) effect->ServePostedRefreshes();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND refreshWindow() {
    thread_local HWND window = nullptr;
    if (window && IsWindow(window)) return window;
    WNDCLASSA wc;
    wc.lpfnWndProc = refreshProc;
    wc.lpszClassName = kRefreshClass;
    RegisterClassA(&wc);  // 0 when it exists already
    window = CreateWindowExA(0, kRefreshClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return window;
}

bool ensureModule() {
    if (!IsModuleInitialised()) InitialiseModule();
    return true;
}

} // namespace

// ---- the interface parts

class TOVObjectImp::ExtensionPart : public IRadiosityEffectExtension {
public:
    explicit ExtensionPart(TOVObjectImp* e) : _e(e) {}
    bool IsInterestedInChannels(void*, bool flag) override { return !flag && !_e->_solution.DoesSolutionExist(); }
    bool LiesInChannels(std::uint32_t mask) override { return (mask & ~std::uint32_t(0x2370)) != 0; }

private:
    TOVObjectImp* _e;
};

class TOVObjectImp::RenderParamsPart : public IRadiosityRenderParameters {
public:
    explicit RenderParamsPart(TOVObjectImp* e) : _e(e) {}
#define XO_RP_INT(Name, Id, Type)                                                  \
    Type Get##Name(TimeValue t, Interval* valid) const override {                  \
        IParamBlock2* pb = _e->_renderMethod;                                      \
        if (!pb) return Type(0);                                                   \
        int v = 0;                                                                 \
        Interval iv = FOREVER;                                                     \
        pb->GetValue(Id, t, v, iv);                                                \
        if (valid) *valid = iv;                                                    \
        return Type(v);                                                            \
    }                                                                              \
    void Set##Name(Type v, TimeValue t) override {                                 \
        if (_e->_renderMethod) _e->_renderMethod->SetValue(Id, t, int(v), 0);      \
    }
#define XO_RP_FLOAT(Name, Id)                                                      \
    float Get##Name(TimeValue t, Interval* valid) const override {                 \
        IParamBlock2* pb = _e->_renderMethod;                                      \
        if (!pb) return 0.0f;                                                      \
        float v = 0.0f;                                                            \
        Interval iv = FOREVER;                                                     \
        pb->GetValue(Id, t, v, iv);                                                \
        if (valid) *valid = iv;                                                    \
        return v;                                                                  \
    }                                                                              \
    void Set##Name(float v, TimeValue t) override {                                \
        if (_e->_renderMethod) _e->_renderMethod->SetValue(Id, t, v, 0);           \
    }
    XO_RP_INT(ReuseDirectIllumination, RenderParam::ReuseDirectIllumination, bool)
    XO_RP_INT(Regather, RenderParam::Regather, bool)
    XO_RP_INT(RaysPerSample, RenderParam::RaysPerSample, int)
    XO_RP_FLOAT(FilterRadius, RenderParam::FilterRadius)
    XO_RP_INT(ClampEnabled, RenderParam::ClampEnabled, bool)
    XO_RP_FLOAT(ClampValue, RenderParam::ClampValue)
    XO_RP_INT(AdaptiveEnabled, RenderParam::AdaptiveEnabled, bool)
    XO_RP_INT(SampleSpacing, RenderParam::SampleSpacing, int)
    XO_RP_FLOAT(SubdivisionContrast, RenderParam::SubdivisionContrast)
    XO_RP_INT(MinSampleSpacing, RenderParam::MinSampleSpacing, int)
    XO_RP_INT(ShowSamples, RenderParam::ShowSamples, bool)
#undef XO_RP_INT
#undef XO_RP_FLOAT

private:
    TOVObjectImp* _e;
};

class TOVObjectImp::TovOpsPart : public FPMixinInterface {
public:
    explicit TovOpsPart(TOVObjectImp* e) : _e(e) {}
    Interface_ID GetID() const override { return TOV_OPS_INTERFACE; }
    BaseInterface* GetInterface(Interface_ID id) override { return _e->GetInterface(id); }
    FPInterfaceDesc* GetDesc() override { return GetTovOpsDesc(); }
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* params) override {
        return DispatchTovOps(*_e, fid, t, result, params);
    }

private:
    TOVObjectImp* _e;
};

// ---- construction

TOVObjectImp::TOVObjectImp(bool loading)
    : _packages((ensureModule(), std::make_unique<ZarvonInit>())), _loading(loading),
      _extension(std::make_unique<ExtensionPart>(this)), _renderParams(std::make_unique<RenderParamsPart>(this)),
      _tovOps(std::make_unique<TovOpsPart>(this)), _mesh(std::make_unique<TOVRadiosityMesh>(this)) {
    refreshWindow();
    if (RadiosityClassDesc* cd = GetRadiosityClassDesc()) cd->MakeAutoParamBlocks(this);
    RegisterNotifications();

    const struct {
        const char* key;
        float inches, metres;
        ParamID id;
    } sizes[] = {{"DefaultMaxMeshSize", 36.0f, 1.0f, MeshParam::MeshingSize},
                 {"DefaultMinMeshSize", 3.0f, 0.1f, MeshParam::MinimumMeshSize},
                 {"DefaultInitMeshSize", 12.0f, 0.3f, MeshParam::InitialMeshSize},
                 {"DefaultSelfIllumMeshSize", 6.0f, 0.2f, MeshParam::MinimumSelfEmittingSize}};
    for (const auto& s : sizes) {
        RegisterDistanceDefault(kDistanceSection, s.key, s.inches, s.metres);
        if (_meshing) _meshing->SetValue(s.id, 0, GetDistanceDefault(kDistanceSection, s.key));
    }

    // The solution builds its scene from the host scene, read with the
    // effect's meshing settings.
    auto conversion = std::make_unique<HostSceneConversion>();
    conversion->SetMeshingBlock(_meshing);
    conversion->SetResetWarning([] { return ResetWarningDialog(ResetWarningDialog::ActionRequiresReset).Run(); });
    conversion->SetMissingFilesCheck([] { return MissingFilesDialog(true).Run(); });
    _solution.SetSceneConversion(std::move(conversion));

    _solution.SetInitialQualitySteps(100);
    _solution.SetRefineStepLimit(100000);
    _solution.SetAutoRaysPerStep(true);
    _solution.SetRaysPerStepBase(9);
    _solution.SetGatherRays(9);

    if (_radiosityParams) {
        RadiosityPreferences* prefs = radiosityPreferences();
        const bool refine = prefs ? prefs->GetPref(RADIOSITY_PREF_PROCESS_OBJECT_REFINE) : true;
        const bool display = prefs ? prefs->GetPref(RADIOSITY_PREF_DISPLAY_IN_VIEWPORT) : true;
        _radiosityParams->SetValue(RadParam::ProcessObjectRefineSteps, 0, refine ? 1 : 0);
        _radiosityParams->SetValue(RadParam::DisplayInViewport, 0, display ? 1 : 0);
    }
}

TOVObjectImp::~TOVObjectImp() {
    UnregisterNotifications();
    // Stop before the references go: a job may still report to this object.
    _solution.Stop();
    _solution.WaitForIdle();
    NotifyTargetDeleted();
    DeleteAllRefsFromMe();
}

const char* TOVObjectImp::GetClassName() const { return LoadResourceString(1); }

BaseInterface* TOVObjectImp::GetInterface(Interface_ID id) {
    if (id == TOV_RADIOSITY_MESH_INTERFACE) return _mesh.get();
    if (id == TOV_OPS_INTERFACE) return _tovOps.get();
    if (id == RADIOSITY_EFFECT_EXTENSION_INTERFACE) return _extension.get();
    if (id == RADIOSITY_RENDER_PARAMETERS_INTERFACE) return _renderParams.get();
    return RadiosityEffect::GetInterface(id);
}

// ---- references

ReferenceTarget* TOVObjectImp::GetReference(int i) {
    switch (i) {
    case EffectRef::Exposure: return _exposure;
    case EffectRef::RadiosityParams: return _radiosityParams;
    case EffectRef::Statistics: return _statistics;
    case EffectRef::Meshing: return _meshing;
    case EffectRef::LightPainting: return _lightPainting;
    case EffectRef::RenderMethod: return _renderMethod;
    default: return i >= EffectRef::FirstNode ? _table.Get(i - EffectRef::FirstNode) : nullptr;
    }
}

void TOVObjectImp::SetReference(int i, ReferenceTarget* target) {
    auto* block = dynamic_cast<IParamBlock2*>(target);
    switch (i) {
    case EffectRef::Exposure: {
        auto* control = dynamic_cast<ExposureControl*>(target);
        if (control != _exposure) {
            _exposure = control;
            _solution.SetExposureControl(control, false);
        }
        return;
    }
    case EffectRef::RadiosityParams:
        _radiosityParams = block;
        if (block) block->CallSets(GetCOREInterface()->GetTime());
        return;
    case EffectRef::RenderMethod:
        _renderMethod = block;
        if (block) block->CallSets(GetCOREInterface()->GetTime());
        return;
    case EffectRef::Statistics: _statistics = block; return;
    case EffectRef::Meshing:
        _meshing = block;
        // The solution's conversion may have been replaced since the
        // effect installed its own: ask the one it has now.
        if (auto* conversion = dynamic_cast<HostSceneConversion*>(&_solution.GetSceneConversion()))
            conversion->SetMeshingBlock(block);
        return;
    case EffectRef::LightPainting: _lightPainting = block; return;
    default: break;
    }
    if (i < EffectRef::FirstNode) return;
    const int j = i - EffectRef::FirstNode;
    if (INode* node = NodeRefTable::AsNode(_table.Get(j))) _solution.OnNodeDeleted(this, node);
    _table.Set(j, target);
}

ReferenceTarget* TOVObjectImp::SubAnim(int i) {
    switch (i) {
    case 0: return _exposure;
    case 1: return _radiosityParams;
    case 2: return _statistics;
    case 3: return _meshing;
    case 4: return _lightPainting;
    case 5: return _renderMethod;
    default: return nullptr;
    }
}

std::string TOVObjectImp::SubAnimName(int i) const {
    static constexpr std::uint32_t ids[] = {37, 44, 58, 25, 114, 22};
    if (i < 0 || i > 5) return {};
    const char* s = LoadResourceString(ids[i]);
    return s ? s : "";
}

IParamBlock2* TOVObjectImp::GetParamBlock(int i) const {
    switch (i) {
    case 0: return _radiosityParams;
    case 1: return _statistics;
    case 2: return _meshing;
    case 3: return _lightPainting;
    case 4: return _renderMethod;
    default: return nullptr;
    }
}

IParamBlock2* TOVObjectImp::GetParamBlockByID(BlockID id) const {
    switch (id) {
    case EffectBlock::RadiosityParams: return _radiosityParams;
    case EffectBlock::Statistics: return _statistics;
    case EffectBlock::Meshing: return _meshing;
    case EffectBlock::LightPainting: return _lightPainting;
    case EffectBlock::RenderMethod: return _renderMethod;
    default: return nullptr;
    }
}

void TOVObjectImp::RefAdded(ReferenceMaker*) { ReapplyDisplayInViewport(); }

void TOVObjectImp::RefAddedUndoable(ReferenceMaker*) {
    RadiosityCore* core = radiosityCore();
    if (core && core->GetRadiosity() == this) RegisterNotifications();
    ReapplyDisplayInViewport();
}

void TOVObjectImp::RefDeleted() {
    if (OthersAreCurrent()) {
        _solution.Reset(this, true, false);
        UnregisterNotifications();
    }
    ReapplyDisplayInViewport();
}

bool TOVObjectImp::OthersAreCurrent() const {
    RadiosityCore* core = radiosityCore();
    return core && core->GetRadiosity() != this;
}

float TOVObjectImp::GetShareThreshold() { return gShareThreshold.load(); }

bool TOVObjectImp::IsCurrentRadiosity() const { return !OthersAreCurrent(); }

// ---- settings

void TOVObjectImp::ReapplyBlock(BlockID id, TimeValue t) {
    if (IParamBlock2* pb = GetParamBlockByID(id)) pb->CallSets(t);
}

void TOVObjectImp::ReapplyParams(TimeValue t, int blockId) {
    if (blockId == -1 || blockId == EffectBlock::RenderMethod) ReapplyBlock(EffectBlock::RenderMethod, t);
    if (blockId == -1 || blockId == EffectBlock::RadiosityParams) ReapplyBlock(EffectBlock::RadiosityParams, t);
}

void TOVObjectImp::ReapplyDisplayInViewport() {
    if (_radiosityParams) _radiosityParams->CallSet(RadParam::DisplayInViewport, GetCOREInterface()->GetTime());
}

void TOVObjectImp::EnableDisplayIfCurrent(bool show, bool active) {
    if (_displayHook) _displayHook(show, active);
    _solution.GetDisplayCallBack().EnableIfCurrent(show, active);
}

void TOVObjectImp::SetEnabled(bool on) {
    if (GetActive(0) == on) return;
    RadiosityEffect::SetEnabled(on);
    NotifyDependents(FOREVER, 0x800037ff, REFMSG_CHANGE, NOTIFY_ALL, true);
    ReapplyDisplayInViewport();
}

// ---- the radiosity effect

bool TOVObjectImp::RendererUsesLight(INode* node, bool flag) {
    if (!flag && !_solution.DoesSolutionExist()) return true;
    if (_solution.GetRenderMethod() == 4) return false;
    // A light without radiosity properties shoots by its kind (an area
    // photometric light or a sky does): the renderer must not light it too.
    return !IsNodeLightShooting(_solution, node, false);
}

void* TOVObjectImp::CreateRadiosityLightDesc(void** out) {
    // The host renderer owns it and deletes it through DeleteThis.
    // Handed out as the host's light descriptor, which it casts back to.
    LightDesc* desc = new (std::nothrow) RadiosityLightDesc(&_solution, this);
    if (out) *out = desc;
    return desc;
}

bool TOVObjectImp::StartProcessing(TimeValue t, void* renderContext, bool) {
    AbortLightingStatistics();
    ReapplyParams(t, -1);
    // The selection-refine spinner of the process-control rollout.
    const int n = SelectionRefineSpinnerValue();
    _solution.SetProcessObjectRefineSteps(_radiosityParams &&
                                          _radiosityParams->GetInt(RadParam::ProcessObjectRefineSteps, t) != 0);
    _solution.SetSelectionRefineSteps(n);
    const bool multithread = ReadMultiThreadSetting();
    _solution.Start(this, t, multithread, static_cast<RadiosityRenderContext*>(renderContext));
    if (n >= 1 && _radiosityParams) _radiosityParams->SetValue(RadParam::SelectionRefineSteps, t, 0);
    RefreshStatistics();
    return true;
}

void TOVObjectImp::StopProcessing(bool) {
    AbortLightingStatistics();
    _solution.Stop();
    RefreshStatistics();
}

int TOVObjectImp::WaitForProcessing(RadiosityProcessingProgress* progress, unsigned timeoutMs) {
    const int r = WaitForProcessingEnd(progress, timeoutMs);
    RefreshStatistics();
    return r;
}

void TOVObjectImp::Start() { StartProcessing(GetCOREInterface()->GetTime(), nullptr, false); }

void TOVObjectImp::Reset(bool resetGeometry, bool noWarningDialog) {
    if (!GetCOREInterface()->Log()->GetQuietMode() && !noWarningDialog &&
        !ResetWarningDialog(resetGeometry ? ResetWarningDialog::SolutionAndGeometry : ResetWarningDialog::SolutionOnly)
             .Run())
        return;
    AbortLightingStatistics();
    _solution.Reset(this, resetGeometry, false);
    _elapsed.store(0);
    RefreshStatistics();
}

void TOVObjectImp::GatherObjects(const std::vector<INode*>& nodes, int steps, bool addStored) {
    AbortLightingStatistics();
    const TimeValue t = GetCOREInterface()->GetTime();
    ReapplyParams(t, -1);
    if (steps < 1 || nodes.empty()) return;
    const std::vector<INode*> copy(nodes);
    _solution.StartRefineSelected(this, t, copy.data(), int(copy.size()), steps, ReadMultiThreadSetting());
    if (addStored)
        for (INode* node : copy) {
            NodeRadiosityProperties* props = node ? node->GetRadiosityProperties() : nullptr;
            if (!props) continue;
            const int sum = int(props->GetRefineIterations()) + steps;
            props->SetRefineIterations(std::uint16_t(std::min(sum, 65535)));
        }
    RefreshStatistics();
}

int TOVObjectImp::WaitForProcessingEnd(RadiosityProcessingProgress* progress, unsigned timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    while (progress || !GetCOREInterface()->GetCancel()) {
        if (!_solution.IsRunning()) return PROCESSING_DONE;
        char text[100], right[100];
        const float f = FormatProgress(text, sizeof(text), right, sizeof(right));
        if (progress && progress->Progress(int(f * 100.0f), 100) == 0) {
            _solution.Stop();
            return PROCESSING_CANCELLED;
        }
        if (timeoutMs != WAIT_FOREVER_MS) {
            const auto waited = std::chrono::steady_clock::now() - start;
            if (waited >= std::chrono::milliseconds(timeoutMs)) {
                _solution.Stop();
                return PROCESSING_TIMEOUT;
            }
        }
        // The job's end wakes the wait; 500 ms at most between reports.
        _solution.WaitForJobEnd(std::chrono::milliseconds(500));
    }
    AbortProcessing();
    _solution.Stop();
    return PROCESSING_CANCELLED;
}

float TOVObjectImp::FormatProgress(char* text, std::size_t size, char* rightText, std::size_t rightSize) {
    std::string left, right;
    float f = 0.0f;
    auto format = [](std::uint32_t id, auto... args) {
        const char* fmt = LoadResourceString(id);
        if (!fmt) return std::string();
        const std::string copy(fmt);
        char buffer[512];
        std::snprintf(buffer, sizeof(buffer), copy.c_str(), args...);
        return std::string(buffer);
    };
    auto str = [](std::uint32_t id) {
        const char* s = LoadResourceString(id);
        return std::string(s ? s : "");
    };
    auto phase = [this] {
        try {
            return _solution.GetPhaseProgress();
        } catch (...) {
            return 0.0f;
        }
    };
    // A zero divisor gives 0, never a division by zero.
    auto ratio = [](float num, float den) { return den != 0.0f ? num / den : 0.0f; };
    const float quality = SolutionQuality(_solution.GetConvergence());
    auto qualityText = [&] { return format(126, double(quality * 100.0f)); };
    switch (_solution.GetProcessState()) {
    case RadiositySolution::ReadingGeometry: {
        INode* node = _solution.GetCurrentNode();
        left = format(13, node ? node->GetName() : "");
        break;
    }
    case RadiositySolution::CreatingIntersector: left = str(111); break;
    case RadiositySolution::Shooting: {
        const bool adaptive = _meshing && _meshing->GetInt(MeshParam::MeshingEnabled, 0) != 0 &&
                              _meshing->GetInt(MeshParam::UseAdaptiveMeshing, 0) != 0;
        left = str(adaptive ? 119 : 120);
        right = qualityText();
        f = phase();
        break;
    }
    case RadiositySolution::Solving:
        left = str(110);
        right = qualityText();
        f = ratio(phase() + float(_solution.GetNbSolveStepsDone()), float(_solution.GetInitialQualitySteps()));
        break;
    case RadiositySolution::RefiningToQuality:
        left = str(110);
        right = qualityText();
        f = phase();
        break;
    case RadiositySolution::Gathering:
        left = str(17);
        f = ratio(phase() + float(_solution.GetNbGatherStepsDone()), float(_solution.GetGatherSteps()));
        break;
    case RadiositySolution::RefiningObjects: {
        const int i = int(_solution.GetNbObjectRefineStepsDone());
        const int n = int(_solution.GetNbObjectRefineSteps());
        INode* node = _solution.GetCurrentNode();
        left = format(112, i + 1, n, node ? node->GetName() : "");
        f = ratio(phase() + float(i), float(n));
        break;
    }
    case RadiositySolution::Reconstructing:
        left = str(18);
        f = _solution.GetReconstructionAbort().getProgress();
        right = format(166, double(f * 100.0f));
        break;
    default:
        if (_solution.HasComputedLighting() && !_solution.IsValidAt(GetCOREInterface()->GetTime(), 7)) left = str(127);
        break;
    }
    auto copyOut = [](const std::string& s, char* out, std::size_t n) {
        if (!out || n == 0) return;
        const std::size_t k = std::min(s.size(), n - 1);
        std::memcpy(out, s.data(), k);
        out[k] = '\0';
    };
    copyOut(left, text, size);
    copyOut(right, rightText, rightSize);
    return f;
}

// ---- render passes and units

void TOVObjectImp::BeginRenderPass(TimeValue t, std::uint32_t flags) {
    gShareThreshold.store(ReadShareMeshesSetting());
    _solution.RenderBegin(this, t, flags);
}

void TOVObjectImp::EndRenderPass(TimeValue t) { _solution.RenderEnd(this, t); }

float GetMeshShareThreshold() { return gShareThreshold.load(); }

void TOVObjectImp::RescaleWorldUnits(float factor) {
    _rescaling = true;
    // The blocks' distances scale with the world, every key of them.
    RadiosityEffect::RescaleWorldUnits(factor);
    _rescaling = false;
}

std::int64_t TOVObjectImp::GetElapsedSeconds() const {
    const std::int64_t start = _startTime.load();
    return _elapsed.load() + (start >= 1 ? nowSeconds() - start : 0);
}

bool TOVObjectImp::GetRestartAfterSave() { return gRestartAfterSave.load(); }

// ---- notifications

void TOVObjectImp::RegisterNotifications() {
    if (_registered) return;
    _registered = true;
    if (ExposureControlManager* m = exposureManager()) {
        m->RegisterChangeCallback(&TOVObjectImp::OnExposureControlChanged, this);
        if (!theHold.RestoreOrRedoing())
            if (ExposureControl* c = m->GetExposureControl()) ReplaceReference(EffectRef::Exposure, c);
    }
    for (int k = int(std::size(kNotificationCodes)) - 1; k >= 0; --k)
        RegisterNotification(&TOVObjectImp::OnNotification, this, kNotificationCodes[k]);
    RegisterNotification(&TOVObjectImp::OnProcessStarted, this, SolutionNotification::Preparing);
    RegisterNotification(&TOVObjectImp::OnProcessEnded, this, SolutionNotification::Stopped);
    RegisterNotification(&TOVObjectImp::OnProcessEnded, this, SolutionNotification::Ended);
    RegisterNotification(&TOVObjectImp::OnSolutionReset, this, SolutionNotification::Reset);
}

void TOVObjectImp::UnregisterNotifications() {
    if (!_registered) return;
    _registered = false;
    for (int k = int(std::size(kNotificationCodes)) - 1; k >= 0; --k)
        UnRegisterNotification(&TOVObjectImp::OnNotification, this, kNotificationCodes[k]);
    UnRegisterNotification(&TOVObjectImp::OnProcessStarted, this, SolutionNotification::Preparing);
    UnRegisterNotification(&TOVObjectImp::OnProcessEnded, this, SolutionNotification::Stopped);
    UnRegisterNotification(&TOVObjectImp::OnProcessEnded, this, SolutionNotification::Ended);
    UnRegisterNotification(&TOVObjectImp::OnSolutionReset, this, SolutionNotification::Reset);
    if (ExposureControlManager* m = exposureManager())
        m->UnRegisterChangeCallback(&TOVObjectImp::OnExposureControlChanged, this);
    AbortLightingStatistics();
}

void TOVObjectImp::OnExposureControlChanged(void* param, ExposureControl* control) {
    auto* self = static_cast<TOVObjectImp*>(param);
    if (control)
        self->ReplaceReference(EffectRef::Exposure, control);
    else if (self->_exposure)
        self->DeleteReference(EffectRef::Exposure);
    self->_solution.SetExposureControl(control, true);
}

void TOVObjectImp::OnProcessStarted(void* param, NotifyInfo* info) {
    auto* self = static_cast<TOVObjectImp*>(param);
    if (info->callParam != &self->_solution) return;
    std::int64_t none = 0;
    self->_startTime.compare_exchange_strong(none, nowSeconds());
}

void TOVObjectImp::OnProcessEnded(void* param, NotifyInfo* info) {
    auto* self = static_cast<TOVObjectImp*>(param);
    if (info->callParam != &self->_solution) return;
    const std::int64_t start = self->_startTime.exchange(0);
    if (start != 0) self->_elapsed.fetch_add(nowSeconds() - start);
}

void TOVObjectImp::OnSolutionReset(void* param, NotifyInfo* info) {
    auto* self = static_cast<TOVObjectImp*>(param);
    if (info->callParam == &self->_solution) self->_elapsed.store(0);
}

void TOVObjectImp::OnNotification(void* param, NotifyInfo* info) {
    static_cast<TOVObjectImp*>(param)->HandleNotification(info->intcode, info->callParam);
}

void TOVObjectImp::RefreshLightPainting() {
    // 91 comes on the solver thread: a direct refresh there could wait for
    // the user-interface thread while that one waits in StopSolve.
    if (!_refreshPosted.exchange(true)) PostMessageA(refreshWindow(), kLightPaintRefresh, 0, LPARAM(this));
}

void TOVObjectImp::ServePostedRefreshes() {
    if (!_refreshPosted.exchange(false)) return;
    _nbLightPaintRefreshes.fetch_add(1);
    RefreshLightPaintingRollout();
}

void TOVObjectImp::HandleNotification(int code, void* arg) {
    const bool current = IsCurrentRadiosity();
    auto* argTarget = static_cast<ReferenceTarget*>(arg);
    switch (code) {
    case 1:
        if (current) _solution.UnitsChanged();
        break;
    case 5:
    case 7:
    case 9:
        AbortProcessing();
        _solution.Reset(this, true, false);
        break;
    case 8:
        if (current) ReapplyDisplayInViewport();
        break;
    case 10:
        ReapplyDisplayInViewport();
        if (!OthersAreCurrent() && radiosityCore() && !RestoreNodeReferences()) {
            Reset(true, true);
            const std::string title = LoadResourceString(1) ? LoadResourceString(1) : "";
            const char* text = LoadResourceString(10);
            GetCOREInterface()->Log()->LogText(LOG_TYPE_WARNING, true, title, text ? text : "");
        }
        _loading = false;
        ReleasePendingPostLoad();
        break;
    case 11: AbortProcessing(); break;
    case 12:
    case 25:
        if (!OthersAreCurrent()) {
            ReapplyDisplayInViewport();
            _solution.Invalidate(7);
        }
        break;
    case 13:
    case 27:
        gRestartAfterSave.store(_solution.IsRunning() && !_solution.IsStopping());
        if (_solution.IsRunning()) StopProcessing(true);
        break;
    case 14:
    case 28:
        if (!OthersAreCurrent() && gRestartAfterSave.load()) Start();
        gRestartAfterSave.store(false);
        break;
    case 24: StopProcessing(true); break;
    case 66:
        if (current)
            if (INode* node = NodeRefTable::AsNode(argTarget)) {
                _table.Rekey(node);
                _solution.OnNodeMaterialChanged(this, node);
            }
        break;
    case 67:
        if (current && !theHold.RestoreOrRedoing())
            if (INode* node = NodeRefTable::AsNode(argTarget)) {
                HoldResumeScope resume;
                if (_table.IndexOf(node) < 0) {
                    _solution.OnNodeAdded(this, node);
                    const int kind = _solution.GetSceneConversion().ClassifyNode(node);
                    if (kind != 0) _solution.Invalidate(std::uint8_t(kind));
                }
            }
        break;
    case 88:
    case 89:
    case 90:
    case 91:
        if (current && arg == &_solution) RefreshLightPainting();
        break;
    case 146:
    case 147:
        // The hidden-settings word is the scene conversion's; both re-test.
        if (current) {
            _solution.RequestHiddenCheck();
            RefreshProcessRollout();
        }
        break;
    default: break;
    }
}

// ---- reference messages

RefResult TOVObjectImp::NotifyRefChanged(const Interval&, ReferenceTarget* target, PartID& part, RefMessage message,
                                         bool) {
    if (target && target == _exposure) {
        if (message == REFMSG_CHANGE) {
            if (_exposureWindow)
                _exposurePending = true;
            else
                _solution.RefreshDisplay();
        } else if (message == 320 || message == 336) {
            if (_exposurePending) {
                _solution.RefreshDisplay();
                _exposurePending = false;
            }
            _exposureWindow = message == 320;
        }
        return REF_SUCCEED;
    }
    if (target && (target == _radiosityParams || target == _statistics || target == _meshing ||
                   target == _lightPainting || target == _renderMethod))
    {
        if (message == REFMSG_CHANGE) InvalidateBlockRollout(static_cast<IParamBlock2*>(target));
        return REF_SUCCEED;
    }
    if (!_loading) HandleTargetMessage(target, part, message);
    return REF_SUCCEED;
}

void TOVObjectImp::HandleTargetMessage(ReferenceTarget* target, PartID part, RefMessage message) {
    if (!target) return;
    const SClass_ID sc = target->SuperClassID();
    INode* node = sc == NODE_SUPERCLASS_ID ? NodeRefTable::AsNode(target) : nullptr;
    const bool material = sc == MATERIAL_CLASS_ID;
    const bool object = sc == OBJECT_TARGET_CLASS_ID;
    switch (message) {
    case REFMSG_TARGET_DELETED: NodeDeleted(target); break;
    case REFMSG_CHANGE:
        if ((part & 0x20000000u) || (part & ~std::uint32_t(0x2370)) == 0) {
            if (material) _solution.SetDisplayUpdate(2);
        } else if (node) {
            _solution.OnNodeModified(this, node);
        } else if (material || object) {
            NotifyUsers(target, 0);
        }
        break;
    case 128: RefreshLightPainting(); break;
    case 258:
        if (part & 0x20000000u) break;
        if (node) {
            _table.Rekey(node);
            _solution.OnNodeObjectReplaced(this, node);
        } else if (material || object) {
            NotifyUsers(target, 0);
        }
        break;
    case 259:
        if (material) NotifyUsers(target, 1);
        if (object) NotifyUsers(target, 2);
        break;
    case 273:
        if (node) _solution.MarkNodeForUpdate(node);
        break;
    case 528:
        if (node && !node->GetMtl()) _solution.OnNodeMaterialRemoved(this, node);
        break;
    case 568:
        // Values are marked while they differ from the built ones, switches
        // toggle: a property set back is as built again.
        if (node) NoteNodePropertyChange(_solution, node, part);
        break;
    case 576:
    case 577:
        if (node) _solution.OnNodeHideChanged(this, node);
        break;
    default: break;
    }
}

} // namespace Xo
