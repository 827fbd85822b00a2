#pragma once
// The final gather of render time: the indirect light arriving at one shaded
// point, from cosine-distributed rays that read the radiosity solution where
// they hit (and the sky where they leave the scene). The rays of a point are
// shared out over worker threads, one per renderer thread (at most 8), or
// traced on the caller's thread when they are few or the renderer runs on
// one thread. Every ray draws its numbers from the pixel and its own index,
// so a point gathers the same rays whatever the number of workers.
//
// Threads: one Regather at a time (the caller holds the solution's lock).
// The point's rays go out in short runs that the caller and the woken
// workers claim in turn, so a worker the system has not scheduled yet holds
// nothing up; each run's result has its own place, and the caller adds them
// in run order, so the sum does not depend on who traced what. Workers
// touch only their own slot and intersector clone, the run they claimed and
// the point's read-only data; the caller returns only once every run is
// done. A run that throws still counts as done; Regather then rethrows the
// first exception.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "dll/tov/core/radiosity/ray/Intersector.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/rendersupport/RegathererBase.h"
#include "dll/tov/support/RadiosityShadeContext.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Point3.h"
#include "platform/host/TwoPassRenderer.h"
#include "primitives/CoSpectrum.h"
#include "resmgt/RCShdPtr.h"

class RenderGlobalContext;

namespace Xo {

class VarnRegatherer : public RegathererBase {
public:
    static constexpr int MaxSlots = 8;
    static constexpr int MaxOrigins = 16;
    // Rays of one point at most, whatever the ray multiplier.
    static constexpr std::uint32_t MaxRays = 1u << 24;
    // Runs of rays one point is cut into at most (enough to keep nine
    // threads busy to the end, few enough that claiming them costs little),
    // and the shortest run.
    static constexpr std::uint32_t MaxRuns = 128;
    static constexpr std::uint32_t MinRunLength = 2;

    struct Origin {
        Point3 position;  // world space, solution units
        Point3 normal;
    };

    VarnRegatherer();
    ~VarnRegatherer() override;
    VarnRegatherer(const VarnRegatherer&) = delete;
    VarnRegatherer& operator=(const VarnRegatherer&) = delete;

    // Takes the shade context's render global context and asks its renderer
    // how many threads shade, and runs one worker per thread (at
    // most 8) when more than one does. Without the renderer's two-pass
    // interface every point is gathered on the caller's thread.
    void Prepare(ShadeContext* sc) override;
    // Drops the intersectors and the scene, and stops the workers.
    void Release() override;
    // Irradiance at a camera-space point (see the header comment). quality q
    // below 1 gathers fewer rays when the ray-fraction floor is below 1.
    void Regather(ShadeContext& sc, int callerSlot, int x, int y, int rayLevel, float quality, float rayMultiplier,
                  const Point3& position, const Point3& normal, const Point3& view, Color& out) override;

    // ---- set-up (render begin)
    // Clones of the prototype, one per slot and one for the caller's
    // thread; an empty one throws the null-pointer exception.
    void SetIntersectors(const RCShdPtr<SdIntersector>& prototype);
    void SetScene(const RCShdPtr<SdScene>& scene) { _scene = scene; }
    void SetRenderGlobalContext(RenderGlobalContext* context) { _renderGlobalContext = context; }
    void SetCameraToWorld(const Matrix3& m) { _cameraToWorld = m; }
    void SetUnitScale(float s) { _unitScale = s; }
    void SetOriginOffset(float d) { _originOffset = d; }
    void SetRaysPerSample(int n) { _raysPerSample = n; }
    void SetRayFractionFloor(float f) { _rayFractionFloor = f; }
    // Points with fewer rays are gathered on the caller's thread.
    void SetMinThreadedRays(std::uint32_t n) { _minThreadedRays = n; }
    void SetMultithreading(bool on) { _multithreading = on; }
    void SetMultiOrigin(bool on) { _multiOrigin = on; }
    void SetResultScale(float s) { _resultScale = s; }
    void SetClamp(bool on, float value) {
        _clamp = on;
        _clampValue = value;
    }

    // ---- what tests and the regather context read
    int GetSlotCount() const { return _slotCount; }
    bool AreThreadsRunning() const { return _threadsRunning; }
    // Rays traced (not skipped, not NaN) by the last Regather.
    std::uint32_t GetLastRayCount() const { return _lastRayCount; }
    // Rays asked for at quality q and that ray multiplier (0 for a
    // multiplier that is negative or not a number, at most MaxRays).
    std::uint32_t RayCount(float quality, float rayMultiplier) const;
    int GetOriginCount() const { return _nbOrigins; }
    const Origin& GetOrigin(int i) const { return _origins[i]; }

    // The rotation that takes +z to the unit vector n (row-vector form:
    // v * frame), built from two axis rotations.
    static Matrix3 BuildFrameFromNormal(const Point3& n);

private:
    struct ThreadSlot;
    struct RayRun;
    // What every ray of the current point shares (read-only while it is
    // gathered).
    struct PointRays {
        std::uint32_t nbRays = 0;
        std::uint32_t multiplier[2] = {0, 0};
        std::uint32_t patternOffset = 0;
        float angle = 0.0f;
        Matrix3 frame;
        const Origin* origins = nullptr;
        int nbOrigins = 0;
        float directionThreshold = 0.0f;
    };

    void StartThreads(int count);
    void StopThreads();
    void ResetSlots();
    void WorkerThreadProc(ThreadSlot& slot);
    // Claims runs of the current point and traces them until none is left.
    void TraceRuns(ThreadSlot& slot);
    void TraceRun(ThreadSlot& slot, RayRun& run);
    // Adds the exitance seen along the ray to the slot's result; false when
    // the result was not a number (the ray is then not counted).
    bool TraceGatherRay(ThreadSlot& slot, const Point3& origin, const Point3& direction, CoSpectrumT<float>& out);
    void BuildPixelOrigins(int m, int tries, float agreement, int x, int y, const Point3& position,
                           const Point3& normal);
    Point3 ToWorldPoint(const Point3& p) const;
    Point3 ToWorldNormal(const Point3& n) const;

    RenderGlobalContext* _renderGlobalContext = nullptr;
    ITwoPassRenderer* _renderer = nullptr;
    bool _hasRenderer = false;
    bool _rendererKind = false;
    int _rendererThreads = 1;
    bool _threadsRunning = false;
    int _slotCount = 1;
    ThreadSlot* _slots;  // MaxSlots records, then the caller's

    // The point being gathered and its runs. The claim word holds the
    // point's number (bits 40 up), its run count (bits 20 to 39) and the next
    // run to claim (bits 0 to 19): a worker late for one point can only
    // claim runs of the point that is current when it claims.
    PointRays _point;
    std::unique_ptr<RayRun[]> _runs;  // MaxRuns
    std::uint32_t _pointNumber = 0;
    alignas(64) std::atomic<std::uint64_t> _claims{0};
    // Workers wait for a new point number (or quit), spinning a little first.
    alignas(64) std::atomic<std::uint32_t> _published{0};
    std::atomic<bool> _quit{false};
    std::atomic<int> _sleepers{0};
    std::mutex _wakeMutex;
    std::condition_variable _wake;

    Origin _origins[MaxOrigins];
    int _nbOrigins = 0;
    float _originOffset = 0.03f;
    float _directionThreshold = 0.025f;
    int _raysPerSample = 16;
    float _rayFractionFloor = 1.0f;
    bool _multithreading = true;
    std::uint32_t _minThreadedRays = 40;
    float _resultScale = 1.0f;
    bool _multiOrigin = true;

    bool _intersectorsSet = false;
    RCShdPtr<SdIntersector> _intersectors[MaxSlots + 1];
    RCShdPtr<SdScene> _scene;
    Matrix3 _cameraToWorld;
    float _unitScale = 1.0f;
    bool _clamp = false;
    float _clampValue = 1000000.0f;
    std::uint32_t _lastRayCount = 0;
};

} // namespace Xo
