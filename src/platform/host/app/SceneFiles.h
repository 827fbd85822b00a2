#pragma once
// Where a scene's referenced files (OBJ meshes, photometric webs) come
// from. A name is resolved against the folder of the scene file unless it
// is absolute. Files are only ever opened for reading, one regular file at
// a time and up to a size limit, so that a scene naming a device, a folder
// or an endless stream gets an error instead of a hang.

#include <cstddef>
#include <map>
#include <optional>
#include <string>

class SceneFiles {
public:
    virtual ~SceneFiles() = default;

    // The path under which the named file is found (for lights, which open
    // their web files later), or empty when it cannot be resolved.
    virtual std::string resolve(const std::string& name) const = 0;
    // The file's content, or nullopt with the reason in error.
    virtual std::optional<std::string> read(const std::string& name, std::size_t maxBytes,
                                            std::string& error) const = 0;
    // Whether the named file exists and is a regular, readable file.
    virtual bool exists(const std::string& name, std::string& error) const = 0;
};

// Files on disk, relative names taken from one folder.
class DiskSceneFiles : public SceneFiles {
public:
    explicit DiskSceneFiles(std::string baseFolder);

    std::string resolve(const std::string& name) const override;
    std::optional<std::string> read(const std::string& name, std::size_t maxBytes,
                                    std::string& error) const override;
    bool exists(const std::string& name, std::string& error) const override;

private:
    std::string _base;
};

// Files held in memory by name (tests and fuzzing). With a fallback every
// name that is not held reads as that text.
class MemorySceneFiles : public SceneFiles {
public:
    void add(const std::string& name, std::string content) { _files[name] = std::move(content); }
    void setFallback(std::string content) { _fallback = std::move(content); }

    std::string resolve(const std::string& name) const override;
    std::optional<std::string> read(const std::string& name, std::size_t maxBytes,
                                    std::string& error) const override;
    bool exists(const std::string& name, std::string& error) const override;

private:
    const std::string* lookup(const std::string& name) const;

    std::map<std::string, std::string> _files;
    std::optional<std::string> _fallback;
};

// Reads a whole regular file of at most maxBytes; nullopt with the reason.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& error);
