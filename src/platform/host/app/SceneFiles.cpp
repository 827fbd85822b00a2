/*
 * Gives scene loading whole files by name, either from disk or from a table in memory. Both
 * sources keep the same contract: read and exists report failure by an empty optional or false,
 * with the reason in error, and use the same wording for a missing or oversized file. On disk a
 * name is first resolved against the base folder, then checked to be a regular file, and only then
 * opened.
 */
#include "platform/host/app/SceneFiles.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A regular file (after links) or the reason it is not one.
bool isRegularFile(const std::string& path, std::string& error)
{
    // The error_code overload reports a failed lookup here instead of throwing filesystem_error.
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) {
        error = "no such file";
        return false;
    }
    // Checked before any open, since opening a FIFO can block and a device has no meaningful size.
    if (!fs::is_regular_file(st)) {
        error = "not a regular file";
        return false;
    }
    return true;
}

} // namespace

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& error)
{
    if (!isRegularFile(path, error))
        return std::nullopt;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        error = ec.message();
        return std::nullopt;
    }
    // A file of exactly maxBytes passes. The test precedes the allocation below, so an oversized
    // file costs no memory.
    if (size > maxBytes) {
        error = "larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    // Read at most one byte past the limit: a file that grows meanwhile is
    // refused rather than followed.
    std::string content(std::size_t(size), '\0');
    in.read(content.data(), std::streamsize(size));
    // A file that shrank gives fewer bytes than asked for; the string is cut to what arrived and
    // returned. After such a short read peek reports end of file, so only a surplus byte is
    // refused.
    content.resize(std::size_t(in.gcount()));
    if (in.peek() != std::char_traits<char>::eof()) {
        error = "changed while it was read";
        return std::nullopt;
    }
    return content;
}

DiskSceneFiles::DiskSceneFiles(std::string baseFolder) : _base(std::move(baseFolder)) {}

std::string DiskSceneFiles::resolve(const std::string& name) const
{
    if (name.empty())
        return {};
    const fs::path p(name);
    if (p.is_absolute() || _base.empty())
        return p.lexically_normal().string();
    return (fs::path(_base) / p).lexically_normal().string();
}

std::optional<std::string> DiskSceneFiles::read(const std::string& name, std::size_t maxBytes,
                                                std::string& error) const
{
    const std::string path = resolve(name);
    if (path.empty()) {
        error = "empty file name";
        return std::nullopt;
    }
    return ReadRegularFile(path, maxBytes, error);
}

bool DiskSceneFiles::exists(const std::string& name, std::string& error) const
{
    const std::string path = resolve(name);
    if (path.empty()) {
        error = "empty file name";
        return false;
    }
    if (!isRegularFile(path, error))
        return false;
    // Opening the file also proves it readable, so one without read permission counts as absent,
    // with the system's reason.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// An exact name wins over the fallback; with a fallback set, no name is missing. The pointer
// refers into this object, so read hands out a copy.
const std::string* MemorySceneFiles::lookup(const std::string& name) const
{
    auto it = _files.find(name);
    if (it != _files.end())
        return &it->second;
    return _fallback ? &*_fallback : nullptr;
}

std::string MemorySceneFiles::resolve(const std::string& name) const { return lookup(name) ? name : std::string(); }

std::optional<std::string> MemorySceneFiles::read(const std::string& name, std::size_t maxBytes,
                                                  std::string& error) const
{
    const std::string* s = lookup(name);
    if (!s) {
        error = "no such file";
        return std::nullopt;
    }
    if (s->size() > maxBytes) {
        error = "larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    return *s;
}

bool MemorySceneFiles::exists(const std::string& name, std::string& error) const
{
    if (lookup(name))
        return true;
    error = "no such file";
    return false;
}
