/*
 * Formats a message once and sends the same text to the script listener and, when there is a core
 * interface, to the host log.
 */
#include "dll/tov/meshing/MeshError.h"

#include <cstdarg>
#include <cstdio>

#include "platform/host/CoreInterface.h"
#include "platform/host/ScriptListener.h"

namespace Xo {

void MeshError(const char* format, ...)
{
    char text[1024];
    text[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        // Longer text is cut to 1023 characters and stays terminated.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    GetScriptListener().Printf("error: %s\n", text);
    if (CoreInterface* core = GetCOREInterface())
        core->Log()->LogEntry(LOG_TYPE_ERROR, false, "Varn Initial Meshing", "%s\n", text);
}

}  // namespace Xo
