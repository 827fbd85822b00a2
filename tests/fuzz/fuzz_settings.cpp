// The private settings file: written as the input says into the host's
// plug-in configuration directory, then read through every getter.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "dll/tov/support/Settings.h"
#include "platform/host/HostDirectories.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One directory per process, removed when the process ends.
    struct Directory {
        std::string path;
        Directory() {
            path = (std::filesystem::temp_directory_path() / "xo-fuzz-settings-XXXXXX").string();
            if (!::mkdtemp(path.data())) std::abort();
            SetHostDirectory(HOST_DIR_PLUGIN_CONFIG, path);
        }
        ~Directory() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Directory directory;
    const std::string& dir = directory.path;
    {
        std::ofstream out(dir + "/TavrinRadiosity.ini", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    ResetPluginIniPath();
    const float weight = GetShootingWeight();
    if (!(weight >= 0.0f && weight <= 1.0f)) std::abort();
    if (GetWebSplitHorz() < 1 || GetWebSplitVert() < 1 || GetWebMinimumSamples() < 1) std::abort();
    LoadIgnoreLightChanges();
    GetIgnoreLightChanges();
    ReadMultiThreadSetting();
    ReadShareMeshesSetting();
    return 0;
}
