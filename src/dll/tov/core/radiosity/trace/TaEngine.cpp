/*
 * Creates the cache and both photon maps together with the engine, which owns them until its
 * destructor runs.
 */
#include "dll/tov/core/radiosity/trace/TaEngine.h"

namespace Xo {

TaEngine::TaEngine(const RCShdPtr<SdScene>& scene)
    : _cache(std::make_unique<TaIrradianceCache>(scene->getBounds(), DefaultCacheTolerance)),
      _photonMap1(std::make_unique<TaPhotonMap>()),
      _photonMap2(std::make_unique<TaPhotonMap>()) {}

TaEngine::~TaEngine() = default;

} // namespace Xo
