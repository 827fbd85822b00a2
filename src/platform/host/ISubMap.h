#pragma once
// The sub-map side of a material or map: its texture-map slots, asked for by
// the numeric interface id 4432.

#include <cstdint>

class Texmap;

constexpr std::uint32_t ISUBMAP_INTERFACE = 4432;

class ISubMap {
public:
    virtual ~ISubMap() = default;
    virtual int NumSubTexmaps() const { return 0; }
    virtual Texmap* GetSubTexmap(int i) const {
        (void)i;
        return nullptr;
    }
};
