/*
 * Reads tuning values from the private settings file and replaces unusable ones by defaults. Each
 * read gets the path from GetPluginIniPath, which builds it under a mutex, then goes through
 * readText or readInt. Fractions are read as text and converted by toNumber, so the process locale
 * cannot change their meaning. Only the light-change flag is held in memory.
 */
#include "dll/tov/support/Settings.h"

#include "platform/host/HostDirectories.h"
#include "platform/win/PrivateProfile.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <mutex>

namespace {

constexpr const char* kFileName = "TavrinRadiosity.ini";
constexpr const char* kRadiosity = "Radiosity";
constexpr const char* kWebs = "PhotometricWebs";

// A static inside the function is built on first use, so the path also works while other files'
// statics are being initialised.
std::mutex& pathMutex() {
    static std::mutex m;
    return m;
}

std::string& pathSlot() {
    static std::string p;
    return p;
}

std::atomic<bool> gIgnoreLightChanges{false};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The value of a text key, at most 127 characters as the original reads it.
std::string readText(const char* section, const char* key) {
    char buffer[128];
    const std::string path = GetPluginIniPath();
    GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, path.c_str());
    return buffer;
}

int readInt(const char* section, const char* key, int defaultValue) {
    const std::string path = GetPluginIniPath();
    return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, path.c_str()));
}

// The C runtime's text-to-number conversion, in the "C" locale whatever the
// process locale is (a decimal point, never a comma).
double toNumber(const std::string& text) {
    // Created once and kept for the life of the process. Should that fail, the conversion follows
    // the process locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (!cLocale) return std::strtod(text.c_str(), nullptr);
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// With a fallback of 4, both 0 and -3 give 4, while 1 is kept.
int atLeastOne(int value, int fallback) { return value < 1 ? fallback : value; }

} // namespace

std::string GetPluginIniPath() {
    std::lock_guard<std::mutex> g(pathMutex());
    std::string& path = pathSlot();
    if (path.empty()) {
        std::string dir = GetHostDirectory(HOST_DIR_PLUGIN_CONFIG);
        // An unknown directory is not remembered, so a later call tries again. The test comes
        // before the stripping, so a directory of just "/" still gives "/TavrinRadiosity.ini".
        if (!dir.empty()) {
            while (!dir.empty() && isSeparator(dir.back())) dir.pop_back();
            path = dir + '/' + kFileName;
        }
    }
    // Returned by value, so the caller's copy stays valid when another thread resets the path.
    return path;
}

void ResetPluginIniPath() {
    std::lock_guard<std::mutex> g(pathMutex());
    pathSlot().clear();
}

float GetShootingWeight() {
    const std::string text = readText(kRadiosity, "ShootingWeight");
    if (!text.empty()) {
        const double n = toNumber(text);
        // Text that is not a number converts to 0, which lies in the range and is returned as 0;
        // "7" is out of range and gives 0.5.
        if (n >= 0.0 && n <= 1.0) return static_cast<float>(n);  // NaN fails both
    }
    return 0.5f;
}

int GetWebSplitHorz() { return atLeastOne(readInt(kWebs, "SplitHorz", 4), 4); }

int GetWebSplitVert() { return atLeastOne(readInt(kWebs, "SplitVert", 4), 4); }

int GetWebMinimumSamples() { return atLeastOne(readInt(kWebs, "MinimumSamples", 5), 5); }

void LoadIgnoreLightChanges() {
    gIgnoreLightChanges.store(readInt(kRadiosity, "IgnoreLightChanges", 0) != 0);
}

bool GetIgnoreLightChanges() { return gIgnoreLightChanges.load(); }

bool ReadMultiThreadSetting() { return readInt(kRadiosity, "MultiThread", 1) != 0; }

float ReadShareMeshesSetting() {
    const std::string text = readText(kRadiosity, "ShareMeshes");
    if (text.empty()) return 1.5f;
    return static_cast<float>(toNumber(text));
}
