/*
 * Checks that the light distributions hand out platform emitters with the right parameters, and
 * that failures on the way surface as a bad-cast exception. createEmitter depends on the factory
 * registered for its kind in the process-wide ComponentManager, so the tests steer it by swapping
 * factories. Because that registry is shared state, a replaced factory has to be put back before
 * other code relies on it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/distributions/DiSpotDdf.h"
#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtBadCast.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtEmitter.h"

namespace {

using Xo::ComponentManager;
using Xo::LtCastable;
using Xo::LtId;

// Puts a kind's factory back when the test ends.
class FactoryOverride {
public:
    // registerFactory returns the factory it replaces, so installing the new one and saving the
    // old one is a single step.
    FactoryOverride(const LtId& id, ComponentManager::Factory f) : _id(id), _old(ComponentManager::registerFactory(id, f)) {}
    ~FactoryOverride() { ComponentManager::registerFactory(_id, _old); }

private:
    LtId _id;
    ComponentManager::Factory _old;
};

std::atomic<int> gLive{0};

// A component that answers no interface and counts live instances.
class Refusing : public LtCastable {
public:
    Refusing() { ++gLive; }
    LtCastable* cast(const Xo::LtInterfaceId&) override { return nullptr; }
    void newReference() override { ++_count; }
    void release() override {
        // The creator holds the initial count of 1, so one release destroys the object. Deleting
        // itself requires heap allocation, which the private destructor enforces.
        if (--_count == 0) delete this;
    }

private:
    ~Refusing() override { --gLive; }
    int _count = 1;
};

LtCastable* makeRefusing() { return new Refusing; }
LtCastable* makeNothing() { return nullptr; }

TEST(CreateEmitter, SpotSetsHalfIntensityAndCutOffCosines) {
    const float cases[][2] = {{1.0f, 0.5f}, {8.0f, 1.2f}, {0.5f, 2.0f}};
    for (const auto& c : cases) {
        Xo::DiSpotDdf spot(c[0], c[1]);
        Xo::LtCastablePtr<Xo::LtEmitter> emitter(spot.createEmitter());
        ASSERT_TRUE(emitter);
        Xo::LtCastablePtr<Xo::LtSpotEmitter> asSpot(
            static_cast<Xo::LtSpotEmitter*>(emitter->cast(Xo::kLtSpotEmitterInterfaceId)));
        ASSERT_TRUE(asSpot);
        float hx, hy, fx, fy;
        asSpot->getHotspotCosines(hx, hy);
        asSpot->getFalloffCosines(fx, fy);
        // Solves c^e = 1/2 for c: exponent 8 gives 0.5^(1/8) = 0.917.
        EXPECT_FLOAT_EQ(hx, std::pow(0.5f, 1.0f / c[0]));
        EXPECT_EQ(hx, hy);
        EXPECT_EQ(fx, std::cos(c[1]));
        EXPECT_EQ(fy, fx);
        // Half intensity: the lobe at the hotspot cosine is half its peak.
        if (hx > spot.getCosMaximumAngle()) {
            // Reached when the half-intensity point lies inside the cone. With exponent 1 and
            // angle 0.5 the hotspot cosine 0.5 is below cos 0.5 = 0.878, where the lobe is zero,
            // so that case is skipped.
            const float s = std::sqrt(1 - hx * hx);
            EXPECT_NEAR(spot.evaluateLocal(Xo::GeVector3<float>(s, 0, hx)) / spot.evaluateLocal({0, 0, 1}), 0.5f, 1e-5f);
        }
    }
}

TEST(CreateEmitter, LambertianAndIsotropicGiveEmitters) {
    Xo::DiLambertianDdf lambertian;
    Xo::DiIsotropicDdf isotropic;
    // The casts give the list a single element type, which could not be deduced from two different
    // pointer types.
    for (const Xo::DiDdf* ddf : {static_cast<const Xo::DiDdf*>(&lambertian), static_cast<const Xo::DiDdf*>(&isotropic)}) {
        Xo::LtCastablePtr<Xo::LtEmitter> emitter(ddf->createEmitter());
        ASSERT_TRUE(emitter);
        Xo::LtCastablePtr<> again(emitter->cast(Xo::kLtEmitterInterfaceId));
        EXPECT_TRUE(again);
        EXPECT_EQ(emitter->cast(Xo::kLtSpotEmitterInterfaceId), nullptr);
    }
}

TEST(CreateEmitter, FailedCreationOrCastIsABadCastAndLeaksNothing) {
    Xo::DiSpotDdf spot(2.0f, 0.5f);
    {
        FactoryOverride none(Xo::kLtSpotEmitterId, &makeNothing);
        EXPECT_THROW(spot.createEmitter(), Xo::LtBadCastEx);
    }
    {
        FactoryOverride refusing(Xo::kLtSpotEmitterId, &makeRefusing);
        EXPECT_THROW(spot.createEmitter(), Xo::LtBadCastEx);
        // The component was created but answered no interface, so the error path must have
        // released it for the count to return to 0.
        EXPECT_EQ(gLive.load(), 0);
    }
    {
        FactoryOverride refusing(Xo::kLtIsotropicEmitterId, &makeRefusing);
        EXPECT_THROW(Xo::DiIsotropicDdf().createEmitter(), Xo::LtBadCastEx);
        EXPECT_EQ(gLive.load(), 0);
    }
    // The built-in factory is back.
    Xo::LtCastablePtr<Xo::LtEmitter> emitter(spot.createEmitter());
    EXPECT_TRUE(emitter);
}

// Workers share one distribution and the process-wide registry: emitters
// are created and released concurrently while the registry is rewritten.
TEST(CreateEmitter, ConcurrentCreationFromSharedDistributions) {
    const Xo::DiSpotDdf spot(4.0f, 0.8f);
    const Xo::DiLambertianDdf lambertian;
    std::atomic<int> nbMade{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // Capturing locals by reference holds because the threads are joined before the test ends.
        workers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                Xo::LtCastablePtr<Xo::LtEmitter> a(spot.createEmitter());
                Xo::LtCastablePtr<Xo::LtEmitter> b(lambertian.createEmitter());
                Xo::LtCastablePtr<Xo::LtEmitter> shared(a);  // another reference from another holder
                nbMade += (a && b && shared) ? 1 : 0;
                float value, density;
                spot.sample(0.3f, 0.6f, Xo::GeVector3<float>(0, 1, 0), value, density);
            }
        });
    }
    // An unrelated kind registered and removed meanwhile.
    const LtId other{1, 2};
    for (int i = 0; i < 200; ++i) {
        ComponentManager::registerFactory(other, &makeNothing);
        // A null factory removes the kind. These writes can overlap with the workers' lookups of
        // other ids.
        ComponentManager::registerFactory(other, nullptr);
    }
    for (auto& w : workers) w.join();
    // 4 threads times 200 rounds; the joins above make the count final.
    EXPECT_EQ(nbMade.load(), 800);
    EXPECT_EQ(ComponentManager::create(other), nullptr);
}

} // namespace
