/*
 * Prepares a radiosity engine for solving and answers questions about its state. Construction
 * collects the light sources, walks each face's quadtree to fill the patch table (front patches
 * and their back-side twins), adds the sky's flux and then resets the counters; attaching a scene
 * to a saved engine repeats the walk but keeps the stored patch fluxes. The order matters, because
 * the sky's share per patch needs the count of receiving patches and the reset copies the finished
 * source flux. The engine's intersector is the master from which each worker gets its own clone,
 * so the clones are renewed after the scene is attached or scaled. Most entry points take one
 * recursive lock and call each other while holding it.
 */
#include "dll/tov/core/radiosity/tov/TovEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"
#include "dll/tov/core/radiosity/tov/TovEngineImp.h"
#include "dll/tov/core/radiosity/tov/TovEngineTrace.h"
#include "dll/tov/core/radiosity/tov/TovPreshootPhases.h"
#include "dll/tov/support/Settings.h"
#include "resmgt/LkGuard.h"

namespace Xo {

namespace {

// Absolute values keep a negative channel from cancelling a positive one: (1, -1, 0) gives 2, not
// 0.
float absSum(const CoSpectrumT<float>& s) { return std::fabs(s.r) + std::fabs(s.g) + std::fabs(s.b); }

// Runs in the initialiser of the base class, so a missing scene throws before any member of the
// engine is built.
RCShdPtr<SdScene> sceneOf(const TovEngine::IntersectorPtr& intersector) {
    const RCShdPtr<const SdScene>& scene = intersector->getScene();
    if (scene.isNull()) RCExUtil::throwExNullPtr("tovengine", 1293);
    // The engine resets and renumbers the scene it solves; the intersector
    // only reads it.
    return RCShdPtr<SdScene>(const_cast<SdScene*>(scene.getPtr()));
}

// A change of units keeps every flux while the areas grow by factor^2, so
// the direct irradiance the preshoot stored falls by as much. Objects still
// in their shooting quadtrees (a preshoot stopped part way) also move their
// vertices with the geometry, or a resumed preshoot would light the old
// positions.
void scaleDirectLight(SdScene& scene, float factor) {
    // With a factor of 2 the areas grow fourfold and k is 0.25, so irradiance times area stays the
    // same.
    const float k = 1.0f / (factor * factor);
    for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i) {
        SdObject* object = scene.getObject(i);
        if (!object) continue;
        for (CoSpectrumT<float>& v : object->_directValues) v *= k;
        for (CoSpectrumT<float>& v : object->_directValues2) v *= k;
        if (!object->_pools) continue;
        // Neighbouring leaves share corner vertices. Each must be scaled once: a vertex met by
        // four leaves would otherwise move by factor^4 and lose its light by k^4.
        std::unordered_set<SdShootingVertex*> seen;
        for (std::uint32_t f = 0; f < object->_nbFaces; ++f) {
            // A root outside the pool has been converted to flat elements, which have no shooting
            // vertices; its light is in the value arrays scaled above.
            SdShootingNode* root = object->_faces[f]._root;
            if (!root || !root->isPooled()) continue;
            SdShootingNode::visitLeaves(root, [&](SdShootingNode* leaf) {
                SdShootingVertex** corners = SdShootingNode::partOf(leaf)._corners;
                for (int c = 0; c < leaf->getNbCorners(); ++c) {
                    SdShootingVertex* v = corners[c];
                    if (!v || !seen.insert(v).second) continue;
                    v->_position = GePoint3<float>(v->_position.x * factor, v->_position.y * factor,
                                                   v->_position.z * factor);
                    // Both value sets and both sides carry irradiance, so the totals and the shot
                    // parts shrink together and keep their ratio.
                    for (int set = 0; set < 2; ++set) {
                        v->_front[set] *= k;
                        v->_frontShot[set] *= k;
                        if (v->isTwoSided()) {
                            *v->getBack(set) *= k;
                            *v->getBackShot(set) *= k;
                        }
                    }
                }
                return 1;
            });
        }
    }
}

} // namespace

// tovTraceLevel() lives with the package registration (EnginePackages.cpp).

std::uint32_t tovToU32(double value) {
    if (!(value > 0.0)) return 0;  // NaN included
    // Saturates, because converting a double beyond the target's range is undefined in C++.
    // Smaller values are truncated, so 9.9 becomes 9.
    if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(value);
}

// ---------------------------------------------------------------- histogram

LuminanceHistogram::LuminanceHistogram(float lowest, float binWidth, std::int32_t nbBins)
    : _origin(std::log(lowest > 0.0f ? lowest : 1e-6f)), _binWidth(binWidth > 0.0f ? binWidth : 1.0f),
      _lastBin(nbBins > 0 ? nbBins - 1 : 0), _bins(std::size_t(nbBins > 0 ? nbBins : 1), 0.0f) {}

// Adds a sample x of weight w to the running totals and to a bin on a logarithmic scale. A total
// weight of zero means the histogram is still empty, so the first sample sets the range instead of
// being compared with it.
void LuminanceHistogram::add(float x, float w) {
    if (_weight > 0.0f) {
        if (x > 0.0f) {
            // _min holds the smallest positive value only; while it is not positive it counts as
            // unset, as when the samples so far were zero or negative.
            if (!(_min > 0.0f) || x < _min) _min = x;
        } else {
            _hasNonPositive = true;
        }
        _max = std::max(_max, x);
        _weight += w;
        _sum += x * w;
    } else {
        if (x > 0.0f)
            _min = x;
        else
            _hasNonPositive = true;
        _max = x;
        _weight = w;
        _sum = x * w;
    }
    // Values under 1e-6, and NaN, count in the totals above but enter no bin, since their
    // logarithm is useless or undefined.
    if (x >= 1e-6f && !_bins.empty()) {
        const float position = (std::log(x) - _origin) / _binWidth;
        // Values outside the range go to the first or last bin, so no weight is lost. With a
        // lowest value of 0.01 and a bin width of 0.5, x = 1 lies at (0 + 4.605) / 0.5 = 9.21 and
        // falls in bin 9. The comparison with _lastBin comes before the cast, which keeps a huge
        // position from overflowing the integer.
        std::int32_t bin = position > 0.0f ? (position < float(_lastBin) ? std::int32_t(position) : _lastBin) : 0;
        _bins[std::size_t(bin)] += w;
    }
}

// ---------------------------------------------------------------- factories

TovEngine::~TovEngine() = default;

RCShdPtr<TovEngine> TovEngine::create() { return RCShdPtr<TovEngine>(new Engine()); }

// The engine works on a clone, so the caller's intersector stays its own.
RCShdPtr<TovEngine> TovEngine::create(const IntersectorPtr& intersectorPtr) {
    XO_ASSERT_AT("tovengine", 4857, ! intersectorPtr.isNull());
    return RCShdPtr<TovEngine>(new Engine(intersectorPtr));
}

// ---------------------------------------------------------------- workers

void TovWorker::run() {
    // No exception may leave this method: each is turned into state that the engine can look at
    // after the pass, and the stop request makes the other workers give up too.
    Engine& engine = *_engine;
    try {
        engine.runWorkerTask(*intersector, _index);
    } catch (const std::bad_alloc&) {
        // The cause is stored before the stop request, so whoever sees the stop can already find
        // the reason.
        engine._outOfMemory.store(true);
        engine._stopRequested.store(true);
    } catch (...) {
        // Any other failure (a broken assertion) stops the pass too and is
        // handed to the caller of the operation.
        engine.recordWorkerFailure(std::current_exception());
        engine._stopRequested.store(true);
    }
}

void Engine::recordWorkerFailure(std::exception_ptr failure) {
    // Several workers can fail at about the same time; the first failure is kept and later ones
    // are dropped, since they are often only its consequences.
    std::lock_guard<std::mutex> guard(_failureMutex);
    if (!_workerFailure) _workerFailure = failure;
}

// ---------------------------------------------------------------- construction

// Every engine starts complete: the real preshoot and conversion, and the
// scene environment's sky. Only tests replace them (setPhases, setSkyAccess).
void Engine::initDefaults() {
    _phases = std::make_shared<TovPreshootPhases>();
    _sky = std::make_shared<TovSkyAccess>();
    // The setting is read each time the source is called, not once here, so a later change of it
    // takes effect.
    _shootingWeightSource = [] { return GetShootingWeight(); };
}

// Makes an engine with no sources, patches or workers. Setting up from an intersector is the other
// constructor's work.
Engine::Engine() : _lockPool("Engine._lockPool", 1), _lock("Engine._lock"), _nextPatch(0), _nextObject(0),
                   _scatterSampleIndex(0), _progress(0) {
    initDefaults();
}

Engine::Engine(const IntersectorPtr& intersector)
    : TovEngine(sceneOf(intersector)), _lockPool("Engine._lockPool", 1), _lock("Engine._lock"), _nextPatch(0),
      _nextObject(0), _scatterSampleIndex(1), _progress(0) {
    TOV_ENTRY("Engine::Engine", 1293);
    initDefaults();
    _intersector = intersector->clone();
    // Sources come before the patch setup, because that step adds the sky's flux to the sum
    // started here.
    collectSources(true);
    // The patch setup first takes the old sky flux off the source flux. Nothing has been added
    // yet, so the old value must be zero.
    _skyFlux = Spectrum();
    _skyFluxPerPatch = Spectrum();
    setupPatchesAndSources();
    setIntersectorDefaults();
    // Each worker clones the intersector, so this has to follow its creation and its defaults.
    setNbWorkers(2);
    setPrimes(0);
    // Has to follow the patch setup: it numbers the samples of the patches and sources that now
    // exist, and takes the complete source flux, sky included, as the unshot flux.
    resetPatches();
    _directLightShot.store(false);
}

// Sums the sources' flux from zero and links the records to their lights. With makeRecords a
// record is appended for each source, without clearing older ones; otherwise the records of a
// saved engine are kept and only their light pointers are renewed, found by light id. The sky is
// not part of the sum, so takeSkyFlux has to follow.
void Engine::collectSources(bool makeRecords) {
    _maxSourcePower = 0.0f;
    _sourceFlux = Spectrum();
    for (std::uint32_t i = 0; i < _scene->getNbLights(); ++i) {
        SdLight* light = _scene->getLight(i);
        if (!light || !light->isSource()) continue;
        if (makeRecords) {
            TovSource source;
            source.light = light;
            _sources.push_back(source);
            _nbSources = std::uint32_t(_sources.size());
        } else if (light->getId() < _sources.size()) {
            _sources[light->getId()].light = light;
        } else {
            continue;  // a light the saved engine did not know
        }
        const Spectrum flux = sourceFlux(*light);
        // The strongest single channel of any source: fluxes (2, 5, 1) and (3, 3, 3) give 5.
        _maxSourcePower = std::max(_maxSourcePower, flux.abs().maxChannel());
        _sourceFlux += flux;
    }
}

Engine::~Engine() {
    // Workers hold clones of the intersector; release them first.
    _workers.clear();
}

void Engine::setPhases(std::shared_ptr<TovEnginePhases> phases) {
    LkRecLockGuard guard(_lock);
    // Null puts the real phases back, so that the queries can use _phases without testing it.
    _phases = phases ? std::move(phases) : std::make_shared<TovPreshootPhases>();
}

void Engine::setSkyAccess(std::shared_ptr<TovSkyAccess> sky) {
    LkRecLockGuard guard(_lock);
    _sky = sky ? std::move(sky) : std::make_shared<TovSkyAccess>();
}

void Engine::setShootingWeightSource(std::function<float()> source) {
    LkRecLockGuard guard(_lock);
    if (source)
        _shootingWeightSource = std::move(source);
    else
        _shootingWeightSource = [] { return GetShootingWeight(); };
}

// A light's intensity is the flux it sends: the light library spreads it
// over the distribution's shape normalised to one, and the shooting kernels
// normalise the sample weights by their mean. The distribution's scale (a
// photometric web's candelas integrated, its file's lumens) is no factor of
// that flux; counted in, a web light shot thousands of times its flux, and
// a preshot one left the bounces a ray budget of a few rays.
Engine::Spectrum Engine::sourceFlux(const SdLight& light) const { return light._intensity; }

// A light in the preshoot already has its flux in the objects' direct values when the scene uses
// shooting meshes; shooting it again here would count it twice. Without shooting meshes it takes
// part like any other light.
bool Engine::sourceTakesPart(const SdLight& light) const {
    return !(light.isInPreshoot() && _scene->usesShootingMeshes());
}

// Has to be called again whenever the intersector is replaced or the scene is scaled, because the
// minimum ray distance is read from the scene at that moment.
void Engine::setIntersectorDefaults() {
    if (_intersector.isNull()) return;
    _intersector->_rejectBackFaces = false;
    const RCShdPtr<const SdScene>& scene = _intersector->getScene();
    if (!scene.isNull()) _intersector->_minDistance = scene->getRayEpsilon();
}

void Engine::recloneWorkers() {
    for (RCShdPtr<TovWorker>& worker : _workers) {
        // Lets go of the old clone before the new one is made, so the two need not be in memory
        // together. The workers must be idle, as their intersector is briefly null.
        worker->intersector.reset();
        worker->intersector = _intersector->clone();
    }
}

void Engine::setNbWorkers(std::uint32_t count) {
    LkRecLockGuard guard(_lock);
    // Counts of 0 and 1 both give a single worker; there is no state with none once this has
    // succeeded.
    const std::uint32_t m = count >= 2 ? count : 1;
    // getNbWorkers takes the same lock again, which works only because the lock is recursive.
    if (m == getNbWorkers()) return;
    _workers.clear();
    for (std::uint32_t i = 0; i < m; ++i) {
        if (_intersector.isNull()) RCExUtil::throwExNullPtr("tovengine", 0);
        _workers.emplace_back(new TovWorker(*this, _intersector->clone(), i));
    }
    // The pool grows with the workers, 32 locks for each: 4 workers get 128.
    _lockPool.resize(std::size_t(32) * m);
}

std::uint32_t Engine::getNbWorkers() {
    LkRecLockGuard guard(_lock);
    return std::uint32_t(_workers.size());
}

// A light that is no source needs no record, so the answer for it is true. For a source the id
// serves as the index of its record and must lie below the count.
bool Engine::hasSource(const SdLight& light) const {
    if (!light.isSource()) return true;
    return light.getId() < _nbSources.load();
}

// No lock: the count and the flags are read as they are at the moment. The
// table of records itself is only rebuilt by the patch setup (end of a
// preshoot, reset, load), which must not overlap a query from elsewhere.
bool Engine::hasTwinPatch(std::uint32_t patch) const {
    return patch < _patches.size() && (_patches[patch].flags & TovPatch::HasTwin) != 0;
}

// ---------------------------------------------------------------- patches

void Engine::createPatches() {
    forgetFacePatches();
    // Starts the walk that ties each patch to a leaf element of the scene. Front patches and twins
    // are numbered in two separate runs per object, so a patch keeps its index as long as the
    // quadtrees keep their leaves. The fluxes of the records are left alone; only the element,
    // position, flags and twin link are written.
    _totalPatchArea = 0.0f;
    std::uint32_t receiving = 0;
    const std::uint32_t size = _patches.size();
    // A reset frees converted objects' elements, and faces whose tree is
    // back in the pool are skipped below: no patch may keep a freed element.
    // Nor may a record the walk below does not reach keep the flags of an
    // earlier setup (a scene whose object ids do not follow its order leaves
    // such records): without an element it must take part in nothing.
    for (std::uint32_t i = 0; i < size; ++i) {
        _patches[i].element = nullptr;
        _patches[i].flags = 0;
        _patches[i].twinIndex = 0;
    }
    for (std::uint32_t i = 0; i < _scene->getNbObjects(); ++i) {
        SdObject* object = _scene->getObject(i);
        if (!object || object->getNbFaces() == 0 || object->_id >= _firstPatch.size() ||
            object->_id >= _firstTwinPatch.size())
            continue;
        // Both indices run on over all faces of the object; they must not restart with each face.
        std::uint32_t front = _firstPatch[object->_id];
        std::uint32_t twin = _firstTwinPatch[object->_id];
        for (std::uint32_t f = 0; f < object->_nbFaces; ++f) {
            SdFace& face = object->_faces[f];
            // A missing or still pooled tree has no flat elements yet, so its face gets no
            // patches.
            if (!face._root || face._root->isPooled()) continue;
            SdShootingNode::visitLeafSquares(
                face._root,
                [&](SdShootingNode* leaf, float uo, float vo, float s) {
                    // The tables are checked against the records before
                    // this walk; stay inside the array all the same.
                    if (front >= size) return 0;
                    SdFlatNode* element = SdFlatNode::from(leaf);
                    TovPatch& p = _patches[front];
                    p.element = element;
                    p.uo = uo;
                    p.vo = vo;
                    p.size = s;
                    p.twinIndex = 0;
                    // An excluded element still uses up its front index, which keeps the numbers
                    // of the patches after it in place. It neither reflects nor receives, adds no
                    // area and has no twin.
                    if (element->isExcluded()) {
                        p.flags = TovPatch::FrontSide;
                        ++front;
                        return 1;
                    }
                    std::uint8_t flags = TovPatch::FrontSide;
                    if (face._flags & SdFace::ReflectsLight) flags |= TovPatch::Reflecting;
                    if (face._flags & SdFace::ReceivesLight) flags |= TovPatch::Receiving;
                    // The check against the table size drops the twin, and not the front patch,
                    // when the table has no room for it.
                    const bool hasTwin = face.isTwoSided() && !face.isExcluded() && twin < size;
                    if (hasTwin) {
                        flags |= TovPatch::HasTwin;
                        // Light passes through only from the other side's flux, which is stored in
                        // the twin; without a twin the flag would have nothing to refer to.
                        if (absSum(element->_transmittance) > 0.0f) flags |= TovPatch::Transmitting;
                    }
                    p.flags = flags;
                    // A two-sided element of area 0.5 adds 1.0, as each side is a patch of its
                    // own.
                    _totalPatchArea += hasTwin ? 2.0f * element->_area : element->_area;
                    // Twins are left out of this count, by which the sky's flux is later divided.
                    if (flags & TovPatch::Receiving) ++receiving;
                    if (hasTwin) {
                        TovPatch& t = _patches[twin];
                        t.element = element;
                        t.uo = uo;
                        t.vo = vo;
                        t.size = s;
                        // The twin differs in the side flag alone. It keeps HasTwin, and the two
                        // indices point at each other, so either side can reach its partner.
                        t.flags = std::uint8_t(flags & ~TovPatch::FrontSide);
                        t.twinIndex = front;
                        p.twinIndex = twin;
                        ++twin;
                    }
                    ++front;
                    return 1;
                },
                0.0f, 0.0f, 1.0f);
        }
    }
    _nbReceivingFront = receiving;
    // Has to come last: the table is built from the elements and side flags just written, and its
    // keys are element addresses, which would be stale after the elements were rebuilt.
    _closeLightFlux.rebuild(*_scene, _patches);
}

// Samples the sky and adds its flux to the source flux. subtractOld must be true when the source
// flux still contains the previous sky, and false right after collectSources has started the sum
// anew; the wrong choice counts the sky twice or takes it off once too often.
void Engine::takeSkyFlux(bool subtractOld) {
    if (subtractOld) _sourceFlux -= _skyFlux;
    SdEnvironment* sky = _scene->getEnvironment();
    if (sky) {
        _skyFlux = _sky->sampleDirections(*sky, *_scene);
        _hasSky = true;
        // A sky can be present and still send nothing, so the two facts are kept apart.
        _skyHasFlux = absSum(_skyFlux) > 0.0f;
        _sourceFlux += _skyFlux;
        // An even share for each receiving front patch: a flux of 50 over 200 patches gives 0.25.
        // With no receiving patch the share is zero, which avoids a division by zero.
        _skyFluxPerPatch = _nbReceivingFront > 0 ? _skyFlux / float(_nbReceivingFront) : Spectrum();
    } else {
        _skyFlux = Spectrum();
        _skyFluxPerPatch = Spectrum();
        _hasSky = false;
        _skyHasFlux = false;
    }
}

void Engine::setupPatchesAndSources() {
    // The walk in createPatches treats the table's size as its limit, so the resize comes first.
    _patches.resize(_nbTotalPatches);
    TOV_TRACE(1343) << _nbPatches << " faces and " << _nbTotalPatches << " patches";
    createPatches();
    takeSkyFlux(true);
    TOV_TRACE(1383) << "Engine has " << _patches.size() << " patches and " << _sources.size() << " sources";
    TOV_TRACE(1384) << "Source flux is " << _sourceFlux;
    // Nine rays for each patch, so 1000 patches plan 9000 rays; the conversion saturates for very
    // large scenes.
    _nbRaysPerFirstIncrementalStep = _nbRaysPerRefinementStep = tovToU32(9.0 * double(_patches.size()));
    _nbRaysPerPatchPerGather = 9;
}

void Engine::resetPatches() {
    TOV_ENTRY("Engine::resetPatches", 1932);
    LkRecLockGuard guard(_lock);
    _state = RESET;
    _illumComp = 1;
    // At the start all source flux is unshot, so the unshot fraction begins at 1 when there are
    // sources. The source flux must therefore be complete, sky included.
    _totalFluxOut = _sourceFlux;
    for (int c = 0; c < 3; ++c) {
        _totalNbRaysShot[c] = 0.0;
        _nbRaysShot[c] = 0;
    }
    _nbIncrementalSteps = 0;
    _nbRefinementSteps = 0;
    _convergence = 1.0f;
    _newConvergence = 0.0f;
    _rayCalc.reset();
    _scatterSampleIndex = 1;
    for (std::uint32_t i = 0; i < _patches.size(); ++i) {
        TovPatch& p = _patches[i];
        // Each patch starts at its own place in the sample sequence: patches 0, 1 and 2 start at
        // 1, 12 and 23. The objects' direct values are not touched by this loop, so preshot light
        // survives it.
        p.sampleIndex = 1u + 11u * i;
        p.flux1 = p.flux2 = p.flux3 = p.radiosity = Spectrum();
    }
    // Sources start 19 apart in the same way, at 1, 20, 39 and so on.
    for (std::size_t j = 0; j < _sources.size(); ++j) _sources[j].sampleIndex = std::uint32_t(1u + 19u * j);
}

void Engine::setPrimes(std::uint32_t k) {
    TOV_ENTRY("Engine::setPrimes", 3932);
    // Finds the primes anew in rising order, so that k is counted from the same arrangement on
    // every call and not from the last permutation. The candidate runs on from the previous prime:
    // after 2 and 3, 4 fails on 2 and 5 is taken. Permutation 1 then swaps the last two primes.
    std::uint32_t candidate = 1;
    for (std::size_t n = 0; n < _primes.size(); ++n) {
        for (;;) {
            ++candidate;
            bool divided = false;
            for (std::size_t m = 0; m < n; ++m) divided = divided || candidate % _primes[m] == 0;
            if (!divided) break;
        }
        _primes[n] = candidate;
    }
    TOV_TRACE(3957) << "The original primes are:";
    for (std::uint32_t p : _primes) TOV_TRACE(3959) << "\t" << p;
    // From the last permutation the next one is the first: k counts modulo 720.
    for (std::uint32_t i = 0; i < k % 720u; ++i) std::next_permutation(_primes.begin(), _primes.end());
    TOV_TRACE(3979) << "The " << k << "-th permutation of primes yields:";
    for (std::uint32_t p : _primes) TOV_TRACE(3981) << "\t" << p;
    // Keeps k as given, not reduced modulo 720.
    _primesPermutation = k;
}

bool Engine::setPrimesPermutation(std::uint32_t k) {
    LkRecLockGuard guard(_lock);
    // In other states the permutation is refused and the primes stay as they are; the caller
    // learns this from the result.
    if (_state != RESET && _state != ADAPTIVE && _state != CONVERTING) return false;
    setPrimes(k);
    return true;
}

// Gives the direct flux that one side of an element gets from the values at its corners: their
// mean times the area, or the corrected value when a point light is close. An element without a
// face or object, or an object without values, gives zero.
Engine::Spectrum Engine::computeElementVertexFlux(const SdFlatNode* element, int valueSet, bool backSide) const {
    const SdObject* object = element->_face ? element->_face->_object : nullptr;
    if (!object) return Spectrum();
    const std::vector<Spectrum>& values = valueSet == 0 ? object->_directValues : object->_directValues2;
    if (values.empty()) return Spectrum();
    // Back-side values follow the front ones in the same array. With 100 vertex ids, vertex 7 is
    // at 7 in front and at 107 behind. Objects flagged NoFaces have one set for both sides.
    const std::size_t offset =
        (backSide && !(object->_flags & SdObject::NoFaces)) ? std::size_t(object->_nbVertexIds) : 0u;
    const int corners = element->getNbCorners();
    Spectrum sum;
    for (int k = 0; k < corners; ++k) {
        const std::size_t at = offset + element->_vertexIds[k];
        // An array that does not cover the element contributes nothing.
        if (at >= values.size()) return Spectrum();
        sum += values[at];
    }
    // A point light close to the element: its flux integrated from the light.
    if (const TovCloseLightFlux::Entry* close = _closeLightFlux.find(element, backSide)) {
        Spectrum v[4];
        // These indices need no test, since the loop above has already returned if any of them lay
        // outside the array.
        for (int k = 0; k < corners; ++k) v[k] = values[offset + element->_vertexIds[k]];
        return TovCloseLightFlux::correct(*close, valueSet, v, corners, element->_area);
    }
    // Corners of 1, 2, 3 and 2 on an area of 0.5 give 8 * 0.125 = 1.
    return sum * (element->_area / float(corners));
}

// What a patch sends out, as flux over its whole area: its own side's direct and bounced flux
// times the reflectance, plus the twin's times the transmittance. The patch must have an element,
// as there is no test for one here.
Engine::Spectrum Engine::accumulatedRadiosity(std::uint32_t index) const {
    const TovPatch& p = _patches[index];
    const SdFlatNode* e = p.element;
    const bool front = (p.flags & TovPatch::FrontSide) != 0;
    Spectrum r = e->_reflectance * (computeElementVertexFlux(e, 0, !front) + p.flux1 + p.flux2 + p.flux3);
    if ((p.flags & TovPatch::Transmitting) && p.twinIndex < _patches.size()) {
        const TovPatch& t = _patches[p.twinIndex];
        // The side argument is reversed against the line for reflection, because this term takes
        // the light that falls on the opposite side.
        r += e->_transmittance * (computeElementVertexFlux(e, 0, front) + t.flux1 + t.flux2 + t.flux3);
    }
    return r;
}

void Engine::getPatchRadiance(std::uint32_t patch, Spectrum* total, Spectrum* indirect, Spectrum* last,
                              bool backSide) {
    // Within a read session the session's thread holds the lock already.
    std::optional<LkRecLockGuard> guard;
    if (_patchReadSessions.load(std::memory_order_acquire) == 0) guard.emplace(_lock);
    const TovPatch* p = patch < _patches.size() ? &_patches[patch] : nullptr;
    const float area = p && p->element ? p->element->_area : 0.0f;
    // An unknown patch, one without an element or one without area gives zeros, so the divisions
    // below have a positive area. Each output pointer may be null.
    if (!(area > 0.0f)) {
        if (total) *total = Spectrum();
        if (indirect) *indirect = Spectrum();
        if (last) *last = Spectrum();
        return;
    }
    // Without a twin, a request for the back side is answered with the patch itself.
    const TovPatch& r =
        (backSide && (p->flags & TovPatch::HasTwin) && p->twinIndex < _patches.size()) ? _patches[p->twinIndex] : *p;
    // The values are stored fluxes per area, before any reflectance. The light held in the vertex
    // values is in none of the three; the indirect part leaves out flux1, and the last part is
    // flux3 alone.
    if (total) *total = (r.flux1 + r.flux2 + r.flux3) / area;
    if (indirect) *indirect = (r.flux2 + r.flux3) / area;
    if (last) *last = r.flux3 / area;
}

// ---------------------------------------------------------------- attachment

bool Engine::attachScene(const RCShdPtr<SdScene>& scene, const RfXrefLookup* lookup,
                         IntersectorFactory<SdScene, SdReject>& factory, IntersectorPtr* intersectorOut) {
    TOV_ENTRY("Engine::attachScene", 1432);
    const bool attached = setScene(scene, lookup);
    // Detaching with a null scene ends here, as there is nothing to intersect or to walk.
    if (scene.isNull()) return attached;
    if (!attached) return false;
    for (std::uint32_t i = 0; i < _scene->getNbObjects(); ++i)
        if (SdObject* object = _scene->getObject(i)) validateObject(*object);

    IntersectorPtr made = factory.createIntersector(RCShdPtr<const SdScene>(scene));
    if (intersectorOut) *intersectorOut = made;
    _intersector = made->clone();

    // The saved source records keep their sample indices and only get their lights back. This also
    // restarts the source flux at zero, which is why takeSkyFlux is told below not to subtract.
    collectSources(false);
    // The saved fluxes belong to patches by index, so a scene that yields another number of
    // patches cannot be matched with them.
    if (_nbTotalPatches != _patches.size()) return false;
    TOV_TRACE(1482) << _nbPatches << " faces and " << _patches.size() << " patches";
    createPatches();
    // A gathering engine read from a file continues its blend: without its
    // credits the next gather would replace every patch's estimate wholly.
    if (_gatherSamplesLost) {
        if (_state == GATHERING) deriveGatherSamples();
        _gatherSamplesLost = false;
    }
    takeSkyFlux(false);
    TOV_TRACE(1526) << "Engine has " << _patches.size() << " patches and " << _sources.size() << " sources";
    TOV_TRACE(1527) << "Source flux is " << _sourceFlux;
    setIntersectorDefaults();
    // The old clones were made from the previous intersector, so the workers must get new ones,
    // after the defaults are set.
    recloneWorkers();
    return true;
}

bool Engine::scaleScene(float factor) {
    // A unit change is a positive finite ratio; anything else would collapse,
    // mirror or blow up the scene, so it is refused and nothing changes.
    if (!(factor > 0.0f) || !std::isfinite(factor)) return false;
    // Under the lock: a running pass must not see the geometry change, and
    // every worker casts against the rebuilt structure afterwards.
    LkRecLockGuard guard(_lock);
    if (_intersector.isNull()) RCExUtil::throwExNullPtr("tovengine", 0);
    const RCShdPtr<const SdScene>& scene = _intersector->getScene();
    if (scene.isNull()) RCExUtil::throwExNullPtr("tovengine", 0);
    const_cast<SdScene*>(scene.getPtr())->scale(factor);
    // Follows the scaling of the geometry, and keeps the stored irradiance in step with the new
    // areas.
    scaleDirectLight(*const_cast<SdScene*>(scene.getPtr()), factor);
    // Its corner bounds are irradiances of the old units.
    if (_closeLightFlux.size() > 0) _closeLightFlux.rebuild(*_scene, _patches);
    // The search structure has to be rebuilt from the moved geometry before any worker clones it.
    _intersector->rebuild();
    setIntersectorDefaults();
    recloneWorkers();
    return true;
}

// ---------------------------------------------------------------- parameters

namespace {

// Parameters are read and written under the engine lock, so a running
// operation never sees one change halfway.
template <class T>
void lockedSet(LkRecLock& lock, T& field, const T& value) {
    LkRecLockGuard guard(lock);
    field = value;
}

template <class T>
T lockedGet(LkRecLock& lock, const T& field) {
    // The returned copy is made before the guard lets go of the lock.
    LkRecLockGuard guard(lock);
    return field;
}

} // namespace

void Engine::setScatterAtFlaggedFaces(bool on) { lockedSet(_lock, _scatterAtFlaggedFaces, on); }
bool Engine::getScatterAtFlaggedFaces() { return lockedGet(_lock, _scatterAtFlaggedFaces); }
void Engine::setScatterDepthLimit(std::uint32_t limit) { lockedSet(_lock, _scatterDepthLimit, limit); }
std::uint32_t Engine::getScatterDepthLimit() { return lockedGet(_lock, _scatterDepthLimit); }
void Engine::setRoulettePowerThreshold(float threshold) {
    lockedSet(_lock, _roulettePowerThreshold, threshold >= 0.0f ? threshold : 0.0f);  // NaN gives 0
}
float Engine::getRoulettePowerThreshold() { return lockedGet(_lock, _roulettePowerThreshold); }
void Engine::setRouletteKillProbability(float probability) {
    // Limits the probability to 0 to 0.99, with NaN giving 0. At 1 no path could survive the
    // roulette, so a small chance is left.
    const float q = !(probability >= 0.0f) ? 0.0f : (probability > 0.99f ? 0.99f : probability);
    lockedSet(_lock, _rouletteKillProbability, q);
}
float Engine::getRouletteKillProbability() { return lockedGet(_lock, _rouletteKillProbability); }
bool Engine::setFractionalUnshotFluxThreshold(float threshold) {
    LkRecLockGuard guard(_lock);
    // Refused during the incremental steps, whose end is judged by this threshold. Negative values
    // and NaN are stored as 0.
    if (_state == INCREMENTAL) return false;
    _fractionalUnshotFluxThreshold = threshold > 0.0f ? threshold : 0.0f;
    return true;
}
float Engine::getFractionalUnshotFluxThreshold() { return lockedGet(_lock, _fractionalUnshotFluxThreshold); }
void Engine::setNbRaysPerFirstIncrementalStep(std::uint32_t n) { lockedSet(_lock, _nbRaysPerFirstIncrementalStep, n); }
std::uint32_t Engine::getNbRaysPerFirstIncrementalStep() { return lockedGet(_lock, _nbRaysPerFirstIncrementalStep); }
void Engine::setNbRaysPerRefinementStep(std::uint32_t n) { lockedSet(_lock, _nbRaysPerRefinementStep, n); }
std::uint32_t Engine::getNbRaysPerRefinementStep() { return lockedGet(_lock, _nbRaysPerRefinementStep); }
void Engine::setAdaptiveGathering(bool on) { lockedSet(_lock, _adaptiveGathering, on); }
bool Engine::getAdaptiveGathering() { return lockedGet(_lock, _adaptiveGathering); }
void Engine::setNbRaysPerPatchPerGather(std::uint32_t n) { lockedSet(_lock, _nbRaysPerPatchPerGather, n); }
std::uint32_t Engine::getNbRaysPerPatchPerGather() { return lockedGet(_lock, _nbRaysPerPatchPerGather); }

// ---------------------------------------------------------------- queries

double Engine::getTotalNbRaysShot() {
    LkRecLockGuard guard(_lock);
    return _totalNbRaysShot[0] + _totalNbRaysShot[1] + _totalNbRaysShot[2];
}

bool Engine::isReset() {
    LkRecLockGuard guard(_lock);
    return _state == RESET;
}

std::uint32_t Engine::getNbRaysForNextStep() {
    LkRecLockGuard guard(_lock);
    if (_state > GATHERING) Assertions::throwProgramAborted("tovengine", 2014);
    // Until the first step is done, the upper limit follows the parameter, so a change of it still
    // counts.
    if (_nbIncrementalSteps == 0) _maxNbRaysPerIncrementalStep = _nbRaysPerFirstIncrementalStep;
    const float s = absSum(_sourceFlux);
    std::uint32_t n = 0;
    // The ray budget shrinks with the unshot flux. With 100 sent by the sources, 25 still unshot
    // and a limit of 8000, the next step gets 2000 rays; the minimum below holds it at the limit
    // if more flux is unshot than the sources sent. Without source flux the budget is zero.
    if (s > 0.0f) n = tovToU32(double(absSum(_totalFluxOut) / s * float(_maxNbRaysPerIncrementalStep)));
    return std::min(_maxNbRaysPerIncrementalStep, n);
}

float Engine::getUnshotFluxFraction() {
    LkRecLockGuard guard(_lock);
    const float s = absSum(_sourceFlux);
    return s > 0.0f ? absSum(_totalFluxOut) / s : 0.0f;
}

std::uint64_t Engine::getNbPreshootShadowRays() {
    LkRecLockGuard guard(_lock);
    return _phases->getNbShadowRays();
}

bool Engine::isConverged() {
    LkRecLockGuard guard(_lock);
    if (_state == REGULAR || _state == GATHERING) return true;
    // This call comes before the comparison because, ahead of the first step, it also sets the
    // limit used there. With a limit of 9000 and a threshold of 0.01, the engine has converged
    // once the next step would need 90 rays or fewer.
    const std::uint32_t n = getNbRaysForNextStep();
    return n <= tovToU32(double(float(_maxNbRaysPerIncrementalStep) * _fractionalUnshotFluxThreshold));
}

Engine::Spectrum Engine::getMeanReflectance() {
    LkRecLockGuard guard(_lock);
    Spectrum sum;
    float area = 0.0f;
    for (std::uint32_t i = 0; i < _patches.size(); ++i) {
        const SdFlatNode* e = _patches[i].element;
        if (!e) continue;
        // Reflected and transmitted light both return to the scene, so both count. The mean is
        // weighted by area, and a twin adds its element a second time, once for each side.
        sum += (e->_reflectance + e->_transmittance) * e->_area;
        area += e->_area;
    }
    return area > 0.0f ? sum / area : Spectrum();
}

std::uint32_t Engine::getNbExpectedIncrementalSteps() {
    LkRecLockGuard guard(_lock);
    float area = 0.0f;
    for (std::uint32_t i = 0; i < _patches.size(); ++i)
        if (_patches[i].element) area += _patches[i].element->_area;
    if (!(area > 0.0f)) return 0;
    const Spectrum m = getMeanReflectance();
    // The three weights add up to 1, so a grey reflectance of 0.5 gives 0.5.
    const double y = 0.263 * std::fabs(m.r) + 0.655 * std::fabs(m.g) + 0.082 * std::fabs(m.b);
    if (!(y > 0.0)) return 1;  // nothing comes back: one step
    // A mean reflectance of 1 or more never lets the unshot flux fall.
    if (y >= 1.0) return std::numeric_limits<std::uint32_t>::max();
    const double lnY = std::log(y);
    // Each step leaves about y of the unshot flux, so the steps needed solve y^n = target. With y
    // = 0.5 and 9000 rays, n is 13.1, rounded up to 14, plus 1 is 15: the budget has then fallen
    // to about one ray.
    const double a = std::ceil(std::log(1.0 / double(_nbRaysPerFirstIncrementalStep)) / lnY) + 1.0;
    const double b = std::ceil(std::log(double(_fractionalUnshotFluxThreshold)) / lnY) + 1.0;
    // The condition met first decides: a threshold of 0.01 gives 7 + 1 = 8 steps, fewer than the
    // 15 above. A threshold of 0 makes b infinite, so a is used.
    return tovToU32(std::min(a, b));
}

bool Engine::needsShooting() const {
    if (_intersector.isNull()) RCExUtil::throwExNullPtr("tovengine", 0);
    const RCShdPtr<const SdScene>& scene = _intersector->getScene();
    if (scene.isNull()) RCExUtil::throwExNullPtr("tovengine", 0);
    return scene->getNbShootingMeshObjects() != 0;
}

float Engine::getProgress() {
    // No lock: the fields are read once each, as the running operation has
    // them at this moment.
    const std::uint32_t state = _state.load();
    if (state == ADAPTIVE || state == CONVERTING) {
        const double total = _workTotal.load();
        if (!(total > 0.0)) return 0.0f;
        const long d = _progress.getValue();
        // Takes off just the amount that was read, not the whole counter, so work that is reported
        // between the two lines stays for the next call.
        _progress -= d;
        const double done = _workDone.load() + double(d);
        _workDone.store(done);
        return float(done / total);
    }
    // In the other states progress is the share of the planned rays that have been shot; with no
    // plan it is zero.
    const std::uint32_t planned = _rayCalc.getTotalNbRays();
    if (planned == 0) return 0.0f;
    const double shot = double(_nbRaysShot[0].getValue()) + double(_nbRaysShot[1].getValue()) +
                        double(_nbRaysShot[2].getValue());
    return float(shot / double(planned));
}

void Engine::computeLuminanceStatistics(LuminanceHistogram& histogram) {
    LkRecLockGuard guard(_lock);
    for (std::uint32_t i = 0; i < _patches.size(); ++i) {
        const TovPatch& p = _patches[i];
        const SdFlatNode* e = p.element;
        if (!e || !(e->_area > 0.0f)) continue;
        // Only the bounced and shot fluxes of the patch enter here; the direct light in the vertex
        // values is not added.
        Spectrum c = e->_reflectance * (p.flux1 + p.flux2 + p.flux3);
        if ((p.flags & TovPatch::Transmitting) && p.twinIndex < _patches.size()) {
            const TovPatch& t = _patches[p.twinIndex];
            c += t.element->_transmittance * (t.flux1 + t.flux2 + t.flux3);
        }
        // Flux over area times pi is the luminance of a diffuse surface. A flux of 1 in each
        // channel on an area of 0.5 gives 1 / 1.571 = 0.637.
        const double y = (0.263 * std::fabs(c.r) + 0.655 * std::fabs(c.g) + 0.082 * std::fabs(c.b)) /
                         (double(e->_area) * 3.141592653589793);
        // Weighting by area makes the histogram independent of how finely a surface is divided.
        histogram.add(float(y), e->_area);
    }
}

} // namespace Xo
