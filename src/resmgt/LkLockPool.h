// A named set of plain locks; lock i is named the pool name followed by i.
// Records share them by index: pool[r % pool.getSize()].
#pragma once

#include "resmgt/LkLock.h"

#include <memory>
#include <string>
#include <vector>

namespace Xo {

class LkLockPool {
public:
    // Holds max(count, 1) locks.
    LkLockPool(const char* name, std::size_t count);
    ~LkLockPool();
    LkLockPool(const LkLockPool&) = delete;
    LkLockPool& operator=(const LkLockPool&) = delete;

    // New size max(count, 1): locks are removed from the back or appended.
    // Must not run while another thread may hold or take one of the locks.
    void resize(std::size_t count);

    std::size_t getSize() const { return _locks.size(); }
    LkLock& operator[](std::size_t i) { return *_locks.at(i); }
    const std::string& getName() const { return _name; }

private:
    std::string _name;
    std::vector<std::unique_ptr<LkLock>> _locks;
};

} // namespace Xo
