// The trace package's render-support object for one engine scene: its
// irradiance cache (built over the scene's bounds) and two photon maps.
#pragma once

#include <memory>

#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/trace/TaIrradianceCache.h"
#include "dll/tov/core/radiosity/trace/TaPhotonMap.h"
#include "resmgt/LkCounter.h"
#include "resmgt/LkLock.h"
#include "resmgt/RCBase.h"
#include "resmgt/RCShdPtr.h"

namespace Xo {

class TaEngine : public RCBase<LkCounter<long int>> {
public:
    static constexpr float DefaultCacheTolerance = 0.1f;

    // An empty scene pointer throws the null-pointer exception.
    explicit TaEngine(const RCShdPtr<SdScene>& scene);
    ~TaEngine() override;

    TaIrradianceCache& getIrradianceCache() { return *_cache; }
    float getIrradianceCacheTolerance() const { return _cache->getTolerance(); }
    // Empties the cache; a tolerance above 0 replaces the old one.
    void setIrradianceCacheTolerance(float a) { _cache->reset(a); }
    TaPhotonMap& getPhotonMap1() { return *_photonMap1; }
    TaPhotonMap& getPhotonMap2() { return *_photonMap2; }
    LkRecLock& getLock() { return _lock; }

private:
    LkRecLock _lock{"TaEngine.lock"};
    std::unique_ptr<TaIrradianceCache> _cache;
    std::unique_ptr<TaPhotonMap> _photonMap1;
    std::unique_ptr<TaPhotonMap> _photonMap2;
};

} // namespace Xo
