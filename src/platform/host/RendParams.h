#pragma once
// The host's render parameters, as far as the module reads them: the flag
// word of the current renderer's settings.

#include <cstdint>

// Frozen nodes are left out of the render (see INode::IsFrozen).
constexpr std::uint32_t RENDER_FLAG_SKIP_FROZEN = 0x8;

struct RendParams {
    std::uint32_t flags = 0;
};
