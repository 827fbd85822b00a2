#pragma once
// Interactive re-shading: a material that can shade again from data it kept
// at a pre-shade pass answers the numeric interface id 0xabe00001.

#include <cstdint>

class ShadeContext;

constexpr std::uint32_t IID_IRESHADING = 0xabe00001u;

class IReshading {
public:
    // What the material needs kept between pre-shade and re-shade (bits).
    enum ReshadeRequirements : std::uint32_t { RR_None = 0, RR_NeedPreshade = 1, RR_NeedReshade = 2 };

    virtual ~IReshading() = default;
    virtual ReshadeRequirements GetReshadeRequirements() { return RR_None; }
    // Before re-shading: the context and a per-point channel store.
    virtual void PreShade(ShadeContext* sc, void* store) {
        (void)sc;
        (void)store;
    }
    // Shades the context again from the store; the last argument is the
    // host's pass number.
    virtual void PostShade(ShadeContext* sc, void* store, int* channelId, int pass) {
        (void)sc;
        (void)store;
        (void)channelId;
        (void)pass;
    }
};
