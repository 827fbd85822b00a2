// The host bitmap manager's map directories as one multi-string, the form in
// which the photometric web loader takes its search directories.
#pragma once

namespace Xo {

// Deletes (delete[]) the array paths points to and replaces it by a new one:
// each map directory followed by a NUL, then one more NUL (a lone NUL when
// there are none). The caller owns the result and frees it with delete[].
void collectBitmapPaths(char*& paths);

} // namespace Xo
