/*
 * Prepares, runs and tears down the direct-light preshoot, then converts the objects, with all
 * workers drawing their objects from the engine's shared counter. beginPreshoot builds the light
 * list and claim order that the workers read while shooting, so it must come before
 * shootAdaptiveSources, and endPreshoot must wait until every worker has returned. Conversion uses
 * none of that state and walks the objects in scene order. The gather calls are passed on to the
 * object given at construction or to the base class.
 */
#include "dll/tov/core/radiosity/tov/TovPreshootPhases.h"

#include "dll/tov/core/radiosity/scene/SdEnvironment.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/tov/TovEngineImp.h"
#include "dll/tov/core/radiosity/tov/TovEngineTrace.h"
#include "dll/tov/core/radiosity/tov/TovLightInstance.h"

namespace Xo {

TovPreshootPhases::TovPreshootPhases(std::shared_ptr<TovEnginePhases> gathering)
    : _gathering(std::move(gathering)), _factory(&tovCreateLightInstance) {}

TovPreshootPhases::~TovPreshootPhases() = default;

void TovPreshootPhases::setInstanceFactory(TovDirectLights::InstanceFactory factory) {
    // An empty function selects the default, so the stored factory can always be called.
    _factory = factory ? std::move(factory) : TovDirectLights::InstanceFactory(&tovCreateLightInstance);
}

void TovPreshootPhases::beginPreshoot(Engine& engine, double& workTotal, double& workDone) {
    _shared = std::make_unique<TovDirectLights>(engine.getScene(), &engine.stopRequestFlag(),
                                                &engine.progressCounter());
    _shared->collectLights(_factory);
    workTotal = _shared->estimateWork(workDone);
    // A lone worker has nobody to contend with for the instances' reference counts, so it
    // evaluates the shared ones.
    _ownInstances = engine.getNbWorkers() > 1;
    // An order left from an earlier run would still be followed if its size matched the object
    // count.
    _claimOrder.clear();
    if (_ownInstances && _order == ClaimOrder::CostliestFirst) _claimOrder = _shared->claimOrder();
    _nbShadowRays = 0;
}

// The shadow-ray total is kept, so it can still be read after the pass.
void TovPreshootPhases::endPreshoot(Engine& /*engine*/) {
    _shared.reset();
    _claimOrder.clear();
}

void TovPreshootPhases::shootAdaptiveSources(Engine& engine, SdIntersector& intersector, std::uint32_t /*worker*/) {
    TOV_ENTRY("Engine::shootAdaptiveSources", 2010);
    // Each worker stops at its first ticket past the end: with 10 objects, 4 workers and a start
    // at 0, an unstopped pass leaves the counter at 14.
    long i = engine.nextObjectCounter()++;
    intersector._rejectFace0 = nullptr;
    intersector._rejectFace1 = nullptr;
    if (!_shared) return;
    // Several workers each evaluate their own instances of the lights.
    TovDirectLights::Preshoot preshoot(*_shared, intersector, 3, 3, engine.getPrimes()[0], engine.getPrimes()[4],
                                       _ownInstances);
    const RCShdPtr<SdScene> scene = engine.getScene();
    const long n = long(scene->getNbObjects());
    std::uint32_t processed = 0;
    try {
        for (; i < n; i = engine.nextObjectCounter()++) {
            // The ticket indexes the claim order when there is one entry per object: with an order
            // of 2, 0, 1, ticket 0 yields object 2. Otherwise the ticket is itself the scene
            // index.
            const std::uint32_t index = _claimOrder.size() == std::size_t(n) ? _claimOrder[i] : std::uint32_t(i);
            SdObject* object = scene->getObject(index);
            if (!object || !object->hasShootingMesh()) continue;
            bool finished = true;
            if (scene->usesShootingMeshes()) {
                if (preshoot(*object)) engine.markDirectLightShot();
                ++processed;
                // lastCompleted is false for an object that was skipped, so its flag is tested
                // too. An object stopped between passes fails both tests and stays unmarked, which
                // lets a later run resume it.
                finished = preshoot.lastCompleted() || object->isPreshootSkipped();
            }
            // An object whose passes all ran is done even when the stop
            // came right after: preshooting it again would add its last
            // pass twice.
            if (finished) object->setPreshootSkipped(true);
            // Also reached for an object the stop interrupted, so an override can't assume that
            // all passes ran.
            objectPreshot(engine, *object);
            if (engine.pollStop()) break;
        }
    } catch (...) {
        // The count lives in the local preshoot and would be lost when the exception unwinds it.
        _nbShadowRays += preshoot.getNbShadowRays();
        throw;
    }
    _nbShadowRays += preshoot.getNbShadowRays();
    TOV_TRACE(2060) << "Processed " << processed << " objects";
}

void TovPreshootPhases::convertShotObjects(Engine& engine, SdIntersector& /*intersector*/, std::uint32_t /*worker*/) {
    TOV_ENTRY("Engine::convertShotObjects", 2080);
    const RCShdPtr<SdScene> scene = engine.getScene();
    const long n = long(scene->getNbObjects());
    std::uint32_t processed = 0;
    for (long i = engine.nextObjectCounter()++; i < n; i = engine.nextObjectCounter()++) {
        SdObject* object = scene->getObject(std::uint32_t(i));
        if (!object || !object->hasShootingMesh()) continue;
        ++processed;
        // Read before the conversion, so progress advances by the face count the object had on
        // entry.
        const long faces = long(object->getNbFaces());
        object->convertToHostMesh(*scene);
        engine.addProgress(faces);
        if (engine.pollStop()) break;
    }
    TOV_TRACE(2100) << "Processed " << processed << " objects";
}

// Without a gathering object of its own the engine's final gather runs: a
// gather must not report success while gathering nothing.
float TovPreshootPhases::computeMergeCoeffCeiling(Engine& engine) {
    // The qualified name bypasses virtual dispatch; a plain call would re-enter this override
    // without end.
    return _gathering ? _gathering->computeMergeCoeffCeiling(engine)
                      : TovEnginePhases::computeMergeCoeffCeiling(engine);
}

std::uint32_t TovPreshootPhases::countGatherRays(Engine& engine) {
    return _gathering ? _gathering->countGatherRays(engine) : TovEnginePhases::countGatherRays(engine);
}

void TovPreshootPhases::gatherOntoPatches(Engine& engine, SdIntersector& intersector, std::uint32_t worker) {
    if (_gathering)
        _gathering->gatherOntoPatches(engine, intersector, worker);
    else
        TovEnginePhases::gatherOntoPatches(engine, intersector, worker);
}

void TovPreshootPhases::gatherOntoPatch(Engine& engine, SdIntersector& intersector, std::uint32_t patch,
                                        std::uint32_t nbRays) {
    if (_gathering)
        _gathering->gatherOntoPatch(engine, intersector, patch, nbRays);
    else
        TovEnginePhases::gatherOntoPatch(engine, intersector, patch, nbRays);
}

// A null sky and mode 0 both count as not preshot.
bool tovSkyIsPreshot(const SdEnvironment* sky) { return sky && sky->getMode() != 0; }

TovSkyAccess::Spectrum TovSkyAccess::evalRadiance(const SdEnvironment& sky, const GePoint3<float>& point,
                                                  const GeVector3<float>& direction, int kind) const {
    // The kind is narrowed to 8 bits, so it must lie in 0 to 255; 256 would arrive as 0.
    return sky.evalRadiance(point, direction, std::uint8_t(kind));
}

TovSkyAccess::Spectrum TovSkyAccess::sampleDirections(const SdEnvironment& sky, const SdScene& scene) const {
    return sky.sampleDirections(scene);
}

} // namespace Xo
