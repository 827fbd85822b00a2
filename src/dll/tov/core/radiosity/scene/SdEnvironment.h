// The scene's environment: the radiance arriving from the sky for a point
// and a direction, the sky's flux through the scene, and its persistence.
// Its one real kind is the sky environment (SkyEnvironment.h); the defaults
// here describe an environment that gives no light and saves nothing.
#pragma once

#include <cstdint>

#include "primitives/CoSpectrum.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"

class ISave;

namespace Xo {

class SdScene;
class SdPersistenceContext;

class SdEnvironment {
public:
    SdEnvironment() = default;
    SdEnvironment(const SdEnvironment&) = delete;
    SdEnvironment& operator=(const SdEnvironment&) = delete;
    virtual ~SdEnvironment() = default;

    // Radiance arriving at point from direction (pointing away from the
    // point, towards the sky) for one radiance kind (0 or 1). Called by
    // several workers at once.
    virtual CoSpectrumT<float> evalRadiance(const GePoint3<float>& point, const GeVector3<float>& direction,
                                            std::uint8_t kind) const
    {
        (void)point;
        (void)direction;
        (void)kind;
        return CoSpectrumT<float>();
    }
    // The sky's flux estimate for that scene.
    virtual CoSpectrumT<float> sampleDirections(const SdScene& scene) const
    {
        (void)scene;
        return CoSpectrumT<float>();
    }
    // Directions per vertex the direct-light preshoot integrates over.
    virtual std::uint16_t getSampleCount() const { return 0; }
    // True while no sky record feeds the second radiance kind.
    virtual bool hasNoFlaggedRecord() const = 0;
    // Set when the sky's direct light goes into the vertices through the
    // direct-light preshoot rather than being shot by the engine.
    virtual std::uint8_t getMode() const { return 0; }
    virtual void setMode(std::uint8_t mode) { (void)mode; }
    // Writes the environment's chunks, its type-tag chunk first.
    virtual void save(SdPersistenceContext* context, ISave* save) const
    {
        (void)context;
        (void)save;
    }
};

} // namespace Xo
