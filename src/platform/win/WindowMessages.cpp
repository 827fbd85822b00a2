/*
 * Emulates window classes, windows, message queues and message hooks in memory, all kept in one
 * process-wide WindowSystem guarded by a single mutex. A class must be registered before a window
 * can be created from it; PostMessageA then files a message under the window's owner thread, and
 * that thread takes it with PeekMessageA and hands it to DispatchMessageA. Window procedures and
 * hooks are called with the mutex released, because it is not recursive and they may call back
 * into these functions.
 */
#include "platform/win/WindowMessages.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

// A window's handle is the address of its record. The procedure is copied from the class at
// creation, so dispatching needs no class lookup, and owner selects the queue for posted messages.
struct WindowRecord {
    WNDPROC proc;
    std::string className;
    std::thread::id owner;
};

struct HookRecord {
    HOOKPROC proc;
    DWORD thread;
};

namespace {

struct WindowSystem {
    std::mutex mutex;
    std::map<std::string, WNDCLASSA> classes;
    std::unordered_map<HWND, std::unique_ptr<WindowRecord>> windows;
    std::unordered_map<std::thread::id, std::deque<MSG>> queues;
    std::map<std::string, UINT> messageNames;
    // Installed hooks, the last installed first.
    std::deque<std::unique_ptr<HookRecord>> hooks;
};

WindowSystem& system() {
    static WindowSystem s;
    return s;
}

// Both bounds 0 means no filter, so a range holding WM_NULL alone cannot be asked for.
bool inRange(UINT message, UINT min, UINT max) { return (min == 0 && max == 0) || (message >= min && message <= max); }

} // namespace

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
    WindowSystem& s = system();
    std::lock_guard<std::mutex> guard(s.mutex);
    // emplace leaves an existing class untouched and reports it as not inserted. The key is a copy
    // of the name, so lookups do not depend on the caller's string.
    if (!s.classes.emplace(windowClass->lpszClassName, *windowClass).second) return 0;
    return ATOM(s.classes.size());
}

BOOL UnregisterClassA(const char* className, HINSTANCE) {
    if (!className) return 0;
    WindowSystem& s = system();
    std::lock_guard<std::mutex> guard(s.mutex);
    for (const auto& w : s.windows)
        if (w.second->className == className) return 0;
    return s.classes.erase(className) ? 1 : 0;
}

HWND CreateWindowExA(DWORD, const char* className, const char*, DWORD, int, int, int, int, HWND, void*, HINSTANCE,
                     void*) {
    if (!className) return nullptr;
    WindowSystem& s = system();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto c = s.classes.find(className);
    if (c == s.classes.end()) return nullptr;
    auto record = std::make_unique<WindowRecord>(WindowRecord{c->second.lpfnWndProc, className,
                                                              std::this_thread::get_id()});
    HWND window = record.get();
    s.windows.emplace(window, std::move(record));
    return window;
}

BOOL DestroyWindow(HWND window) {
    WindowSystem& s = system();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto w = s.windows.find(window);
    if (w == s.windows.end()) return 0;
    // PostMessageA files messages only under the owner, so just one queue has to be cleaned. This
    // matters because a later window may get the same address and would receive the leftovers.
    const auto q = s.queues.find(w->second->owner);
    if (q != s.queues.end())
        std::erase_if(q->second, [window](const MSG& m) { return m.hwnd == window; });
    s.windows.erase(w);
    return 1;
}

BOOL IsWindow(HWND window) {
    WindowSystem& s = system();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.windows.count(window) ? 1 : 0;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowSystem& s = system();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto w = s.windows.find(window);
    if (w == s.windows.end()) return 0;
    s.queues[w->second->owner].push_back(MSG{window, message, wParam, lParam});
    return 1;
}

// The first hook of the chain for thread at or after position from.
HOOKPROC findHook(WindowSystem& s, DWORD thread, std::size_t from, HHOOK* found) {
    // The caller must hold the mutex. All threads share one list, so hooks of other threads are
    // stepped over.
    for (std::size_t i = from; i < s.hooks.size(); ++i)
        if (s.hooks[i]->thread == thread) {
            *found = s.hooks[i].get();
            return s.hooks[i]->proc;
        }
    return nullptr;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT min, UINT max, UINT removeFlag) {
    WindowSystem& s = system();
    MSG taken;
    HOOKPROC hook = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        const auto q = s.queues.find(std::this_thread::get_id());
        if (q == s.queues.end()) return 0;
        auto it = std::find_if(q->second.begin(), q->second.end(), [&](const MSG& m) {
            return (!window || m.hwnd == window) && inRange(m.message, min, max);
        });
        if (it == q->second.end()) return 0;
        taken = *it;
        if (removeFlag & PM_REMOVE) q->second.erase(it);
        HHOOK unused = nullptr;
        hook = findHook(s, GetCurrentThreadId(), 0, &unused);
    }
    // Hooks run without the lock: they may post, peek or create windows.
    if (hook) hook(HC_ACTION, WPARAM(removeFlag & PM_REMOVE), LPARAM(&taken));
    // The hook had a pointer to this copy, so its changes reach the caller, but with PM_NOREMOVE
    // the queued message stays as it was.
    if (msg) *msg = taken;
    return 1;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    WNDPROC proc = nullptr;
    {
        WindowSystem& s = system();
        std::lock_guard<std::mutex> guard(s.mutex);
        const auto w = s.windows.find(msg->hwnd);
        if (w == s.windows.end()) return 0;
        proc = w->second->proc;
    }
    return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Hook records are matched by this hash cut to 32 bits, so SetWindowsHookExA needs a threadId
// obtained here.
DWORD GetCurrentThreadId() { return DWORD(std::hash<std::thread::id>()(std::this_thread::get_id())); }

UINT RegisterWindowMessageA(const char* name) {
    if (!name || !*name) return 0;
    std::string key(name);
    for (char& ch : key) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    WindowSystem& s = system();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto found = s.messageNames.find(key);
    if (found != s.messageNames.end()) return found->second;
    // Names are never removed, so the count gives the next free number: the first name gets 0xC000
    // and the 0x4000th gets 0xFFFF, after which new names are refused.
    if (s.messageNames.size() >= 0x4000) return 0;
    const UINT id = UINT(0xC000 + s.messageNames.size());
    s.messageNames.emplace(key, id);
    return id;
}

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    if (idHook != WH_GETMESSAGE || !proc || threadId == 0) return nullptr;
    WindowSystem& s = system();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.hooks.push_front(std::make_unique<HookRecord>(HookRecord{proc, threadId}));
    return s.hooks.front().get();
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    HOOKPROC next = nullptr;
    {
        WindowSystem& s = system();
        std::lock_guard<std::mutex> guard(s.mutex);
        const auto at = std::find_if(s.hooks.begin(), s.hooks.end(), [hook](const auto& h) { return h.get() == hook; });
        // A hook that removed itself before passing the call on ends the chain here.
        if (at == s.hooks.end()) return 0;
        HHOOK found = nullptr;
        // The search starts one past the current hook. With C and A on thread 1 and B on thread 2,
        // listed C, B, A, a call from C begins at index 1, skips B and finds A.
        next = findHook(s, (*at)->thread, std::size_t(at - s.hooks.begin()) + 1, &found);
    }
    return next ? next(code, wParam, lParam) : 0;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    WindowSystem& s = system();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto at = std::find_if(s.hooks.begin(), s.hooks.end(), [hook](const auto& h) { return h.get() == hook; });
    if (at == s.hooks.end()) return 0;
    s.hooks.erase(at);
    return 1;
}

namespace Xo::Win {

int dispatchPendingMessages() {
    int n = 0;
    MSG msg;
    // A procedure that posts a new message to its own thread for every one it handles keeps this
    // loop running. Messages are counted when taken, even if the window is gone by dispatch time.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
        ++n;
    }
    return n;
}

int countPendingMessages(HWND window, UINT min, UINT max) {
    WindowSystem& s = system();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto q = s.queues.find(std::this_thread::get_id());
    if (q == s.queues.end()) return 0;
    int n = 0;
    for (const MSG& m : q->second)
        if ((!window || m.hwnd == window) && inRange(m.message, min, max)) ++n;
    return n;
}

} // namespace Xo::Win
