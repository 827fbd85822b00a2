// The direct-light preshoot: before any radiosity is shot, every light that
// takes part in it, and then the sky, lights the vertices of each object's
// shooting quadtree directly with shadow rays; the mesh is split where the
// light varies or elements are too large, and each pass's values are added
// into the vertices' accumulated direct-light sets.
//
// Passes of one object are numbered 0 .. nbLights - 1 for the lights and
// nbLights for the sky; the object's pass stamp remembers the pass in hand,
// so that a stopped preshoot resumes that pass without repeating the
// completed ones and without resetting the vertices already shot.
//
// One TovDirectLights serves a whole preshoot run and is only read while
// the workers run; each worker makes its own Preshoot and applies it to the
// objects it claims.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dll/tov/core/radiosity/ray/Intersector.h"
#include "resmgt/LkCounter.h"
#include "resmgt/RCShdPtr.h"

namespace Xo {

class LtLightInstance;
class SdEnvironment;
class SdLight;
class SdObject;
class SdScene;
class TovLightSampler;
struct TovPreshootWorker;

class TovDirectLights {
public:
    struct Entry {
        SdLight* light;
        LtLightInstance* instance;  // one reference owned by the entry
    };
    // Makes the instance of a light (one reference for the caller), or null.
    using InstanceFactory = std::function<LtLightInstance*(const SdLight&)>;

    // An empty scene pointer throws the null-pointer exception. The stop
    // request and the progress counter belong to the caller and must
    // outlive the object.
    TovDirectLights(const RCShdPtr<SdScene>& scene, const std::atomic<bool>* stopRequest,
                    LkCounterWindows<long int>* progress);
    ~TovDirectLights();
    TovDirectLights(const TovDirectLights&) = delete;
    TovDirectLights& operator=(const TovDirectLights&) = delete;

    // Rebuilds the light list from the scene's lights that take part in the
    // preshoot, in scene order; lights without an instance are left out.
    void collectLights();
    void collectLights(const InstanceFactory& factory);
    // Work of the run in face passes, and (workDone) how much of it is
    // already done or needs no preshoot.
    double estimateWork(double& workDone) const;

    // The scene's object indices in the order several workers are to claim
    // them: the largest estimated work first, ties in scene order, so that
    // no costly object is started last and holds up the end of the pass.
    // The order changes only who shoots an object when, never its values.
    std::vector<std::uint32_t> claimOrder() const;
    // The estimated work of the object's remaining passes (0 when it is
    // done or needs no preshoot), in units of one unlit leaf pass.
    double estimateObjectWork(const SdObject& object) const;

    const std::vector<Entry>& getLights() const { return _lights; }
    // A further instance of light entry i, made like the entry's own (one
    // reference for the caller), or null.
    LtLightInstance* makeInstance(std::size_t i) const;
    SdEnvironment* getEnvironment() const { return _environment; }
    // Whether the sky has a pass of its own.
    bool hasSkyPass() const;
    const RCShdPtr<SdScene>& getScene() const { return _scene; }

    // The preshoot of one worker.
    class Preshoot {
    public:
        // With ownInstances the worker evaluates its own instance of each
        // light: every evaluator holds a reference to its instance, and
        // workers sharing one instance would all count on one cache line.
        Preshoot(TovDirectLights& shared, SdIntersector& intersector, std::uint32_t countA, std::uint32_t countB,
                 std::uint32_t primeA, std::uint32_t primeB, bool ownInstances = false);
        ~Preshoot();
        Preshoot(const Preshoot&) = delete;
        Preshoot& operator=(const Preshoot&) = delete;

        // Preshoots the object; true when at least one pass ran over it.
        bool operator()(SdObject& object);
        // Whether the last object handed over went through all its passes
        // (it was not stopped and was not skipped).
        bool lastCompleted() const;
        // Shadow rays cast through the full search by this worker.
        std::uint64_t getNbShadowRays() const;
        // The samplers' shortcuts, on by default (off only to compare).
        void setUseLastOccluder(bool on);

        class Imp;

    private:
        std::unique_ptr<Imp> _imp;
    };

private:
    RCShdPtr<SdScene> _scene;
    std::vector<Entry> _lights;
    InstanceFactory _factory;  // the one the lights were collected with
    SdEnvironment* _environment;
    const std::atomic<bool>* _stopRequest;
    LkCounterWindows<long int>* _progress;

    void releaseLights();
};

} // namespace Xo
