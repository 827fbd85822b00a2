// Diagnostics of the meshing library: printf-style text to the script
// listener ("error: ...") and an error entry in the host log. Returns; the
// work goes on with the data as it is.
#pragma once

namespace Xo {

void MeshError(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace Xo
