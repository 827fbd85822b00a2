// Corner vertices of the shooting quadtree nodes: a position, a normal and,
// per side, the lighting values the direct-light preshoot computes and the
// mesh output writes into the host mesh.
//
// A one-sided vertex carries only the front sets. A two-sided vertex is a
// SdTwoSidedShootingVertex, which adds the back sets; which kind a vertex is
// never changes after it is made. Back sets are reached only through the
// accessors below, which test the vertex's own two-sided flag: a one-sided
// vertex has no back storage at all.
#pragma once

#include <cstdint>

#include "primitives/CoSpectrum.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"

namespace Xo {

class SdObject;

class SdShootingVertex {
public:
    using Spectrum = CoSpectrumT<float>;

    // ---- vertex flags (_flags)
    // The shot sets hold values of the current direct-light pass.
    static constexpr std::uint16_t Shot = 0x1;
    // Written in the current save; cleared on every leaf before a save.
    static constexpr std::uint16_t Written = 0x2;
    // The vertex has back sets.
    static constexpr std::uint16_t TwoSided = 0x4;
    // The preshoot finished this vertex.
    static constexpr std::uint16_t Done = 0x8;
    // The shot values were added into the interpolated sets.
    static constexpr std::uint16_t Accumulated = 0x10;

    // ---- fields, in order
    std::uint16_t _flags;
    std::uint32_t _hostVertex;          // output host mesh vertex; 0 until assigned
    GePoint3<float> _position;          // object space of the host mesh
    GeVector3<float> _normal;           // unit normal
    Spectrum _front[2];                 // value sets 0 and 1: interpolated / accumulated
    Spectrum _frontShot[2];             // value sets 0 and 1: shot by the current pass

    // What the pool makes: only the normal is set.
    SdShootingVertex() : _flags(0), _hostVertex(0), _position(0, 0, 0), _normal(0, 0, 1) {}

    bool isTwoSided() const { return (_flags & TwoSided) != 0; }
    bool isShot() const { return (_flags & Shot) != 0; }
    bool isDone() const { return (_flags & Done) != 0; }

    // ---- back sets: null (or zero when read by value) for a one-sided vertex
    inline Spectrum* getBack(int set);
    inline const Spectrum* getBack(int set) const;
    inline Spectrum* getBackShot(int set);
    inline const Spectrum* getBackShot(int set) const;
    inline Spectrum readBack(int set) const;
    inline Spectrum readBackShot(int set) const;
    // Sets a back set; ignored by a one-sided vertex.
    inline void writeBack(int set, const Spectrum& value);
    inline void writeBackShot(int set, const Spectrum& value);

    // Midpoint of the edge from a to b: mean position, normalised mean normal
    // (a's normal when the mean is zero), two-sided exactly when a is, front
    // sets (and back sets) the means of a's and b's. Shot sets are left as
    // the pool gave them. Taken from the object's pools (null in flat mode;
    // std::bad_alloc when the pool is exhausted).
    static SdShootingVertex* makeMidpoint(SdObject& object, const SdShootingVertex& a, const SdShootingVertex& b);
    // Centre of a quadrilateral: the same with the four corners (weights 0.25),
    // c0 deciding the kind and standing in for a zero mean normal.
    static SdShootingVertex* makeCentre(SdObject& object, const SdShootingVertex& c0, const SdShootingVertex& c1,
                                        const SdShootingVertex& c2, const SdShootingVertex& c3);
};

// The element of the two-sided vertex pool: the vertex record, its front
// sets and the back sets.
class SdTwoSidedShootingVertex : public SdShootingVertex {
public:
    Spectrum _back[2];
    Spectrum _backShot[2];

    SdTwoSidedShootingVertex() { _flags = TwoSided; }
};

inline SdShootingVertex::Spectrum* SdShootingVertex::getBack(int set) {
    return isTwoSided() ? &static_cast<SdTwoSidedShootingVertex*>(this)->_back[set] : nullptr;
}
inline const SdShootingVertex::Spectrum* SdShootingVertex::getBack(int set) const {
    return isTwoSided() ? &static_cast<const SdTwoSidedShootingVertex*>(this)->_back[set] : nullptr;
}
inline SdShootingVertex::Spectrum* SdShootingVertex::getBackShot(int set) {
    return isTwoSided() ? &static_cast<SdTwoSidedShootingVertex*>(this)->_backShot[set] : nullptr;
}
inline const SdShootingVertex::Spectrum* SdShootingVertex::getBackShot(int set) const {
    return isTwoSided() ? &static_cast<const SdTwoSidedShootingVertex*>(this)->_backShot[set] : nullptr;
}
inline SdShootingVertex::Spectrum SdShootingVertex::readBack(int set) const {
    const Spectrum* s = getBack(set);
    return s ? *s : Spectrum();
}
inline SdShootingVertex::Spectrum SdShootingVertex::readBackShot(int set) const {
    const Spectrum* s = getBackShot(set);
    return s ? *s : Spectrum();
}
inline void SdShootingVertex::writeBack(int set, const Spectrum& value) {
    if (Spectrum* s = getBack(set)) *s = value;
}
inline void SdShootingVertex::writeBackShot(int set, const Spectrum& value) {
    if (Spectrum* s = getBackShot(set)) *s = value;
}

} // namespace Xo
