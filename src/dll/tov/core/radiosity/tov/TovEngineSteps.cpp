// Incremental and regular steps: shooter counting, passes and merges.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/tov/TovEngineImp.h"
#include "dll/tov/core/radiosity/tov/TovEngineTrace.h"

namespace Xo {

namespace {

CoSpectrumT<float>& accumulator(TovPatch& p, int component) {
    return component == 0 ? p.flux1 : (component == 1 ? p.flux2 : p.flux3);
}

} // namespace

namespace {
// Blocks of patches, so that a worker's records lie together; below a few
// blocks the hand-out costs more than it saves.
constexpr std::uint32_t kPatchBlock = 4096;
} // namespace

bool Engine::patchBlocksRunInParallel() const { return _workers.size() >= 2 && _patches.size() >= 4 * kPatchBlock; }

void Engine::forEachPatchBlock(const std::function<void(std::uint32_t, std::uint32_t)>& body) {
    forEachPatchBlock(body, kPatchBlock, patchBlocksRunInParallel());
}

void Engine::forEachPatchBlock(const std::function<void(std::uint32_t, std::uint32_t)>& body, std::uint32_t block,
                               bool parallel) {
    const std::uint32_t n = _patches.size();
    if (!parallel) {
        body(0, n);
        return;
    }
    std::atomic<std::uint32_t> next{0};
    const std::uint32_t nbBlocks = (n + block - 1) / block;
    const std::function<void(std::uint32_t)> job = [&](std::uint32_t) {
        for (std::uint32_t b = next++; b < nbBlocks; b = next++) body(b * block, std::min(n, (b + 1) * block));
    };
    runOnWorkers(job);
}

// One wake-up of the workers costs about what one thread spends merging a
// few thousand patches.
bool Engine::mergeBlocksRunInParallel() const { return _workers.size() >= 2 && _patches.size() >= 4 * kMergeBlock; }

bool Engine::twinInOtherMergeBlock(const TovPatch& p, std::uint32_t i, bool parallel) const {
    return parallel && (p.flags & TovPatch::Reflecting) && (p.flags & TovPatch::Transmitting) &&
           p.twinIndex < _patches.size() && p.twinIndex / kMergeBlock != i / kMergeBlock;
}

void Engine::mergePatchesWithDeposits(bool skyIn, bool parallel, const std::function<void(std::uint32_t)>& mergePatch) {
    std::atomic<bool> deferred{false};
    forEachPatchBlock(
        [&](std::uint32_t begin, std::uint32_t end) {
            takePassDeposits(begin, end);
            if (skyIn)
                for (std::uint32_t i = begin; i < end; ++i) _patches[i].passFlux += _patches[i].stepSkyFlux;
            for (std::uint32_t i = begin; i < end; ++i) {
                if (twinInOtherMergeBlock(_patches[i], i, parallel))
                    deferred.store(true, std::memory_order_relaxed);
                else
                    mergePatch(i);
            }
        },
        kMergeBlock, parallel);
    _depositsPending = false;
    if (deferred.load())
        for (std::uint32_t i = 0; i < _patches.size(); ++i)
            if (twinInOtherMergeBlock(_patches[i], i, parallel)) mergePatch(i);
}

void Engine::clearPassFlux() {
    forEachPatchBlock([this](std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t i = begin; i < end; ++i) _patches[i].passFlux = Spectrum();
    });
}

bool Engine::doIncrementalStep() {
    TOV_ENTRY("Engine::doIncrementalStep", 0);
    // A step stopped in one of its later passes resumes at that component.
    // Unlike a fresh step, a resumed one keeps the sky light of kind 0 its
    // sky pass collected and the count of the rays that caught it: the
    // component-0 merge still to come adds both in, and the sky pass is not
    // run again, so clearing them would lose that light for good.
    const bool resumed = _illumComp != 1;
    // What the count gathers serves this step's plan only.
    struct ForgetShooterFlux {
        bool& valid;
        ~ForgetShooterFlux() { valid = false; }
    } forgetShooterFlux{_shooterFluxValid};
    _fluxOutNoted = false;
    _rayCalc.newStep();
    const std::uint32_t n = getNbRaysForNextStep();
    const bool first = _nbIncrementalSteps == 0;
    if (first) {
        for (const TovSource& source : _sources)
            if (source.light && sourceTakesPart(*source.light)) _rayCalc.countShooter(sourceFlux(*source.light));
        const Spectrum skyShare = skyMode() ? Spectrum() : _skyFluxPerPatch;
        for (std::uint32_t i = 0; i < _patches.size(); ++i)
            if (_patches[i].flags & TovPatch::Receiving) _rayCalc.countShooter(skyShare);
    } else if (gatherShooterFlux()) {
        for (const TovShooterFlux& s : _shooterFlux)
            if (s.flags & TovPatch::Reflecting) _rayCalc.countShooter(s.flux);
    } else {
        for (std::uint32_t i = 0; i < _patches.size(); ++i)
            if (_patches[i].flags & TovPatch::Reflecting) _rayCalc.countShooter(_patches[i].radiosity);
    }
    if (!resumed) clearStepSkyFlux();

    _rayCalc.setTotalNbRays(n);
    for (int c = 0; c < 3; ++c)
        if (!resumed || c != 1) _nbRaysShot[c] = 0;
    // A stopped step must leave the unshot flux it found, although the step
    // rebuilds it from zero: the next solve decides from it whether there is
    // anything left to shoot, and a zero would make a stopped solve look
    // converged.
    const Spectrum fluxOutBefore = _totalFluxOut;
    _totalFluxOut = Spectrum();
    TOV_TRACE(0) << "Incremental step " << _nbIncrementalSteps << ": shooting " << n << " rays";

    for (;;) {
        if (!(first && _illumComp == 1 && !_skyHasFlux)) {
            runShootingPass();
            if (_stopped.load()) {
                _totalFluxOut = fluxOutBefore;
                return false;
            }
            mergeIncrementalStep();
        }
        if (first) _illumComp = kNextComponent[_illumComp];
        if (_illumComp == 1) {
            ++_nbIncrementalSteps;
            return true;
        }
    }
}

void Engine::clearStepSkyFlux() {
    forEachPatchBlock([this](std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t i = begin; i < end; ++i) _patches[i].stepSkyFlux = Spectrum();
    });
}

// The merges work on the patches in blocks over the workers. Each block
// first takes its patches' pass flux from the workers' deposit arrays (and
// the step's sky light), then merges them; a transmitting patch reads its
// twin's pass flux, so one whose twin lies in another block waits until
// all blocks are done. The sums over all patches are then taken in patch
// order, as one loop would take them.
void Engine::mergeIncrementalStep() {
    const int c = _illumComp;
    const bool first = _nbIncrementalSteps == 0;
    _totalNbRaysShot[c] += double(_nbRaysShot[c].getValue());
    const bool skyIn = c == 0 && _hasSky;
    if (skyIn) _totalNbRaysShot[0] += double(_nbRaysShot[1].getValue());
    const bool parallel = mergeBlocksRunInParallel();
    // With the blocks over the workers, each also notes its patches' new
    // flux in the short array that the sum below then reads.
    const bool noteFluxOut = (!first || c == 2) && parallel && sizeShooterFlux();
    const auto mergePatch = [&](std::uint32_t i) {
        TovPatch& p = _patches[i];
        if (noteFluxOut) _shooterFlux[i].flags = p.flags;
        if (p.flags & TovPatch::Receiving) accumulator(p, c) += p.passFlux;
        if (!(p.flags & TovPatch::Reflecting)) return;
        const SdFlatNode* e = p.element;
        const bool transmits = (p.flags & TovPatch::Transmitting) && p.twinIndex < _patches.size();
        if (c == 1) p.radiosity = Spectrum();
        if (first && c == 0) {
            // The direct light of the preshoot starts the unshot flux. It is
            // added to what the step's sky pass left rather than replacing
            // it: replaced, the sky light the receivers gathered would never
            // be reflected, and a room lit through an opening would come out
            // as dark as a black one.
            const bool front = (p.flags & TovPatch::FrontSide) != 0;
            p.radiosity += e->_reflectance * computeElementVertexFlux(e, 0, !front);
            if (transmits) p.radiosity += e->_transmittance * computeElementVertexFlux(e, 0, front);
        }
        p.radiosity += e->_reflectance * p.passFlux;
        if (transmits) p.radiosity += e->_transmittance * _patches[p.twinIndex].passFlux;
        if (noteFluxOut) _shooterFlux[i].flux = p.radiosity;
    };
    mergePatchesWithDeposits(skyIn, parallel, mergePatch);
    if (noteFluxOut) {
        for (const TovShooterFlux& s : _shooterFlux)
            if (s.flags & TovPatch::Reflecting) _totalFluxOut += s.flux;
    } else if (!first || c == 2) {
        addReflectedFluxOut();
    }
}

void Engine::addReflectedFluxOut() {
    for (std::uint32_t i = 0; i < _patches.size(); ++i) {
        const TovPatch& p = _patches[i];
        if (p.flags & TovPatch::Reflecting) _totalFluxOut += p.radiosity;
    }
}

// The in-order sums over all patches of a step read the flags and the flux
// of each patch. On a large scene with several workers these are first
// copied into a short array by the workers: the step's thread then reads
// 16 bytes a patch instead of a whole record. Same values, same order.
bool Engine::sizeShooterFlux() {
    try {
        _shooterFlux.resize(_patches.size());
        return true;
    } catch (const std::bad_alloc&) {
        _shooterFlux = std::vector<TovShooterFlux>();
        return false;
    }
}

bool Engine::gatherShooterFlux() {
    _shooterFluxValid = false;
    // Below a few of the larger blocks the workers' wake-up costs more
    // than the copy saves.
    if (!patchBlocksRunInParallel() || !sizeShooterFlux()) return false;
    forEachPatchBlock([this](std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t i = begin; i < end; ++i) {
            const TovPatch& p = _patches[i];
            _shooterFlux[i].flags = p.flags;
            _shooterFlux[i].flux = p.radiosity;
        }
    });
    _shooterFluxValid = true;
    return true;
}

bool Engine::doRegularStep() {
    TOV_ENTRY("Engine::doRegularStep", 0);
    const bool resumed = _illumComp != 1;
    // The setting is read once per step, so all workers of all its passes
    // use one weight.
    float w = _shootingWeightSource ? _shootingWeightSource() : 0.5f;
    if (!(w >= 0.0f && w <= 1.0f)) w = 0.5f;
    _stepShootingWeight = w;
    _fluxOutNoted = false;
    // What the count gathers serves the plan of the step's patch pass only.
    struct ForgetShooterFlux {
        bool& valid;
        ~ForgetShooterFlux() { valid = false; }
    } forgetShooterFlux{_shooterFluxValid};
    _rayCalc.newStep();
    for (const TovSource& source : _sources)
        if (source.light && sourceTakesPart(*source.light)) _rayCalc.countShooter(sourceFlux(*source.light));
    const auto countPatch = [&](std::uint8_t flags, const Spectrum& flux) {
        if (flags & TovPatch::Reflecting)
            _rayCalc.countShooter(flux);
        else if (flags & TovPatch::Receiving)
            _rayCalc.countShooter(Spectrum());
    };
    if (!resumed && gatherShooterFlux()) {
        for (const TovShooterFlux& s : _shooterFlux) countPatch(s.flags, s.flux);
    } else {
        for (std::uint32_t i = 0; i < _patches.size(); ++i) countPatch(_patches[i].flags, _patches[i].radiosity);
    }
    if (!resumed) clearStepSkyFlux();
    _rayCalc.setTotalNbRays(_nbRaysPerRefinementStep);
    for (int c = 0; c < 3; ++c)
        if (!resumed || c != 1) _nbRaysShot[c] = 0;
    if (!resumed) _newConvergence = 0.0f;
    TOV_TRACE(0) << "Refinement step " << _nbRefinementSteps << ": shooting " << _rayCalc.getTotalNbRays()
                 << " rays";

    for (;;) {
        runShootingPass();
        if (_stopped.load()) return false;
        mergeRegularStep();
        _illumComp = kNextComponent[_illumComp];
        if (_illumComp == 1) {
            _convergence = _newConvergence;
            ++_nbRefinementSteps;
            return true;
        }
    }
}

void Engine::mergeRegularStep() {
    const int c = _illumComp;
    const bool skyIn = c == 0 && _hasSky;
    if (skyIn) _nbRaysShot[0] += _nbRaysShot[1].getValue();
    _totalNbRaysShot[c] += double(_nbRaysShot[c].getValue());
    const float f = _totalNbRaysShot[c] > 0.0 ? float(_nbRaysShot[c].getValue()) / float(_totalNbRaysShot[c]) : 0.0f;
    // A pass of lights that shot nothing received nothing and has the
    // weight f = 0: every accumulator and flux stays as it is, and its term
    // of the mean change is 0.
    const bool unchanged = c != 1 && !skyIn && !_passShotRays && !_depositsPending;
    if (!unchanged) {
        const bool parallel = mergeBlocksRunInParallel();
        const bool noteFluxOut = parallel && sizeShooterFlux();
        // Each patch's term of the mean change; patches without one add +0,
        // which leaves the sum as it is.
        _mergeTerms.resize(_patches.size());
        const auto mergePatch = [&](std::uint32_t i) {
            TovPatch& p = _patches[i];
            if (noteFluxOut) _shooterFlux[i].flags = p.flags;
            Spectrum& acc = accumulator(p, c);
            const Spectrum old = acc;
            if (p.flags & TovPatch::Receiving) acc = acc * (1.0f - f) + p.passFlux * f;
            const Spectrum now = acc;
            const float s = std::fabs(old.r + now.r) + std::fabs(old.b + now.b) + std::fabs(old.g + now.g);
            _mergeTerms[i] = s != 0.0f
                                 ? (std::fabs(now.r - old.r) + std::fabs(now.b - old.b) + std::fabs(now.g - old.g)) / s
                                 : 0.0f;
            if (!(p.flags & TovPatch::Reflecting)) return;
            const SdFlatNode* e = p.element;
            const bool transmits = (p.flags & TovPatch::Transmitting) && p.twinIndex < _patches.size();
            if (c == 1) {
                const bool front = (p.flags & TovPatch::FrontSide) != 0;
                p.radiosity = e->_reflectance * computeElementVertexFlux(e, 0, !front);
                if (transmits) p.radiosity += e->_transmittance * computeElementVertexFlux(e, 0, front);
            }
            p.radiosity += e->_reflectance * p.passFlux;
            if (transmits) p.radiosity += e->_transmittance * _patches[p.twinIndex].passFlux;
            if (noteFluxOut) _shooterFlux[i].flux = p.radiosity;
        };
        mergePatchesWithDeposits(skyIn, parallel, mergePatch);
        _fluxOutNoted = noteFluxOut;
        float sum = 0.0f;
        for (const float term : _mergeTerms) sum += term;
        const float m = _patches.size() > 0 ? sum / float(_patches.size()) : 0.0f;
        if (m > _newConvergence) _newConvergence = m;
    }
    if (c == 2) {
        if (_fluxOutNoted) {
            for (const TovShooterFlux& s : _shooterFlux)
                if (s.flags & TovPatch::Reflecting) _totalFluxOut += s.flux;
        } else {
            addReflectedFluxOut();
        }
    }
}

} // namespace Xo
