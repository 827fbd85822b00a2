// The long operations of the engine and the pass mechanism.
#include <new>

#include "base/InSingleton.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/tov/TovEngineImp.h"
#include "dll/tov/core/radiosity/tov/TovEngineTrace.h"
#include "resmgt/LkGuard.h"
#include "resmgt/TsWorkGroup.h"

namespace Xo {

// One pass queues one task per worker, task i carrying index i, and brings worker failures back to
// the calling thread. The failure flags are cleared before the first task is queued, so what is
// found after endProducer belongs to this pass.
void Engine::runPass() {
    TsWorkGroup& group = InSingleton<TsWorkGroup>::instance();
    const std::size_t nbWorkers = _workers.size();
    XO_ASSERT_AT("tovengine", 2155, nbWorkers > 0 && group.isRunning());
    _outOfMemory.store(false);
    {
        std::lock_guard<std::mutex> guard(_failureMutex);
        _workerFailure = nullptr;
    }
    const MtRequestTag tag = group.beginProducer();
    try {
        for (std::size_t i = 0; i < nbWorkers; ++i)
            group.submit(TsTask(tag, RCShdPtr<TsTaskImp>(_workers[i]), std::uint32_t(i)));
    } catch (...) {
        // Tasks already queued must finish before their engine may go on.
        _stopRequested.store(true);
        group.endProducer(tag);
        // runPass does not clear the request on entry, so each failure path clears it before
        // throwing; left set, it would carry over into the next pass.
        _stopRequested.store(false);
        throw;
    }
    group.endProducer(tag);

    // Running out of memory takes precedence over a stored exception, which then stays unread
    // until the next pass clears it.
    if (_outOfMemory.load()) {
        _stopRequested.store(false);
        throw std::bad_alloc();
    }
    // The exception is taken out under the mutex but rethrown after its release, and the engine
    // keeps no reference to it.
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> guard(_failureMutex);
        failure = _workerFailure;
        _workerFailure = nullptr;
    }
    if (failure) {
        _stopRequested.store(false);
        std::rethrow_exception(failure);
    }
}

// Borrows the worker pass for an arbitrary job. Only the address of the job is stored, so Reset
// must clear it even when runPass throws; otherwise the next pass would call a dead function
// object instead of the work of its state.
void Engine::runOnWorkers(const std::function<void(std::uint32_t)>& job) {
    struct Reset {
        const std::function<void(std::uint32_t)>*& job;
        ~Reset() { job = nullptr; }
    } reset{_workerJob};
    _workerJob = &job;
    runPass();
}

// A pending job goes before the state, which lets a step in INCREMENTAL or REGULAR spread its
// merges over the same workers without changing _state. Without a job, a state that has no pass,
// such as RESET, aborts.
void Engine::runWorkerTask(SdIntersector& intersector, std::uint32_t worker) {
    if (_workerJob) {
        (*_workerJob)(worker);
        return;
    }
    switch (_state) {
    case ADAPTIVE:
        _phases->shootAdaptiveSources(*this, intersector, worker);
        break;
    case CONVERTING:
        _phases->convertShotObjects(*this, intersector, worker);
        break;
    case INCREMENTAL:
    case REGULAR:
        shootPlanned(intersector, worker);
        break;
    case GATHERING:
        _phases->gatherOntoPatches(*this, intersector, worker);
        break;
    default:
        Assertions::throwProgramAborted("tovengine", 2885);
    }
}

// Returns with _lock held, so each call needs a matching endPatchReads. The session count changes
// only under the lock.
void Engine::beginPatchReads() {
    _lock.lock();
    _patchReadSessions.fetch_add(1, std::memory_order_release);
}

void Engine::endPatchReads() {
    _patchReadSessions.fetch_sub(1, std::memory_order_release);
    _lock.unlock();
}

// The request is raised before the lock is taken because the running operation holds that lock:
// waiting first would let it run to its end. Once the lock is obtained, the operation has returned
// and the request can be withdrawn.
void Engine::stop() {
    TOV_ENTRY("Engine::stop", 1888);
    _stopRequested.store(true);
    LkRecLockGuard guard(_lock);
    _stopRequested.store(false);
}

void Engine::reset() {
    TOV_ENTRY("Engine::reset", 1905);
    LkRecLockGuard guard(_lock);
    for (std::uint32_t i = 0; i < _scene->getNbObjects(); ++i)
        if (SdObject* object = _scene->getObject(i)) object->resetLighting(*_scene, _scene->usesShootingMeshes());
    buildIndexTables();
    setupPatchesAndSources();
    resetPatches();
    _directLightShot.store(false);
}

bool Engine::shoot() {
    TOV_ENTRY("Engine::shoot", 2127);
    LkRecLockGuard guard(_lock);
    _workTotal = 0.0;
    _workDone = 0.0;
    _progress = 0;
    if (!needsShooting()) return true;
    // ADAPTIVE and CONVERTING are admitted so that an interrupted shoot can be called again;
    // entered in CONVERTING, it skips the preshoot.
    if (_state != RESET && _state != ADAPTIVE && _state != CONVERTING) {
        TOV_TRACE(2140) << "You must reset before shooting";
        return false;
    }
    if (_state == RESET) _state = ADAPTIVE;
    _stopped.store(false);

    if (_state == ADAPTIVE) {
        _nextObject = 0;
        // The phases estimate into plain values; the fields are then set
        // for getProgress, the part already done before the total.
        double workTotal = 0.0, workDone = 0.0;
        _phases->beginPreshoot(*this, workTotal, workDone);
        _workDone = workDone;
        _workTotal = workTotal;
        try {
            runPass();
        } catch (...) {
            _phases->endPreshoot(*this);
            throw;
        }
        _phases->endPreshoot(*this);
        // After a stop the state stays ADAPTIVE, which also keeps the conversion below from
        // running on a partial preshoot.
        if (!_stopped.load()) _state = CONVERTING;
    }
    if (!_stopped.load() && _state == CONVERTING) {
        _nextObject = 0;
        runPass();
    }
    // Runs after a stop too, so the tables and patches are rebuilt before the false return.
    buildIndexTables();
    setupPatchesAndSources();
    resetPatches();
    if (_stopped.load()) return false;
    XO_ASSERT_AT("tovengine", 2202, !needsShooting( ));
    return true;
}

// The result tells whether solving was allowed, not whether it converged: a stopped step also ends
// in true. stepsDone is added to, never zeroed, so a stop in the third step adds 2.
bool Engine::solve(std::uint32_t maxSteps, std::uint32_t& stepsDone) {
    TOV_ENTRY("Engine::solve", 2232);
    LkRecLockGuard guard(_lock);
    if (needsShooting()) {
        TOV_TRACE(2237) << "You must shoot before solving";
        return false;
    }
    // In these states radiosity has been overwritten with accumulated light and no longer holds
    // the unshot flux that incremental steps shoot.
    if (_state == REGULAR || _state == GATHERING) {
        TOV_TRACE(2243) << "You must reset before solving";
        return false;
    }
    if (isConverged()) return true;
    for (std::uint32_t n = 0; n < maxSteps; ++n) {
        // Set inside the loop, so a call with maxSteps 0 or an already converged solution leaves
        // the state alone.
        _state = INCREMENTAL;
        if (!doIncrementalStep()) return true;
        ++stepsDone;
        if (isConverged()) return true;
    }
    return true;
}

bool Engine::refine(std::uint32_t maxSteps, std::uint32_t& stepsDone, float& convergence, float targetConvergence) {
    TOV_ENTRY("Engine::refine", 2279);
    LkRecLockGuard guard(_lock);
    if (needsShooting()) {
        TOV_TRACE(2284) << "You must shoot before refining";
        return false;
    }
    bool admitted = _state == INCREMENTAL || _state == REGULAR;
    if (!admitted && (_state == RESET || _state == ADAPTIVE || _state == CONVERTING)) {
        SdEnvironment* sky = _scene->getEnvironment();
        // Before any incremental step, refinement is admitted only if nothing is left to shoot and
        // there is a sky for which skyMode() is false.
        admitted = isConverged() && sky && !skyMode();
    }
    if (!admitted) return false;
    // Done once, on entering REGULAR: incremental steps leave only unshot flux in radiosity, while
    // regular steps shoot the whole accumulated light.
    if (_state != REGULAR) {
        _state = REGULAR;
        for (std::uint32_t i = 0; i < _patches.size(); ++i)
            if (_patches[i].flags & TovPatch::Reflecting) _patches[i].radiosity = accumulatedRadiosity(i);
    }
    for (std::uint32_t n = 0; n < maxSteps; ++n) {
        // Tested before each step against the last completed one: with a target of 0.05 and
        // _convergence at 0.04 no step runs, and the caller's convergence is left untouched.
        if (targetConvergence > _convergence) break;
        if (!doRegularStep()) break;
        ++stepsDone;
        convergence = _convergence;
    }
    return true;
}

// Credits each patch with its share by area of the component 1 rays: area 2 out of 100 with
// 1,000,000 rays gives about 20,000 samples. A patch without an element, or a zero total area,
// gets 0.
void Engine::deriveGatherSamples() {
    for (std::uint32_t i = 0; i < _patches.size(); ++i) {
        TovPatch& p = _patches[i];
        p.gatherSamples = (p.element && _totalPatchArea > 0.0f)
                              ? float(double(p.element->_area / _totalPatchArea) * _totalNbRaysShot[1])
                              : 0.0f;
    }
}

// Callers check for REGULAR or GATHERING first. The switch happens once, so later gathers keep the
// radiosity and the credits derived here; the ray counters restart each time, so that a gather
// adds only its own rays to the totals.
void Engine::beginGathering() {
    if (_state == REGULAR) {
        _state = GATHERING;
        for (std::uint32_t i = 0; i < _patches.size(); ++i) {
            TovPatch& p = _patches[i];
            if (p.flags & TovPatch::Reflecting) p.radiosity = accumulatedRadiosity(i);
        }
        deriveGatherSamples();
    }
    for (int c = 0; c < 3; ++c) _nbRaysShot[c] = 0;
}

// A null object gathers onto the whole scene. False means either a refusal or a stop, and a
// stopped pass still adds its rays to the total.
bool Engine::gather(SdObject* object) {
    TOV_ENTRY("Engine::gather", 2370);
    LkRecLockGuard guard(_lock);
    if (_state != REGULAR && _state != GATHERING) return false;
    if (object) {
        if ((object->_flags & SdObject::NoFaces) || object->_nbFaces == 0) return false;
    } else if (_patches.size() == 0) {
        return false;
    }
    beginGathering();
    _stopped.store(false);
    _gatherObject = object;
    _nextPatch = object ? long(getFacePatchIndex(&object->_faces[0])) : 0L;
    if (_adaptiveGathering) _mergeCoeffCeiling = _phases->computeMergeCoeffCeiling(*this);
    _rayCalc.setTotalNbRays(_phases->countGatherRays(*this));
    runPass();
    _totalNbRaysShot[1] += double(_nbRaysShot[1].getValue());
    return !_stopped.load();
}

// Gathers on the calling thread with the engine's own intersector, without a worker pass.
bool Engine::gather(SdFlatNode* element) {
    TOV_ENTRY("Engine::gather", 2422);
    LkRecLockGuard guard(_lock);
    if (_state != REGULAR && _state != GATHERING) return false;
    if (!element) return false;
    beginGathering();
    const std::uint32_t p = getPatchIndex(element);
    // The switch to GATHERING has already been made here, so it remains even when the element has
    // no patch.
    if (p >= _patches.size()) return false;
    _phases->gatherOntoPatch(*this, *_intersector, p, _nbRaysPerPatchPerGather);
    // The twin gets the full ray count as well, not half of it.
    if (_patches[p].flags & TovPatch::HasTwin)
        _phases->gatherOntoPatch(*this, *_intersector, _patches[p].twinIndex, _nbRaysPerPatchPerGather);
    _totalNbRaysShot[1] += double(_nbRaysShot[1].getValue());
    return true;
}

} // namespace Xo
