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
    Spectrum* leafSlot(const SdFlatNode* leaf, int side) const {
        if (leaf->_index >= nbLeaves) return nullptr;
        return values + ((std::size_t(V) + leaf->_index) * S + std::size_t(side) * sets);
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

// Marks of the one-walk level: the count of leaves averaged into a vertex,
// and whether the direct light is still to be added, from the back as well.
constexpr std::uint32_t kLeafCountMask = 0x3FFFFFFFu;
constexpr std::uint32_t kLitMark = 0x40000000u;
constexpr std::uint32_t kLitTwinMark = 0x80000000u;

class ReconstructionTask : public TsTaskImp {
public:
    ReconstructionTask(RfSimpleReconstructor& owner, LkCounterWindows<long int>& next, std::size_t scratch,
                       const RCShdPtr<SdScene>& scene, std::mutex& failureLock, std::exception_ptr& failure,
                       TasksFinished& finished)
        : _owner(&owner), _next(&next), _marks(scratch, 0u), _scene(scene), _failureLock(&failureLock),
          _failure(&failure), _finished(&finished) {}

    void run() override {
        try {
            const long n = long(_scene->getNbObjects());
            for (long i = (*_next)++; i < n; i = (*_next)++)
                if (SdObject* o = _scene->getObject(std::uint32_t(i))) _owner->reconstructObject(*o, _marks);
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
    std::vector<std::uint32_t> _marks;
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
    _vertexMarks.assign(largest, 0u);
}

RfSimpleReconstructor::~RfSimpleReconstructor() = default;

void RfSimpleReconstructor::reconstructObject(SdObject* object) {
    if (object) reconstructObject(*object, _vertexMarks);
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
            if (SdObject* o = scene->getObject(i)) reconstructObject(*o, _vertexMarks);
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
                new ReconstructionTask(*this, next, _vertexMarks.size(), scene, failureLock, failure, finished));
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

// The leaves from the patches, the vertices as the mean of the leaves
// around them and, with addDirect, the direct light, in one walk over the
// leaves. The sums are taken in the order of the level by level walks (each
// vertex adds its leaves in leaf order, then its direct light once), so the
// values are theirs bit for bit; only their memory is read once, not three
// times.
void RfSimpleReconstructor::fillAndAverageInOneWalk(SdObject& o, std::vector<std::uint32_t>& marks,
                                                    bool addDirect) {
    const ValueLayout layout(o);
    const std::uint32_t V = layout.V;
    const std::size_t sets = layout.sets, nbSets = layout.nbSets;
    const bool twoSided = layout.twoSided, third = layout.third;
    RfEngine& engine = *_engine;
    std::fill(o._values.begin(), o._values.begin() + std::ptrdiff_t(std::size_t(V) * layout.S), Spectrum());
    std::fill(marks.begin(), marks.begin() + V, 0u);
    for (std::uint32_t f = 0; f < layout.F; ++f) {
        SdFace& face = o._faces[f];
        if (!hasFlatRoot(face)) continue;
        const bool fills = !face.isExcluded();
        const bool receives = (face._flags & SdFace::ReceivesLight) != 0;
        const bool averages = fills && receives;
        const bool lights = addDirect && receives;
        if (!fills && !lights) continue;
        const bool fillsBack = fills && twoSided && engine.hasTwinPatch(engine.getFacePatchIndex(&face));
        forEachLeaf(face._root, [&](SdFlatNode* leaf) {
            Spectrum* front = layout.leafSlot(leaf, 0);
            if (fills && front) {
                const std::uint32_t patch = engine.getPatchIndex(leaf);
                engine.getPatchRadiance(patch, &front[0], &front[1], third ? &front[2] : nullptr, false);
                if (fillsBack)
                    if (Spectrum* back = layout.leafSlot(leaf, 1))
                        engine.getPatchRadiance(patch, &back[0], &back[1], third ? &back[2] : nullptr, true);
            }
            if (!averages && !lights) return;
            const bool twin = twoSided && engine.hasTwinPatch(engine.getPatchIndex(leaf));
            const Spectrum* back = twoSided ? layout.leafSlot(leaf, 1) : nullptr;
            const bool averagesHere = averages && front;
            forEachLeafVertex(leaf, [&](std::uint32_t v) {
                if (v >= V) return;
                if (averagesHere) {
                    Spectrum* vf = layout.vertexSlot(v, 0);
                    for (std::size_t s = 0; s < nbSets; ++s) vf[s] += front[s];
                    if (twin && back) {
                        Spectrum* vb = layout.vertexSlot(v, 1);
                        for (std::size_t s = 0; s < nbSets; ++s) vb[s] += back[s];
                    }
                    ++marks[v];
                }
                // The first leaf to reach a vertex decides whether its back
                // gets direct light.
                if (lights && !(marks[v] & kLitMark)) marks[v] |= kLitMark | (twin ? kLitTwinMark : 0u);
            });
        });
    }
    const std::vector<Spectrum>& direct = o._directValues;
    const std::vector<Spectrum>& direct2 = o._directValues2;
    for (std::uint32_t v = 0; v < V; ++v) {
        const std::uint32_t mark = marks[v];
        if (const std::uint32_t n = mark & kLeafCountMask) {
            const float w = 1.0f / float(n);
            for (int side = 0; side < layout.sides; ++side) {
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

void RfSimpleReconstructor::reconstructObject(SdObject& o, std::vector<std::uint32_t>& marks) {
    CheckAbort* const abort = _checkAbort;
    if (o.hasShootingMesh() ||
        (_skipReconstructed && !o._values.empty() && (o._flags & SdObject::ValuesValid))) {
        if (abort) abort->advance(_passes + 1);
        return;
    }
    o.allocateValueArray();
    const ValueLayout layout(o);
    const std::uint32_t F = layout.F, V = layout.V;
    const std::size_t sets = layout.sets, nbSets = layout.nbSets;
    const bool twoSidedObject = layout.twoSided, third = layout.third;
    std::vector<Spectrum>& values = o._values;
    const bool hasDirect = !o._directValues.empty();
    const std::vector<Spectrum>& direct = o._directValues;
    const std::vector<Spectrum>& direct2 = o._directValues2;
    if (marks.size() < V) marks.resize(V, 0u);

    auto vertexSlot = [&](std::uint32_t v, int side) { return layout.vertexSlot(v, side); };
    auto leafSlot = [&](const SdFlatNode* leaf, int side) { return layout.leafSlot(leaf, side); };
    const int sides = layout.sides;

    std::uint32_t start = _indirectPasses;
    if (hasDirect) {
        start = _passes;
    } else if (abort && _passes > _indirectPasses) {
        abort->advance(_passes - _indirectPasses);
    }

    for (std::uint32_t L = start + 1; L-- > 0;) {
        const bool first = L == start;
        // The first level that fills the leaves from the patches needs no
        // leaf from the vertices: one walk over the leaves does it all.
        if (first && L == _indirectPasses) {
            fillAndAverageInOneWalk(o, marks, L == _directPasses && hasDirect);
            if (abort) {
                abort->advance(1);
                if (!abort->_aborted.load()) abort->_aborted.store(abort->isAborted() ? 1 : 0);
                if (abort->_aborted.load()) break;
            }
            continue;
        }
        // a. Patch radiance into the leaves.
        if (L == _indirectPasses) {
            for (std::uint32_t f = 0; f < F; ++f) {
                SdFace& face = o._faces[f];
                if (face.isExcluded() || !hasFlatRoot(face)) continue;
                forEachLeaf(face._root, [&](SdFlatNode* leaf) {
                    if (Spectrum* s = leafSlot(leaf, 0))
                        _engine->getPatchRadiance(_engine->getPatchIndex(leaf), &s[0], &s[1], third ? &s[2] : nullptr,
                                                  false);
                });
            }
            if (twoSidedObject) {
                for (std::uint32_t f = 0; f < F; ++f) {
                    SdFace& face = o._faces[f];
                    if (face.isExcluded() || !hasFlatRoot(face)) continue;
                    if (!_engine->hasTwinPatch(_engine->getFacePatchIndex(&face))) continue;
                    forEachLeaf(face._root, [&](SdFlatNode* leaf) {
                        if (Spectrum* s = leafSlot(leaf, 1))
                            _engine->getPatchRadiance(_engine->getPatchIndex(leaf), &s[0], &s[1],
                                                      third ? &s[2] : nullptr, true);
                    });
                }
            }
        }
        // b. Leaves from the vertices around them.
        if (!first) {
            for (std::uint32_t f = 0; f < F; ++f) {
                SdFace& face = o._faces[f];
                if (face.isExcluded() || !hasFlatRoot(face)) continue;
                const float base = face.isTriangle() ? 3.0f : 4.0f;
                forEachLeaf(face._root, [&](SdFlatNode* leaf) {
                    for (int side = 0; side < sides; ++side) {
                        Spectrum* slot = leafSlot(leaf, side);
                        if (!slot) continue;
                        Spectrum sum[3];
                        float n = base;
                        for (int k = 0; k < leaf->getNbCorners(); ++k) {
                            if (const Spectrum* v = vertexSlot(leaf->_vertexIds[k], side))
                                for (std::size_t s = 0; s < nbSets; ++s) sum[s] += v[s];
                            if (leaf->_flags & (1u << k)) {
                                n += 1.0f;
                                if (const Spectrum* m = vertexSlot(leaf->_midVertexIds[k], side))
                                    for (std::size_t s = 0; s < nbSets; ++s) sum[s] += m[s];
                            }
                        }
                        const float w = 1.0f / n;
                        for (std::size_t s = 0; s < nbSets; ++s) {
                            if (L == _indirectPasses)
                                slot[s] += sum[s] * w;
                            else
                                slot[s] = sum[s] * w;
                        }
                    }
                });
            }
        }
        // c. Vertices start from zero.
        std::fill(values.begin(), values.begin() + std::ptrdiff_t(std::size_t(V) * layout.S), Spectrum());
        // d. Vertices: the mean of the leaves around them.
        if (!first || L == _indirectPasses) {
            std::fill(marks.begin(), marks.begin() + V, 0u);
            for (std::uint32_t f = 0; f < F; ++f) {
                SdFace& face = o._faces[f];
                if (face.isExcluded() || !(face._flags & SdFace::ReceivesLight) || !hasFlatRoot(face)) continue;
                forEachLeaf(face._root, [&](SdFlatNode* leaf) {
                    // Only the back sides of a two-sided object ask for the
                    // leaf's twin (a patch record read per leaf otherwise).
                    const bool twin = twoSidedObject && _engine->hasTwinPatch(_engine->getPatchIndex(leaf));
                    const Spectrum* front = leafSlot(leaf, 0);
                    const Spectrum* back = twoSidedObject ? leafSlot(leaf, 1) : nullptr;
                    if (!front) return;
                    forEachLeafVertex(leaf, [&](std::uint32_t v) {
                        Spectrum* vf = vertexSlot(v, 0);
                        if (!vf) return;
                        for (std::size_t s = 0; s < nbSets; ++s) vf[s] += front[s];
                        if (twin && back) {
                            Spectrum* vb = vertexSlot(v, 1);
                            for (std::size_t s = 0; s < nbSets; ++s) vb[s] += back[s];
                        }
                        ++marks[v];
                    });
                });
            }
            for (std::uint32_t v = 0; v < V; ++v) {
                if (marks[v] == 0) continue;
                const float w = 1.0f / float(marks[v]);
                for (int side = 0; side < sides; ++side) {
                    Spectrum* slot = vertexSlot(v, side);
                    for (std::size_t s = 0; s < nbSets; ++s) slot[s] *= w;
                }
            }
        }
        // e. The preshot direct light, once per vertex.
        if (L == _directPasses && hasDirect) {
            std::fill(marks.begin(), marks.begin() + V, 0u);
            for (std::uint32_t f = 0; f < F; ++f) {
                SdFace& face = o._faces[f];
                if (!(face._flags & SdFace::ReceivesLight) || !hasFlatRoot(face)) continue;
                forEachLeaf(face._root, [&](SdFlatNode* leaf) {
                    const bool twin = twoSidedObject && _engine->hasTwinPatch(_engine->getPatchIndex(leaf));
                    forEachLeafVertex(leaf, [&](std::uint32_t v) {
                        if (v >= V || marks[v]) return;
                        marks[v] = 1;
                        Spectrum* vf = vertexSlot(v, 0);
                        if (v < direct.size()) vf[0] += direct[v];
                        if (v < direct2.size()) {
                            if (sets >= 2) vf[1] += direct2[v];
                            if (third) vf[2] += direct2[v];
                        }
                        if (twin && twoSidedObject) {
                            Spectrum* vb = vertexSlot(v, 1);
                            const std::size_t b = std::size_t(V) + v;
                            if (b < direct.size()) vb[0] += direct[b];
                            if (b < direct2.size()) {
                                if (sets >= 2) vb[1] += direct2[b];
                                if (third) vb[2] += direct2[b];
                            }
                        }
                    });
                });
            }
        }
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
