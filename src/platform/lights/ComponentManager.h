// Creation of light-library components by kind id. The registry is
// process-wide; the emitter kinds of LtEmitter.h are registered from the
// start. The built-in emitters only record what is set on them.
#pragma once

#include "platform/lights/LtCastable.h"

namespace Xo {

class ComponentManager {
public:
    using Factory = LtCastable* (*)();

    // A new component of that kind with one reference owned by the caller,
    // or null when no factory is registered for the id (or it gives none).
    static LtCastable* create(const LtId& componentId);

    // Registers (or, with null, removes) the factory of a kind and returns
    // the one it replaces, so that a caller can put it back.
    static Factory registerFactory(const LtId& componentId, Factory factory);
};

// Reaches interface `id` of `object` through the library's adapters, with a
// new reference, or gives null. Objects that answer cast themselves need no
// adapter; no adapters exist yet.
LtCastable* LtTranslateInterface(LtCastable* object, const LtInterfaceId& id);

// Casts a component to interface I (identified by `id`): first the
// component's own cast, then LtTranslateInterface. Throws LtBadCastEx when
// the component is null or both fail. The caller owns the returned reference;
// the component's own reference is left to the caller.
template <class I> I* LtCastTo(LtCastable* component, const LtInterfaceId& id);

} // namespace Xo

#include "platform/lights/LtBadCast.h"

namespace Xo {

template <class I> I* LtCastTo(LtCastable* component, const LtInterfaceId& id) {
    if (!component) LtThrowBadCast();
    LtCastable* p = component->cast(id);
    if (!p) p = LtTranslateInterface(component, id);
    if (!p) LtThrowBadCast();
    return static_cast<I*>(p);
}

} // namespace Xo
