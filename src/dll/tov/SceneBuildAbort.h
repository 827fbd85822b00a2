// The user's abort of a scene build: the meshing library polls
// AbortSceneBuild, which throws ProcessAborted while Escape is down. With
// the ask flag set (rebuilding a loaded solution, where aborting discards
// it) the user is asked first.
#pragma once

#include <cstdint>
#include <exception>

#include "dll/tov/meshing/CDTMesh.h"

namespace Xo {

class ProcessAborted : public std::exception {
public:
    const char* what() const noexcept override { return "Process aborted"; }
};

class AbortSceneBuild : public CDTMesh::CheckAbort {
public:
    explicit AbortSceneBuild(bool askFirst) : _askFirst(askFirst ? 1 : 0) {}
    // Returns while Escape is up, or when the user, asked, does not say Yes.
    void Check() override;

private:
    std::uint8_t _askFirst;
};

} // namespace Xo
