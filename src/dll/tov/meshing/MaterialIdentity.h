// Material IDs that resolve to the same effective material: faces of such
// IDs are triangulated together.
#pragma once

#include <cstddef>

class Mtl;

namespace Xo {

// A multi-material with n sub-materials selects sub-material (id mod n) and
// two IDs are alike when they select the same object; any other material
// compares them through every sub-material it has. A material or slot
// without sub-materials makes all IDs alike at that level.
struct MaterialIdentityLess {
    const Mtl* material;
    bool operator()(int a, int b) const;
};

struct MaterialIdentityHash {
    const Mtl* material;
    std::size_t operator()(int id) const;
};

struct MaterialIdentityEqual {
    const Mtl* material;
    bool operator()(int a, int b) const
    {
        const MaterialIdentityLess less{material};
        return !less(a, b) && !less(b, a);
    }
};

}  // namespace Xo
