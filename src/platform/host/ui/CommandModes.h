// The host's command modes, mouse callbacks and viewports. One command mode
// is current at a time; setting another exits the current one. The
// viewport maps a screen point to a world ray through the active viewport's
// view (the host program's camera).
#pragma once

#include "platform/host/Interval.h"
#include "platform/host/Point3.h"
#include "platform/host/View.h"
#include "platform/host/ViewExp.h"
#include "platform/win/Dialogs.h"


// Mouse messages.
inline constexpr int MOUSE_ABORT = 0;
inline constexpr int MOUSE_POINT = 1;
inline constexpr int MOUSE_MOVE = 2;
inline constexpr int MOUSE_FREEMOVE = 6;
inline constexpr int MOUSE_PROPCLICK = 8;
// Flags: a button went down.
inline constexpr int MOUSE_LBUTTON = 8;

class MouseCallBack {
public:
    virtual ~MouseCallBack() = default;
    virtual int proc(HWND window, int message, int point, int flags, IPoint2 m) = 0;
};

class CommandMode {
public:
    virtual ~CommandMode() = default;
    virtual int Class() = 0;
    virtual int ID() = 0;
    virtual MouseCallBack* MouseProc(int* numPoints) = 0;
    // The foreground-change marker (1: the host's selection marker).
    virtual int ChangeFgProc() { return 1; }
    virtual void EnterMode() = 0;
    virtual void ExitMode() = 0;
};

// The current mode exits, mode enters and becomes current.
void SetCommandMode(CommandMode* mode);
// Removes mode: when current it exits and no mode is current.
void DeleteMode(CommandMode* mode);
CommandMode* GetCommandMode();

// A viewport with the active viewport's view (ActiveViewport.h), for
// mapping screen points to world rays; release it with ReleaseViewport.
ViewExp* GetViewport(HWND window);
void ReleaseViewport(ViewExp* viewport);

namespace Xo::Host {
// Sends a mouse message to the current command mode's callback: what it
// answered, or -1 when no mode is current.
int sendMouse(int message, int x, int y, int flags);
} // namespace Xo::Host
