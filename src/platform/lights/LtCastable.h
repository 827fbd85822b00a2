// Component interface of the light component library. Only the casting and
// reference-counting core lives here for now; the light models, web readers
// and the id translation behind LtTranslateInterface come later.
#pragma once

#include <cstdint>

namespace Xo {

// 128-bit identifier of a component kind or an interface.
struct LtId {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;

    friend bool operator==(const LtId&, const LtId&) = default;
};

using LtInterfaceId = LtId;

// Base of every component object. References are counted by the component;
// whoever receives a pointer from a create or a cast owns one reference.
class LtCastable {
public:
    // The interface of that id with a new reference, or null.
    virtual LtCastable* cast(const LtInterfaceId& id) = 0;
    virtual void newReference() = 0;
    // Drops one reference; the component may destroy itself.
    virtual void release() = 0;

    // Throws LtBadCastEx (LtBadCast.h): what a creator does when neither a
    // component's own cast nor LtTranslateInterface reaches an interface.
    [[noreturn]] static void throwBadCast();

protected:
    virtual ~LtCastable() = default;
};

// Tried after a failed cast: the interface of that id reached through an
// adapter, with a new reference, or null.
LtCastable* LtTranslateInterface(LtCastable* object, const LtInterfaceId& id);

} // namespace Xo
