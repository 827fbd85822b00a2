#pragma once
// The core's viewport services: redrawing the viewports (only ever on the
// user-interface thread), the main window that cross-thread redraw
// messages go to, and the command panel's mode and sub-object level that
// tell whether the user is editing sub-objects. One per process
// (GetViewportCore); a program sets the handler that does the redraw.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/host/Interval.h"
#include "platform/win/WindowMessages.h"

class ReferenceTarget;

// Command-panel modes.
inline constexpr int TASK_MODE_CREATE = 1;
inline constexpr int TASK_MODE_MODIFY = 2;

class ViewportCore {
public:
    // Called for every redraw, on the thread that asked for it; complete
    // for a complete redraw.
    using RedrawHandler = std::function<void(TimeValue t, std::uint32_t flags, bool complete)>;

    void RedrawViews(TimeValue t, std::uint32_t flags, ReferenceTarget* changed = nullptr);
    void ForceCompleteRedraw(int doDisabled = 1);
    void SetRedrawHandler(RedrawHandler handler);

    // What the redraws so far were: counts, and the last one's time, flags
    // and thread (GetCurrentThreadId).
    int GetRedrawCount() const { return _redraws.load(); }
    int GetCompleteRedrawCount() const { return _completeRedraws.load(); }
    TimeValue GetLastRedrawTime() const { return _lastTime.load(); }
    std::uint32_t GetLastRedrawFlags() const { return _lastFlags.load(); }
    DWORD GetLastRedrawThread() const { return _lastThread.load(); }

    HWND GetMAXHWnd() const { return _mainWindow.load(); }
    void SetMAXHWnd(HWND window) { _mainWindow.store(window); }

    int GetCommandPanelTaskMode() const { return _panelMode.load(); }
    void SetCommandPanelTaskMode(int mode) { _panelMode.store(mode); }
    int GetSubObjectLevel() const { return _subObjectLevel.load(); }
    void SetSubObjectLevel(int level) { _subObjectLevel.store(level); }

    // Counts, panel state and handler back to their start.
    void Reset();

private:
    void redraw(TimeValue t, std::uint32_t flags, bool complete);

    std::mutex _mutex;
    RedrawHandler _handler;
    std::atomic<int> _redraws{0};
    std::atomic<int> _completeRedraws{0};
    std::atomic<TimeValue> _lastTime{0};
    std::atomic<std::uint32_t> _lastFlags{0};
    std::atomic<DWORD> _lastThread{0};
    std::atomic<HWND> _mainWindow{nullptr};
    std::atomic<int> _panelMode{TASK_MODE_CREATE};
    std::atomic<int> _subObjectLevel{0};
};

ViewportCore* GetViewportCore();
