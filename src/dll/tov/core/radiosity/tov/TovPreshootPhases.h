// The engine's preshoot and conversion passes: the ADAPTIVE pass preshoots
// the direct light onto each object's shooting mesh, the CONVERTING pass
// turns each preshot object into its host-mesh output and flat elements.
// Gathering is handed to another phases object, or without one to the
// engine's own final gather.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dll/tov/core/radiosity/tov/TovEnginePhases.h"
#include "dll/tov/core/radiosity/tov/TovPreshoot.h"

namespace Xo {

class SdObject;

class TovPreshootPhases : public TovEnginePhases {
public:
    // gathering: where the gathering calls go (null: the engine's gather).
    explicit TovPreshootPhases(std::shared_ptr<TovEnginePhases> gathering = nullptr);
    ~TovPreshootPhases() override;

    // Light instances for the preshoot (default: tovCreateLightInstance).
    void setInstanceFactory(TovDirectLights::InstanceFactory factory);

    // The order several workers claim the objects in (default: the
    // costliest first). One worker always goes in scene order.
    enum class ClaimOrder { SceneOrder, CostliestFirst };
    void setClaimOrder(ClaimOrder order) { _order = order; }

    void beginPreshoot(Engine& engine, double& workTotal, double& workDone) override;
    void shootAdaptiveSources(Engine& engine, SdIntersector& intersector, std::uint32_t worker) override;
    void endPreshoot(Engine& engine) override;
    void convertShotObjects(Engine& engine, SdIntersector& intersector, std::uint32_t worker) override;
    std::uint64_t getNbShadowRays() const override { return _nbShadowRays.load(); }

    float computeMergeCoeffCeiling(Engine& engine) override;
    std::uint32_t countGatherRays(Engine& engine) override;
    void gatherOntoPatches(Engine& engine, SdIntersector& intersector, std::uint32_t worker) override;
    void gatherOntoPatch(Engine& engine, SdIntersector& intersector, std::uint32_t patch,
                         std::uint32_t nbRays) override;

    // The pass object of the running preshoot (null outside it).
    TovDirectLights* getDirectLights() const { return _shared.get(); }

protected:
    // Called by a worker after it has handled one object of the preshoot.
    virtual void objectPreshot(Engine& /*engine*/, SdObject& /*object*/) {}

private:
    std::shared_ptr<TovEnginePhases> _gathering;
    TovDirectLights::InstanceFactory _factory;
    std::unique_ptr<TovDirectLights> _shared;
    std::atomic<std::uint64_t> _nbShadowRays{0};
    // Set for the pass: each worker evaluates its own light instances.
    bool _ownInstances = false;
    // Object indices in claim order, costliest first; empty: scene order
    // (one worker, whose results then stay those of the scene order even
    // where a worker's state carries from object to object, as the sky's
    // sample generator does).
    std::vector<std::uint32_t> _claimOrder;
    ClaimOrder _order = ClaimOrder::CostliestFirst;
};

} // namespace Xo
