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
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "xo-fuzz-settings-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        SetHostDirectory(HOST_DIR_PLUGIN_CONFIG, tmpl);
        return tmpl;
    }();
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
