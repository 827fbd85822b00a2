/*
 * Holds the one current command mode, switches between modes with paired exit and enter calls, and
 * routes mouse messages to the current mode's callback. The mode pointer is borrowed, so a mode
 * has to be removed with DeleteMode before it is destroyed.
 */
#include "platform/host/ui/CommandModes.h"

#include <cmath>
#include <mutex>

#include "platform/host/ActiveViewport.h"
#include "platform/host/Matrix3.h"

namespace {

struct Modes {
    CommandMode* current = nullptr;
};

Modes& modes() {
    static Modes* m = new Modes;
    return *m;
}

} // namespace

void SetCommandMode(CommandMode* mode) {
    Modes& m = modes();
    if (m.current == mode) return;
    if (CommandMode* previous = m.current) {
        // Cleared before ExitMode, so a DeleteMode call from inside it finds nothing current and
        // cannot exit the mode twice.
        m.current = nullptr;
        previous->ExitMode();
    }
    m.current = mode;
    if (mode) mode->EnterMode();
}

void DeleteMode(CommandMode* mode) {
    Modes& m = modes();
    if (!mode || m.current != mode) return;
    m.current = nullptr;
    mode->ExitMode();
}

CommandMode* GetCommandMode() { return modes().current; }

// Mouse callbacks map screen points through the active viewport's view.
ViewExp* GetViewport(HWND) { return new ViewExp(GetActiveViewport()->GetView()); }
void ReleaseViewport(ViewExp* viewport) { delete viewport; }


namespace Xo::Host {

int sendMouse(int message, int x, int y, int flags) {
    CommandMode* mode = GetCommandMode();
    if (!mode) return -1;
    // The mode may change the count, but each message goes out with point index 0.
    int points = 1;
    MouseCallBack* callback = mode->MouseProc(&points);
    if (!callback) return -1;
    return callback->proc(nullptr, message, 0, flags, IPoint2{x, y});
}

} // namespace Xo::Host
