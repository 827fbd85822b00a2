/*
 * Counts a reconstruction's work units, runs a refresh callback as they advance and polls for a
 * cancel. setTotal belongs before the work, since it sets both the divisor of the progress and the
 * refresh step. update and advance run the callback only on the thread that built the object;
 * other threads just add their units.
 */
#include "dll/tov/ReconstructionAbort.h"

#include "dll/tov/core/radiosity/tov/TovEngine.h"
#include "platform/host/CoreInterface.h"
#include "platform/win/KeyState.h"

namespace Xo {

ReconstructionAbort::ReconstructionAbort(std::function<void()> refresh, std::uint32_t abortMode)
    : _refresh(std::move(refresh)), _abortMode(abortMode), _creator(std::this_thread::get_id()) {}

void ReconstructionAbort::refresh() {
    _uiCounter = 0;
    ++_nbRefreshes;
    if (_refresh) _refresh();
}

float ReconstructionAbort::getProgress() {
    if (std::this_thread::get_id() == _creator) _uiCounter = 0;
    const std::uint32_t total = _total.load();
    if (total == 0) return 0.0f;
    const float p = float(_progress.load()) / float(total);
    return p > 1.0f ? 1.0f : p;
}

void ReconstructionAbort::update() {
    if (std::this_thread::get_id() == _creator) refresh();
}

void ReconstructionAbort::setTotal(std::uint32_t units) {
    _total.store(units);
    // 1000 units give a step of 20; below 50 units the step is 0 and every advance on the creating
    // thread refreshes.
    _uiStep.store(units / 50);
}

void ReconstructionAbort::advance(std::uint32_t units) {
    _progress += units;
    if (std::this_thread::get_id() != _creator) return;
    _uiCounter += units;
    if (_uiCounter >= _uiStep.load()) refresh();
}

bool ReconstructionAbort::isAborted() {
    // The mask takes the key being down now or pressed since the last query, so a short tap
    // between polls still counts.
    if ((_abortMode & EscapeAborts) && (GetAsyncKeyState(VK_ESCAPE) & 0x8001) != 0) return true;
    if (_abortMode & HostCancelAborts) {
        CoreInterface* core = GetCOREInterface();
        if (core && core->GetCancel()) return true;
    }
    return false;
}

void Reconstruct(const RCShdPtr<TovEngine>& engine, std::uint32_t indirectFiltering, std::uint32_t directFiltering,
                 bool skipReconstructed, ReconstructionAbort* abort) {
    std::uint32_t threads = 1;
    std::uint32_t indirect = indirectFiltering;
    if (!engine.isNull()) {
        threads = engine->getNbWorkers();
        // An engine without incremental or refinement steps gets no indirect filtering, whatever
        // the caller asked; a null engine keeps the caller's value.
        if (engine->getNbIncrementalSteps() == 0 && engine->getNbRefinementSteps() == 0) indirect = 0;
    }
    RfSimpleReconstructor reconstructor(RCShdPtr<RfEngine>(engine), indirect, directFiltering, skipReconstructed,
                                        abort);
    reconstructor.setNbThreads(threads);
    reconstructor.reconstructAll();
}

} // namespace Xo
