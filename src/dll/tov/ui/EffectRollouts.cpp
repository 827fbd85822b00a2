/*
 * Runs the effect's rollouts: the holder Dlg creates one parameter map for each block that asks
 * for a user interface, and ties it to a single shared procedure object per rollout. The maps link
 * controls to parameters through the binding tables, while the procedures handle buttons, timers
 * and the greying of controls that depend on other values. Each procedure remembers its owner
 * effect and its open window, and its Update does nothing while no window is open. The effect
 * reaches the rollouts through the Refresh functions at the end, which leave a rollout alone when
 * it shows another effect.
 */
#include "dll/tov/ui/EffectRollouts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dll/tov/EffectParamBlocks.h"
#include "dll/tov/MeshingParameters.h"
#include "dll/tov/RadiosityClassDesc.h"
#include "dll/tov/support/ModuleInstance.h"
#include "dll/tov/support/StringTable.h"
#include "dll/tov/ui/DialogResources.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/ExposureControl.h"
#include "platform/host/INode.h"
#include "platform/host/Notifications.h"
#include "platform/host/ui/HostSelection.h"
#include "platform/host/ui/UnitsDisplay.h"

namespace Xo {

namespace {

using B = ParamControlBinding;
constexpr UINT_PTR kProgressTimer = 1;
// The progress display is refreshed five times a second while the process rollout is open.
constexpr UINT kProgressPeriodMs = 200;
constexpr int kUnitsNotification = 92;
// The host colour manager's colour 4: the highlight of a checked paint button.
constexpr std::uint32_t kActiveCommandColour = 4;

TimeValue now() { return GetCOREInterface()->GetTime(); }

// Copies the text out of the shared resource buffer at once, so that two texts can be used in one
// expression. A missing id gives an empty string, never a null pointer.
std::string text(std::uint32_t id) {
    const char* s = LoadResourceString(id);
    return s ? s : "";
}

// The pattern is copied first, since the resource buffer may be overwritten by the next load.
// Results are cut at 255 characters. The argument types must match the conversions in the resource
// text, which is why callers cast to int or double.
template <typename... Args> std::string format(std::uint32_t id, Args... args) {
    const std::string pattern = text(id);
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), pattern.c_str(), args...);
    return buffer;
}

RadiosityPreferences* registeredPreferences() {
    return static_cast<RadiosityPreferences*>(GetCOREInterface()->GetInterface(RADIOSITY_PREFERENCES_INTERFACE));
}

ILightingUnits* lightingUnits() {
    return static_cast<ILightingUnits*>(GetCOREInterface()->GetInterface(LIGHTING_UNITS_INTERFACE));
}

// Which control shows which parameter, per block.
std::vector<B> bindingsFor(BlockID block) {
    // Each entry gives the control kind, the control id, the parameter, a value that matters for
    // radio buttons, and companion controls such as the label 1032 of spinner 1034. Ids refer to
    // the block's own dialog template.
    switch (block) {
    case EffectBlock::RadiosityParams:
        return {{B::Spinner, 1034, RadParam::InitialQuality, 0, {1032}},
                {B::Spinner, 1035, RadParam::GlobalRefineSteps, 0, {1033}},
                {B::Spinner, 1039, RadParam::SelectionRefineSteps, 0, {1038}},
                {B::Check, 1116, RadParam::ProcessObjectRefineSteps, 0, {}},
                {B::Spinner, 1037, RadParam::Filtering, 0, {1036}},
                {B::Spinner, 1041, RadParam::DirectFiltering, 0, {1040}},
                {B::Check, 1117, RadParam::DisplayInViewport, 0, {}}};
    case EffectBlock::Meshing:
        // No companions are listed here, because MeshingDlg::Update greys the labels and edit
        // fields itself.
        return {{B::Check, 1064, MeshParam::MeshingEnabled, 0, {}},
                {B::Check, 1159, MeshParam::UseAdaptiveMeshing, 0, {}},
                {B::Spinner, 1066, MeshParam::MeshingSize, 0, {}},
                {B::Spinner, 1161, MeshParam::MinimumMeshSize, 0, {}},
                {B::Spinner, 1171, MeshParam::ContrastThreshold, 0, {}},
                {B::Spinner, 1069, MeshParam::InitialMeshSize, 0, {}},
                {B::Check, 1166, MeshParam::ShootDirectLights, 0, {}},
                {B::Check, 1162, MeshParam::IncludePointLights, 0, {}},
                {B::Check, 1163, MeshParam::IncludeLinearLights, 0, {}},
                {B::Check, 1164, MeshParam::IncludeAreaLights, 0, {}},
                {B::Check, 1167, MeshParam::IncludeSkylight, 0, {}},
                {B::Check, 1165, MeshParam::IncludeSelfEmittingLights, 0, {}},
                {B::Spinner, 1173, MeshParam::MinimumSelfEmittingSize, 0, {}}};
    case EffectBlock::LightPainting:
        return {{B::Spinner, 1130, LightPaintParam::Intensity, 0, {}},
                {B::Spinner, 1035, LightPaintParam::Pressure, 0, {}}};
    case EffectBlock::RenderMethod:
        // Two radio buttons share one parameter: 1131 stands for the value 1 and 1132 for 0.
        // RenderMethodDlg::DlgProc writes the same two values, so both places must agree.
        return {{B::Radio, 1131, RenderParam::ReuseDirectIllumination, 1, {}},
                {B::Radio, 1132, RenderParam::ReuseDirectIllumination, 0, {}},
                {B::Check, 1133, RenderParam::Regather, 0, {}},
                {B::Spinner, 1135, RenderParam::RaysPerSample, 0, {1134}},
                {B::Spinner, 1038, RenderParam::FilterRadius, 0, {1037}},
                {B::Check, 1144, RenderParam::ClampEnabled, 0, {}},
                {B::Spinner, 1040, RenderParam::ClampValue, 0, {1039}},
                {B::Check, 1136, RenderParam::AdaptiveEnabled, 0, {}},
                {B::List, 1075, RenderParam::SampleSpacing, 0, {}},
                {B::Spinner, 1042, RenderParam::SubdivisionContrast, 0, {1041}},
                {B::List, 1076, RenderParam::MinSampleSpacing, 0, {}},
                {B::Check, 1145, RenderParam::ShowSamples, 0, {}}};
    default: return {};
    }
}

// A block without a case here still gets its rollout, but without a procedure object. Statistics
// is the reverse case: it has a procedure but no bindings, as its texts are filled by
// StatDlg::Update.
RolloutProc* procFor(BlockID block) {
    switch (block) {
    case EffectBlock::RadiosityParams: return &TOVObjectImp::ProcessControlDlg::Instance();
    case EffectBlock::Meshing: return &TOVObjectImp::MeshingDlg::Instance();
    case EffectBlock::LightPainting: return &TOVObjectImp::LightPaintingDlg::Instance();
    case EffectBlock::RenderMethod: return &TOVObjectImp::RenderMethodDlg::Instance();
    case EffectBlock::Statistics: return &TOVObjectImp::StatDlg::Instance();
    default: return nullptr;
    }
}

// The solution matches the host scene and the effect's meshing settings.
bool upToDate(TOVObjectImp* effect, TimeValue t) {
    RadiositySolution& solution = effect->GetSolution();
    if (!solution.IsValidAt(t, 7)) return false;
    IParamBlock2* meshing = effect->GetParamBlockByID(EffectBlock::Meshing);
    // Without a meshing block there is nothing to compare, so the solution's own validity decides.
    if (!meshing) return true;
    // Starts from a copy of the parameters the solution was made with and reads the block over it,
    // so whatever the read leaves untouched compares equal and only real differences in the
    // settings count.
    MeshingParameters requested = solution.GetMeshingParameters();
    requested.ReadFromParamBlock(t, meshing);
    return requested == solution.GetMeshingParameters();
}

void enable(HWND window, std::initializer_list<int> ids, bool on) {
    for (int id : ids) EnableDlgItem(window, id, on);
}

// Turns a mouse position in a viewport window into the ray used for picking and painting. The
// viewport obtained here is released before returning, so callers have nothing to give back.
PickRay rayThrough(HWND window, IPoint2 m) {
    ViewExp* viewport = GetViewport(window);
    Ray ray;
    viewport->MapScreenToWorldRay(float(m.x), float(m.y), ray);
    ReleaseViewport(viewport);
    return PickRay{GePoint3<float>(ray.p.x, ray.p.y, ray.p.z), GeVector3<float>(ray.dir.x, ray.dir.y, ray.dir.z)};
}

} // namespace

// Leaves the control alone when its text is already the wanted one, which keeps timer-driven
// updates from repainting unchanged values. A null value counts as empty, and an unknown control
// id is ignored.
void SetTextIfChanged(HWND window, int id, const char* value) {
    DialogControl* control = GetDialogControl(window, id);
    if (!control) return;
    const std::string wanted = value ? value : "";
    // The whole text is compared, so a change past the 63rd character shows.
    if (!control->text.empty() && control->text == wanted) return;
    control->text = wanted;
    ++control->repaints;
}

// Splits seconds into hours, minutes and seconds for text 140: 3725 gives 1, 2 and 5. Hours are
// not wrapped at 24, negative times count as 0, and the result is limited to 20 characters.
std::string FormatElapsed(long long seconds) {
    if (seconds < 0) seconds = 0;
    std::string s = format(140, int(seconds / 3600), int((seconds / 60) % 60), int(seconds % 60));
    if (s.size() > 20) s.resize(20);
    return s;
}

// ---------------------------------------------------------------- holder

TOVObjectImp::Dlg::Dlg(TOVObjectImp* effect) : _effect(effect) {
    // The templates have to be registered first, because the maps created below refer to them by
    // dialog id.
    RegisterModuleDialogs();
    RadiosityClassDesc* cd = GetRadiosityClassDesc();
    if (!cd) return;
    for (int i = 0; i < cd->NumParamBlockDescs(); ++i) {
        ParamBlockDesc2* desc = cd->GetParamBlockDesc(i);
        // Only blocks flagged for an automatic user interface get a rollout here.
        if (!desc || !(desc->Flags() & P_AUTO_UI)) continue;
        RolloutProc* proc = procFor(desc->ID());
        // The owner is known before the rollout's first messages.
        if (proc) proc->SetThing(effect);
        // The title text is passed as a copy, so later string loads cannot change it. A map that
        // could not be made is left out of the list, so the loops over _rollouts need no null
        // check.
        IParamMap2* map = CreateRParamMap2(effect->GetParamBlockByID(desc->ID()), desc->GetRollout().dialogId,
                                           text(std::uint32_t(desc->GetRollout().titleId)), proc,
                                           bindingsFor(desc->ID()));
        if (map) _rollouts.push_back(map);
    }
}

void TOVObjectImp::Dlg::SetThing(ReferenceTarget* thing) {
    auto* effect = dynamic_cast<TOVObjectImp*>(thing);
    _effect = effect;
    for (IParamMap2* map : _rollouts) {
        // The id is read from the old block before it is replaced, so that each map moves to the
        // block of the same kind in the new effect: a map showing meshing goes on showing meshing.
        const BlockID id = map->GetParamBlock() ? map->GetParamBlock()->ID() : -1;
        map->SetParamBlock(effect ? effect->GetParamBlockByID(id) : nullptr);
        if (ParamMap2UserDlgProc* proc = map->GetUserDlgProc()) {
            // The procedure is told its owner after the map has its new block, so the refresh
            // works on the new effect's values.
            proc->SetThing(effect);
            proc->Update(now());
        }
    }
}

void TOVObjectImp::Dlg::DeleteThis() {
    // Rollouts are destroyed in the reverse order of their creation. The object then deletes
    // itself, so it must have been made with new, as CreateEffectParamDialog does, and must not be
    // used after this call.
    for (auto it = _rollouts.rbegin(); it != _rollouts.rend(); ++it) DestroyRParamMap2(*it);
    _rollouts.clear();
    delete this;
}

void RolloutProc::SetThing(ReferenceTarget* thing) {
    // Anything that is not a TOVObjectImp, null included, leaves the procedure without an owner.
    // The holder calls this before the rollout has a window, which works because the Update
    // functions return early without one.
    _owner = dynamic_cast<TOVObjectImp*>(thing);
    if (_owner) Update(now());
}

// ---------------------------------------------------------------- process control

TOVObjectImp::ProcessControlDlg& TOVObjectImp::ProcessControlDlg::Instance() {
    // One object serves every opening of the rollout. It is held by a static pointer, so no
    // destructor runs for it at module exit.
    static auto* dlg = new ProcessControlDlg;
    return *dlg;
}

INT_PTR TOVObjectImp::ProcessControlDlg::DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message,
                                                 WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        _window = window;
        _map = map;
        // The index matters: entries 0 and 1, the two reset buttons, receive the tooltips below.
        // In the spinner list, entry 2 is the one read by SelectionRefineSteps.
        const int buttons[5] = {1119, 1118, 1019, 1020, 1137};
        for (int k = 0; k < 5; ++k) _buttons[k] = GetICustButton(window, buttons[k]);
        const int spinners[3] = {1034, 1035, 1039};
        for (int k = 0; k < 3; ++k) _spinners[k] = GetISpinner(window, spinners[k]);
        if (_buttons[0]) _buttons[0]->SetTooltip(true, text(104).c_str());
        if (_buttons[1]) _buttons[1]->SetTooltip(true, text(105).c_str());
        if (DialogControl* bar = GetDialogControl(window, 1022)) {
            bar->rangeMin = 0;
            bar->rangeMax = 100;
        }
        SetTimer(window, kProgressTimer, kProgressPeriodMs, nullptr);
        // This check box shows a preference and not a block parameter, so it has no binding and is
        // set and read by hand here, in WM_COMMAND and in PreferenceChanged.
        CheckDlgButton(window, 1292, GetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START) ? 1 : 0);
        // The interface is remembered so that WM_DESTROY unregisters from the same object. It
        // stays null when no preferences are registered, and nothing is then unregistered.
        if ((_listening = registeredPreferences())) _listening->AddListener(this);
        Update(t);
        return 1;
    }
    case WM_COMMAND:
        if (!_owner) return 0;
        switch (LOWORD(wParam)) {
        case 1019: _owner->Start(); break;
        case 1020: _owner->Stop(); break;
        // Both reset buttons go through Reset and differ in the first argument: true for "Reset
        // All", false for "Reset".
        case 1119: _owner->Reset(true, false); break;
        case 1118: _owner->Reset(false, false); break;
        case 1137: ++_exposureSetups; break;  // the host's exposure-control setup
        case 1292: SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, IsDlgButtonChecked(window, 1292) != 0); break;
        default: return 0;
        }
        // Each handled command may change whether the process runs or what it has produced, so the
        // button states are worked out again at once instead of waiting for the next timer tick.
        Update(now());
        return 1;
    case WM_TIMER:
        if (wParam == kProgressTimer && _owner) UpdateProgress(_owner);
        return 1;
    case kProcessRolloutRefresh: Update(now()); return 1;
    case WM_DESTROY:
        // The listener and the timer go first, so that neither calls into a rollout whose controls
        // have been released. Clearing _window then turns later updates into no-ops.
        if (_listening) _listening->RemoveListener(this);
        _listening = nullptr;
        KillTimer(window, kProgressTimer);
        for (auto*& b : _buttons) {
            ReleaseICustButton(b);
            b = nullptr;
        }
        for (auto*& s : _spinners) {
            ReleaseISpinner(s);
            s = nullptr;
        }
        _window = nullptr;
        _map = nullptr;
        return 1;
    default: return 0;
    }
}

void TOVObjectImp::ProcessControlDlg::PreferenceChanged(int pref) {
    // Keeps the box in step when the preference is changed elsewhere while the rollout is open.
    if (pref == RADIOSITY_PREF_UPDATE_ON_START && _window)
        CheckDlgButton(_window, 1292, GetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START) ? 1 : 0);
}

void TOVObjectImp::ProcessControlDlg::Update(TimeValue t) {
    if (!_window || !ownerAlive()) return;
    RadiositySolution& solution = _owner->GetSolution();
    // A nonzero process state counts as busy even when the solution is not running, so Start and
    // the resets stay disabled in that state too.
    const bool busy = solution.IsRunning() || solution.GetProcessState() != 0;
    const bool refinedBefore = solution.GetNbGatherStepsDone() >= 1 || solution.GetNbSavedStepsDone() >= 1;
    const float quality = SolutionQuality(solution.GetConvergence());
    IParamBlock2* params = _owner->GetParamBlockByID(EffectBlock::RadiosityParams);
    // The parameter is a percentage and the quality a fraction: 85 becomes 0.85. Without a block
    // the target is 0.
    const float target = params ? params->GetFloat(RadParam::InitialQuality, 0) * 0.01f : 0.0f;
    EnableDlgItem(_window, 1020, busy && !solution.IsStopping());
    EnableDlgItem(_window, 1019, !busy && !solution.GetProcessInRenderOnly());
    EnableDlgItem(_window, 1118, !busy && solution.HasComputedLighting());
    EnableDlgItem(_window, 1119, !busy && solution.HasScene());
    if (!busy) {
        // The start button reads text 3 before any lighting exists, 6 when the solution is out of
        // date and updating on start is switched on, and 5 otherwise. While the process is busy
        // the caption is left as it was.
        std::uint32_t caption = 3;
        if (solution.HasComputedLighting())
            caption = (!upToDate(_owner, t) && GetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START)) ? 6 : 5;
        SetDlgItemTextA(_window, 1019, text(caption).c_str());
    }
    // The initial quality can no longer be edited once a refinement step has been done or saved,
    // whereas the global refine steps stay open whenever the process is idle.
    EnableDlgItem(_window, 1034, !busy && !refinedBefore);
    EnableDlgItem(_window, 1035, !busy);
    // Refining selected objects needs an idle process, a solution that has reached the initial
    // quality, and at least one selected node. SelectionRefineSteps relies on this state, since it
    // reads the spinner only while it is enabled.
    EnableDlgItem(_window, 1039, !busy && quality >= target && solution.DoesSolutionExist() && GetSelNodeCount() >= 1);
    EnableDlgItem(_window, 1116, !busy);
    if (ExposureControl* exposure = _owner->GetExposureControl())
        SetTextIfChanged(_window, 1136, (exposure->GetClassName() + text(129)).c_str());
    else
        SetTextIfChanged(_window, 1136, text(128).c_str());
}

void TOVObjectImp::ProcessControlDlg::UpdateProgress(TOVObjectImp* effect) {
    if (!effect) return;
    char left[100], right[100];
    const float f = effect->FormatProgress(left, sizeof(left), right, sizeof(right));
    // The texts and the bar are touched only when the open rollout belongs to this effect, as
    // another effect may be reporting progress.
    if (_window && _owner == effect) {
        SetTextIfChanged(_window, 1021, left);
        SetTextIfChanged(_window, 1023, right);
        // The right-hand text is hidden while it is empty.
        ShowDlgItem(_window, 1023, right[0] != '\0');
        if (DialogControl* bar = GetDialogControl(_window, 1022)) {
            // The fraction is cut to whole percent, not rounded: 0.378 shows as 37, and the bar is
            // full only when the fraction reaches 1.
            bar->value = float(int(f * 100.0f));
            ++bar->repaints;
        }
    }
    // The statistics rollout has its own owner and is checked separately, so it follows the
    // progress even when the process rollout shows another effect.
    if (StatDlg::Instance().GetOwner() == effect) StatDlg::Instance().Update(now());
    if (_owner == effect) Update(now());
}

void TOVObjectImp::ProcessControlDlg::PostRefresh(TOVObjectImp* effect) {
    if (!_window || _owner != effect) return;
    MSG pending;
    // Takes refresh messages still waiting in the queue out before posting a new one, so a burst
    // of calls leads to a single Update. The update itself happens later, when the window handles
    // kProcessRolloutRefresh.
    while (PeekMessageA(&pending, _window, kProcessRolloutRefresh, kProcessRolloutRefresh, PM_REMOVE)) {
    }
    PostMessageA(_window, kProcessRolloutRefresh, 0, 0);
}

int TOVObjectImp::ProcessControlDlg::SelectionRefineSteps() const {
    ISpinnerControl* spinner = _spinners[2];
    // Gives 0 when the rollout is closed or the spinner is greyed, so a number left in a disabled
    // field has no effect.
    return spinner && _window && spinner->IsEnabled() ? spinner->GetIVal() : 0;
}

// ---------------------------------------------------------------- meshing

TOVObjectImp::MeshingDlg& TOVObjectImp::MeshingDlg::Instance() {
    static auto* dlg = new MeshingDlg;
    return *dlg;
}

INT_PTR TOVObjectImp::MeshingDlg::DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam,
                                          LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        _window = window;
        _map = map;
        Update(t);
        return 1;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        // These four check boxes decide which other controls are usable. The remaining ones affect
        // nothing else in the rollout and need no update.
        case 1064:
        case 1159:
        case 1165:
        case 1166: Update(now()); return 1;
        default: return 0;
        }
    case WM_DESTROY:
        _window = nullptr;
        _map = nullptr;
        return 1;
    default: return 0;
    }
}

void TOVObjectImp::MeshingDlg::Update(TimeValue) {
    if (!_window || !ownerAlive()) return;
    IParamBlock2* block = _owner->GetParamBlockByID(EffectBlock::Meshing);
    if (!block) return;
    const bool enabled = block->GetInt(MeshParam::MeshingEnabled, 0) != 0;
    // Adaptive subdivision counts only while meshing is enabled. It also opens the light settings
    // and locks "Shoot Direct Lights": with meshing and adaptive on and that box off, 1166 is
    // greyed but the include boxes can still be edited.
    const bool adaptive = enabled && block->GetInt(MeshParam::UseAdaptiveMeshing, 0) != 0;
    const bool lights = block->GetInt(MeshParam::ShootDirectLights, 0) != 0 || adaptive;
    EnableDlgItem(_window, 1166, !adaptive);
    enable(_window, {1159, 1174, 1065, 1066}, enabled);
    enable(_window, {1175, 1160, 1161, 1176, 1170, 1171, 1177, 1068, 1069}, adaptive);
    enable(_window, {1162, 1163, 1164, 1167, 1165}, lights);
    // The minimum size needs both the light settings and the self-emitting box, so either one
    // being off greys its label, field and spinner.
    enable(_window, {1178, 1172, 1173}, lights && block->GetInt(MeshParam::IncludeSelfEmittingLights, 0) != 0);
}

// ---------------------------------------------------------------- light painting

TOVObjectImp::LightPaintingDlg& TOVObjectImp::LightPaintingDlg::Instance() {
    static auto* dlg = new LightPaintingDlg;
    return *dlg;
}

TOVObjectImp::LightPaintingDlg::LightPaintingDlg() {
    // Registered once, when the shared object is first made, and not tied to the rollout being
    // open. UpdateLightUnits therefore has to check for a window and a living owner itself.
    RegisterNotification(&LightPaintingDlg::OnUnitsNotify, this, kUnitsNotification);
}

void TOVObjectImp::LightPaintingDlg::OnUnitsNotify(void* param, NotifyInfo*) {
    static_cast<LightPaintingDlg*>(param)->UpdateLightUnits();
}

INT_PTR TOVObjectImp::LightPaintingDlg::DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message,
                                                WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        _window = window;
        _map = map;
        // The first three buttons must stand in the order of the modes Add, Subtract and Pick,
        // because EnterMode checks button k for mode k + 1. The fourth, clear, is no mode and is
        // an ordinary push button.
        const int ids[4] = {1128, 1131, 1132, 1129};
        for (int k = 0; k < 4; ++k) _buttons[k] = GetICustButton(window, ids[k]);
        for (int k = 0; k < 3; ++k)
            if (_buttons[k]) _buttons[k]->SetType(CBT_CHECK);
        if (_buttons[3]) _buttons[3]->SetType(CBT_PUSH);
        _mode = None;
        // Holds six images of 16 by 15: the first three for the enabled buttons and the next three
        // for the disabled ones. Button 1, for example, uses images 1 and 4, and its tooltip is
        // text 124.
        _images = ImageList_Create(16, 15, 6);
        ImageList_AddBitmap(_images, ModuleResource::PaintImages, ModuleResource::PaintMask, 3);
        ImageList_AddBitmap(_images, ModuleResource::PaintImagesDisabled, ModuleResource::PaintMask, 3);
        for (int k = 0; k < 3; ++k)
            if (_buttons[k]) {
                _buttons[k]->SetImage(_images, k, k, k + 3, k + 3, 16, 15);
                _buttons[k]->SetTooltip(true, text(std::uint32_t(123 + k)).c_str());
            }
        _paintCursor = LoadCursorA(GetModuleInstance(), ModuleResource::PaintCursor);
        _pickCursor = LoadCursorA(GetModuleInstance(), ModuleResource::PickCursor);
        Update(t);
        return 1;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        // Pressing the button of the active mode switches it off; pressing another one changes to
        // that mode directly.
        case 1128: SetPaintMode(_mode == Add ? None : Add); return 1;
        case 1131: SetPaintMode(_mode == Subtract ? None : Subtract); return 1;
        case 1132: SetPaintMode(_mode == Pick ? None : Pick); return 1;
        case 1129:
            // Painting ends before the selected objects lose their light paint.
            SetPaintMode(None);
            ClearSelected();
            return 1;
        default: return 0;
        }
    case WM_DESTROY:
        // The mode is left while the buttons are still held, so that ExitMode can uncheck them.
        // The image list is destroyed only after the buttons that use it have been released.
        if (_mode != None) LeaveMode();
        for (auto*& b : _buttons) {
            ReleaseICustButton(b);
            b = nullptr;
        }
        _window = nullptr;
        _map = nullptr;
        _owner = nullptr;
        _mode = None;
        ImageList_Destroy(_images);
        _images = nullptr;
        DestroyCursor(_paintCursor);
        DestroyCursor(_pickCursor);
        _paintCursor = _pickCursor = nullptr;
        return 1;
    default: return 0;
    }
}

void TOVObjectImp::LightPaintingDlg::LeaveMode() {
    _mode = None;
    DeleteMode(this);
}

void TOVObjectImp::LightPaintingDlg::SetPaintMode(int mode) {
    // Without an owner or a solution there is nothing to paint on, so every request becomes a
    // request for no mode.
    if (!_owner || !_owner->GetSolution().DoesSolutionExist()) mode = None;
    if (mode == _mode) return;
    // The old mode is taken off before the new one is stored and set. _mode has to hold the new
    // value before SetCommandMode, because EnterMode reads it to choose the button to check.
    DeleteMode(this);
    _mode = mode;
    if (mode != None) SetCommandMode(this);
}

void TOVObjectImp::LightPaintingDlg::Update(TimeValue) {
    if (!_window) return;
    // Painting works on selected objects of an existing solution. If either disappears, an active
    // mode is ended here as well, not just the buttons greyed.
    const bool on = GetSelNodeCount() >= 1 && _owner && _owner->GetSolution().DoesSolutionExist();
    if (!on) LeaveMode();
    for (ICustButton* b : _buttons)
        if (b) b->Enable(on);
    UpdateLightUnits();
}

void TOVObjectImp::LightPaintingDlg::UpdateLightUnits() {
    if (!ownerAlive() || !_window) return;
    IParamBlock2* block = _owner->GetParamBlockByID(EffectBlock::LightPainting);
    ILightingUnits* units = lightingUnits();
    if (!block || !units) return;
    const int system = int(units->GetUnitSystem());
    // The block records the unit system its intensity is stored in. When it already matches,
    // nothing is converted, so several notifications for one change convert the value only once.
    if (block->GetInt(LightPaintParam::LightUnitsUsed, 0) == system) return;
    SetTextIfChanged(_window, 1150, units->GetIlluminanceUnits());
    const double intensity = block->GetFloat(LightPaintParam::Intensity, 0);
    const double converted = system == ILightingUnits::International ? units->ConvertIlluminanceToInternational(intensity)
                                                                     : units->ConvertIlluminanceToAmerican(intensity);
    block->SetValue(LightPaintParam::Intensity, 0, float(converted));
    // Must accompany the converted intensity: with the old system still recorded, the next call
    // would convert the same number again.
    block->SetValue(LightPaintParam::LightUnitsUsed, 0, system);
}

void TOVObjectImp::LightPaintingDlg::ClearSelected() {
    if (!_owner) return;
    RadiositySolution& solution = _owner->GetSolution();
    bool changed = false;
    // The compound assignment always evaluates the call, so every selected object is cleared even
    // after the first one has reported a change.
    for (int i = GetSelNodeCount() - 1; i >= 0; --i) changed |= solution.ClearObjectLightPaint(GetSelNode(i));
    // The current filtering option is set again with its own value, and only when at least one
    // object lost paint.
    if (changed) solution.SetFilteringOption(solution.GetFilteringOption(0), 0, true);
}

MouseCallBack* TOVObjectImp::LightPaintingDlg::MouseProc(int* numPoints) {
    if (numPoints) *numPoints = 2;
    return this;
}

void TOVObjectImp::LightPaintingDlg::EnterMode() {
    for (int k = 0; k < 3; ++k) {
        if (!_buttons[k]) continue;
        // Exactly the active mode's button is checked and coloured: mode 2 checks button 1, "-".
        const bool active = _mode == k + 1;
        _buttons[k]->SetCheck(active);
        if (active) _buttons[k]->SetHighlightColor(kActiveCommandColour);
    }
}

void TOVObjectImp::LightPaintingDlg::ExitMode() {
    for (int k = 0; k < 3; ++k)
        if (_buttons[k]) _buttons[k]->SetCheck(false);
}

int TOVObjectImp::LightPaintingDlg::proc(HWND window, int message, int, int flags, IPoint2 m) {
    HCURSOR arrow = LoadCursorA(nullptr, ModuleResource::SystemArrowCursor);
    IParamBlock2* block = _owner ? _owner->GetParamBlockByID(EffectBlock::LightPainting) : nullptr;
    switch (message) {
    case MOUSE_ABORT:
        // An aborted stroke is cancelled as a whole, so its dabs are not left on the undo stack.
        // Clearing _holding keeps a later button release from accepting a hold that is no longer
        // open.
        if (_holding) theHold.Cancel();
        _holding = false;
        LeaveMode();
        return 1;
    case MOUSE_POINT:
        // A point without the left button ends the stroke, and everything painted since the press
        // becomes one undo step named by text 114.
        if (!(flags & MOUSE_LBUTTON)) {
            if (_holding) theHold.Accept(text(114));
            _holding = false;
            return 0;
        }
        if (_mode == None) return 0;
        // Opened on the press and kept open over the following moves. _holding remembers that this
        // object opened it and has to accept or cancel it.
        theHold.Begin();
        _holding = true;
        // The press itself already paints or picks at its position, without waiting for the mouse
        // to move.
        [[fallthrough]];
    case MOUSE_MOVE: {
        if (!_owner) return 1;
        const PickRay ray = rayThrough(window, m);
        RadiositySolution& solution = _owner->GetSolution();
        if (_mode == Pick) {
            PointLighting hit;
            if (solution.QueryPoint(ray, hit, true)) {
                SetCursor(_pickCursor);
                // Picking copies the illuminance under the cursor into the intensity parameter,
                // which later strokes then use. Where the ray hits nothing, the value stays and
                // the arrow cursor shows.
                if (block) block->SetValue(LightPaintParam::Intensity, 0, hit.illuminance);
            } else {
                SetCursor(arrow);
            }
            return 1;
        }
        if (_mode == Add || _mode == Subtract) {
            // Pressure is a percentage of the intensity: 500 at a pressure of 20 gives 100 for
            // each dab, and -100 when subtracting. Without a block the amount is 0 and nothing is
            // painted.
            float amount = block ? block->GetFloat(LightPaintParam::Intensity, 0) *
                                       block->GetFloat(LightPaintParam::Pressure, 0) / 100.0f
                                 : 0.0f;
            if (_mode == Subtract) amount = -amount;
            PaintSnapshot snapshot;
            if (amount != 0.0f && solution.PaintLight(ray, amount, 1, true, &snapshot)) {
                // Each dab adds its own record with the ray, the amount and the snapshot
                // PaintLight filled, which is moved into the record. Restore and Redo need nothing
                // else.
                if (theHold.Holding())
                    theHold.Put(new LightPaintingRestoreObj(_owner, amount, ray, std::move(snapshot)));
            } else {
                SetCursor(arrow);
            }
        }
        return 1;
    }
    case MOUSE_FREEMOVE: {
        // With no button pressed, the cursor shows whether a click would hit a face: the tool's
        // cursor over one, the arrow elsewhere or when no mode is active.
        PickHit hit;
        if (_mode != None && _owner && _owner->GetSolution().PickFace(rayThrough(window, m), nullptr, hit, true))
            SetCursor(_mode == Pick ? _pickCursor : _paintCursor);
        else
            SetCursor(arrow);
        return 1;
    }
    case MOUSE_PROPCLICK: LeaveMode(); return 1;
    default: return 1;
    }
}

void TOVObjectImp::LightPaintingDlg::LightPaintingRestoreObj::Restore(int) {
    // An undo record can outlast its effect, so the pointer is checked for life before it is used;
    // the order of the two tests matters. A living effect that is no longer the current one is
    // left unchanged as well.
    if (!RadiosityEffectLink::IsAlive(_effect) || !_effect->IsCurrentRadiosity()) return;
    _effect->GetSolution().RestorePaint(_snapshot);
}

void TOVObjectImp::LightPaintingDlg::LightPaintingRestoreObj::Redo() {
    if (!RadiosityEffectLink::IsAlive(_effect) || !_effect->IsCurrentRadiosity()) return;
    // Redo paints the same ray and amount again and takes a fresh snapshot, so that the next undo
    // returns to the state just before this repaint.
    _snapshot.clear();
    _effect->GetSolution().PaintLight(_ray, _amount, 1, true, &_snapshot);
}

// ---------------------------------------------------------------- rendering parameters

TOVObjectImp::RenderMethodDlg& TOVObjectImp::RenderMethodDlg::Instance() {
    static auto* dlg = new RenderMethodDlg;
    return *dlg;
}

INT_PTR TOVObjectImp::RenderMethodDlg::DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message,
                                               WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        _window = window;
        _map = map;
        // The lists are emptied before they are filled, so no entry can appear twice.
        ListReset(window, 1075);
        ListReset(window, 1076);
        char item[32];
        // Entries carry the exponent k as their value, not the spacing: k = 3 reads "8x8". This
        // list runs from 2x2 to 32x32, while the second one starts at k = 0 and so also offers
        // 1x1.
        for (int k = 1; k <= 5; ++k) {
            std::snprintf(item, sizeof(item), "%dx%d", 1 << k, 1 << k);
            ListAddItem(window, 1075, item, k);
        }
        for (int k = 0; k <= 5; ++k) {
            std::snprintf(item, sizeof(item), "%dx%d", 1 << k, 1 << k);
            ListAddItem(window, 1076, item, k);
        }
        Update(t);
        return 1;
    }
    case WM_COMMAND: {
        IParamBlock2* block = _owner ? _owner->GetParamBlockByID(EffectBlock::RenderMethod) : nullptr;
        // The radio buttons write the parameter directly. The Update below runs for every command,
        // since most settings here enable or grey others.
        if (LOWORD(wParam) == 1131 && block) block->SetValue(RenderParam::ReuseDirectIllumination, t, 1);
        if (LOWORD(wParam) == 1132 && block) block->SetValue(RenderParam::ReuseDirectIllumination, t, 0);
        Update(t);
        return 1;
    }
    case WM_DESTROY:
        _window = nullptr;
        _map = nullptr;
        return 1;
    default: return 0;
    }
}

void TOVObjectImp::RenderMethodDlg::Update(TimeValue) {
    if (!ownerAlive() || !_window || !_map) return;
    RadiositySolution& solution = _owner->GetSolution();
    const bool reuse = solution.GetRenderMethod() == 4;
    const bool regather = solution.GetRenderMethod() == 5;
    // The radio buttons are set from the solution's render method, so exactly one of them is
    // checked whatever the method is.
    CheckDlgButton(_window, 1131, reuse ? 1 : 0);
    CheckDlgButton(_window, 1132, reuse ? 0 : 1);
    _map->Enable(RenderParam::Regather, !reuse);
    // The settings form a chain. Reusing direct light greys everything below it; regathering opens
    // the sampling fields; the clamp value and the adaptive fields each need their own check box
    // on top. With regathering on and adaptive sampling off, rays per sample can be edited but the
    // sample spacing cannot.
    const bool r = !reuse && regather;
    const RadiositySolution::RenderSettings settings = solution.GetRenderSettings();
    for (ParamID id : {RenderParam::RaysPerSample, RenderParam::FilterRadius, RenderParam::ClampEnabled,
                       RenderParam::AdaptiveEnabled})
        _map->Enable(id, r);
    // These labels are not parameters, so they are greyed by control id to match the fields they
    // describe.
    enable(_window, {1153, 1154}, r);
    _map->Enable(RenderParam::ClampValue, r && settings.clampEnabled);
    const bool adaptive = r && settings.adaptiveEnabled;
    for (ParamID id : {RenderParam::SampleSpacing, RenderParam::MinSampleSpacing, RenderParam::SubdivisionContrast,
                       RenderParam::ShowSamples})
        _map->Enable(id, adaptive);
    enable(_window, {1151, 1155, 1152}, adaptive);
}

// ---------------------------------------------------------------- statistics

TOVObjectImp::StatDlg& TOVObjectImp::StatDlg::Instance() {
    static auto* dlg = new StatDlg;
    return *dlg;
}

INT_PTR TOVObjectImp::StatDlg::DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        _window = window;
        _map = map;
        // The font belongs to this object and is deleted in WM_DESTROY, so it exists once per
        // opening of the rollout.
        _bold = CreateDialogFont(window, 700);
        // The values carry the bold font.
        for (int id = 1138; id <= 1144; ++id) SetControlFont(window, id, _bold);
        Update(t);
        return 1;
    case WM_DESTROY:
        _window = nullptr;
        _map = nullptr;
        DeleteFont(_bold);
        _bold = nullptr;
        return 1;
    default: return 0;
    }
}

void TOVObjectImp::StatDlg::Update(TimeValue t) {
    if (!_window || !ownerAlive()) return;
    RadiositySolution& solution = _owner->GetSolution();
    const float quality = SolutionQuality(solution.GetConvergence());
    // The quality is a fraction and is shown as a percentage, so 0.85 is passed as 85. It is a
    // double because the text is formatted with a variable argument list.
    SetTextIfChanged(_window, 1138, format(78, double(quality * 100.0f)).c_str());
    SetTextIfChanged(_window, 1139, format(62, int(solution.GetNbGatherStepsDone())).c_str());
    SetTextIfChanged(_window, 1140, format(62, int(solution.GetNumGeomObjects())).c_str());
    SetTextIfChanged(_window, 1141,
                     format(62, int(solution.GetNumLightObjects()) + int(solution.GetSolutionCounter())).c_str());
    if (IParamBlock2* meshing = _owner->GetParamBlockByID(EffectBlock::Meshing)) {
        // With meshing switched off, text 142 stands in place of the size. The size itself is
        // shown in the host's display units.
        if (meshing->GetInt(MeshParam::MeshingEnabled, t) == 0)
            SetTextIfChanged(_window, 1142, text(142).c_str());
        else
            SetTextIfChanged(_window, 1142, FormatUniverseValue(meshing->GetFloat(MeshParam::MeshingSize, t)).c_str());
    }
    SetTextIfChanged(_window, 1143, format(62, int(solution.GetNbElements())).c_str());
    SetTextIfChanged(_window, 1144, FormatElapsed(_owner->GetElapsedSeconds()).c_str());
}

// ---------------------------------------------------------------- the effect's side

SFXParamDlg* TOVObjectImp::CreateEffectParamDialog(void*) { return new Dlg(this); }

// Works immediately, whereas RefreshProcessRollout only posts a message and returns before the
// rollout has changed.
void TOVObjectImp::RefreshProgress() { ProcessControlDlg::Instance().UpdateProgress(this); }

void TOVObjectImp::RefreshProcessRollout() { ProcessControlDlg::Instance().PostRefresh(this); }

void TOVObjectImp::RefreshStatistics() {
    // The rollout object is shared, so the refresh is skipped when it currently shows another
    // effect.
    if (StatDlg::Instance().GetOwner() == this) StatDlg::Instance().Update(now());
}

void TOVObjectImp::RefreshLightPaintingRollout() {
    if (LightPaintingDlg::Instance().GetOwner() == this) LightPaintingDlg::Instance().Update(now());
}

void TOVObjectImp::InvalidateBlockRollout(IParamBlock2* block) {
    // Goes through every open rollout without stopping at the first match, so each map showing
    // this block is redrawn.
    for (IParamMap2* map : ListRollouts())
        if (map->GetParamBlock() == block) map->Invalidate();
}

int TOVObjectImp::SelectionRefineSpinnerValue() { return ProcessControlDlg::Instance().SelectionRefineSteps(); }

} // namespace Xo
