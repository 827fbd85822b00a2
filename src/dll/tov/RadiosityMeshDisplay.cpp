/*
 * Draws solved nodes with their solution meshes through the host's node display registry, and
 * brings redraw requests from other threads to the user-interface thread. The callback registers
 * itself, is made current through SetNodeCallback and learns from MarkActive and MarkInactive
 * whether it is. RequestRedraw on another thread sets a flag and posts a message; redrawHookProc,
 * on taking it, lets the callbacks act on that flag and then redraws. The pending count, the hook,
 * the list of live callbacks and the closed flag sit in one process-wide state.
 */
#include "dll/tov/RadiosityMeshDisplay.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "dll/tov/RadiositySolution.h"
#include "dll/tov/TOVObjectImp.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/Notifications.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/ViewportCore.h"
#include "resmgt/LkCounter.h"

namespace Xo {

namespace {

LRESULT redrawHookProc(int code, WPARAM wParam, LPARAM lParam);

// Process-wide redraw state, set up when the module is loaded (on the
// host's user-interface thread).
struct RedrawViewsState {
    DWORD mainThread = GetCurrentThreadId();
    UINT message = RegisterWindowMessageA("TOVRadisityObjectRedrawViews");
    // -1: no redraw message pending; 0: one pending.
    LkCounterWindows<long int> pending{-1};
    // Needs mainThread, so it is declared after it: members are initialized in declaration order.
    // The hook covers that one thread, so its procedure runs there.
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, &redrawHookProc, nullptr, mainThread);
    std::atomic<bool> displayClosed{false};
    // Live callbacks, for the hook's reactivation requests.
    std::mutex callbacksMutex;
    std::vector<RadiosityDisplayCallBack*> callbacks;
};

// Off the user-interface thread a request's time is read when the message
// is taken.
constexpr LPARAM kCurrentTime = LPARAM(TIME_NegInfinity);

RedrawViewsState& redrawState();

void shutdownRedrawViews() {
    RedrawViewsState& s = redrawState();
    if (s.hook) UnhookWindowsHookEx(s.hook);
    s.hook = nullptr;
}

// The state is allocated and not deleted, so callbacks destroyed late in the exit can still lock
// and use it; the exit handler removes just the hook.
RedrawViewsState& redrawState() {
    static RedrawViewsState* state = [] {
        auto* s = new RedrawViewsState();
        std::atexit(&shutdownRedrawViews);
        return s;
    }();
    return *state;
}

// Loading the module sets the state up on the loading thread.
const bool gRedrawStateReady = (redrawState(), true);

void redrawNow(TimeValue t, std::uint32_t flags) {
    if (NodeDisplayRegistry* registry = GetNodeDisplayRegistry()) registry->InvalidateNodeCallback();
    GetViewportCore()->RedrawViews(t, flags, nullptr);
}

LRESULT redrawHookProc(int code, WPARAM wParam, LPARAM lParam) {
    RedrawViewsState& s = redrawState();
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    // A message that is peeked without being removed comes past again, so acting on removal alone
    // keeps the count in step. RegisterWindowMessageA gives 0 on failure, which must not match
    // WM_NULL.
    if (code >= 0 && wParam == PM_REMOVE && msg && msg->message == s.message && s.message != 0) {
        // Counted down first: a request made during the redraw posts anew.
        --s.pending;
        {
            std::vector<RadiosityDisplayCallBack*> callbacks;
            {
                std::lock_guard<std::mutex> guard(s.callbacksMutex);
                // Copied under the lock and called without it, since ServeReactivation calls into
                // the host's registry.
                callbacks = s.callbacks;
            }
            for (RadiosityDisplayCallBack* cb : callbacks) cb->ServeReactivation();
        }
        const TimeValue t = msg->lParam == kCurrentTime ? GetCOREInterface()->GetTime() : TimeValue(msg->lParam);
        redrawNow(t, std::uint32_t(msg->wParam));
    }
    return CallNextHookEx(s.hook, code, wParam, lParam);
}

void postRedraw(LPARAM time, std::uint32_t flags) {
    RedrawViewsState& s = redrawState();
    // First request: -1 becomes 0 and the message is posted. A second one before it is taken: 0
    // becomes 1, is put back to 0 and posts nothing, so the first request's time and flags stand
    // for both.
    if (++s.pending != 0) {
        --s.pending;  // one is pending already
        return;
    }
    // A message that cannot be posted is not pending: later requests try again.
    if (!PostMessageA(GetViewportCore()->GetMAXHWnd(), s.message, WPARAM(flags), time)) --s.pending;
}

bool onMainThread() { return GetCurrentThreadId() == redrawState().mainThread; }

} // namespace

void RequestRedrawViews(TimeValue t, std::uint32_t flags) {
    if (onMainThread())
        redrawNow(t, flags);
    else
        postRedraw(LPARAM(t), flags);
}

UINT GetRedrawViewsMessage() { return redrawState().message; }
long GetRedrawPending() { return redrawState().pending.getValue(); }
bool IsRedrawHookInstalled() { return redrawState().hook != nullptr; }
bool IsDisplayClosed() { return redrawState().displayClosed.load(); }

// ---- the callback

RadiosityDisplayCallBack::RadiosityDisplayCallBack() {
    RegisterNotification(&RadiosityDisplayCallBack::OnFinalNotify, this, NOTIFY_DISPLAY_CLOSED);
    RedrawViewsState& s = redrawState();
    std::lock_guard<std::mutex> guard(s.callbacksMutex);
    s.callbacks.push_back(this);
}

RadiosityDisplayCallBack::~RadiosityDisplayCallBack() {
    {
        RedrawViewsState& s = redrawState();
        std::lock_guard<std::mutex> guard(s.callbacksMutex);
        std::erase(s.callbacks, this);
    }
    if (_registered.load()) unregister();
    UnRegisterNotification(&RadiosityDisplayCallBack::OnFinalNotify, this, NOTIFY_DISPLAY_CLOSED);
}

void RadiosityDisplayCallBack::SetSolution(RadiositySolution* solution) {
    if (!_solution) _solution = solution;
}

void RadiosityDisplayCallBack::ClearSolution(RadiositySolution* solution) {
    if (_solution == solution) _solution = nullptr;
}

void RadiosityDisplayCallBack::unregister() {
    if (NodeDisplayRegistry* registry = GetNodeDisplayRegistry()) {
        registry->SetNodeCallback(nullptr);
        registry->UnRegisterNodeDisplayCallback(this);
    }
    if (_solution) {
        _solution->ReleaseDisplayCaches();
        _solution->SetDisplayCallbackActive(false);
    }
    _registered.store(false);
}

void RadiosityDisplayCallBack::SetEnabled(bool enable, bool redraw) {
    if (_registered.load() == enable) return;
    NodeDisplayRegistry* registry = GetNodeDisplayRegistry();
    if (!registry) return;
    if (enable) {
        registry->RegisterNodeDisplayCallback(this);
        registry->SetNodeCallback(this);
        _registered.store(true);
        if (_solution) _solution->SetDisplayCallbackActive(true);
    } else {
        unregister();
    }
    // Disabling redraws so that the viewports drop the solution's meshes. Enabling does so only
    // when the host has called MarkActive, since otherwise this callback is not the one drawing.
    if (redraw && (!enable || _active.load())) GetViewportCore()->ForceCompleteRedraw(1);
}

void RadiosityDisplayCallBack::EnableIfCurrent(bool enable, bool redraw) {
    if (redrawState().displayClosed.load()) return;
    auto* core = static_cast<RadiosityCore*>(GetCOREInterface()->GetInterface(RADIOSITY_CORE_INTERFACE));
    if (!core) return;
    RadiosityEffect* effect = core->GetRadiosity();
    bool current = false;
    // The class is checked first because the cast holds for that class alone. Comparing addresses
    // then tells whether the current effect's solution owns this callback.
    if (effect && effect->ClassID() == RADIOSITY_EFFECT_CLASS_ID)
        current = &static_cast<TOVObjectImp*>(effect)->GetSolution().GetDisplayCallBack() == this;
    // Disables as well: a callback of another effect is switched off even when enable is true.
    SetEnabled(current && enable, redraw);
}

void RadiosityDisplayCallBack::RequestRedraw() {
    if (!_registered.load()) return;
    if (!onMainThread()) {
        // The registry and the core's time belong to the user-interface
        // thread: the hook makes this callback current and reads the time.
        if (!_active.load() && _reactivateOnRedraw) _reactivatePending.store(true);
        // The flag is set before posting: if a message is already pending and none is added, the
        // hook still finds it, since it counts down before it reads the flags.
        postRedraw(kCurrentTime, kRedrawFlags);
        return;
    }
    if (!_active.load() && _reactivateOnRedraw)
        if (NodeDisplayRegistry* registry = GetNodeDisplayRegistry()) registry->SetNodeCallback(this);
    // Read again, as SetNodeCallback may have led the host to call MarkActive; a callback still
    // inactive asks for no redraw.
    if (_active.load()) RequestRedrawViews(GetCOREInterface()->GetTime(), kRedrawFlags);
}

void RadiosityDisplayCallBack::ServeReactivation() {
    if (!_reactivatePending.exchange(false)) return;
    if (!_registered.load() || _active.load()) return;
    if (NodeDisplayRegistry* registry = GetNodeDisplayRegistry()) registry->SetNodeCallback(this);
}

void RadiosityDisplayCallBack::OnFinalNotify(void* param, NotifyInfo*) {
    auto* self = static_cast<RadiosityDisplayCallBack*>(param);
    if (self->_registered.load()) self->unregister();
    // Process-wide and not reset here, so from now on EnableIfCurrent does nothing, whichever
    // callback it is called on.
    redrawState().displayClosed.store(true);
}

void RadiosityDisplayCallBack::OnDisplayStart(TimeValue, ViewExp*, int) {
    if (_solution) _solution->UpdateDisplayColors();
}

// Expects _solution to be set, as both callers check. A true result also means the record and its
// scene object exist, which Display relies on when it looks the record up again.
bool RadiosityDisplayCallBack::drawable(TimeValue t, INode* node) {
    ObjectRecordEntry* entry = _solution->FindObjectRecord(node);
    if (!entry || !entry->second.sceneObject) return false;
    const ObjectRecord& record = entry->second;
    if (record.invalidFlags & InvalidGeometry) return false;
    const SdObject* object = record.sceneObject;
    if (object->_flags & (SdObject::NoFaces | SdObject::ShootingMesh)) return false;
    if (!record.validity.InInterval(t)) return false;
    const ViewportCore* viewports = GetViewportCore();
    // A selected node under sub-object editing in the modify panel is refused, which leaves its
    // drawing to the host.
    if (viewports->GetCommandPanelTaskMode() == TASK_MODE_MODIFY && viewports->GetSubObjectLevel() != 0 &&
        node->Selected())
        return false;
    return true;
}

bool RadiosityDisplayCallBack::Display(TimeValue t, ViewExp* vpt, int, INode* node, Object*) {
    if (!_registered.load() || !_solution || !node || !vpt) return false;
    if (!drawable(t, node)) return false;
    GraphicsWindow* gw = vpt->getGW();
    if (!gw) return false;
    SdObject* object = _solution->FindObjectRecord(node)->second.sceneObject;
    // Saved and put back after rendering, so vertex colours do not stay on for what is drawn next.
    const std::uint32_t limits = gw->getRndLimits();
    gw->setRndLimits(limits | GW_VERT_COLORS);
    // Display meshes hold world positions in the solution's units.
    const float unitScale = _solution->GetUnitScale();
    // With a unit scale of 0.5, k is 2 and a mesh coordinate of 3 is drawn at 6. A zero scale
    // leaves the mesh unscaled instead of dividing by it.
    const float k = unitScale != 0.0f ? 1.0f / unitScale : 1.0f;
    gw->setTransform(ScaleMatrix(Point3(k, k, k)));
    const int composite = node->Selected() ? (COMP_ALL | COMP_OBJSELECTED) : COMP_ALL;
    Rect damage;
    vpt->getDamageRect(damage);
    object->render(gw, nullptr, &damage, composite, 1, nullptr);
    gw->setRndLimits(limits);
    return true;
}

bool RadiosityDisplayCallBack::DrawsNode(TimeValue t, INode* node) {
    if (!_solution || !node) return false;
    ObjectRecordEntry* entry = _solution->FindObjectRecord(node);
    if (!entry || !entry->second.sceneObject) return false;
    if (_registered.load() && drawable(t, node)) return true;
    SdObject* object = entry->second.sceneObject;
    // A refused node gives up its display cache and is marked for a material rebind, also when the
    // callback is not registered at all.
    object->releaseDisplayCache();
    object->_flags |= SdObject::MaterialRebindDue;
    return false;
}

bool RadiosityDisplayCallBack::HitTest(TimeValue, INode*, int, int, int, IPoint2*, ViewExp*, Object* object) {
    // The host's objects have no hit test of their own here: nothing is hit.
    (void)object;
    return false;
}

} // namespace Xo
