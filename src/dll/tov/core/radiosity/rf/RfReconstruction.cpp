#include "dll/tov/core/radiosity/rf/RfReconstruction.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "base/ExBase.h"
#include "base/InSingleton.h"
#include "dll/tov/core/radiosity/rf/RfEngine.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "resmgt/TsTask.h"
#include "resmgt/TsWorkGroup.h"

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;

// Faces whose tree has been flattened (its root is not pool-made).
bool hasFlatRoot(const SdFace& face) { return face._root && !face._root->isPooled(); }

// The tasks' end, as the caller waits for it: each task signals once it has
// counted itself finished.
struct TasksFinished {
    std::mutex mutex;
    std::condition_variable signal;
};

template <typename F> void forEachLeaf(SdShootingNode* root, F&& f) {
    SdShootingNode::visitLeaves(root, [&](SdShootingNode* node) {
        f(SdFlatNode::from(node));
        return 1;
    });
}

// The vertices of a leaf that take part: its corners and the midpoints of
// its split edges.
template <typename F> void forEachLeafVertex(const SdFlatNode* leaf, F&& f) {
    const int n = leaf->getNbCorners();
    for (int k = 0; k < n; ++k) {
        f(leaf->_vertexIds[k]);
        if (leaf->_flags & (1u << k)) f(leaf->_midVertexIds[k]);
    }
}

// Where an object's value array keeps each vertex and leaf, by side: the
// vertices first, then the leaves, each entry the sets of every side.
struct ValueLayout {
    explicit ValueLayout(SdObject& o)
        : values(o._values.data()), noFaces((o._flags & SdObject::NoFaces) != 0), F(noFaces ? 0 : o._nbFaces),
          V(noFaces ? 0 : o._nbVertexIds), nbLeaves(noFaces ? 0 : o._nbLeaves), sets(o._nbValueSets),
          twoSided(o.hasTwoSidedFaces()), sides(twoSided ? 2 : 1), S(std::size_t(sides) * sets),
          third((o._flags & SdObject::ThreeValueSets) != 0 && sets >= 3),
          nbSets(third ? 3 : std::min<std::size_t>(2, sets)) {}

    Spectrum* vertexSlot(std::uint32_t v, int side) const {
        if (v >= V) return nullptr;
        return values + (std::size_t(v) * S + std::size_t(side) * sets);
    }
    // The slot of the leaf with value index `leaf` (below nbLeaves).
    Spectrum* leafSlot(std::uint32_t leaf, int side) const {
        return values + ((std::size_t(V) + leaf) * S + std::size_t(side) * sets);
    }

    Spectrum* values;
    bool noFaces;
    std::uint32_t F, V, nbLeaves;
    std::size_t sets;
    bool twoSided;
    int sides;
    std::size_t S;
    bool third;
    std::size_t nbSets;
};

// Vertex marks of a level: the count of leaves averaged into the vertex,
// and whether it takes the direct light, on its back side as well.
constexpr std::uint32_t kLeafCountMask = 0x3FFFFFFFu;
constexpr std::uint32_t kLitMark = 0x40000000u;
constexpr std::uint32_t kLitTwinMark = 0x80000000u;

class ReconstructionTask : public TsTaskImp {
public:
    ReconstructionTask(RfSimpleReconstructor& owner, LkCounterWindows<long int>& next, std::size_t scratch,
                       const RCShdPtr<SdScene>& scene, std::mutex& failureLock, std::exception_ptr& failure,
                       TasksFinished& finished)
        : _owner(&owner), _next(&next), _scene(scene), _failureLock(&failureLock), _failure(&failure),
          _finished(&finished) {
        _scratch.marks.assign(scratch, 0u);
    }

    void run() override {
        try {
            const long n = long(_scene->getNbObjects());
            for (long i = (*_next)++; i < n; i = (*_next)++)
                if (SdObject* o = _scene->getObject(std::uint32_t(i))) _owner->reconstructObject(*o, _scratch);
        } catch (...) {
            std::lock_guard<std::mutex> guard(*_failureLock);
            if (!*_failure) *_failure = std::current_exception();
        }
        // Counted on every path, so that the caller's wait ends.
        if (RfReconstructor::CheckAbort* c = _owner->getCheckAbort()) {
            ++c->_nbFinishedTasks;
            std::lock_guard<std::mutex> guard(_finished->mutex);
            _finished->signal.notify_all();
        }
    }

private:
    RfSimpleReconstructor* _owner;
    LkCounterWindows<long int>* _next;
    RfSimpleReconstructor::Scratch _scratch;
    RCShdPtr<SdScene> _scene;
    std::mutex* _failureLock;
    std::exception_ptr* _failure;
    TasksFinished* _finished;
};

} // namespace

// ---------------------------------------------------------------- base

RfReconstructor::RfReconstructor(const RCShdPtr<RfEngine>& engine, CheckAbort* checkAbort)
    : _engine(engine), _checkAbort(checkAbort) {
    (void)*_engine;  // an empty engine is the null-pointer exception
}

RfReconstructor::~RfReconstructor() = default;

void RfReconstructor::reconstructAll() {
    const RCShdPtr<SdScene> scene = _engine->getScene();
    for (std::uint32_t i = 0; i < scene->getNbObjects(); ++i) reconstructObject(scene->getObject(i));
}

// ---------------------------------------------------------------- simple

RfSimpleReconstructor::RfSimpleReconstructor(const RCShdPtr<RfEngine>& engine, std::uint32_t indirectPasses,
                                             std::uint32_t directPasses, bool skipReconstructed,
                                             CheckAbort* checkAbort)
    : RfReconstructor(engine, checkAbort), _indirectPasses(indirectPasses), _directPasses(directPasses),
      _passes(std::max(indirectPasses, directPasses)), _skipReconstructed(skipReconstructed) {
    const RCShdPtr<SdScene> scene = _engine->getScene();
    std::uint32_t largest = 0;
    for (std::uint32_t i = 0; i < scene->getNbObjects(); ++i) {
        const SdObject* o = scene->getObject(i);
        if (o && !(o->_flags & SdObject::NoFaces)) largest = std::max(largest, o->_nbVertexIds);
    }
    _scratch.marks.assign(largest, 0u);
}

RfSimpleReconstructor::~RfSimpleReconstructor() = default;

void RfSimpleReconstructor::reconstructObject(SdObject* object) {
    if (object) reconstructObject(*object, _scratch);
}

void RfSimpleReconstructor::reconstructAll() {
    const RCShdPtr<SdScene> scene = _engine->getScene();
    const std::uint32_t nbObjects = scene->getNbObjects();
    // The solution stays as it is until the reconstruction ends; the tasks
    // read it without taking the engine's lock patch by patch.
    struct PatchReads {
        RfEngine& engine;
        explicit PatchReads(RfEngine& e) : engine(e) { engine.beginPatchReads(); }
        ~PatchReads() { engine.endPatchReads(); }
    } patchReads(*_engine);
    if (_checkAbort) {
        _checkAbort->setTotal((_passes + 1) * nbObjects);
        _checkAbort->_nbFinishedTasks = 0;
    }
    if (_nbThreads < 2) {
        for (std::uint32_t i = 0; i < nbObjects; ++i)
            if (SdObject* o = scene->getObject(i)) reconstructObject(*o, _scratch);
        return;
    }

    TsWorkGroup& group = InSingleton<TsWorkGroup>::instance();
    XO_ASSERT_AT("rfsimplereconstructor", 506, group.isRunning());
    LkCounterWindows<long int> next(0);
    std::mutex failureLock;
    std::exception_ptr failure;
    TasksFinished finished;
    const MtRequestTag tag = group.beginProducer();
    std::uint32_t submitted = 0;
    try {
        for (; submitted < _nbThreads; ++submitted) {
            RCShdPtr<TsTaskImp> task(
                new ReconstructionTask(*this, next, _scratch.marks.size(), scene, failureLock, failure, finished));
            group.submit(TsTask(tag, task, submitted));
        }
    } catch (...) {
        group.endProducer(tag);
        throw;
    }
    if (_checkAbort) {
        // The user interface is refreshed every 500 ms while the tasks run,
        // and the wait ends as soon as the last one has finished.
        auto allFinished = [&] { return _checkAbort->_nbFinishedTasks.getValue() == long(_nbThreads); };
        std::unique_lock<std::mutex> lock(finished.mutex);
        while (!allFinished()) {
            lock.unlock();
            _checkAbort->update();
            lock.lock();
            finished.signal.wait_for(lock, std::chrono::milliseconds(500), allFinished);
        }
    }
    group.endProducer(tag);
    if (failure) std::rethrow_exception(failure);
}

// The leaves of an object that take part, in face and leaf order, with
// what the levels need of them: the levels then read this short list,
// which stays in the cache with the value array, instead of the faces and
// their trees.
void RfSimpleReconstructor::collectLeaves(SdObject& o, Scratch& scratch) const {
    const ValueLayout layout(o);
    RfEngine& engine = *_engine;
    std::vector<LeafRecord>& leaves = scratch.leaves;
    leaves.clear();
    for (std::uint32_t f = 0; f < layout.F; ++f) {
        SdFace& face = o._faces[f];
        if (!hasFlatRoot(face)) continue;
        const bool fills = !face.isExcluded();
        const bool receives = (face._flags & SdFace::ReceivesLight) != 0;
        if (!fills && !receives) continue;
        const bool backFromPatches =
            fills && layout.twoSided && engine.hasTwinPatch(engine.getFacePatchIndex(&face));
        const float base = face.isTriangle() ? 3.0f : 4.0f;
        forEachLeaf(face._root, [&](SdFlatNode* leaf) {
            LeafRecord r;
            r.slot = leaf->_index;
            const bool hasSlot = leaf->_index < layout.nbLeaves;
            std::uint8_t flags = 0;
            if (fills && hasSlot) flags |= LeafRecord::Fills;
            if (fills && receives && hasSlot) flags |= LeafRecord::Averages;
            if (receives) flags |= LeafRecord::Receives;
            if ((flags & LeafRecord::Fills) || (layout.twoSided && receives)) r.patch = engine.getPatchIndex(leaf);
            if (backFromPatches && hasSlot) flags |= LeafRecord::BackFromPatch;
            if (layout.twoSided && receives && engine.hasTwinPatch(r.patch)) flags |= LeafRecord::Twin;
            r.flags = flags;
            float n = base;
            std::uint8_t k = 0;
            forEachLeafVertex(leaf, [&](std::uint32_t v) { r.vertices[k++] = v; });
            n += float(k - leaf->getNbCorners());
            r.nbVertices = k;
            r.weight = 1.0f / n;
            leaves.push_back(r);
        });
    }
}

// One level: the leaves (from the patches, from the vertices around them),
// then the vertices from zero (the mean of the leaves around them, the
// direct light once). Every sum is taken in face and leaf order.
void RfSimpleReconstructor::reconstructLevel(SdObject& o, Scratch& scratch, std::uint32_t L, bool first,
                                             bool hasDirect) {
    const ValueLayout layout(o);
    const std::uint32_t V = layout.V;
    const std::size_t sets = layout.sets, nbSets = layout.nbSets;
    const bool third = layout.third;
    const int sides = layout.sides;
    RfEngine& engine = *_engine;
    const std::vector<LeafRecord>& leaves = scratch.leaves;
    std::vector<std::uint32_t>& marks = scratch.marks;
    const bool fromPatches = L == _indirectPasses;

    // a. Patch radiance into the leaves; b. leaves from the vertices.
    if (fromPatches || !first) {
        for (const LeafRecord& r : leaves) {
            if (!(r.flags & LeafRecord::Fills)) continue;
            if (fromPatches) {
                Spectrum* front = layout.leafSlot(r.slot, 0);
                engine.getPatchRadiance(r.patch, &front[0], &front[1], third ? &front[2] : nullptr, false);
                if (r.flags & LeafRecord::BackFromPatch) {
                    Spectrum* back = layout.leafSlot(r.slot, 1);
                    engine.getPatchRadiance(r.patch, &back[0], &back[1], third ? &back[2] : nullptr, true);
                }
            }
            if (first) continue;
            for (int side = 0; side < sides; ++side) {
                Spectrum* slot = layout.leafSlot(r.slot, side);
                Spectrum sum[3];
                for (std::uint8_t k = 0; k < r.nbVertices; ++k)
                    if (const Spectrum* v = layout.vertexSlot(r.vertices[k], side))
                        for (std::size_t s = 0; s < nbSets; ++s) sum[s] += v[s];
                for (std::size_t s = 0; s < nbSets; ++s) {
                    if (fromPatches)
                        slot[s] += sum[s] * r.weight;
                    else
                        slot[s] = sum[s] * r.weight;
                }
            }
        }
    }
    // c. Vertices start from zero.
    std::fill(o._values.begin(), o._values.begin() + std::ptrdiff_t(std::size_t(V) * layout.S), Spectrum());
    // d. Vertices: the mean of the leaves around them; e. the preshot
    // direct light, once per vertex, its back side as the first leaf
    // around the vertex has it.
    const bool averages = !first || fromPatches;
    const bool lights = L == _directPasses && hasDirect;
    if (!averages && !lights) return;
    std::fill(marks.begin(), marks.begin() + V, 0u);
    for (const LeafRecord& r : leaves) {
        const bool averagesHere = averages && (r.flags & LeafRecord::Averages);
        const bool lightsHere = lights && (r.flags & LeafRecord::Receives);
        if (!averagesHere && !lightsHere) continue;
        const bool twin = (r.flags & LeafRecord::Twin) != 0;
        // Leaves that only light their vertices may have no slot.
        const Spectrum* front = averagesHere ? layout.leafSlot(r.slot, 0) : nullptr;
        const Spectrum* back = averagesHere && layout.twoSided ? layout.leafSlot(r.slot, 1) : nullptr;
        for (std::uint8_t k = 0; k < r.nbVertices; ++k) {
            const std::uint32_t v = r.vertices[k];
            if (v >= V) continue;
            if (averagesHere) {
                Spectrum* vf = layout.vertexSlot(v, 0);
                for (std::size_t s = 0; s < nbSets; ++s) vf[s] += front[s];
                if (twin && back) {
                    Spectrum* vb = layout.vertexSlot(v, 1);
                    for (std::size_t s = 0; s < nbSets; ++s) vb[s] += back[s];
                }
                ++marks[v];
            }
            if (lightsHere && !(marks[v] & kLitMark)) marks[v] |= kLitMark | (twin ? kLitTwinMark : 0u);
        }
    }
    const std::vector<Spectrum>& direct = o._directValues;
    const std::vector<Spectrum>& direct2 = o._directValues2;
    for (std::uint32_t v = 0; v < V; ++v) {
        const std::uint32_t mark = marks[v];
        if (const std::uint32_t n = mark & kLeafCountMask) {
            const float w = 1.0f / float(n);
            for (int side = 0; side < sides; ++side) {
                Spectrum* slot = layout.vertexSlot(v, side);
                for (std::size_t s = 0; s < nbSets; ++s) slot[s] *= w;
            }
        }
        if (!(mark & kLitMark)) continue;
        Spectrum* vf = layout.vertexSlot(v, 0);
        if (v < direct.size()) vf[0] += direct[v];
        if (v < direct2.size()) {
            if (sets >= 2) vf[1] += direct2[v];
            if (third) vf[2] += direct2[v];
        }
        if (mark & kLitTwinMark) {
            Spectrum* vb = layout.vertexSlot(v, 1);
            const std::size_t b = std::size_t(V) + v;
            if (b < direct.size()) vb[0] += direct[b];
            if (b < direct2.size()) {
                if (sets >= 2) vb[1] += direct2[b];
                if (third) vb[2] += direct2[b];
            }
        }
    }
}

void RfSimpleReconstructor::reconstructObject(SdObject& o, Scratch& scratch) {
    CheckAbort* const abort = _checkAbort;
    if (o.hasShootingMesh() ||
        (_skipReconstructed && !o._values.empty() && (o._flags & SdObject::ValuesValid))) {
        if (abort) abort->advance(_passes + 1);
        return;
    }
    o.allocateValueArray();
    const std::uint32_t V = ValueLayout(o).V;
    if (scratch.marks.size() < V) scratch.marks.resize(V, 0u);
    const bool hasDirect = !o._directValues.empty();
    collectLeaves(o, scratch);

    std::uint32_t start = _indirectPasses;
    if (hasDirect) {
        start = _passes;
    } else if (abort && _passes > _indirectPasses) {
        abort->advance(_passes - _indirectPasses);
    }
    for (std::uint32_t L = start + 1; L-- > 0;) {
        reconstructLevel(o, scratch, L, L == start, hasDirect);
        // f. Progress and abort.
        if (abort) {
            abort->advance(1);
            if (!abort->_aborted.load()) abort->_aborted.store(abort->isAborted() ? 1 : 0);
            if (abort->_aborted.load()) break;
        }
    }
    o.applyLightPaint();
    o._flags = std::uint16_t(o._flags & ~SdObject::ValuesValid);
    if (!(abort && abort->_aborted.load())) o._flags |= SdObject::ValuesValid;
}

} // namespace Xo
