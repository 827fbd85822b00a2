/*
 * Creates light components from a process-wide registry that maps ids to factory functions, and
 * supplies the built-in emitters those factories return. A second map holds translators, which
 * LtTranslateInterface uses to reach an interface that an object does not answer itself. One mutex
 * guards both maps, and it is held only for the lookup or the change, not while a factory or
 * translator runs. Objects start with one reference owned by the creator, and each successful cast
 * adds another that its caller must release.
 */
#include "platform/lights/ComponentManager.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "platform/lights/LtBadCast.h"
#include "platform/lights/LtEmitter.h"
#include "platform/lights/LtLight.h"

namespace Xo {

const char* LtBadCastEx::what() const noexcept { return "Bad cast in light component library"; }

void LtThrowBadCast() { throw LtBadCastEx(); }

void LtCastable::throwBadCast() { LtThrowBadCast(); }

namespace {

// Reference counting shared by the built-in components: created with one
// reference, destroyed when the last one is released.
template <class Base> class LtCounted : public Base {
public:
    // Relaxed order is enough here, because the caller already holds a reference that keeps the
    // object alive.
    void newReference() override { _count.fetch_add(1, std::memory_order_relaxed); }
    void release() override {
        // fetch_sub returns the count before the drop, so 1 means this was the last reference. The
        // acquire-release order makes writes by other threads, done before their own release,
        // visible to the destructor.
        if (_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

protected:
    // The new reference belongs to whoever called cast, so a cast that succeeds must be paired
    // with a release.
    LtCastable* answer() {
        newReference();
        return this;
    }

private:
    std::atomic<long> _count{1};
};

template <class Base> class LtEmitterBase : public LtCounted<Base> {
public:
    void setIntensity(float intensity) override { _intensity = intensity; }
    float getIntensity() const override { return _intensity; }

private:
    float _intensity = 1.0f;
};

class LtPlainEmitter final : public LtEmitterBase<LtEmitter> {
public:
    LtCastable* cast(const LtInterfaceId& id) override {
        // Answers no shape id, so LtEmission rejects this emitter unless a registered translator
        // supplies the Lambertian or isotropic interface.
        return id == kLtEmitterInterfaceId ? answer() : nullptr;
    }
};

// An emitter of a fixed shape, named by the shape's interface id.
template <const LtInterfaceId& ShapeId> class LtShapeEmitter final : public LtEmitterBase<LtEmitter> {
public:
    LtCastable* cast(const LtInterfaceId& id) override {
        return (id == kLtEmitterInterfaceId || id == ShapeId) ? answer() : nullptr;
    }
};

class LtSpotEmitterImp final : public LtEmitterBase<LtSpotEmitter> {
public:
    LtCastable* cast(const LtInterfaceId& id) override {
        return (id == kLtEmitterInterfaceId || id == kLtSpotEmitterInterfaceId) ? answer() : nullptr;
    }
    void setHotspotCosines(float cosX, float cosY) override { _hotspot[0] = cosX; _hotspot[1] = cosY; }
    void setFalloffCosines(float cosX, float cosY) override { _falloff[0] = cosX; _falloff[1] = cosY; }
    void getHotspotCosines(float& cosX, float& cosY) const override { cosX = _hotspot[0]; cosY = _hotspot[1]; }
    void getFalloffCosines(float& cosX, float& cosY) const override { cosX = _falloff[0]; cosY = _falloff[1]; }

private:
    // Left at these defaults, the spot gives LtEmission an exponent of 0 and a cut-off of 0, which
    // is an even 1/(2 pi) over the forward hemisphere.
    float _hotspot[2] = {1.0f, 1.0f};
    float _falloff[2] = {0.0f, 0.0f};
};

LtCastable* createSpotEmitter() { return new LtSpotEmitterImp; }
[[maybe_unused]] LtCastable* createPlainEmitter() { return new LtPlainEmitter; }
LtCastable* createLambertianEmitter() { return new LtShapeEmitter<kLtLambertianEmitterInterfaceId>; }
LtCastable* createIsotropicEmitter() { return new LtShapeEmitter<kLtIsotropicEmitterInterfaceId>; }

// LtId defines only equality, while std::map needs a strict order: hi decides, and lo breaks ties.
struct LtIdLess {
    bool operator()(const LtId& a, const LtId& b) const {
        return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
    }
};

struct Registry {
    std::mutex lock;
    std::map<LtId, ComponentManager::Factory, LtIdLess> factories{
        {kLtSpotEmitterId, &createSpotEmitter},
        {kLtLambertianEmitterId, &createLambertianEmitter},
        {kLtIsotropicEmitterId, &createIsotropicEmitter},
        {kLtPointLightId, &LtLightDetail::createPointLight},
        {kLtAreaLightId, &LtLightDetail::createAreaLight},
        {kLtLinearLightId, &LtLightDetail::createLinearLight},
        {kLtDiffuseAreaLightId, &LtLightDetail::createDiffuseAreaLight},
    };
    std::map<LtId, ComponentManager::Translator, LtIdLess> translators;
};

// Built on first use, so code that runs during static initialisation can already register or
// create; the language makes this first construction thread-safe.
Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

LtCastable* ComponentManager::create(const LtId& componentId) {
    // The pointer is copied under the lock and called after it is released. std::mutex is not
    // recursive, so a factory that itself creates or registers components would otherwise lock it
    // twice.
    Factory factory = nullptr;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.factories.find(componentId);
        if (it != r.factories.end()) factory = it->second;
    }
    return factory ? factory() : nullptr;
}

LtCastable* LtTranslateInterface(LtCastable* object, const LtInterfaceId& id) {
    if (!object) return nullptr;
    ComponentManager::Translator translator = nullptr;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.translators.find(id);
        if (it != r.translators.end()) translator = it->second;
    }
    // Called outside the lock: an adapter may cast or create components.
    return translator ? translator(object) : nullptr;
}

// The returned value can be handed straight back to restore the earlier state: if nothing was
// registered it is null, and registering null removes the entry again. Removing an id that is not
// present changes nothing.
ComponentManager::Translator ComponentManager::registerTranslator(const LtInterfaceId& id, Translator translator) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    Translator old = nullptr;
    auto it = r.translators.find(id);
    if (it != r.translators.end()) {
        old = it->second;
        if (translator) it->second = translator;
        else r.translators.erase(it);
    } else if (translator) {
        r.translators.emplace(id, translator);
    }
    return old;
}

// Works as registerTranslator does, and applies to the built-in kinds too: a null factory makes
// create return null for that id until one is registered again. Components that already exist are
// unaffected.
ComponentManager::Factory ComponentManager::registerFactory(const LtId& componentId, Factory factory) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    Factory old = nullptr;
    auto it = r.factories.find(componentId);
    if (it != r.factories.end()) {
        old = it->second;
        if (factory) it->second = factory;
        else r.factories.erase(it);
    } else if (factory) {
        r.factories.emplace(componentId, factory);
    }
    return old;
}

} // namespace Xo
