/*
 * Keeps one process-wide map from code to path, which every access locks with the same mutex.
 */
#include "platform/host/HostDirectories.h"

#include <map>
#include <mutex>

namespace {

std::mutex& dirMutex() {
    static std::mutex m;
    return m;
}

// Built on first use, so static initializers elsewhere can call in; hold dirMutex() while using
// the reference.
std::map<int, std::string>& dirMap() {
    static std::map<int, std::string> m;
    return m;
}

} // namespace

std::string GetHostDirectory(int code) {
    std::lock_guard<std::mutex> g(dirMutex());
    const auto it = dirMap().find(code);
    return it == dirMap().end() ? std::string() : it->second;
}

void SetHostDirectory(int code, std::string path) {
    std::lock_guard<std::mutex> g(dirMutex());
    dirMap()[code] = std::move(path);
}

void ClearHostDirectories() {
    std::lock_guard<std::mutex> g(dirMutex());
    dirMap().clear();
}
