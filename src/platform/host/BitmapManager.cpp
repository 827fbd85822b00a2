/*
 * Keeps a mutex-guarded list of map directories and resolves file names against a copy of it. Both
 * the list and its mutex are function-local statics, so they exist at first use even during static
 * initialisation.
 */
#include "platform/host/BitmapManager.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

std::mutex& dirsMutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& dirs() {
    static std::vector<std::string> d;
    return d;
}

bool isFile(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports a failed query as false instead of throwing.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

int BMMGetMapDirCount() {
    std::lock_guard<std::mutex> g(dirsMutex());
    return static_cast<int>(dirs().size());
}

std::string BMMGetMapDir(int i) {
    std::lock_guard<std::mutex> g(dirsMutex());
    if (i < 0 || static_cast<std::size_t>(i) >= dirs().size()) return {};
    return dirs()[static_cast<std::size_t>(i)];
}

std::vector<std::string> BMMGetMapDirs() {
    std::lock_guard<std::mutex> g(dirsMutex());
    return dirs();
}

void BMMSetMapDirs(std::vector<std::string> d) {
    std::lock_guard<std::mutex> g(dirsMutex());
    dirs() = std::move(d);
}

bool BMMGetFullFilename(BitmapInfo* info) {
    if (!info) return false;
    const std::string name = info->Name();
    if (name.empty()) return false;
    if (isFile(name)) return true;

    const std::size_t cut = name.find_last_of("/\\");
    // For example "a\b/wood.png" gives "wood.png", whichever separator comes last.
    const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    if (base.empty() || base == "." || base == "..") return false;

    // Looping over a copy keeps the mutex free during the file checks. Trailing separators are
    // trimmed down to one character, so "maps//" gives "maps/wood.png" while "/" stays the root.
    for (std::string dir : BMMGetMapDirs()) {
        while (dir.size() > 1 && isSeparator(dir.back())) dir.pop_back();
        if (dir.empty()) continue;
        const std::string candidate = isSeparator(dir.back()) ? dir + base : dir + '/' + base;
        if (isFile(candidate)) {
            info->SetName(candidate.c_str());
            return true;
        }
    }
    return false;
}
