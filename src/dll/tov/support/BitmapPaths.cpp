#include "dll/tov/support/BitmapPaths.h"

#include "platform/host/BitmapManager.h"

#include <cstring>
#include <string>
#include <vector>

namespace Xo {

void collectBitmapPaths(char*& paths) {
    const std::vector<std::string> dirs = BMMGetMapDirs();
    std::size_t total = 1;
    for (const std::string& d : dirs) total += d.size() + 1;

    char* result = new char[total];
    char* p = result;
    for (const std::string& d : dirs) {
        // A directory name cannot hold a NUL; cut there so the list stays parsable.
        const std::size_t n = std::strlen(d.c_str());
        std::memcpy(p, d.c_str(), n);
        p += n;
        *p++ = '\0';
    }
    *p = '\0';

    delete[] paths;
    paths = result;
}

} // namespace Xo
