/*
 * Estimates the light arriving at a shaded point by averaging rays that read stored values where
 * they land. Prepare sizes the worker pool from the renderer's data; SetIntersectors and SetScene
 * must both have run before Regather, because tracing dereferences the clones and the scene.
 * Regather chooses ray origins, derives its random state from the pixel, fills _point and _runs,
 * then opens them to claimers through the _claims word. TraceRuns, TraceRun and TraceGatherRay do
 * the work on workers and caller alike, after which Regather waits, rethrows any failure and
 * averages. Release joins the workers.
 */
#include "dll/tov/core/rendersupport/VarnRegatherer.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "dll/tov/core/radiosity/distributions/DiSurfProp.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/rendersupport/RegatherSampleWeight.h"
#include "platform/host/Mesh.h"
#include "platform/host/RenderGlobalContext.h"
#include "platform/host/ShadeContext.h"

namespace Xo {

namespace {

constexpr float kPi = 3.1415927f;
constexpr int kMaxSegments = 9;

using Spectrum = CoSpectrumT<float>;

// Arithmetic is modulo 2^32. Regather uses it to stretch one pixel seed into nine words.
std::uint32_t lcg(std::uint32_t z) { return z * 1664525u + 1013904223u; }

// One step of a 16-bit multiply-with-carry generator.
std::uint32_t mwc(std::uint32_t z, std::uint32_t multiplier) { return (z & 0xFFFFu) * multiplier + (z >> 16); }

// Reverses the 32 bits by swapping ever smaller groups, then reads them as a binary fraction: 1
// gives 0.5, 2 gives 0.25, 3 gives 0.75.
float radicalInverse2(std::uint32_t i) {
    i = (i << 16) | (i >> 16);
    i = ((i & 0x00FF00FFu) << 8) | ((i & 0xFF00FF00u) >> 8);
    i = ((i & 0x0F0F0F0Fu) << 4) | ((i & 0xF0F0F0F0u) >> 4);
    i = ((i & 0x33333333u) << 2) | ((i & 0xCCCCCCCCu) >> 2);
    i = ((i & 0x55555555u) << 1) | ((i & 0xAAAAAAAAu) >> 1);
    return float(double(i) * (1.0 / 4294967296.0));
}

// Mirrors the base-3 digits of i behind the point: 5 is 12 in base 3, so it gives 2/3 + 1/9 = 7/9.
// Zero gives 0.
float radicalInverse3(std::uint32_t i) {
    double r = 0.0, f = 1.0 / 3.0;
    while (i) {
        r += f * double(i % 3u);
        i /= 3u;
        f /= 3.0;
    }
    return float(r);
}

GePoint3<float> toGe(const Point3& p) { return GePoint3<float>(p.x, p.y, p.z); }
GeVector3<float> toGeVector(const Point3& p) { return GeVector3<float>(p.x, p.y, p.z); }
Point3 fromGe(const GePoint3<float>& p) { return Point3(p.x, p.y, p.z); }
Point3 fromGe(const GeVector3<float>& v) { return Point3(v.x, v.y, v.z); }

bool hasNaN(const Spectrum& s) { return std::isnan(s.r) || std::isnan(s.g) || std::isnan(s.b); }

// The renderer's public shade-context state, put back after a gather.
struct SavedShadeState {
    // Holds copies of the fields but a reference to sc, so it must not outlive sc. As a local
    // object it also restores them when Regather leaves by an exception.
    explicit SavedShadeState(ShadeContext& sc)
        : _sc(sc), _mode(sc.mode), _doMaps(sc.doMaps), _filterMaps(sc.filterMaps), _shadow(sc.shadow),
          _backFace(sc.backFace), _mtlNum(sc.mtlNum), _ambient(sc.ambientLight), _nLights(sc.nLights),
          _rayLevel(sc.rayLevel), _xshadeID(sc.xshadeID), _out(sc.out) {}
    ~SavedShadeState() {
        _sc.mode = _mode;
        _sc.doMaps = _doMaps;
        _sc.filterMaps = _filterMaps;
        _sc.shadow = _shadow;
        _sc.backFace = _backFace;
        _sc.mtlNum = _mtlNum;
        _sc.ambientLight = _ambient;
        _sc.nLights = _nLights;
        _sc.rayLevel = _rayLevel;
        _sc.xshadeID = _xshadeID;
        _sc.out = _out;
    }
    ShadeContext& _sc;
    int _mode;
    bool _doMaps, _filterMaps, _shadow, _backFace;
    int _mtlNum;
    Color _ambient;
    int _nLights, _rayLevel, _xshadeID;
    ShadeOutput _out;
};

} // namespace

namespace {

constexpr int kWorkerSpins = 4000;  // pauses before a worker sleeps between points
constexpr int kYieldEvery = 64;     // a waiting worker lets others run now and then
// The caller waits for the last runs of a point, a few rays each; it lets
// others run only when a worker seems not to be scheduled, since the system
// may not give it back its processor for a while.
constexpr int kCallerSpins = 16384;

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The run index starts at 0 in the low 20 bits, so adding 1 to the word claims one run. Late
// claimers push the index past the run count, but only by one per pass of TraceRuns, so it stays
// clear of the count field. The point number must fit the top 24 bits, which is why Regather wraps
// it at 0xFFFFFF.
std::uint64_t claimWord(std::uint32_t point, std::uint32_t runs) {
    return (std::uint64_t(point) << 40) | (std::uint64_t(runs) << 20);
}

} // namespace

// A run of consecutive rays of a point: its generator states before its
// first ray, and what it traced. Runs are written by whoever claims them,
// each on cache lines of its own.
struct alignas(64) VarnRegatherer::RayRun {
    std::uint32_t first = 0, end = 0;
    std::uint32_t state[2] = {0, 0};
    std::uint32_t nbTraced = 0;
    Spectrum sum;
    // The number of the point it was last traced for: each run reports on
    // its own line, so that finishing one costs no shared write.
    std::atomic<std::uint32_t> doneFor{0};
};

struct alignas(64) VarnRegatherer::ThreadSlot {
    ThreadSlot() : context(0, 0) {}

    VarnRegatherer* owner = nullptr;
    std::thread thread;
    int index = 0;
    std::exception_ptr failure;
    // The shade context of the faces this slot's rays hit.
    RadiosityShadeContext context;
};

// Slot MaxSlots, the extra one, belongs to the thread that calls Regather; it never gets a worker
// thread.
VarnRegatherer::VarnRegatherer() : _slots(new ThreadSlot[MaxSlots + 1]), _runs(new RayRun[MaxRuns]) {
    ResetSlots();
}

// The workers must be joined before their slots go: destroying a std::thread that is still
// joinable ends the program.
VarnRegatherer::~VarnRegatherer() {
    Release();
    delete[] _slots;
}

// Call only while no worker runs, since workers write failure in their own slots.
void VarnRegatherer::ResetSlots() {
    for (int k = 0; k <= MaxSlots; ++k) {
        ThreadSlot& s = _slots[k];
        s.owner = this;
        s.index = k;
        s.failure = nullptr;
    }
}

// Each slot needs its own clone because a trace writes its reject settings and hit results into
// the intersector. The prototype is dereferenced first, so an empty one throws before the present
// clones are dropped.
void VarnRegatherer::SetIntersectors(const RCShdPtr<SdIntersector>& prototype) {
    const SdIntersector& p = *prototype;  // throws on an empty prototype
    for (auto& i : _intersectors) i = RCShdPtr<SdIntersector>();
    _intersectorsSet = false;
    for (auto& i : _intersectors) i = p.clone();
    _intersectorsSet = true;
}

// A null sc changes nothing, and a context without a global context keeps the one already stored.
void VarnRegatherer::Prepare(ShadeContext* sc) {
    if (!sc) return;
    if (sc->globContext) _renderGlobalContext = sc->globContext;
    Renderer* renderer = sc->globContext ? sc->globContext->renderer : nullptr;
    // A missing global context, renderer or interface all end as a null pointer here, which
    // dynamic_cast passes on as null, so one branch handles the three cases.
    BaseInterface* found = renderer ? renderer->GetInterface(TWO_PASS_RENDERER_INTERFACE_ID) : nullptr;
    auto* twoPass = dynamic_cast<ITwoPassRenderer*>(found);
    if (!twoPass) {
        StopThreads();
        _renderer = nullptr;
        _hasRenderer = false;
        _rendererKind = false;
        _rendererThreads = 1;
        _slotCount = 1;
        return;
    }
    _renderer = twoPass;
    _hasRenderer = true;
    const TwoPassRenderData& data = twoPass->GetData();
    _rendererKind = data.rendererKind >= 7 && data.rendererKind <= 9;
    _rendererThreads = data.multithreaded ? std::max(data.threadCount, 1) : 1;
    // Going from 4 threads to 1 stops the workers here, and the next line then starts none.
    if (_threadsRunning && _rendererThreads != _slotCount) StopThreads();
    if (!_threadsRunning && _rendererThreads > 1) StartThreads(std::min(_rendererThreads, MaxSlots));
}

void VarnRegatherer::StartThreads(int count) {
    _slotCount = count;
    // Cleared before the first thread starts; a worker that saw a stale true would leave at once.
    _quit.store(false);
    for (int k = 0; k < count; ++k) {
        ThreadSlot& s = _slots[k];
        s.thread = std::thread([this, &s] { WorkerThreadProc(s); });
    }
    _threadsRunning = true;
}

void VarnRegatherer::StopThreads() {
    if (_threadsRunning) {
        _quit.store(true);
        {
            // Taking the mutex after setting _quit closes a gap: a worker that tested the
            // condition just before the store is already waiting once the lock is obtained, so the
            // notify reaches it.
            std::lock_guard<std::mutex> lock(_wakeMutex);
        }
        _wake.notify_all();
        for (int k = 0; k < _slotCount; ++k) _slots[k].thread.join();
        _threadsRunning = false;
    }
    _slotCount = 1;
    ResetSlots();
}

// Must not overlap a Regather, because runs in progress read the intersectors and the scene
// through these members.
void VarnRegatherer::Release() {
    if (_intersectorsSet) {
        for (auto& i : _intersectors) i = RCShdPtr<SdIntersector>();
        _intersectorsSet = false;
    }
    _scene = RCShdPtr<SdScene>();
    StopThreads();
}

void VarnRegatherer::WorkerThreadProc(ThreadSlot& slot) {
    // A point published before this load is missed by the new worker. That costs only help, since
    // the caller traces whatever runs nobody else claims.
    std::uint32_t seen = _published.load();
    for (;;) {
        const auto woken = [&] { return _published.load() != seen || _quit.load(); };
        bool ready = false;
        for (int i = 0; i < kWorkerSpins && !(ready = woken()); ++i) {
            pause();
            if (i % kYieldEvery == kYieldEvery - 1) std::this_thread::yield();
        }
        if (!ready) {
            std::unique_lock<std::mutex> lock(_wakeMutex);
            // Counted before wait tests the condition, while Regather raises _published before it
            // reads _sleepers. With sequentially consistent atomics at least one side sees the
            // other, so Regather may skip the notify when the count is 0 and no worker sleeps
            // through a point.
            _sleepers.fetch_add(1);
            _wake.wait(lock, woken);
            _sleepers.fetch_sub(1);
        }
        if (_quit.load()) return;
        // Jumps to the newest number. If several points went by, the worker joins the current one
        // only, and a point published after this load wakes it again at once.
        seen = _published.load();
        TraceRuns(slot);
    }
}

void VarnRegatherer::TraceRuns(ThreadSlot& slot) {
    for (;;) {
        // The acquire side pairs with Regather's release store of the claim word, making _point
        // and the run's start states visible before they are read.
        const std::uint64_t claim = _claims.fetch_add(1, std::memory_order_acq_rel);
        const std::uint32_t index = std::uint32_t(claim & 0xFFFFFu);
        const std::uint32_t runs = std::uint32_t((claim >> 20) & 0xFFFFFu);
        // The initial word 0 has no runs, so a claim made before the first point also ends here.
        if (index >= runs) return;
        RayRun& run = _runs[index];
        try {
            TraceRun(slot, run);
        } catch (...) {
            // Only the slot's first exception is kept. The run is still marked done below,
            // otherwise Regather would wait for it forever.
            if (!slot.failure) slot.failure = std::current_exception();
        }
        // Must come last: the release makes the run's sum and count visible to the caller's
        // acquire load.
        run.doneFor.store(std::uint32_t(claim >> 40), std::memory_order_release);
    }
}

// With 16 rays per sample and multiplier 1, full quality gives trunc(16 * 1 + 1) = 17. With a
// floor of 0.25 and quality 0.5 the fraction is 0.75 * 0.5 + 0.25 = 0.625, giving trunc(0.625 * 16
// + 1) = 11. The multiplier scales the extra ray too in the lower branch, but not in the upper
// one.
std::uint32_t VarnRegatherer::RayCount(float q, float m) const {
    const float r = float(_raysPerSample);
    float n;
    if (q >= 1.0f) {
        n = std::trunc(r * m + 1.0f);
        // Written as a negated comparison so that NaN is caught as well; the branch below does the
        // same but falls back to one ray instead of none.
        if (!(n > 0.0f)) return 0;
    } else {
        const float f = _rayFractionFloor;
        n = std::trunc((((1.0f - f) * q + f) * r + 1.0f) * m);
        if (!(n >= 1.0f)) return 1;
    }
    // A multiplier out of all proportion must not stall the render.
    return n < float(MaxRays) ? std::uint32_t(n) : MaxRays;
}

Point3 VarnRegatherer::ToWorldPoint(const Point3& p) const { return (p * _cameraToWorld) * _unitScale; }

// Subtracting the transformed origin removes the matrix's translation, leaving a direction. The
// unit scale is not needed, as the result is normalized.
Point3 VarnRegatherer::ToWorldNormal(const Point3& n) const {
    return (n * _cameraToWorld - Point3(0, 0, 0) * _cameraToWorld).Normalize();
}

void VarnRegatherer::Regather(ShadeContext& sc, int callerSlot, int x, int y, int rayLevel, float quality,
                              float rayMultiplier, const Point3& position, const Point3& normal, const Point3& view,
                              Color& out) {
    SavedShadeState saved(sc);
    // Renderers may run more threads than there are slots.
    if (callerSlot < 0 || callerSlot >= MaxSlots) callerSlot = 0;

    const std::uint32_t n = RayCount(quality, rayMultiplier);

    const bool pixelOrigins = n >= 32 && _multiOrigin && !_rendererKind && rayLevel == 0 && _hasRenderer &&
                              _renderer->GetData().singleOrigin == 0 && _renderGlobalContext;
    if (pixelOrigins) {
        // One origin per 16 rays: 40 rays give 2 origins in at most 4 tries, and 256 rays or more
        // give 16.
        const int m = std::clamp(int(n / 16), 1, MaxOrigins);
        BuildPixelOrigins(m, std::max(2 * m, 3), 0.85f, x, y, position, normal);
    } else {
        // Moves the start off the shaded surface. TraceGatherRay rejects no face on its first
        // segment, so a ray starting on the surface could hit it at once.
        Point3 offset;
        if ((_rendererKind && rayLevel == 0) || DotProd(normal, view) > 0.01f)
            offset = normal * _originOffset;
        else
            offset = -(view * _originOffset);
        _origins[0].position = ToWorldPoint(position + offset);
        _origins[0].normal = ToWorldNormal(normal);
        _nbOrigins = 1;
    }

    // One frame serves all origins, even when their own normals differ slightly; TraceRun tests
    // each ray against its origin's normal.
    const Matrix3 frame = BuildFrameFromNormal(ToWorldNormal(normal));

    // Hashes the pixel with wrapping unsigned arithmetic into a float between -1 and 1, whose bit
    // pattern then seeds the words in z. Nothing else enters, so a pixel repeats its pattern from
    // call to call.
    const std::uint32_t h0 = (std::uint32_t(y) * 10613u + std::uint32_t(x) * 7u) ^ 0x4F174CB9u;
    const std::uint32_t h = (h0 * h0 * 15731u + 789221u) * h0 - 771171059u;
    const float seed = 1.0f - float(h & 0x7FFFFFFFu) * 9.31322574615478515625e-10f;
    std::uint32_t b;
    std::memcpy(&b, &seed, sizeof b);
    std::uint32_t z[9];
    z[0] = b;
    for (int i = 1; i < 9; ++i) z[i] = lcg(z[i - 1]);
    // Mixed into the multipliers so that different ray levels at one pixel draw different jitter;
    // level 0 leaves them unchanged.
    const std::uint32_t level = std::uint32_t(rayLevel) * 7u;

    // The point's rays, cut into runs; each run starts from the generator
    // states its first ray follows on from.
    PointRays& point = _point;
    point.nbRays = n;
    point.patternOffset = z[7] & 0x7FFu;
    point.angle = float(2.0 * double(kPi) * double(z[8]) * (1.0 / 4294967296.0));
    point.frame = frame;
    point.origins = _origins;
    point.nbOrigins = _nbOrigins;
    point.directionThreshold = _directionThreshold;
    point.multiplier[0] = z[5] ^ level;
    point.multiplier[1] = z[6] ^ level;
    // The cut depends on the ray count only, never on the workers.
    const std::uint32_t length = std::max(MinRunLength, (n + MaxRuns - 1) / MaxRuns);
    const std::uint32_t nbRuns = (n + length - 1) / length;
    std::uint32_t a = z[3], c = z[4];
    for (std::uint32_t r = 0; r < nbRuns; ++r) {
        RayRun& run = _runs[r];
        run.first = r * length;
        run.end = std::min(n, run.first + length);
        run.state[0] = a;
        run.state[1] = c;
        run.nbTraced = 0;
        run.sum = Spectrum();
        run.doneFor.store(0, std::memory_order_relaxed);
        // Steps both generators past the run's rays exactly as TraceRun will, so the next run
        // starts where one unbroken sequence would be. Any change to the stepping must be made in
        // both places.
        for (std::uint32_t i = run.first; i < run.end; ++i) {
            a = mwc(a, point.multiplier[0]);
            c = mwc(c, point.multiplier[1]);
        }
    }
    for (int k = 0; k <= MaxSlots; ++k) _slots[k].failure = nullptr;

    _pointNumber = _pointNumber % 0xFFFFFFu + 1;  // never 0: a run not yet done holds 0
    // Everything in _point and _runs must be written before this store. A worker still looping
    // from an earlier point may claim runs as soon as it lands, even when the point is too small
    // for workers to be woken.
    _claims.store(claimWord(_pointNumber, nbRuns), std::memory_order_release);
    const bool threaded = _threadsRunning && _multithreading && n >= _minThreadedRays;
    if (threaded) {
        _published.fetch_add(1);
        if (_sleepers.load() > 0) {
            {
                // Empty for the same reason as in StopThreads: a worker between its test and its
                // sleep must be waiting before the notify.
                std::lock_guard<std::mutex> lock(_wakeMutex);
            }
            _wake.notify_all();
        }
    }
    // The caller traces runs too, and then waits for those still out.
    ThreadSlot& own = _slots[MaxSlots];
    TraceRuns(own);
    for (std::uint32_t r = 0; r < nbRuns; ++r)
        for (int i = 0; _runs[r].doneFor.load(std::memory_order_acquire) != _pointNumber; ++i) {
            pause();
            if (i >= kCallerSpins && i % kYieldEvery == kYieldEvery - 1) std::this_thread::yield();
        }
    // Checked only after all runs are done, so no worker is still using the point when the
    // exception leaves; out is then not written.
    for (int k = 0; k <= MaxSlots; ++k)
        if (_slots[k].failure) std::rethrow_exception(_slots[k].failure);

    std::uint32_t count = 0;
    Spectrum sum;
    for (std::uint32_t r = 0; r < nbRuns; ++r) {
        count += _runs[r].nbTraced;
        sum += _runs[r].sum;
    }
    _lastRayCount = count;
    if (count > 0) {
        // Divides by the rays that counted, not those asked for: if 2 of 17 are skipped, the sum
        // is divided by 15.
        const Spectrum e = sum * (_resultScale / float(count));
        out = Color(e.r, e.g, e.b);
    } else {
        out = Color(0.0f, 0.0f, 0.0f);
    }
}

void VarnRegatherer::TraceRun(ThreadSlot& slot, RayRun& run) {
    const PointRays& point = _point;
    std::uint32_t a = run.state[0], c = run.state[1];
    const std::uint32_t ma = point.multiplier[0], mc = point.multiplier[1];
    const std::uint32_t n = point.nbRays;
    std::uint32_t traced = 0;
    Spectrum sum;
    for (std::uint32_t i = run.first; i < run.end; ++i) {
        // The origin follows the ray index, so that it too does not depend
        // on who traces the ray.
        const Origin& origin = point.origins[i % std::uint32_t(point.nbOrigins)];
        // Both generators advance before any ray can be skipped, which keeps them in step with the
        // states Regather computed for later runs.
        a = mwc(a, ma);
        c = mwc(c, mc);
        // Two 16-bit halves over 2^33 give u in [0, 0.5), so the jitter below stays between 0.25
        // and 0.75 of the ray's own stratum.
        const double u = double((c & 0xFFFFu) + (a << 16)) * (1.0 / 8589934592.0);
        // The rays split [0, 1] into n equal strata. Taking the cosine as sqrt(t) makes them
        // cosine-distributed: ray 8 of 17 with u = 0.25 gets t = 8.5 / 17 = 0.5, which is 45
        // degrees from the normal. Low indices lie near the horizon, high ones near the normal.
        const double t = std::clamp((u + double(i) + 0.25) / double(n), 0.0, 1.0);
        const float theta = float(std::acos(std::sqrt(t)));
        // Bit reversal spreads the azimuths of consecutive rays around the circle; the pixel's
        // pattern offset and angle keep neighbouring pixels from sharing one pattern.
        const float phi = float(2.0 * double(kPi) * double(radicalInverse2(point.patternOffset + i))) + point.angle;
        const Point3 local(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
        const Point3 direction = point.frame.VectorTransform(local);
        // Drops rays that graze or go below the origin's surface; at 0.025 the limit is about 88.6
        // degrees. The negated test drops NaN directions too.
        if (!(DotProd(direction, origin.normal) > point.directionThreshold)) continue;
        Spectrum result;
        if (TraceGatherRay(slot, origin.position, direction, result)) {
            ++traced;
            sum += result;
        }
    }
    // Stored only at the end, so a run that throws keeps the zeros Regather put there.
    run.nbTraced = traced;
    run.sum = sum;
}

// Follows a straight line through up to kMaxSegments hits. T is the share of light that still gets
// through to the start, and L collects what each hit adds, weighted by T. The direction never
// bends, even behind transmitting faces.
bool VarnRegatherer::TraceGatherRay(ThreadSlot& slot, const Point3& start, const Point3& dir, Spectrum& out) {
    SdIntersector& intersector = *_intersectors[slot.index];
    const SdScene& scene = *_scene;
    slot.context.SetTime(scene.getTime());
    // The clone keeps its settings from ray to ray, so those left by the previous one must be
    // cleared.
    intersector._rejectFace0 = nullptr;
    intersector._rejectFace1 = nullptr;
    intersector._restrictObject = nullptr;
    intersector._rejectBackFaces = false;
    Spectrum T(1.0f, 1.0f, 1.0f), L;
    GePoint3<float> origin = toGe(start);
    const GeVector3<float> direction = toGeVector(dir);
    SdFace* last = nullptr;
    for (int segment = 0; segment < kMaxSegments; ++segment) {
        if (!intersector.intersect(origin, direction, FLT_MAX, last)) {
            // The factor pi matches the cosine distribution: the plain average of pi times
            // radiance over such rays is irradiance. Face values below are added without it.
            if (const SdEnvironment* sky = scene.getEnvironment())
                L += T * (sky->evalRadiance(origin, direction, 0) + sky->evalRadiance(origin, direction, 1)) * kPi;
            break;
        }
        SdFace* face = intersector._hitFace;
        SdObject* object = face->_object;
        const bool back = intersector._hitBackFacing;
        float u, v;
        intersector.getHitFaceParams(u, v);
        // lu and lv are for the leaf; u and v must stay the face's own parameters, which the
        // texture and normal lookups below need.
        float lu = u, lv = v;
        SdShootingNode* node = SdShootingNode::locate(face->_root, lu, lv);
        // Without a node, or with a pooled one, leaf is null: the hit adds no stored light, but
        // emission and the pass-through rules still apply.
        const SdFlatNode* leaf = node && !node->isPooled() ? SdFlatNode::from(node) : nullptr;

        if ((face->_flags & (SdFace::Excluded | SdFace::Luminous)) == SdFace::Luminous)
            L += T * object->getFaceEmission(face);
        const SdMaterial* material = object->_materials.at(face->_material);
        const DiBtdf* transmission = material->getBtdf();
        const bool twoSided = face->isTwoSided();
        if ((face->_flags & SdFace::ReceivesLight) && (face->_flags & SdFace::ReflectsLight) && leaf) {
            // Reads the light stored for the side that was hit; a one-sided face seen from behind
            // adds nothing here.
            if (!back || twoSided) L += T * leaf->_reflectance * SdFlatNode::evalValue(leaf, lu, lv, 0, back);
            // Light falling on the far side comes through the face, hence the flipped side.
            if (transmission && twoSided)
                L += T * leaf->_transmittance * SdFlatNode::evalValue(leaf, lu, lv, 0, !back);
        }
        // A face without BlocksRays lets the ray on with T unchanged. A blocking one ends it
        // unless it scatters specularly and its material transmits.
        if (face->_flags & SdFace::BlocksRays) {
            if (!((face->_flags & SdFace::ScattersSpecular) && transmission)) break;
            // Only the material's transmission reads the hit's shade context.
            float tu, tv;
            SdFace::evalTexCoord(face, u, v, tu, tv);
            const GeVector3<float> normal = SdFace::evalNormal(face, u, v);
            std::uint32_t hostFace = 0;
            float hs = 0.0f, ht = 0.0f;
            SdFace::toHostTriangle(face, u, v, hostFace, hs, ht);
            // The interpolated normal stands in when there is no host mesh or corner node to give
            // the flat face normal.
            GeVector3<float> g = normal;
            if (object->_meshPtr && face->_cornerNodes[0]) {
                const Point3 hn = object->_meshPtr->getFaceNormal(int(face->_cornerNodes[0]->_hostFace));
                g = GeVector3<float>(hn.x, hn.y, hn.z);
            }
            slot.context.SetupFromFace(face, hostFace, hs, ht, Point2(tu, tv), fromGe(intersector._hitPoint),
                                       fromGe(g), fromGe(normal), std::uint8_t(back ? 0 : 1));
            DiSurfPoint point;
            point.u = tu;
            point.v = tv;
            T *= transmission->specularReflectance(point, &slot.context);
            // Once the strongest channel of T is under 1 percent, further hits would add little.
            if (T.maxChannel() < 0.01f) break;
        }
        origin = intersector._hitPoint;
        last = face;
        // The next segment starts on this face, so it must be rejected or it would be hit again.
        intersector._rejectFace0 = face;
    }
    // NaN passes through this clamp: std::min returns its first argument when the comparison
    // fails, and the test for negatives is false too. Swapping the arguments would hide NaN from
    // the check below.
    if (_clamp)
        for (int ch = 0; ch < 3; ++ch) L[ch] = std::min(L[ch], _clampValue);
    for (int ch = 0; ch < 3; ++ch)
        if (L[ch] < 0.0f) L[ch] = 0.0f;
    if (hasNaN(L)) return false;
    out += L;
    return true;
}

// Shoots camera rays through the pixel and keeps hits that agree with the shade point, so that a
// point's rays start from several places on the surface the pixel covers. Works in world space in
// solution units, with at least one origin on return, as TraceRun takes the ray index modulo their
// number.
void VarnRegatherer::BuildPixelOrigins(int m, int tries, float agreement, int x, int y, const Point3& position,
                                       const Point3& normal) {
    const RenderGlobalContext& rgc = *_renderGlobalContext;
    const float offset = _originOffset * _unitScale;
    const Point3 P = ToWorldPoint(position);
    const Point3 N = ToWorldNormal(normal);
    SdIntersector& intersector = *_intersectors[MaxSlots];  // the caller's
    _nbOrigins = 0;
    // Gives pixels along a row consecutive stretches of the sequence: with 4 tries, x - y = 10
    // starts at 40 and the next pixel at 44. The mask also brings negative differences into range:
    // -1 gives 2044.
    std::uint32_t halton = std::uint32_t((x - y) * tries) & 0x7FFu;
    const Point3 eye = ToWorldPoint(Point3(0, 0, 0));
    for (int j = 0; j < tries && _nbOrigins < m; ++j, ++halton) {
        const float h2 = radicalInverse2(halton), h3 = radicalInverse3(halton);
        float sx, sy;
        const bool parallel = rgc.projType == PROJ_PARALLEL;
        // Until an origin is found, the first five tries aim at the shade point itself, the first
        // one exactly and the others within 0.375 pixel of it. Later tries cover the whole pixel.
        if (_nbOrigins == 0 && j < 5) {
            const float depth = parallel ? 1.0f : position.z;
            sx = rgc.xscale * position.x / depth + rgc.xc;
            sy = rgc.yscale * position.y / depth + rgc.yc;
            if (j > 0) {
                sx += (h2 - 0.5f) * 0.75f;
                sy += (h3 - 0.5f) * 0.75f;
            }
        } else {
            sx = float(x) + h2;
            sy = float(y) + h3;
        }
        // The camera ray through (sx, sy): from the eye (or the near plane)
        // in perspective, along -z from the pixel's place in parallel.
        Point3 cd, cs;
        if (parallel) {
            cd = Point3(0.0f, 0.0f, -1.0f);
            cs = Point3((sx - rgc.xc) / rgc.xscale, (sy - rgc.yc) / rgc.yscale, -rgc.nearRange);
        } else {
            // Inverts the projection above. A point (2, 0, -4) has x / z = -0.5, so sx - xc is
            // -0.5 * xscale and the direction comes out along (0.5, 0, -1), back towards the
            // point.
            cd = Point3(-(sx - rgc.xc) / rgc.xscale, -(sy - rgc.yc) / rgc.yscale, -1.0f).Normalize();
            cs = rgc.nearRange > 0.0f ? cd * (rgc.nearRange / -cd.z) : Point3(0, 0, 0);
        }
        const Point3 ws = ToWorldPoint(cs);
        const Point3 wd = (cd * _cameraToWorld - Point3(0, 0, 0) * _cameraToWorld).Normalize();
        intersector._rejectFace0 = nullptr;
        intersector._rejectFace1 = nullptr;
        intersector._restrictObject = nullptr;
        intersector._rejectBackFaces = false;
        // Put back after the try because the same clone later traces the caller's gather rays.
        const float savedMin = intersector._minDistance;
        intersector._minDistance = offset;
        GePoint3<float> from = toGe(ws);
        const GeVector3<float> d = toGeVector(wd);
        for (int segment = 0; segment < kMaxSegments; ++segment) {
            if (!intersector.intersect(from, d, FLT_MAX, nullptr)) break;
            SdFace* face = intersector._hitFace;
            const bool back = intersector._hitBackFacing;
            from = intersector._hitPoint;
            intersector._rejectFace0 = face;
            // The back of a one-sided face does not count as a hit; the ray goes on behind it.
            if (back && !face->isTwoSided()) continue;
            float u, v;
            intersector.getHitFaceParams(u, v);
            GeVector3<float> hn = SdFace::evalNormal(face, u, v);
            if (back) hn = -hn;
            const Point3 Q = fromGe(intersector._hitPoint), M = fromGe(hn);
            // At 0.85, a hit in the shade point's tangent plane passes while the normals are
            // within about 11.5 degrees, since 0.98^8 is about 0.851.
            if (RegatherSampleWeight(P, N, Q, M) > agreement) {
                // Pulled back along the camera ray, so gather rays start in front of the surface
                // that was hit.
                _origins[_nbOrigins].position = Q - wd * offset;
                _origins[_nbOrigins].normal = M;
                ++_nbOrigins;
                break;
            }
            const SdMaterial* material = face->_object->_materials.at(face->_material);
            // A hit that does not agree may be in front of the wanted surface, so the search goes
            // on through faces that do not block or that are two-sided and transmit.
            if ((face->_flags & SdFace::BlocksRays) && (!face->isTwoSided() || !material->getBtdf())) break;
        }
        intersector._minDistance = savedMin;
    }
    // No hit agreed, so the shade point itself is used, moved three offsets towards the eye.
    if (_nbOrigins == 0) {
        _origins[0].position = P - (P - eye).Normalize() * (3.0f * offset);
        _origins[0].normal = N;
        _nbOrigins = 1;
    }
}

// The first rotation, about y, brings n to (0, n.y, a); the second, about x, brings that to +z.
// Their product takes n to +z, and its columns used as rows form the transpose, which is the
// inverse rotation. For n = (0.6, 0, 0.8) the third row is n itself. Each division is skipped when
// its length is 0, as a is for n along y.
Matrix3 VarnRegatherer::BuildFrameFromNormal(const Point3& n) {
    Matrix3 ry;
    const float a = std::sqrt(n.x * n.x + n.z * n.z);
    if (a > 0.0f)
        ry = Matrix3(Point3(n.z / a, 0, n.x / a), Point3(0, 1, 0), Point3(-n.x / a, 0, n.z / a), Point3(0, 0, 0));
    const Point3 r = ry.VectorTransform(n);
    Matrix3 rx;
    const float b = std::sqrt(r.y * r.y + r.z * r.z);
    if (b > 0.0f)
        rx = Matrix3(Point3(1, 0, 0), Point3(0, r.z / b, r.y / b), Point3(0, -r.y / b, r.z / b), Point3(0, 0, 0));
    const Matrix3 p = ry * rx;
    return Matrix3(p.GetColumn3(0), p.GetColumn3(1), p.GetColumn3(2), Point3(0, 0, 0));
}

} // namespace Xo
