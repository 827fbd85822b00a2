// A file path held as text. The engine only default-constructs and keeps one.
#pragma once

#include <string>
#include <utility>

namespace Xo {

class OsFilePath {
public:
    OsFilePath() = default;
    explicit OsFilePath(std::string path) : _path(std::move(path)) {}

    const std::string& getPath() const { return _path; }
    void setPath(std::string path) { _path = std::move(path); }
    bool isEmpty() const { return _path.empty(); }

    bool operator==(const OsFilePath&) const = default;

private:
    std::string _path;
};

} // namespace Xo
