/*
 * Adds the light that falls directly from the lights and the sky onto an object's shooting
 * vertices. TovDirectLights holds the light instances the workers share and ranks the objects by
 * estimated cost; each worker's Preshoot then takes one object per call and runs a numbered pass
 * per light, followed by one for the sky. In a pass a sampler writes shot values face by face,
 * then propagate fills unsampled midpoints and adds the shot values to the accumulated sets. The
 * object's stamp and the vertex flags keep the state between calls, so a stopped object can be
 * resumed. Lights must be collected before a Preshoot is made.
 */
#include "dll/tov/core/radiosity/tov/TovPreshoot.h"

#include <algorithm>
#include <limits>

#include "dll/tov/core/radiosity/scene/SdEnvironment.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"
#include "dll/tov/core/radiosity/tov/TovEnginePhases.h"
#include "dll/tov/core/radiosity/tov/TovLightInstance.h"
#include "dll/tov/core/radiosity/tov/TovLightSamplers.h"
#include "platform/lights/LtLight.h"

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;
using V = SdShootingVertex;

// How a pass's values go into the accumulated sets.
struct PassRecord {
    // When set, the pass also adds to accumulated set 1, not just to set 0.
    bool countsInSecondSet;
    // Chooses the source for set 1: the sky writes a separate shot set 1, while a light pass has
    // one shot set, which goes into both accumulated sets.
    bool skyPass;
};

int cornersOf(const SdShootingNode* node) { return node->isTriangle() ? 3 : 4; }

// Every leaf below a pooled root.
template <typename F> void forEachPooledLeaf(SdShootingNode* root, F&& f) {
    SdShootingNode::visitLeaves(root, [&](SdShootingNode* leaf) {
        f(leaf);
        return 1;
    });
}

// Adds a vertex's shot values to its totals once per pass. Neighbouring nodes and tree levels
// reach the same vertex repeatedly, and without the Accumulated flag it would gain the light once
// per visit.
void accumulate(V& v, const PassRecord& record) {
    if (v._flags & V::Accumulated) return;
    v._front[0] += v._frontShot[0];
    if (record.countsInSecondSet) v._front[1] += record.skyPass ? v._frontShot[1] : v._frontShot[0];
    if (v.isTwoSided()) {
        *v.getBack(0) += v.readBackShot(0);
        if (record.countsInSecondSet) *v.getBack(1) += record.skyPass ? v.readBackShot(1) : v.readBackShot(0);
    }
    v._flags |= V::Accumulated;
}

// A midpoint vertex that was not sampled takes the mean of its edge (or of
// the four corners for the centre).
void interpolate(V* mid, V* const* from, int n, const PassRecord& record) {
    // Shot means the vertex already has a value for this pass, either sampled or interpolated from
    // another node that shares it; that value must not be overwritten by a mean.
    if (!mid || (mid->_flags & V::Shot)) return;
    const float w = 1.0f / float(n);
    Spectrum f0, f1, b0, b1;
    for (int k = 0; k < n; ++k) {
        f0 += from[k]->_frontShot[0];
        f1 += from[k]->_frontShot[1];
        b0 += from[k]->readBackShot(0);
        b1 += from[k]->readBackShot(1);
    }
    // Shot set 1 is written only where accumulate will read it, in a sky pass that counts in the
    // second set. In light passes it may hold old values, which nothing here uses.
    const bool second = record.countsInSecondSet && record.skyPass;
    mid->_frontShot[0] = f0 * w;
    if (second) mid->_frontShot[1] = f1 * w;
    if (mid->isTwoSided()) {
        mid->writeBackShot(0, b0 * w);
        if (second) mid->writeBackShot(1, b1 * w);
    }
    mid->_flags |= V::Shot;
}

// Works from the top down: a node's midpoints are corners of its children, so they need their shot
// values before the recursion interpolates between them or accumulates them. There is no stop
// check, so once begun the tree is finished.
void propagate(SdShootingNode* node, const PassRecord& record) {
    SdShootingNodePart& part = SdShootingNode::partOf(node);
    const int n = cornersOf(node);
    if (node->isLeaf()) {
        // An excluded leaf contributes nothing itself; its vertices still get their light if a
        // node that is not excluded shares them.
        if (node->isExcluded()) return;
        for (int k = 0; k < n; ++k)
            if (part._corners[k]) accumulate(*part._corners[k], record);
        return;
    }
    SdShootingInteriorNode* interior = SdShootingInteriorNode::from(node);
    // Exclusion of an interior node suppresses only its own interpolation and accumulation; its
    // children are still visited below and decide for themselves.
    if (!node->isExcluded()) {
        auto cornerOfChild = [&](int child, int corner) {
            return SdShootingNode::partOf(interior->_children[child])._corners[corner];
        };
        // Child k sits at corner k of the parent, so its corner next(k) is the midpoint of the
        // edge from k to next(k). With edge values 2 and 4 an unsampled midpoint gets 3.
        for (int k = 0; k < n; ++k) {
            const int j = SdShootingNode::next(k, node->isTriangle());
            V* mid = cornerOfChild(k, j);
            V* ends[2] = {part._corners[k], part._corners[j]};
            if (ends[0] && ends[1]) interpolate(mid, ends, 2, record);
        }
        // Only a quad has a centre vertex; it is corner 2 of child 0, diagonally opposite the
        // parent's corner 0.
        if (n == 4) {
            V* corners[4] = {part._corners[0], part._corners[1], part._corners[2], part._corners[3]};
            if (corners[0] && corners[1] && corners[2] && corners[3])
                interpolate(cornerOfChild(0, 2), corners, 4, record);
        }
        for (int k = 0; k < n; ++k)
            if (part._corners[k]) accumulate(*part._corners[k], record);
    }
    // The bound is 4 and not n because a triangle also has four children.
    for (int k = 0; k < 4; ++k)
        if (interior->_children[k]) propagate(interior->_children[k], record);
}

} // namespace

// ---------------------------------------------------------------- shared pass object

TovDirectLights::TovDirectLights(const RCShdPtr<SdScene>& scene, const std::atomic<bool>* stopRequest,
                                 LkCounterWindows<long int>* progress)
    : _scene(scene), _environment(scene->getEnvironment()), _stopRequest(stopRequest), _progress(progress) {}

TovDirectLights::~TovDirectLights() { releaseLights(); }

// Gives back the one reference held per entry. Emptying the list makes a second call harmless, but
// a Preshoot using the shared instances must not run afterwards.
void TovDirectLights::releaseLights() {
    for (Entry& e : _lights)
        if (e.instance) e.instance->release();
    _lights.clear();
}

void TovDirectLights::collectLights() { collectLights(&tovCreateLightInstance); }

// Can be called again, since the old instances are released first. The factory is kept so that
// makeInstance can build further instances of the same lights. A light's index in the list is also
// its pass number, so the order must stay the same while objects carry stamps.
void TovDirectLights::collectLights(const InstanceFactory& factory) {
    releaseLights();
    _factory = factory;
    for (std::uint32_t i = 0; i < _scene->getNbLights(); ++i) {
        SdLight* light = _scene->getLight(i);
        if (!light || !light->isInPreshoot()) continue;
        LtLightInstance* instance = factory(*light);
        // A light without an instance gets no entry, and therefore no pass number.
        if (!instance) continue;
        _lights.push_back({light, instance});
    }
}

// Hands the caller a new reference to release, or null when the index is out of range, no factory
// is set or the factory makes nothing.
LtLightInstance* TovDirectLights::makeInstance(std::size_t i) const {
    if (i >= _lights.size() || !_factory) return nullptr;
    return _factory(*_lights[i].light);
}

bool TovDirectLights::hasSkyPass() const { return tovSkyIsPreshot(_environment); }

// Counts in faces times passes, the unit in which the workers report progress. With two lights and
// a sky, n is 3; of 10 faces, 4 in skipped objects and 3 without a mesh, the total is 4 x 10 = 40
// and the work done 3 x 4 + 3 = 15.
double TovDirectLights::estimateWork(double& workDone) const {
    double n = double(_lights.size()) + (hasSkyPass() ? 1.0 : 0.0);
    // Without lights or sky there may still be the size-only walk, so at least one pass is
    // counted.
    if (n < 1.0) n = 1.0;
    double all = 0.0, skipped = 0.0, flat = 0.0;
    for (std::uint32_t i = 0; i < _scene->getNbObjects(); ++i) {
        const SdObject* o = _scene->getObject(i);
        if (!o) continue;
        const double f = double(o->getNbFaces());
        all += f;
        if (!o->hasShootingMesh())
            flat += f;
        else if (o->isPreshootSkipped())
            skipped += f;
    }
    workDone = n * skipped + flat;
    return (n + 1.0) * all;
}

namespace {

// A lit vertex costs shadow rays and light evaluations; an unlit one only
// the walk and an evaluator that finds nothing.
constexpr double kLitLeafWork = 16.0;

// The estimate looks at no more than this many faces of an object and
// lights of a face, evenly spread, and scales up: the claim order is made
// on the calling thread before the workers start.
constexpr std::uint32_t kEstimateFaces = 16;
constexpr std::uint32_t kEstimateLights = 8;

// The leaves a face will have at least: the size rule splits it until its
// elements are no larger than the maximum size (or no larger than twice the
// minimum); contrast splits come on top and cannot be known in advance.
double forcedLeaves(const SdFace& face, const SdObject& object, bool subdivisionAllowed) {
    // Each split halves the size and makes four leaves. Size 10 with maximum 3 and minimum 0.5
    // goes 10, 5, 2.5 and gives 16 leaves. A minimum that is not positive makes the split limit
    // infinite, so the result is 1.
    const SdShootingNode* root = face._root;
    if (!root || !root->isPooled() || !subdivisionAllowed) return 1.0;
    float s = SdShootingNode::partOf(root)._size;
    const float m = object._minElementSize;
    const float minSplit = m > 0.0f ? 2.0f * m : std::numeric_limits<float>::infinity();
    double leaves = 1.0;
    // The level cap bounds the loop when the maximum size is tiny or zero.
    for (int level = 0; level < 16 && s > minSplit && s > object._maxElementSize; ++level) {
        s *= 0.5f;
        leaves *= 4.0;
    }
    return leaves;
}

// Whether the light can reach the face's front: its position lies in front
// of the face's plane (or the face is two-sided), and for a luminous face
// the face lies in front of the luminous face.
bool mayLight(const SdFace& face, const SdLight& light) {
    // Works on centroids and plane normals alone, without shadow rays, so it may misjudge a face
    // that is partly lit. That only shifts the claim order, never the light values.
    const SdFace* emitter = light.getFace();
    const GePoint3<float> at = emitter ? SdFace::getCentroid(emitter) : light._position;
    const GePoint3<float> c = SdFace::getCentroid(&face);
    const GeVector3<float> n = SdFace::getPlaneNormal(&face);
    const GeVector3<float> toLight(at.x - c.x, at.y - c.y, at.z - c.z);
    if (!(face._flags & SdFace::TwoSided) && !(n.x * toLight.x + n.y * toLight.y + n.z * toLight.z > 0.0f))
        return false;
    if (emitter == &face) return false;
    if (!emitter) return true;
    const GeVector3<float> e = SdFace::getPlaneNormal(emitter);
    // toLight points from the face to the emitter, so a negative product means the emitter's
    // normal points back towards the face. For an emitter 3 above the face and facing down, it is
    // -3.
    return e.x * toLight.x + e.y * toLight.y + e.z * toLight.z < 0.0f;
}

} // namespace

// Counts only passes still to run, so a partly finished object ranks by what is left of it.
double TovDirectLights::estimateObjectWork(const SdObject& o) const {
    if (!o.hasShootingMesh() || o.isPreshootSkipped()) return 0.0;
    const std::uint32_t nbFaces = o.getNbFaces();
    const bool subdivisionAllowed = (o._flags & SdObject::LinkFaceEdges) != 0;
    const std::uint32_t nbLights = std::uint32_t(_lights.size());
    const std::uint32_t stamp = o.getPreshootStamp();
    // The sky's pass number is nbLights, one past the last light, so a stamp equal to nbLights
    // still leaves the sky to do.
    const bool sky = hasSkyPass() && stamp <= nbLights;
    const std::uint32_t left = stamp < nbLights ? nbLights - stamp : 0;
    // The division rounds down: 64 faces give step 4 and 16 faces looked at, 40 give step 2 and
    // 20.
    const std::uint32_t faceStep = std::max(1u, nbFaces / kEstimateFaces);
    const std::uint32_t lightStep = std::max(1u, left / kEstimateLights);
    double work = 0.0, looked = 0.0;
    for (std::uint32_t f = 0; f < nbFaces; f += faceStep) {
        const SdFace& face = o._faces[f];
        double lit = 0.0, seen = 0.0;
        for (std::uint32_t i = stamp; i < nbLights; i += lightStep) {
            lit += mayLight(face, *_lights[i].light) ? kLitLeafWork : 1.0;
            seen += 1.0;
        }
        // Scales the sampled lights up to all that are left. With 20 left the step is 2 and 10 are
        // seen; if 4 of them may light the face, lit is 4 x 16 + 6 = 70, scaled to 140, and with
        // the sky a leaf costs 157.
        const double perLeaf = 1.0 + (sky ? kLitLeafWork : 0.0) + (seen > 0.0 ? lit * double(left) / seen : 0.0);
        work += perLeaf * forcedLeaves(face, o, subdivisionAllowed);
        looked += 1.0;
    }
    return looked > 0.0 ? work * double(nbFaces) / looked : 0.0;
}

// Returns every object index once, the costliest first, so that a large object is not left to one
// worker at the end. Missing objects keep work 0, and the stable sort leaves equal ones in scene
// order.
std::vector<std::uint32_t> TovDirectLights::claimOrder() const {
    const std::uint32_t n = _scene->getNbObjects();
    std::vector<double> work(n, 0.0);
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        order[i] = i;
        if (const SdObject* o = _scene->getObject(i)) work[i] = estimateObjectWork(*o);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return work[a] > work[b]; });
    return order;
}

// ---------------------------------------------------------------- worker preshoot

class TovDirectLights::Preshoot::Imp {
public:
    Imp(TovDirectLights& shared, SdIntersector& intersector, std::uint32_t countA, std::uint32_t countB,
        std::uint32_t primeA, std::uint32_t primeB, bool ownInstances)
        : shared(&shared), worker(intersector, countA, countB, primeA, primeB) {
        if (!ownInstances) return;
        const std::size_t n = shared.getLights().size();
        instances.list.reserve(n);  // the appends below cannot throw
        // A null is appended too, so that positions match the shared light list; instanceOf then
        // falls back to the shared instance.
        for (std::size_t i = 0; i < n; ++i) instances.list.push_back(shared.makeInstance(i));
    }

    // The instance this worker evaluates light entry i with.
    LtLightInstance& instanceOf(std::uint32_t i) const {
        LtLightInstance* own = i < instances.list.size() ? instances.list[i] : nullptr;
        return own ? *own : *shared->_lights[i].instance;
    }

    bool preshootObject(SdObject& o);

    TovDirectLights* shared;
    TovPreshootWorker worker;
    SdObject* object = nullptr;
    std::uint32_t nbFaces = 0;
    // Separate from the return value of preshootObject: a stopped object may have shot some lights
    // and still not be complete.
    bool completed = false;
    // The worker's own instances, one reference each (released also when
    // making a later one failed); empty: the shared ones are used.
    struct OwnInstances {
        std::vector<LtLightInstance*> list;
        OwnInstances() = default;
        // Copying is ruled out because two lists would release the same references twice.
        OwnInstances(const OwnInstances&) = delete;
        OwnInstances& operator=(const OwnInstances&) = delete;
        ~OwnInstances() {
            for (LtLightInstance* instance : list)
                if (instance) instance->release();
        }
    } instances;

private:
    bool shootLight(TovLightSampler& sampler, std::uint32_t passNumber, std::uint32_t& stamp,
                    const PassRecord& record);
    bool stopped() const { return shared->_stopRequest && shared->_stopRequest->load(); }
    void progress() {
        if (shared->_progress) ++*shared->_progress;
    }
};

// Runs one pass, or resumes it, and returns false only on a stop request. With stamp 1, pass 0 is
// skipped, pass 1 goes on with the values it has, and pass 2 clears them and moves the stamp to 2.
bool TovDirectLights::Preshoot::Imp::shootLight(TovLightSampler& sampler, std::uint32_t passNumber,
                                                std::uint32_t& stamp, const PassRecord& record) {
    SdObject& o = *object;
    // An earlier call has already added this pass to the totals; running it again would count the
    // light twice.
    if (passNumber < stamp) return true;
    if (passNumber > stamp) {
        for (std::uint32_t f = 0; f < nbFaces; ++f) {
            SdShootingNode* root = o._faces[f]._root;
            if (!root || !root->isPooled()) continue;
            forEachPooledLeaf(root, [&](SdShootingNode* leaf) {
                SdShootingNodePart& part = SdShootingNode::partOf(leaf);
                for (int k = 0; k < cornersOf(leaf); ++k) {
                    V* v = part._corners[k];
                    if (!v) continue;
                    // Both flags must go together with the values: a leftover Shot would keep the
                    // old value from being replaced by interpolation, and a leftover Accumulated
                    // would keep the new one out of the totals.
                    v->_flags = std::uint16_t(v->_flags & ~(V::Shot | V::Accumulated));
                    v->_frontShot[0] = Spectrum();
                    v->writeBackShot(0, Spectrum());
                }
            });
        }
        // Stored on the object only after the clearing is complete, so a resumed pass never mixes
        // in values of the previous light.
        stamp = passNumber;
        o.setPreshootStamp(stamp);
    }
    for (std::uint32_t f = 0; f < nbFaces; ++f) {
        SdFace& face = o._faces[f];
        sampler.quad = (face._flags & SdFace::TriangleMask) == 0;
        sampler.twoSided = (face._flags & SdFace::TwoSided) != 0;
        if (!sampler.beginFace(face)) break;
        progress();
    }
    // Checked before anything is added, so a stopped pass leaves the totals untouched. The shot
    // values and the stamp stay for the next call, which walks the faces again and then
    // propagates.
    if (stopped()) return false;
    for (std::uint32_t f = nbFaces; f-- > 0;) {
        SdShootingNode* root = o._faces[f]._root;
        if (root && root->isPooled()) propagate(root, record);
    }
    return true;
}

bool TovDirectLights::Preshoot::Imp::preshootObject(SdObject& o) {
    completed = false;
    if (o.isPreshootSkipped()) return false;
    object = &o;
    nbFaces = o.getNbFaces();
    TovSubdivisionCriteria criteria(o);
    const bool subdivisionAllowed = (o._flags & SdObject::LinkFaceEdges) != 0;
    std::uint32_t stamp = o.getPreshootStamp();
    bool shotAny = false;
    const std::atomic<bool>* stop = shared->_stopRequest;

    const std::uint32_t nbLights = std::uint32_t(shared->_lights.size());
    for (std::uint32_t i = 0; i < nbLights; ++i) {
        const Entry& entry = shared->_lights[i];
        LtLightInstance& instance = instanceOf(i);
        TovShootToVertices sampler(criteria, stop, subdivisionAllowed, worker, instance);
        // Both visibility objects are set, as the light may be evaluated through either; its own
        // face must not block its shadow rays.
        worker.point.lightFace = entry.light->getFace();
        worker.area.lightFace = entry.light->getFace();
        const PassRecord record{instance.countsInSecondSet(), false};
        // Leaves without the flag cleanup at the end, because a resumed pass still needs its Shot
        // and Accumulated flags.
        if (!shootLight(sampler, i, stamp, record)) return shotAny;
        shotAny = true;
    }
    if (shared->hasSkyPass()) {
        const SdEnvironment& sky = *shared->_environment;
        TovSkySampler sampler(criteria, stop, subdivisionAllowed, sky, worker);
        // The worker keeps its visibility objects from pass to pass, so the last light's face has
        // to be taken out.
        worker.point.lightFace = nullptr;
        const PassRecord record{!sky.hasNoFlaggedRecord(), true};
        if (!shootLight(sampler, nbLights, stamp, record)) return shotAny;
        // With neither lights nor sky the mesh is still refined to the maximum size. This bypasses
        // shootLight, so the stamp stays as it is and nothing is accumulated, and shotAny remains
        // false.
        shotAny = true;
    } else if (!shotAny && subdivisionAllowed) {
        TovSubdivideToMaxSize sampler(criteria, stop, true);
        for (std::uint32_t f = 0; f < nbFaces; ++f) {
            SdFace& face = o._faces[f];
            sampler.quad = (face._flags & SdFace::TriangleMask) == 0;
            sampler.twoSided = (face._flags & SdFace::TwoSided) != 0;
            sampler.beginFace(face);
            progress();
        }
        if (stopped()) return shotAny;
    }

    // Reached only when no pass was stopped. The per-pass flags are dropped and the vertices
    // marked Done.
    for (std::uint32_t f = 0; f < nbFaces; ++f) {
        SdShootingNode* root = o._faces[f]._root;
        if (!root || !root->isPooled()) continue;
        forEachPooledLeaf(root, [&](SdShootingNode* leaf) {
            SdShootingNodePart& part = SdShootingNode::partOf(leaf);
            for (int k = 0; k < cornersOf(leaf); ++k)
                if (V* v = part._corners[k]) v->_flags = std::uint16_t((v->_flags & ~(V::Shot | V::Accumulated)) | V::Done);
        });
    }
    completed = true;
    return shotAny;
}

TovDirectLights::Preshoot::Preshoot(TovDirectLights& shared, SdIntersector& intersector, std::uint32_t countA,
                                    std::uint32_t countB, std::uint32_t primeA, std::uint32_t primeB,
                                    bool ownInstances)
    : _imp(std::make_unique<Imp>(shared, intersector, countA, countB, primeA, primeB, ownInstances)) {}

// Defined here because the unique_ptr can only delete Imp where that class is complete.
TovDirectLights::Preshoot::~Preshoot() = default;

bool TovDirectLights::Preshoot::operator()(SdObject& object) { return _imp->preshootObject(object); }

bool TovDirectLights::Preshoot::lastCompleted() const { return _imp->completed; }

// Point and area visibility count separately, each over all objects this worker has handled.
std::uint64_t TovDirectLights::Preshoot::getNbShadowRays() const {
    return _imp->worker.point.nbRays + _imp->worker.area.nbRays;
}

void TovDirectLights::Preshoot::setUseLastOccluder(bool on) {
    _imp->worker.point.useLastOccluder = on;
    _imp->worker.area.useLastOccluder = on;
}

} // namespace Xo
