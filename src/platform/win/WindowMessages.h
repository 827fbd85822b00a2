// Windows, window classes and per-thread message queues. A window belongs to
// the thread that created it; a message posted to it (from any thread) waits
// in that thread's queue until that thread peeks or dispatches it. Windows
// here are never shown: only their procedures and queues exist.
#pragma once

#include <cstdint>

struct WindowRecord;
using HWND = WindowRecord*;
using HINSTANCE = void*;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using BOOL = int;
using ATOM = unsigned short;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr DWORD WS_POPUP = 0x80000000u;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Message hooks: a WH_GETMESSAGE hook of a thread sees every message that
// thread takes with PeekMessageA, before PeekMessageA returns it (code
// HC_ACTION, wParam PM_REMOVE or PM_NOREMOVE, lParam the MSG*). The hook
// installed last runs first; CallNextHookEx passes the call down the chain.
struct HookRecord;
using HHOOK = HookRecord*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
inline constexpr int WH_GETMESSAGE = 3;
inline constexpr int HC_ACTION = 0;

struct WNDCLASSA {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    void* hIcon = nullptr;
    void* hCursor = nullptr;
    void* hbrBackground = nullptr;
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// 0 when the name is missing, the procedure is null or the class exists.
ATOM RegisterClassA(const WNDCLASSA* windowClass);
// False while a window of the class exists or when there is no such class.
BOOL UnregisterClassA(const char* className, HINSTANCE instance);
// Null for an unknown class. The window belongs to the calling thread.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, void* menu, HINSTANCE instance, void* param);
// Drops the window's pending messages; false for a window that is not alive.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Any thread; false for a window that is not alive.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The calling thread's queue only: the first message of the window (any
// window for null) whose number lies in [min, max] (every number when both
// are 0); with PM_REMOVE it is taken out.
BOOL PeekMessageA(MSG* msg, HWND window, UINT min, UINT max, UINT removeFlag);
// Calls the window's procedure on the calling thread (0 for a dead window).
LRESULT DispatchMessageA(const MSG* msg);
DWORD GetCurrentThreadId();

// The same number for the same name (compared without case), in
// 0xC000..0xFFFF; 0 for a null or empty name.
UINT RegisterWindowMessageA(const char* name);
// Only WH_GETMESSAGE for one thread (threadId not 0) is known; null otherwise.
HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
// Calls the next hook of the chain hook belongs to; 0 when there is none.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// False for a hook that is not installed.
BOOL UnhookWindowsHookEx(HHOOK hook);

namespace Xo::Win {

// The stand-in's message loop step: dispatches every message waiting in the
// calling thread's queue (also those posted meanwhile); returns how many.
int dispatchPendingMessages();
// Messages waiting in the calling thread's queue.
int countPendingMessages(HWND window = nullptr, UINT min = 0, UINT max = 0);

} // namespace Xo::Win
