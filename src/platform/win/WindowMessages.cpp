#include "platform/win/WindowMessages.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

struct WindowRecord {
    WNDPROC proc;
    std::string className;
    std::thread::id owner;
};

namespace {

struct WindowSystem {
    std::mutex mutex;
    std::map<std::string, WNDCLASSA> classes;
    std::unordered_map<HWND, std::unique_ptr<WindowRecord>> windows;
    std::unordered_map<std::thread::id, std::deque<MSG>> queues;
};

WindowSystem& system() {
    static WindowSystem s;
    return s;
}

bool inRange(UINT message, UINT min, UINT max) { return (min == 0 && max == 0) || (message >= min && message <= max); }

} // namespace

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
    WindowSystem& s = system();
    std::lock_guard<std::mutex> guard(s.mutex);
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

BOOL PeekMessageA(MSG* msg, HWND window, UINT min, UINT max, UINT removeFlag) {
    WindowSystem& s = system();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto q = s.queues.find(std::this_thread::get_id());
    if (q == s.queues.end()) return 0;
    for (auto it = q->second.begin(); it != q->second.end(); ++it) {
        if ((window && it->hwnd != window) || !inRange(it->message, min, max)) continue;
        if (msg) *msg = *it;
        if (removeFlag & PM_REMOVE) q->second.erase(it);
        return 1;
    }
    return 0;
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

DWORD GetCurrentThreadId() { return DWORD(std::hash<std::thread::id>()(std::this_thread::get_id())); }

namespace Xo::Win {

int dispatchPendingMessages() {
    int n = 0;
    MSG msg;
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
