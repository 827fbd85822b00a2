#include "resmgt/LkLockPool.h"

#include <algorithm>

namespace Xo {

LkLockPool::LkLockPool(const char* name, std::size_t count) : _name(name ? name : "") { resize(count); }

LkLockPool::~LkLockPool() = default;

void LkLockPool::resize(std::size_t count) {
    const std::size_t size = std::max<std::size_t>(count, 1);
    while (_locks.size() > size) _locks.pop_back();
    _locks.reserve(size);
    while (_locks.size() < size) {
        const std::string lockName = _name + std::to_string(_locks.size());
        _locks.push_back(std::make_unique<LkLock>(lockName.c_str()));
    }
}

} // namespace Xo
