// Progress and abort of a reconstruction as the solution reports them: the
// solution's user interface is refreshed from the thread that started the
// reconstruction (never from the tasks), and the user aborts with the
// Escape key or the host's cancel request, as the abort mode allows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "dll/tov/core/radiosity/rf/RfReconstruction.h"
#include "resmgt/RCShdPtr.h"

namespace Xo {

class RfEngine;
class TovEngine;

class ReconstructionAbort : public RfReconstructor::CheckAbort {
public:
    // Abort-mode bits.
    static constexpr std::uint32_t EscapeAborts = 0x1;
    static constexpr std::uint32_t HostCancelAborts = 0x2;

    // refresh: redraws the owner's user interface (may be empty). The
    // creating thread is the one that may refresh.
    explicit ReconstructionAbort(std::function<void()> refresh, std::uint32_t abortMode = EscapeAborts);

    // progress / total, at most 1 (0 without a total); resets the user
    // interface counter.
    float getProgress() override;
    // Refreshes the user interface, on the creating thread only.
    void update() override;
    void setTotal(std::uint32_t units) override;
    void advance(std::uint32_t units) override;
    bool isAborted() override;

    void setAbortMode(std::uint32_t mode) { _abortMode = mode; }
    std::uint32_t getAbortMode() const { return _abortMode; }
    // Clears the cached abort before the next reconstruction.
    void clearAborted() { _aborted.store(0); }
    bool wasAborted() const { return _aborted.load() != 0; }
    // Zeroes the progress and the user interface counter before a run.
    void resetCounters() {
        _progress.store(0);
        _uiCounter = 0;
    }
    std::uint32_t getTotal() const { return _total.load(); }
    std::uint32_t getProgressUnits() const { return _progress.load(); }
    std::uint32_t getNbRefreshes() const { return _nbRefreshes.load(); }

private:
    void refresh();

    std::function<void()> _refresh;
    std::uint32_t _abortMode;
    std::atomic<std::uint32_t> _progress{0};
    std::atomic<std::uint32_t> _total{0};
    std::atomic<std::uint32_t> _uiStep{0};
    std::uint32_t _uiCounter = 0;  // only touched on the creating thread
    std::thread::id _creator;
    std::atomic<std::uint32_t> _nbRefreshes{0};
};

// The solution's reconstruction of every object: an RfSimpleReconstructor
// with the two filtering amounts (the indirect one taken as 0 while the
// engine has done neither an incremental nor a refinement step), as many
// threads as the engine has workers, and the given abort. Objects whose
// values are still valid are left out when skipReconstructed is set.
void Reconstruct(const RCShdPtr<TovEngine>& engine, std::uint32_t indirectFiltering, std::uint32_t directFiltering,
                 bool skipReconstructed, ReconstructionAbort* abort);

} // namespace Xo
