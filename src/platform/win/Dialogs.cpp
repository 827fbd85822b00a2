/*
 * Runs dialogs as in-memory models, with one registry holding the templates, live dialogs, input
 * scripts, timers and virtual clock. A template must be registered before a dialog can be made
 * from it; creation builds the state, and then the procedure gets WM_INITDIALOG. Messages pass
 * through callProc, which finds the state by window and runs the procedure with the registry
 * unlocked, so the procedure may call back into these functions. A modal run plays its whole input
 * before returning, while a modeless dialog lives until DestroyDialogWindow.
 */
#include "platform/win/Dialogs.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr const char* kDialogClass = "XO_DIALOG";

// State of one live dialog, held by shared_ptr so that a caller can still read it after the dialog
// has left the registry.
struct DialogState {
    int templateId = 0;
    std::string title;
    DLGPROC proc = nullptr;
    std::vector<DialogControl> controls;
    LONG_PTR userData = 0;
    bool modal = false;
    // Set by EndDialog; the modal run tests it before each step.
    bool ended = false;
    INT_PTR result = 0;
    bool enabled = true;
    int x = 0, y = 0;
};

struct Timer {
    HWND window;
    UINT_PTR id;
    std::uint32_t period;
    // Virtual-clock time of the next WM_TIMER, not a remaining delay.
    std::uint64_t due;
};

struct Registry {
    std::recursive_mutex mutex;
    std::map<int, DialogTemplate> templates;
    std::map<HWND, std::shared_ptr<DialogState>> dialogs;
    // Creation order, which the map keyed by handle does not keep.
    std::vector<HWND> order;
    std::map<HWND, LONG_PTR> userData;  // windows that are not dialogs
    // One queue per template; a modal run takes the script at the front.
    std::map<int, std::deque<std::vector<Xo::Win::DialogInput>>> scripts;
    std::map<int, int> shown;
    std::function<void(int, HWND, INT_PTR)> observer;
    std::vector<Timer> timers;
    std::uint64_t clock = 0;
};

Registry& registry() {
    static Registry* r = new Registry;  // lives to process exit: dialogs may close at unload
    return *r;
}

// Returns an owning pointer, so the state survives a forget that happens while the caller still
// uses it. Null for a window that is not a live dialog.
std::shared_ptr<DialogState> stateOf(HWND window) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto it = r.dialogs.find(window);
    return it == r.dialogs.end() ? nullptr : it->second;
}

// The local shared_ptr keeps the state alive while the procedure runs, even if the procedure
// destroys its own dialog. A missing dialog or a null procedure gives 0.
INT_PTR callProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<DialogState> state = stateOf(window);
    if (!state || !state->proc) return 0;
    return state->proc(window, message, wParam, lParam);
}

// Messages posted to a dialog arrive through its window class.
LRESULT dialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (stateOf(window)) return LRESULT(callProc(window, message, wParam, lParam));
    return DefWindowProcA(window, message, wParam, lParam);
}

// Makes the window first and registers its state last, so a message reaching dialogWindowProc
// before then goes to DefWindowProcA. Null when the template is unknown or the window cannot be
// made. The callers send WM_INITDIALOG themselves, once the state can be found.
HWND createDialog(int templateId, DLGPROC proc, bool modal) {
    const DialogTemplate* t = FindDialogTemplate(templateId);
    if (!t) return nullptr;
    WNDCLASSA wc;
    wc.lpfnWndProc = dialogWindowProc;
    wc.lpszClassName = kDialogClass;
    RegisterClassA(&wc);  // 0 once it exists
    HWND window = CreateWindowExA(0, kDialogClass, t->title.c_str(), WS_POPUP, 0, 0, t->width, t->height, nullptr,
                                  nullptr, nullptr, nullptr);
    if (!window) return nullptr;
    auto state = std::make_shared<DialogState>();
    state->templateId = templateId;
    state->title = t->title;
    state->proc = proc;
    state->modal = modal;
    // Copies the specs, so changing a live control leaves the template as registered.
    for (const DialogControlSpec& spec : t->controls) {
        DialogControl c;
        c.id = spec.id;
        c.kind = spec.kind;
        c.text = spec.text;
        state->controls.push_back(c);
    }
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.dialogs[window] = state;
    r.order.push_back(window);
    return window;
}

// Drops the dialog's timers too, so the clock stops sending for a window that is gone. WM_DESTROY
// has to be sent before this, because callProc finds no procedure afterwards.
void forget(HWND window) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.dialogs.erase(window);
    r.order.erase(std::remove(r.order.begin(), r.order.end(), window), r.order.end());
    r.timers.erase(std::remove_if(r.timers.begin(), r.timers.end(), [&](const Timer& t) { return t.window == window; }),
                   r.timers.end());
}

} // namespace

void RegisterDialogTemplate(DialogTemplate dialogTemplate) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    const int id = dialogTemplate.id;
    r.templates[id] = std::move(dialogTemplate);
}

// Points into the map, whose nodes stay put when other ids are added; registering the same id
// again overwrites the object in place.
const DialogTemplate* FindDialogTemplate(int id) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto it = r.templates.find(id);
    return it == r.templates.end() ? nullptr : &it->second;
}

// Goes through WM_INITDIALOG, the script, the default button and WM_CLOSE, skipping what is left
// of the input once EndDialog has been called. Returns -1 when creation fails or nothing ended the
// dialog. For example, with no script and a default button whose handler calls EndDialog with 1,
// the result is 1 and WM_CLOSE is not sent.
INT_PTR DialogBoxParamA(HINSTANCE, int templateId, HWND, DLGPROC proc, LPARAM param) {
    HWND window = createDialog(templateId, proc, true);
    if (!window) return -1;
    std::shared_ptr<DialogState> state = stateOf(window);
    std::vector<Xo::Win::DialogInput> steps;
    int defaultButton = 0;
    {
        Registry& r = registry();
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        ++r.shown[templateId];
        auto& queue = r.scripts[templateId];
        if (!queue.empty()) {
            // Taken off the queue before WM_INITDIALOG, so a nested run of the same template gets
            // the next script, not this one.
            steps = std::move(queue.front());
            queue.pop_front();
        }
        defaultButton = r.templates[templateId].defaultButton;
    }
    callProc(window, WM_INITDIALOG, 0, param);
    for (const auto& step : steps) {
        if (state->ended) break;
        if (step.kind == Xo::Win::DialogInput::Press)
            Xo::Win::pressDialogButton(window, step.control);
        else
            CheckDlgButton(window, step.control, step.kind == Xo::Win::DialogInput::Check ? 1 : 0);
    }
    if (!state->ended && defaultButton) Xo::Win::pressDialogButton(window, defaultButton);
    if (!state->ended) callProc(window, WM_CLOSE, 0, 0);
    // Fixed before WM_DESTROY, so an EndDialog call in that handler no longer changes the result.
    const INT_PTR result = state->ended ? state->result : -1;
    std::function<void(int, HWND, INT_PTR)> observer;
    {
        Registry& r = registry();
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        // Copied so that the observer runs unlocked and may even replace itself.
        observer = r.observer;
    }
    if (observer) observer(templateId, window, result);
    callProc(window, WM_DESTROY, 0, 0);
    // The state goes before the window, so a message arriving during DestroyWindow gets the
    // default handling.
    forget(window);
    DestroyWindow(window);
    return result;
}

// The WM_INITDIALOG handler runs before the handle is returned, so the procedure must use its own
// window argument there.
HWND CreateDialogParamA(HINSTANCE, int templateId, HWND, DLGPROC proc, LPARAM param) {
    HWND window = createDialog(templateId, proc, false);
    if (window) callProc(window, WM_INITDIALOG, 0, param);
    return window;
}

// Only marks the dialog; DialogBoxParamA sees the flag and does the cleanup. A second call
// overwrites the first result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    std::shared_ptr<DialogState> state = stateOf(dialog);
    if (!state) return 0;
    state->ended = true;
    state->result = result;
    return 1;
}

BOOL DestroyDialogWindow(HWND dialog) {
    if (!stateOf(dialog)) return 0;
    callProc(dialog, WM_DESTROY, 0, 0);
    forget(dialog);
    DestroyWindow(dialog);
    return 1;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return LRESULT(callProc(window, message, wParam, lParam));
}

// Returns the previous value, or 0 for an index other than GWLP_USERDATA. A dialog's value lives
// in its state and goes with it; another window gets a map entry that starts at 0.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    if (index != GWLP_USERDATA) return 0;
    if (std::shared_ptr<DialogState> state = stateOf(window)) return std::exchange(state->userData, value);
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    return std::exchange(r.userData[window], value);
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    if (index != GWLP_USERDATA) return 0;
    if (std::shared_ptr<DialogState> state = stateOf(window)) return state->userData;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    // find rather than operator[], so reading an unset window adds no entry.
    auto it = r.userData.find(window);
    return it == r.userData.end() ? 0 : it->second;
}

// The pointer lies inside the dialog's state, so it must not be kept past the dialog's end. With
// duplicate ids the first control in template order wins.
DialogControl* GetDialogControl(HWND dialog, int id) {
    std::shared_ptr<DialogState> state = stateOf(dialog);
    if (!state) return nullptr;
    for (DialogControl& c : state->controls)
        if (c.id == id) return &c;
    return nullptr;
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
    DialogControl* c = GetDialogControl(dialog, id);
    if (!c) return 0;
    c->text = text ? text : "";
    return 1;
}

// Copies at most size - 1 characters and then the terminator: "Hello" with size 4 gives "Hel" and
// returns 3. The buffer is emptied before the control is checked, so a missing control leaves an
// empty string.
UINT GetDlgItemTextA(HWND dialog, int id, char* text, int size) {
    DialogControl* c = GetDialogControl(dialog, id);
    if (!text || size <= 0) return 0;
    text[0] = '\0';
    if (!c) return 0;
    const std::size_t n = std::min(c->text.size(), std::size_t(size - 1));
    std::memcpy(text, c->text.data(), n);
    text[n] = '\0';
    return UINT(n);
}

// Changes the model only: no WM_COMMAND is sent and other controls keep their check.
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    DialogControl* c = GetDialogControl(dialog, id);
    if (!c) return 0;
    c->checked = check != 0;
    return 1;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    DialogControl* c = GetDialogControl(dialog, id);
    return c && c->checked ? 1 : 0;
}

// A disabled control ignores pressDialogButton, but CheckDlgButton can still change it.
BOOL EnableDlgItem(HWND dialog, int id, bool enable) {
    DialogControl* c = GetDialogControl(dialog, id);
    if (!c) return 0;
    c->enabled = enable;
    return 1;
}

bool IsDlgItemEnabled(HWND dialog, int id) {
    DialogControl* c = GetDialogControl(dialog, id);
    return c && c->enabled;
}

// Hiding a control also makes pressDialogButton ignore it.
BOOL ShowDlgItem(HWND dialog, int id, bool show) {
    DialogControl* c = GetDialogControl(dialog, id);
    if (!c) return 0;
    c->shown = show;
    return 1;
}

BOOL EnableDialogWindow(HWND dialog, bool enable) {
    std::shared_ptr<DialogState> state = stateOf(dialog);
    if (!state) return 0;
    state->enabled = enable;
    return 1;
}

bool IsDialogWindowEnabled(HWND dialog) {
    std::shared_ptr<DialogState> state = stateOf(dialog);
    return state && state->enabled;
}

// Points into the dialog's state, so copy the text if it must outlive the dialog.
const char* GetDialogTitle(HWND dialog) {
    std::shared_ptr<DialogState> state = stateOf(dialog);
    return state ? state->title.c_str() : nullptr;
}

int GetDialogTemplateId(HWND dialog) {
    std::shared_ptr<DialogState> state = stateOf(dialog);
    return state ? state->templateId : 0;
}

bool GetDialogPosition(HWND dialog, int& x, int& y) {
    std::shared_ptr<DialogState> state = stateOf(dialog);
    if (!state) return false;
    x = state->x;
    y = state->y;
    return true;
}

void SetDialogPosition(HWND dialog, int x, int y) {
    if (std::shared_ptr<DialogState> state = stateOf(dialog)) {
        state->x = x;
        state->y = y;
    }
}

void ListReset(HWND dialog, int id) {
    if (DialogControl* c = GetDialogControl(dialog, id)) {
        c->items.clear();
        // The selection is an index into items, so it cannot outlast them.
        c->selection = -1;
    }
}

int ListAddItem(HWND dialog, int id, const std::string& text, LPARAM data) {
    DialogControl* c = GetDialogControl(dialog, id);
    if (!c) return -1;
    c->items.emplace_back(text, data);
    return int(c->items.size()) - 1;
}

int ListGetSelection(HWND dialog, int id) {
    DialogControl* c = GetDialogControl(dialog, id);
    return c ? c->selection : -1;
}

// An index outside the list clears the selection: with 3 items, index 3 gives -1. No message is
// sent.
void ListSetSelection(HWND dialog, int id, int index) {
    DialogControl* c = GetDialogControl(dialog, id);
    if (c) c->selection = (index >= 0 && index < int(c->items.size())) ? index : -1;
}

// Empty for a missing control or index, which looks the same as an item without text.
std::string ListGetText(HWND dialog, int id, int index) {
    DialogControl* c = GetDialogControl(dialog, id);
    if (!c || index < 0 || index >= int(c->items.size())) return {};
    return c->items[std::size_t(index)].first;
}

// Returns a copy, so the caller may destroy dialogs while walking it.
std::vector<HWND> ListDialogs() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    return r.order;
}

// Window and id together name a timer; setting the same pair again restarts it with the new period
// instead of adding a second one.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, void*) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    // A period of 0 would never move due forward, and advanceVirtualClock would loop forever.
    const std::uint32_t period = std::max<UINT>(elapseMs, 1);
    for (Timer& t : r.timers)
        if (t.window == window && t.id == id) {
            t.period = period;
            t.due = r.clock + period;
            return id;
        }
    r.timers.push_back(Timer{window, id, period, r.clock + period});
    return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    const auto before = r.timers.size();
    r.timers.erase(std::remove_if(r.timers.begin(), r.timers.end(),
                                  [&](const Timer& t) { return t.window == window && t.id == id; }),
                   r.timers.end());
    // The size shrinks only if such a timer existed.
    return r.timers.size() != before ? 1 : 0;
}

namespace Xo::Win {

// Scripts for a template are used in the order they were added, one per run.
void scriptDialogInput(int templateId, std::vector<DialogInput> steps) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.scripts[templateId].push_back(std::move(steps));
}

// Templates, the observer, timers and the clock are kept.
void resetDialogScripts() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.scripts.clear();
    r.shown.clear();
}

void setModalObserver(std::function<void(int, HWND, INT_PTR)> observer) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.observer = std::move(observer);
}

// Counted as a run starts, so a dialog that is still open is included.
int modalDialogsShown(int templateId) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto it = r.shown.find(templateId);
    return it == r.shown.end() ? 0 : it->second;
}

// The check state changes before WM_COMMAND goes out, so the handler reads the new value. The
// control is not touched after the send, since the handler may have destroyed the dialog.
void pressDialogButton(HWND dialog, int id) {
    DialogControl* c = GetDialogControl(dialog, id);
    if (!c || !c->enabled || !c->shown) return;
    if (c->kind == ControlKind::Check) c->checked = !c->checked;
    if (c->kind == ControlKind::Radio) c->checked = true;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(unsigned(id), BN_CLICKED), 0);
}

// Delivers one message per pass, earliest due time first; equal times go in the order the timers
// were added. With a period of 40 set at time 0, advancing by 100 sends at 40 and 80; the next is
// due at 120, so the clock stops at 100.
void advanceVirtualClock(std::uint32_t ms) {
    Registry& r = registry();
    std::uint64_t end;
    {
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        end = r.clock + ms;
    }
    for (;;) {
        Timer next{};
        {
            std::lock_guard<std::recursive_mutex> lock(r.mutex);
            auto it = std::min_element(r.timers.begin(), r.timers.end(),
                                       [](const Timer& a, const Timer& b) { return a.due < b.due; });
            if (it == r.timers.end() || it->due > end) {
                r.clock = end;
                return;
            }
            // The clock stands at the due time during the handler, so a timer set there counts
            // from that moment.
            r.clock = it->due;
            // Rescheduled and copied before the send, because the handler may kill or add timers
            // and so invalidate the iterator.
            it->due += it->period;
            next = *it;
        }
        SendMessageA(next.window, WM_TIMER, next.id, 0);
    }
}

std::uint64_t virtualClockMs() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    return r.clock;
}

int activeTimers() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    return int(r.timers.size());
}

} // namespace Xo::Win
