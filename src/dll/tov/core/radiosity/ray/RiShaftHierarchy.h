// The shaft hierarchy and the ray package's pool of them.
#pragma once

#include "base/InSingleton.h"
#include "platform/util/DaMemPool.h"
#include "resmgt/LkLock.h"

#include <cstddef>

namespace Xo {

// Placeholder: the shaft hierarchy's contents come with the shaft-culling code.
struct RiShaftHierarchy {};

using RiShaftHierarchyPool = DaMemPool<RiShaftHierarchy, LkLock>;
using RiShaftHierarchyPoolSingleton = InSingleton<RiShaftHierarchyPool>;

// How the "ray" package builds the pool.
inline constexpr std::size_t kShaftPoolChunkSize = 32;
inline constexpr bool kShaftPoolGrowable = true;

// The pool; throws InSingletonEx::ExNotInitialized unless the "ray" package
// is initialised.
inline RiShaftHierarchyPool& getShaftHierarchyPool() { return RiShaftHierarchyPoolSingleton::instance(); }

} // namespace Xo
