// Render-time irradiance from the regather illuminator for any number of
// renderer threads at once. The solution keeps one prototype illuminator
// whose settings it pushes; every thread that shades borrows a worker of its
// own (an illuminator clone that follows the prototype's settings, cache
// candidates, an intersector clone and a generator), so that only the
// engine's irradiance cache is shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/RnNumRecUniformRng.h"
#include "dll/tov/core/radiosity/trace/TaEngine.h"
#include "dll/tov/core/radiosity/trace/TaRegatherIlluminator.h"

namespace Xo {

class TaRegatherService {
public:
    using Spectrum = CoSpectrumT<float>;

    // Empty pointers throw the null-pointer exception.
    TaRegatherService(const RCShdPtr<TaRegatherIlluminator>& prototype, const RCShdPtr<TaEngine>& engine,
                      const RCShdPtr<SdScene>& scene, const RCShdPtr<SdIntersector>& intersectorPrototype);
    ~TaRegatherService();
    TaRegatherService(const TaRegatherService&) = delete;
    TaRegatherService& operator=(const TaRegatherService&) = delete;

    // Irradiance arriving at a shade point (world space, solution units)
    // over the hemisphere of the shading normal. The gather starts a ray
    // epsilon off the surface along the geometric normal, turned to the
    // shading normal's side. A zero shading normal gives black. Safe to call
    // from several threads at once.
    Spectrum computeIrradiance(const GePoint3<float>& point, const GeVector3<float>& shadingNormal,
                               const GeVector3<float>& geometricNormal);

    // Workers made so far: the largest number of threads that shaded at once.
    std::size_t getNbWorkers() const;
    // Totals over every worker's illuminator.
    std::uint64_t getNbPrimaryEstimates() const;
    std::uint64_t getNbInterpolatedEstimates() const;

private:
    struct Worker {
        RCShdPtr<TaRegatherIlluminator> illuminator;
        std::uint32_t settingsVersion = 0;
        TaCacheCandidates candidates;
        RCShdPtr<SdIntersector> intersector;
        RnNumRecUniformRng<float> generator;
    };
    Worker* acquire();
    void release(Worker* worker);

    RCShdPtr<TaRegatherIlluminator> _prototype;
    RCShdPtr<TaEngine> _engine;
    RCShdPtr<SdScene> _scene;
    RCShdPtr<SdIntersector> _intersectorPrototype;
    mutable std::mutex _mutex;
    std::vector<std::unique_ptr<Worker>> _workers;
    std::vector<Worker*> _idle;
};

} // namespace Xo
