// The solver-server jobs of the solution: start, solve, refine selected
// objects, stop and reset.
#include <algorithm>
#include <chrono>
#include <list>
#include <new>
#include <string>

#include "dll/tov/RadiosityEffectLink.h"
#include "dll/tov/RadiosityLightQueue.h"
#include "dll/tov/RadiositySolution.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/Notifications.h"
#include "platform/win/SystemInfo.h"
#include "platform/win/WindowMessages.h"
#include "resmgt/LkGuard.h"

namespace Xo {

namespace {

// Runs a solution's work as one job at a time on the solver server. A start prepares the scene,
// raises _running and posts a job; the job works through its stages, polls _stopping between
// engine calls, reconstructs what it computed and reports its end. A stop raises the flags, keeps
// interrupting the engine until _jobActive falls, then announces the stop itself. The step
// counters outlive a job, so a later start continues where the last one ended, until a reset sets
// them to zero.
void logJobFailure(const std::string& what) {
    GetCOREInterface()->Log()->LogText(LOG_TYPE_ERROR, false, "Radiosity", "The radiosity job failed: " + what);
}

} // namespace

// Announces the preparation and brings the engine scene up to date; a
// failed preparation (or one that throws) is announced as stopped.
bool RadiositySolution::PrepareForJob(RadiosityEffectLink* effect, TimeValue t) {
    BroadcastNotification(SolutionNotification::Preparing, this);
    // StopSolve raises this flag even when no job runs, so a leftover request must be cleared here
    // or the coming job would end without its Ended notification.
    _stopRequested.store(false);
    bool prepared = false;
    // A standard exception becomes a plain false here, so the callers have one failure path: no
    // flag was raised and no job was posted, and they simply return.
    try {
        prepared = PrepareScene(effect, t);
    } catch (const std::exception& e) {
        logJobFailure(e.what());
    }
    if (!prepared) BroadcastNotification(SolutionNotification::Stopped, this);
    return prepared;
}

// The lock is held from the _running test to the post, so two starts cannot both pass the test.
// The nested WaitForIdle in PostJob takes the same lock again, which relies on it being recursive.
void RadiositySolution::Start(RadiosityEffectLink* effect, TimeValue t, bool multithread,
                              RadiosityRenderContext* renderContext) {
    LkRecLockGuard guard(_lock);
    _renderStart = renderContext && renderContext->IsRenderInProgress();
    // In render-only mode a start outside a render is refused silently, with no notification and
    // no scene preparation.
    if (_processInRenderOnly && !_renderStart) return;
    _renderContext.store(_processInRenderOnly ? renderContext : nullptr);
    if (_running.load()) return;
    if (!PrepareForJob(effect, t)) return;
    UpdateStatistics();
    // Raised before the post because the job may run and finish at once; raising it afterwards
    // could overwrite the job's own clearing and leave the solution marked as running for good.
    _running.store(true);
    _jobEffect = effect;
    try {
        // The argument is the solution, which SolveJobProc casts back; the effect travels in
        // _jobEffect, which therefore has to be set before the post.
        PostJob(&RadiositySolution::SolveJobProc, this, multithread);
    } catch (const std::exception& e) {
        // Nothing was queued: no job will ever clear the flags.
        _running.store(false);
        _renderContext.store(nullptr);
        logJobFailure(e.what());
        BroadcastNotification(SolutionNotification::Stopped, this);
    }
}

// Brings the scene up to date without posting a job. Unlike PrepareForJob it catches nothing, so
// an exception from the preparation reaches the caller. In render-only mode it answers false
// outside a render.
bool RadiositySolution::UpdateScene(RadiosityEffectLink* effect, TimeValue t, RadiosityRenderContext* renderContext) {
    if (renderContext && renderContext->IsRenderInProgress()) {
        _renderStart = true;
        _renderContext.store(_processInRenderOnly ? renderContext : nullptr);
        return PrepareScene(effect, t);
    }
    _renderStart = false;
    if (_processInRenderOnly) return false;
    _renderContext.store(nullptr);
    return PrepareScene(effect, t);
}

void RadiositySolution::StartRefineSelected(RadiosityEffectLink* effect, TimeValue t, INode* const* nodes, int count,
                                            int iterations, bool multithread) {
    LkRecLockGuard guard(_lock);
    _renderStart = false;
    if (count < 1 || iterations < 1 || !nodes || _running.load() || _processInRenderOnly) return;
    if (!PrepareForJob(effect, t)) return;
    UpdateStatistics();
    auto job = std::make_unique<RefineJob>();
    job->solution = this;
    job->list.reserve(std::size_t(count));
    // The lookup must come before _running is raised, since FindObjectRecord answers null while a
    // job runs. Nodes without a record go in as null entries, which RefineObjects skips.
    for (int i = 0; i < count; ++i) job->list.push_back({FindObjectRecord(nodes[i]), iterations});
    _running.store(true);
    _jobEffect = effect;
    try {
        // Ownership passes only after a successful post: if PostJob throws, the unique_ptr still
        // frees the job. The job may already have deleted itself when release() runs, which is
        // harmless because release() does not touch the object.
        PostJob(&RadiositySolution::RefineSelectedJobProc, job.get(), multithread);
        job.release();  // the job frees it
    } catch (const std::exception& e) {
        _running.store(false);
        _renderContext.store(nullptr);
        logJobFailure(e.what());
        BroadcastNotification(SolutionNotification::Stopped, this);
    }
}

// Closes the previous request, opens a new one and submits the job under it. When the submit fails
// it undoes its own state and rethrows; the caller then clears _running and announces the stop.
void RadiositySolution::PostJob(MtGroupCommand::Function function, void* argument, bool multithread) {
    // At least one worker is used, even if the processor count comes back as 0.
    const unsigned workers = multithread ? std::max(1u, Win::getProcessorCount()) : 1u;
    if (!_engine.isNull()) _engine->setNbWorkers(workers);
    WaitForIdle();
    _requestTag = _server->beginProducer();
    // A stop made after this point belongs to the new job; one made before
    // was answered already.
    _stopRequested.store(false);
    {
        // Set before the submit: a quick job could otherwise clear the flag first, and setting it
        // afterwards would make StopAndWaitForJob loop forever.
        std::lock_guard<std::mutex> guard(_jobMutex);
        _jobActive = true;
    }
    try {
        _server->submit(MtGroupCommand(_requestTag, function, argument));
    } catch (...) {
        SignalJobEnded();
        _server->endProducer(_requestTag);
        _requestTag = MtRequestTag();
        throw;
    }
}

void RadiositySolution::WaitForIdle() {
    LkRecLockGuard guard(_lock);
    // An invalid tag means that nothing was posted or that the last job was already waited for, so
    // repeated calls return at once.
    if (!_requestTag.isValid()) return;
    _server->endProducer(_requestTag);
    _requestTag = MtRequestTag();
}

void RadiositySolution::SignalJobEnded() {
    // Light changes put off while the job ran are served now (posting is
    // safe from any thread).
    if (_lightsDeferred.exchange(false))
        PostMessageA(RadiosityLightQueue::Instance().GetWindow(), WM_USER, 0,
                     reinterpret_cast<LPARAM>(&RadiosityLightQueue::Instance()));
    {
        // The flag changes under the mutex so that a waiter between its test and its sleep cannot
        // miss the notification that follows.
        std::lock_guard<std::mutex> guard(_jobMutex);
        _jobActive = false;
    }
    _jobEnded.notify_all();
}

// Every way out has to reach SignalJobEnded, or a stop would wait forever. The bad_alloc handler
// stands first because that type derives from std::exception and would otherwise be taken by the
// general handler.
void RadiositySolution::SolveJobProc(void* argument) {
    auto* solution = static_cast<RadiositySolution*>(argument);
    try {
        solution->RunSolveJob();
    } catch (const std::bad_alloc&) {
        // The reset and its message belong on the user-interface thread.
        solution->_running.store(false);
        solution->_renderContext.store(nullptr);
        PostMessageA(RadiosityLightQueue::Instance().GetWindow(), WM_USER + 1, 0,
                     reinterpret_cast<LPARAM>(solution->_jobEffect));
        solution->SignalJobEnded();
    } catch (const std::exception& e) {
        solution->FailJob(e.what());
    } catch (...) {
        solution->FailJob("unknown exception");
    }
}

void RadiositySolution::RefineSelectedJobProc(void* argument) {
    // Takes ownership of the job holder, so it is freed on success and on failure alike.
    std::unique_ptr<RefineJob> job(static_cast<RefineJob*>(argument));
    RadiositySolution* solution = job->solution;
    try {
        solution->RunRefineSelectedJob(job->list);
    } catch (const std::exception& e) {
        solution->FailJob(e.what());
    } catch (...) {
        solution->FailJob("unknown exception");
    }
}

void RadiositySolution::FailJob(const char* what) {
    _currentNode.store(nullptr);
    _processState.store(Idle);
    _running.store(false);
    _renderContext.store(nullptr);
    logJobFailure(what);
    BroadcastNotification(SolutionNotification::Stopped, this);
    // Signalled last, so that a waiting stop goes on only after the flags are cleared and the
    // failure is announced.
    SignalJobEnded();
}

void RadiositySolution::EnterStage(int state) {
    _processState.store(state);
    if (_stageHook) _stageHook(state);
}

void RadiositySolution::EndJob() {
    _processState.store(Idle);
    _running.store(false);
    _renderContext.store(nullptr);
    // During a stop the redraw and the notification are left to StopSolve, which sends both once
    // the job has ended.
    if (!_stopping.load()) RequestRedraw();
    if (!_stopRequested.load()) BroadcastNotification(SolutionNotification::Ended, this);
    SignalJobEnded();
}

void RadiositySolution::RunSolveJob() {
    if (_scene.isNull() || _engine.isNull() || _engine->getScene().isNull()) {
        _running.store(false);
        _renderContext.store(nullptr);
        BroadcastNotification(SolutionNotification::Ended, this);
        SignalJobEnded();
        return;
    }
    TovEngine& engine = *_engine;
    // A stopped engine call answers like a finished one: the job asks its
    // own stop state before and after every stage.
    auto stopped = [this] { return _stopping.load(); };
    // Records whether any stage changed the solution; without work the costly reconstruction is
    // skipped.
    bool worked = false;
    {
        CoreBooleanBracket bracket;
        // The body runs once; the loop exists so that a break from any stage leads to the same
        // end, where work done before a stop is still reconstructed.
        do {
            if (stopped()) break;
            if (engine.needsShooting()) {
                EnterStage(Shooting);
                engine.shoot();
                worked = true;
                UpdateStatistics();
                if (stopped()) break;
            }
            // Direct light only.
            if (_qualityThreshold == 1.0f && engine.isDirectLightShot()) break;

            if (stopped()) break;
            // Solving is skipped once a later stage has steps on record, so a continued job does
            // not fall back to it. With a limit of 100 and 40 steps done, at most 60 more follow.
            // The 64-bit cast keeps the comparison signed, so a negative limit allows no step.
            if (_nbRefineStepsDone.load() == 0 && _nbGatherStepsDone.load() == 0 && _nbSavedStepsDone.load() == 0 &&
                !engine.isConverged() && std::int64_t(_nbSolveStepsDone.load()) < _solveStepLimit) {
                // Only before the first step, so a solve that is continued keeps its ray count.
                if (_autoRaysPerStep && _nbSolveStepsDone.load() == 0) ComputeRaysPerStep();
                EnterStage(Solving);
                // One step per call so that the polled count follows the solve.
                while (std::int64_t(_nbSolveStepsDone.load()) < _solveStepLimit && !stopped()) {
                    std::uint32_t done = 0;
                    const bool ok = engine.solve(1, done);
                    _nbSolveStepsDone += done;
                    if (!ok || done == 0 || engine.isConverged()) break;
                }
                worked = true;
                if (stopped()) break;
            }

            if (stopped()) break;
            // Refines while the quality is not reached: with a threshold of 0.2, a convergence of
            // 0.35 enters the stage and 0.1 skips it. The loop does not compare again; it ends at
            // the step limit, on a stop, or when the engine fails or reports no step.
            if (_nbGatherStepsDone.load() == 0 && _nbSavedStepsDone.load() == 0 &&
                std::int64_t(_nbRefineStepsDone.load()) < _refineStepLimit &&
                _qualityThreshold <= _convergence.load()) {
                EnterStage(RefiningToQuality);
                while (std::int64_t(_nbRefineStepsDone.load()) < _refineStepLimit && !stopped()) {
                    std::uint32_t done = 0;
                    float convergence = _convergence.load();
                    const bool ok = engine.refine(1, done, convergence, _qualityThreshold);
                    _nbRefineStepsDone += done;
                    _convergence.store(convergence);
                    if (!ok || done == 0) break;
                }
                worked = true;
                if (stopped()) break;
            }

            // A failed gather ends only this loop and is not counted; object refinement still
            // follows unless a stop was raised.
            while (std::int64_t(_nbGatherStepsDone.load()) < _gatherSteps && !stopped()) {
                EnterStage(Gathering);
                if (!engine.gather()) break;
                worked = true;
                ++_nbGatherStepsDone;
            }
            if (stopped()) break;

            if (_processObjectRefineSteps || _selectionRefineSteps > 0) {
                RefineList list;
                for (ObjectRecordEntry& entry : _objectRecords) {
                    INode* node = entry.first;
                    if (!node) continue;
                    // Example with both options on: 5 iterations asked, 2 done and 2 selection
                    // steps give n = 3 + 2 = 5, and the asked count becomes 7. After five passes
                    // RefineObjects raises the done count to 7 as well.
                    NodeRadiosityProperties* properties = node->GetRadiosityProperties();
                    int n = 0;
                    if (_processObjectRefineSteps && properties)
                        n = std::max(int(properties->GetRefineIterations()) - int(properties->GetRefineIterationsDone()),
                                     0);
                    if (_selectionRefineSteps > 0 && node->Selected()) {
                        n += _selectionRefineSteps;
                        if (properties)
                            properties->SetRefineIterations(
                                std::uint16_t(properties->GetRefineIterations() + _selectionRefineSteps));
                    }
                    if (n > 0) list.push_back({&entry, n});
                }
                if (!list.empty() && RefineObjects(list)) worked = true;
            }
        } while (false);
    }
    if (worked) Reconstruct(false, false, ReconstructionAbort::EscapeAborts);
    EndJob();
}

void RadiositySolution::RunRefineSelectedJob(RefineList& list) {
    if (_scene.isNull() || _engine.isNull() || _engine->getScene().isNull()) {
        _running.store(false);
        _renderContext.store(nullptr);
        SignalJobEnded();
        return;
    }
    bool refined = false;
    {
        CoreBooleanBracket bracket;
        refined = RefineObjects(list);
    }
    if (refined) Reconstruct(false, false, ReconstructionAbort::EscapeAborts);
    EndJob();
}

// Gathers in passes, one iteration per object and pass, so all objects advance together. With A
// asking 1 and B asking 3, pass 1 serves both, passes 2 and 3 only B, four steps in all. Answers
// whether at least one gather succeeded.
bool RadiositySolution::RefineObjects(RefineList& list) {
    _nbObjectRefineStepsDone.store(0);
    _nbObjectRefineSteps.store(0);
    std::list<RefineEntry> work;
    for (const RefineEntry& e : list) {
        // A record without a scene object has nothing to refine (and the
        // engine's gather of no object would gather every object).
        if (!e.entry || e.iterations < 1 || !e.entry->second.sceneObject) continue;
        work.push_back(e);
        _nbObjectRefineSteps += std::uint32_t(e.iterations);
    }
    _currentNode.store(nullptr);
    EnterStage(RefiningObjects);
    int pass = 1;
    bool ok = true;
    bool result = false;
    while (!work.empty()) {
        for (auto it = work.begin(); it != work.end();) {
            INode* node = it->entry->first;
            if (ok) {
                _currentNode.store(node);
                ok = !_stopping.load() && _engine->gather(it->entry->second.sceneObject);
                if (ok) {
                    result = true;
                    ++_nbObjectRefineStepsDone;
                    if (pass < it->iterations) {
                        ++it;
                        continue;
                    }
                } else {
                    --pass;  // this pass is not complete for anyone left
                }
            }
            // Adds the completed passes to the earlier count, capped at the 16-bit limit: 65530
            // plus 10 stays at 65535 instead of wrapping to 4.
            if (NodeRadiosityProperties* properties = node ? node->GetRadiosityProperties() : nullptr)
                properties->SetRefineIterationsDone(
                    std::uint16_t(std::min(int(properties->GetRefineIterationsDone()) + pass, 65535)));
            it = work.erase(it);
        }
        // This also settles a failure. If pass 2 fails at B, B and those after it are credited
        // with 1; the increment brings pass back to 2 for the objects before B, which did get
        // their second gather and are removed in the next round.
        ++pass;
    }
    _currentNode.store(nullptr);
    list.clear();
    return result;
}

void RadiositySolution::Stop() {
    LkRecLockGuard guard(_lock);
    StopSolve();
}

void RadiositySolution::StopAndWaitForJob() {
    // The engine drops a stop request once it holds its lock: a stop raised
    // just before the job's next engine call would be lost. Raise it until
    // the job has ended (the job tests the stop before every stage).
    for (;;) {
        if (!_engine.isNull()) _engine->stop();
        std::unique_lock<std::mutex> lock(_jobMutex);
        if (_jobEnded.wait_for(lock, std::chrono::milliseconds(10), [this] { return !_jobActive; })) break;
    }
    if (_requestTag.isValid()) _server->endProducer(_requestTag);
    _requestTag = MtRequestTag();
}

void RadiositySolution::StopSolve() {
    LkRecLockGuard guard(_lock);
    // Set even when no job runs; the next start clears it.
    _stopRequested.store(true);
    if (!_running.load()) return;
    // Raised before the engine is interrupted, because an interrupted engine call looks finished
    // to the job and this flag is what keeps it from entering the next stage.
    _stopping.store(true);
    StopAndWaitForJob();
    _stopping.store(false);
    UpdateStatistics();
    RequestRedraw();
    _renderContext.store(nullptr);
    BroadcastNotification(SolutionNotification::Stopped, this);
}

void RadiositySolution::Reset(RadiosityEffectLink* effect, bool discardGeometry, bool keepRecords) {
    LkRecLockGuard guard(_lock);
    if (_running.load()) StopSolve();
    // Needed even when _running is false: a job clears that flag before its last notifications, so
    // it may still be finishing.
    WaitForIdle();
    for (auto& entry : _objectRecords)
        if (NodeRadiosityProperties* properties = entry.first ? entry.first->GetRadiosityProperties() : nullptr)
            properties->SetRefineIterationsDone(0);
    // Keeping the geometry only resets the engine. Otherwise engine and intersector are dropped,
    // and the records and scene too unless keepRecords is set.
    if (!discardGeometry && !_engine.isNull() && !_engine->getScene().isNull()) {
        _engine->reset();
    } else {
        if (!keepRecords) {
            // Releasing a reference can tell the solution its node is gone,
            // which erases that node's record: walk records already taken out.
            ObjectRecordMap records;
            records.swap(_objectRecords);
            for (auto& entry : records) {
                ObjectRecord& record = entry.second;
                // Others may still hold the scene through GetScene, so its objects must not keep
                // pointing at nodes whose records are gone.
                if (record.sceneObject) record.sceneObject->_node = nullptr;
                if (effect) {
                    if (record.material) effect->RemoveNodeRef(record.material);
                    if (record.nodeRef) effect->RemoveNodeRef(record.nodeRef);
                }
            }
            _objectRecords.clear();
            RadiosityLightQueue& queue = RadiosityLightQueue::Instance();
            // The queue entries are removed while the light records still name their nodes.
            for (auto& entry : _lightRecords) queue.RemoveNode(this, entry.first);
            _lightRecords.clear();
            _scene = RCShdPtr<SdScene>();
            if (effect) effect->PruneNodeRefs();
            _propertyChanges.clear();
        }
        _engine = RCShdPtr<TovEngine>();
        _intersector = RCShdPtr<Intersector<SdScene, SdReject>>();
        _processState.store(Idle);
    }
    // Zero counts let the next job enter every stage again, and a convergence of 1 lets refinement
    // start for any threshold up to 1.
    _nbSolveStepsDone.store(0);
    _nbRefineStepsDone.store(0);
    _nbGatherStepsDone.store(0);
    _nbObjectRefineStepsDone.store(0);
    _nbSavedStepsDone.store(0);
    _convergence.store(1.0f);
    _nbExtraLightObjects = 0;
    UpdateStatistics();
    RequestRedraw();
    BroadcastNotification(SolutionNotification::Reset, this);
    SetSaveRequiredFlag(true);
}

} // namespace Xo
