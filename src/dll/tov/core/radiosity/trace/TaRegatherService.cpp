/*
 * Lends one worker to each irradiance request, so that requests on several threads gather side by
 * side without sharing cache candidates, intersectors or random numbers. A request tidies its two
 * normals, borrows a worker, fills a query with the shared engine and scene and the worker's own
 * parts, and gives the worker back on the way out. The mutex is held while a worker is picked or
 * returned, not during the gather itself.
 */
#include "dll/tov/core/radiosity/trace/TaRegatherService.h"

#include "base/ExBase.h"

namespace Xo {

TaRegatherService::TaRegatherService(const RCShdPtr<TaRegatherIlluminator>& prototype,
                                     const RCShdPtr<TaEngine>& engine, const RCShdPtr<SdScene>& scene,
                                     const RCShdPtr<SdIntersector>& intersectorPrototype)
    : _prototype(prototype), _engine(engine), _scene(scene), _intersectorPrototype(intersectorPrototype) {
    if (!_prototype || !_engine || !_scene || !_intersectorPrototype) RCExUtil::throwExNullPtr(__FILE__, __LINE__);
}

TaRegatherService::~TaRegatherService() = default;

TaRegatherService::Worker* TaRegatherService::acquire() {
    std::lock_guard<std::mutex> lock(_mutex);
    Worker* w;
    if (_idle.empty()) {
        auto made = std::make_unique<Worker>();
        // Cloned before the worker joins the list, so a clone that throws leaves no half-made
        // worker behind. The seeds below run 1, 7920, 15839 for the first three workers.
        made->intersector = _intersectorPrototype->clone();
        // Each worker draws its own sequence.
        made->generator.seed(std::uint32_t(_workers.size()) * 7919u + 1u);
        w = made.get();
        _workers.push_back(std::move(made));
    } else {
        w = _idle.back();
        _idle.pop_back();
    }
    // The prototype's settings change only between renders (under the
    // solution's lock), so a clone taken here matches them for this call.
    const std::uint32_t version = _prototype->getSettingsVersion();
    // A new worker has no illuminator yet; without the null test its version of 0 would match a
    // prototype still at 0 and the pointer would stay empty.
    if (!w->illuminator || w->settingsVersion != version) {
        w->illuminator = _prototype->cloneRegather();
        w->settingsVersion = version;
    }
    return w;
}

void TaRegatherService::release(Worker* worker) {
    std::lock_guard<std::mutex> lock(_mutex);
    _idle.push_back(worker);
}

TaRegatherService::Spectrum TaRegatherService::computeIrradiance(const GePoint3<float>& point,
                                                                 const GeVector3<float>& shadingNormal,
                                                                 const GeVector3<float>& geometricNormal) {
    GeVector3<float> n = shadingNormal;
    // Written as a negated test so that a NaN normal gives black too, instead of being normalised.
    if (!(n.lengthSquared() > 0.0f)) return Spectrum(0.0f, 0.0f, 0.0f);
    n.normalize();
    GeVector3<float> g = geometricNormal;
    // Without a usable geometric normal the offset follows the shading normal.
    if (!(g.lengthSquared() > 0.0f)) g = n;
    g.normalize();
    if (g.dot(n) < 0.0f) g = -g;
    Worker* w = acquire();
    // Hands the worker back when the scope ends, also when the gather throws; otherwise it would
    // stay out of the idle list.
    struct Release {
        TaRegatherService* service;
        Worker* worker;
        ~Release() { service->release(worker); }
    } guard{this, w};
    TaRegatherQuery query;
    query.engine = _engine.getPtr();
    query.candidates = &w->candidates;
    query.intersector = w->intersector.getPtr();
    query.scene = _scene.getPtr();
    query.generator = &w->generator;
    query.point = point;
    query.normal = n;
    query.offsetDirection = g;
    Spectrum e;
    w->illuminator->computeIrradiance(e, query);
    return e;
}

std::size_t TaRegatherService::getNbWorkers() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _workers.size();
}

std::uint64_t TaRegatherService::getNbPrimaryEstimates() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::uint64_t n = 0;
    for (const auto& w : _workers)
        if (w->illuminator) n += w->illuminator->getNbPrimaryEstimates();
    return n;
}

std::uint64_t TaRegatherService::getNbInterpolatedEstimates() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::uint64_t n = 0;
    for (const auto& w : _workers)
        if (w->illuminator) n += w->illuminator->getNbInterpolatedEstimates();
    return n;
}

} // namespace Xo
