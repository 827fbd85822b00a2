// The illuminator interface of the trace package and the shading query its
// illuminators read.
#pragma once

#include "base/RnRng.h"
#include "dll/tov/core/radiosity/ray/Intersector.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "primitives/CoSpectrum.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"
#include "resmgt/LiString.h"
#include "resmgt/LkCounter.h"
#include "resmgt/RCBase.h"
#include "resmgt/RCShdPtr.h"

namespace Xo {

class TaEngine;
class TaCacheCandidates;
class TaSeparateTermsRaytracer;

// One shading query. Every pointer is the caller's and must stay valid for
// the call; a query, its intersector, generator and candidates serve one
// thread at a time.
struct TaRegatherQuery {
    // The prepared scene's ray tracer; when engine or candidates are null
    // they are taken from it.
    TaSeparateTermsRaytracer* raytracer = nullptr;
    TaEngine* engine = nullptr;
    TaCacheCandidates* candidates = nullptr;
    SdIntersector* intersector = nullptr;
    const SdScene* scene = nullptr;  // ray epsilon and sky
    RnRng<float>* generator = nullptr;  // uniform numbers in [0, 1)
    GePoint3<float> point;
    GeVector3<float> normal{0.0f, 0.0f, 1.0f};            // shading normal, unit
    GeVector3<float> offsetDirection{0.0f, 0.0f, 1.0f};   // the gather origin moves along it
    // The diffuse reflectance of the shaded surface (illuminate and the
    // photon estimates turn irradiance into leaving radiance with it).
    CoSpectrumT<float> reflectance{1.0f, 1.0f, 1.0f};

    // The engine and candidates to use (the raytracer's when not set); the
    // null-pointer exception when there are none.
    TaEngine& getEngine() const;
    TaCacheCandidates& getCandidates() const;
};

class TaIlluminator : public RCBase<LkCounter<long int>> {
public:
    using Spectrum = CoSpectrumT<float>;
    ~TaIlluminator() override = default;
    virtual RCShdPtr<TaIlluminator> clone() const = 0;
    virtual LiString getName() const = 0;
    // Radiance leaving the query's point towards the viewer.
    virtual void illuminate(Spectrum& radiance, TaRegatherQuery& query) = 0;
    virtual void hook() {}
};

} // namespace Xo
