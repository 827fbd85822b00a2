// Creation of light-library components by kind id. The registry is
// process-wide; the emitter kinds of LtEmitter.h and the light kinds of
// LtLight.h are registered from the start. The built-in emitters only record
// what is set on them.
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

    // An adapter that reaches one interface of an object that does not
    // answer it itself: the interface with a new reference, or null.
    using Translator = LtCastable* (*)(LtCastable* object);

    // Registers (or, with null, removes) the adapter LtTranslateInterface
    // uses for interface `id`, and returns the one it replaces.
    static Translator registerTranslator(const LtInterfaceId& id, Translator translator);
};

// Reaches interface `id` of `object` through the adapter registered for
// that id, with a new reference, or gives null (no adapter, a null object,
// or the adapter's own null). None is registered from the start: the
// built-in components answer their interfaces through cast.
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
