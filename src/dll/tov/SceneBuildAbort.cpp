/*
 * Turns a held Escape key into a ProcessAborted exception, which unwinds the scene build from
 * inside the meshing, after a Yes/No question where one is wanted.
 */
#include "dll/tov/SceneBuildAbort.h"

#include "platform/win/KeyState.h"
#include "platform/win/MessageBox.h"

namespace Xo {

void AbortSceneBuild::Check() {
    // The high bit tells that the key is down at this moment.
    if (!(GetAsyncKeyState(VK_ESCAPE) & 0x8000)) return;
    if (_askFirst) {
        const int answer =
            MessageBoxA(nullptr, "Do you want to abort loading the radiosity and discard the solution?", "Radiosity",
                        MB_YESNO | MB_ICONEXCLAMATION | MB_TASKMODAL);
        if (answer != IDYES) return;
    }
    throw ProcessAborted();
}

} // namespace Xo
