/*
 * Records each redraw in atomics, which other threads can read without the mutex, then calls the
 * installed handler on the requesting thread. The mutex guards the handler alone.
 */
#include "platform/host/ViewportCore.h"

void ViewportCore::RedrawViews(TimeValue t, std::uint32_t flags, ReferenceTarget*) { redraw(t, flags, false); }

void ViewportCore::ForceCompleteRedraw(int) { redraw(_lastTime.load(), 0, true); }

void ViewportCore::redraw(TimeValue t, std::uint32_t flags, bool complete)
{
    (complete ? _completeRedraws : _redraws).fetch_add(1);
    _lastTime.store(t);
    _lastFlags.store(flags);
    _lastThread.store(GetCurrentThreadId());
    // The handler is copied under the lock and called outside it, so it may itself replace the
    // handler or redraw without deadlocking.
    RedrawHandler handler;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        handler = _handler;
    }
    if (handler)
        handler(t, flags, complete);
}

void ViewportCore::SetRedrawHandler(RedrawHandler handler)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _handler = std::move(handler);
}

// The main window is left as it was.
void ViewportCore::Reset()
{
    SetRedrawHandler(nullptr);
    _redraws.store(0);
    _completeRedraws.store(0);
    _lastTime.store(0);
    _lastFlags.store(0);
    _lastThread.store(0);
    _panelMode.store(TASK_MODE_CREATE);
    _subObjectLevel.store(0);
}

ViewportCore* GetViewportCore()
{
    static ViewportCore core;
    return &core;
}
