// Light instances of the light component library: lights set up from an
// emitter (point, area, linear) or from a plain radiance (diffuse area), the
// evaluators that compute the illuminance they give a receiving point, and
// the interfaces through which an evaluator asks its caller about shadows
// (LtVisibility) and colour filtering (LtLightInstance::Lighting).
//
// Units and model
// - A light built on an emitter sends out the emitter's intensity
//   (LtEmitter::getIntensity, read at set-up) as flux, spread over
//   directions by the emitter's normalised shape s(e) (LtEmitter.h), and
//   tinted by its colour. Its radiant intensity towards emitter-frame
//   direction e is I(e) = intensity * s(e) * colour. An area or linear
//   light spreads that intensity uniformly over its area or length.
// - A point light at L gives a receiving point p with unit normal n the
//   illuminance E = I(e) * max(0, n . u) / d^2, with d = |L - p|, u the unit
//   vector from p to L, and e the emitter-frame direction from L to p.
//   Area and linear lights integrate the same over their surface or length.
//   Illuminance is per unit area of the receiving plane.
// - The spot shape is c(e)^x within its cut-off, normalised as
//   (x + 1) / (2 pi (1 - k^(x + 1))), where c(e) is the cosine to +z,
//   k = max(cut-off cosine, 0) and x = ln 0.5 / ln(half-intensity cosine)
//   (0 when that cosine is not in (0, 1)). The x values of the spot's cone
//   cosines are used: cones are round.
// - The web shape is LtWeb::intensityFor(e) divided by its integral over the
//   sphere, taken at set-up.
//
// Frames
// - The orientation matrix M and the flip flag given at set-up take a world
//   direction w to the emitter frame: e = M * (w.x, -w.y, -w.z). A set flip
//   flag says that the orientation is a plain half turn about x: e is then
//   (w.x, -w.y, -w.z) and M is not read. This is the frame a caller gets by
//   passing the matrix of q * (1, 0, 0, 0), with q the rotation from world to
//   the emitter frame (GeQuaternion3 conventions).
// - The diffuse-area light has no emitter and no position: it is a parallel
//   beam. Its direction is the world direction the light travels in; a
//   receiver facing against it gets E = value * colour * max(0, -n . d).
//   Its position (for shadow rays) is a point kLtParallelLightDistance away
//   against the direction, from the receiving point or the origin.
//
// Colour
//   At set-up the first colour is the light's filter colour, carried to the
//   Lighting interface in the record (floats 9 to 11); the second is the
//   light's own colour (for a scene light, its RGB over the largest channel).
//   Evaluators multiply by the light's colour; the filter colour is applied
//   only through Lighting::filter.
//
// Sharing
//   A light is set up (set-up call, sampling settings) by one thread before it
//   is shared; then any number of threads may create evaluators from it at
//   once and read it. An evaluator belongs to the thread that uses it: it
//   keeps the shadow coherence of consecutive evaluations. Evaluators hold a
//   reference to their light.
#pragma once

#include <cstdint>

#include "platform/lights/LtCastable.h"
#include "platform/lights/LtEmitter.h"
#include "primitives/CoSpectrum.h"
#include "primitives/GeAlignedBox3.h"
#include "primitives/GeLinearMatrix3.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"

namespace Xo {

// Component kinds.
inline constexpr LtId kLtPointLightId{0x4C744C6967687473ull, 0x506F696E74000001ull};
inline constexpr LtId kLtAreaLightId{0x4C744C6967687473ull, 0x4172656100000002ull};
inline constexpr LtId kLtLinearLightId{0x4C744C6967687473ull, 0x4C696E6561720003ull};
inline constexpr LtId kLtDiffuseAreaLightId{0x4C744C6967687473ull, 0x4469666675730004ull};

// Interfaces.
inline constexpr LtInterfaceId kLtLightInstanceInterfaceId{0x4C74496E74657266ull, 0x4C69676874490020ull};
inline constexpr LtInterfaceId kLtPointLightInterfaceId{0x4C74496E74657266ull, 0x506F696E744C0021ull};
inline constexpr LtInterfaceId kLtAreaLightInterfaceId{0x4C74496E74657266ull, 0x417265614C690022ull};
inline constexpr LtInterfaceId kLtLinearLightInterfaceId{0x4C74496E74657266ull, 0x4C696E654C690023ull};
inline constexpr LtInterfaceId kLtDiffuseAreaLightInterfaceId{0x4C74496E74657266ull, 0x446966664C690024ull};
inline constexpr LtInterfaceId kLtSamplingSettingsInterfaceId{0x4C74496E74657266ull, 0x53616D706C530025ull};
inline constexpr LtInterfaceId kLtEvaluatorInterfaceId{0x4C74496E74657266ull, 0x4576616C75610026ull};
inline constexpr LtInterfaceId kLtVisibilityInterfaceId{0x4C74496E74657266ull, 0x5669736962690027ull};

// Distance of a parallel light's position from the point it lights.
inline constexpr float kLtParallelLightDistance = 1.0e6f;

// Answers of LtVisibility::query.
enum LtVisibilityAnswer : std::uint32_t {
    kLtBlocked = 0,
    kLtUndecided = 1, // partly visible, or not yet known to repeat
    kLtVisible = 2,
};

// Receiving plane: the points x with normal . x + offset = 0; its front is
// where normal . x + offset > 0. The normal is unit length.
struct LtPlane {
    GeVector3<float> normal{0.0f, 0.0f, 1.0f};
    float offset = 0.0f;
};

// Shadow coherence of consecutive queries of one evaluator: the last answer
// the visibility worked out, how many times in a row it came again, and the
// repeat count after which the visibility may answer from the record.
struct LtCoherence {
    std::uint32_t result = kLtUndecided;
    std::uint32_t repeats = 0;
    std::int32_t threshold = 1;
};

class LtLightInstance;

// Points of the light that a visibility query may aim shadow rays at; made
// by the evaluator for one query, on its stack.
class LtSampleSource {
public:
    // How many sample points a query at p should aim at (0: aim at the
    // single point). `normal` and `sampling` are the arguments the evaluator
    // passed to the query: the receiver's normal and the sampling flag; with
    // sampling clear the answer is 0.
    virtual int getSampleCount(const GePoint3<float>& p, const GeVector3<float>& normal, bool sampling) = 0;
    // The next of those points; after getSampleCount, each call gives the
    // next one (points drawn in proportion to their share of the light).
    virtual GePoint3<float> nextPoint() = 0;
    // The one point that stands for the whole light at the query's point.
    virtual GePoint3<float> singlePoint() const = 0;
    virtual const LtLightInstance& getLight() const = 0;

protected:
    ~LtSampleSource() = default;
};

// The caller's shadow test.
class LtVisibility : public LtCastable {
public:
    // The coherence threshold given to each evaluator's record.
    virtual std::uint32_t getFirstCount() const = 0;
    // How many answers an evaluator lets the visibility take from the
    // record before it makes the record undecided again, so that rays are
    // cast anew (at least 1).
    virtual std::uint32_t getSecondCount() const = 0;
    // Whether the light of `source` reaches p: kLtBlocked (transmission 0),
    // kLtUndecided or kLtVisible. `transmission` receives the fraction of
    // the light that gets through, per channel, for every answer. The
    // visibility updates `record`.
    virtual std::uint32_t query(const GePoint3<float>& p, const GeVector3<float>& normal, bool sampling,
                                LtSampleSource& source, LtCoherence& record, CoSpectrumT<float>& transmission) = 0;
};

// What an evaluator tells the lighting filter about one evaluation.
// Floats 9 to 11 (filterColour) are the light's filter colour.
struct LtLightingRecord {
    float point[3];         // the receiving point
    float toLight[3];       // unit direction from the point towards the light's single point
    float distance;         // distance to that point
    float cosine;           // cosine between the normal and toLight
    float filterColour[3];  // the filter colour given at set-up
    float colour[3];        // the light's colour
};
static_assert(sizeof(LtLightingRecord) == 14 * sizeof(float));

class LtLightInstanceLighting {
public:
    // Filters the light that arrived (for example by the filter colour).
    virtual void filter(const LtLightingRecord& record, CoSpectrumT<float>& rgb) = 0;
    // Called when no light arrives: sets what `rgb` should hold and answers
    // whether the evaluation still counts as a success (non-zero).
    virtual int zero(const LtLightingRecord& record, CoSpectrumT<float>& rgb) = 0;

protected:
    ~LtLightInstanceLighting() = default;
};

// Computes the illuminance of one light at points of one receiving plane.
class LtEvaluator : public LtCastable {
public:
    // The light's illuminance at p (normal n, unit) into `out`. `sampling`
    // asks for shadow rays to sample points of an area or linear light
    // rather than its single point. `visibility` (may be null: no shadows)
    // decides what reaches p; `lighting` (may be null: no filter) filters the
    // result. Answers true when light arrives; otherwise `out` is what
    // Lighting::zero leaves (0 without a lighting) and the answer is the
    // truth of zero's answer (false without a lighting).
    virtual bool evaluate(const GePoint3<float>& p, const GeVector3<float>& n, bool sampling,
                          LtVisibility* visibility, LtLightInstanceLighting* lighting,
                          CoSpectrumT<float>& out) = 0;
};

// A light set up and ready to be evaluated.
class LtLightInstance : public LtCastable {
public:
    using Lighting = LtLightInstanceLighting;
    using Record = LtLightingRecord;

    // The light's position: the point light's point, the centre of an area
    // or linear light, a parallel light's far point against its direction.
    virtual GePoint3<float> getPosition() const = 0;
    // An evaluator for points of `plane`, one reference for the caller.
    // Points off the plane are evaluated correctly too.
    virtual LtEvaluator* createEvaluator(const LtPlane& plane) = 0;
    // First set-up flag: evaluations should sample the light's extent.
    virtual bool getSamplingFlag() const = 0;
    // Second set-up flag (kept, not used by the library).
    virtual bool getGroupFlag() const = 0;
    // Third set-up flag: the light counts in the second direct-light set.
    virtual bool countsInSecondSet() const = 0;
    // The light's illuminance at p without shadows, before any filter.
    virtual CoSpectrumT<float> unshadowed(const GePoint3<float>& p, const GeVector3<float>& n) const = 0;
};

// Accuracy of a light's evaluations.
class LtSamplingSettings : public LtCastable {
public:
    // In [0, 1] (clamped; NaN keeps the value): the fraction of the sample
    // budget a query aims shadow rays at. Default 0.5.
    virtual void setAccuracy(float accuracy) = 0;
    virtual float getAccuracy() const = 0;
    // The share of the light one shadow sample stands for: the sample budget
    // is round(1 / value). Clamped to [1/4096, 1]; NaN keeps the value.
    // Default 1.
    virtual float getSampleValue() const = 0;
    virtual void setSampleValue(float value) = 0;
};

// Common leading set-up arguments of the lights built on an emitter:
//   filterColour, colour, emitter (the light takes its own reference and
//   reads it now; a null emitter or one of no known shape throws
//   LtBadCastEx), flip, orientation (see Frames), reserved (pass null),
//   then the three flags (sampling, group, second set).
class LtPointLight : public LtLightInstance {
public:
    virtual void setup(const CoSpectrumT<float>& filterColour, const CoSpectrumT<float>& colour, LtEmitter* emitter,
                       bool flip, const GeLinearMatrix3<float>& orientation, const void* reserved, bool sampling,
                       bool group, bool secondSet, const GePoint3<float>& position) = 0;
};

class LtAreaLight : public LtLightInstance {
public:
    // A planar quadrilateral p0 p1 p2 p3 (convex, in order).
    virtual void setup(const CoSpectrumT<float>& filterColour, const CoSpectrumT<float>& colour, LtEmitter* emitter,
                       bool flip, const GeLinearMatrix3<float>& orientation, const void* reserved, bool sampling,
                       bool group, bool secondSet, const GePoint3<float>& p0, const GePoint3<float>& p1,
                       const GePoint3<float>& p2, const GePoint3<float>& p3) = 0;
    // A triangle p0 p1 p2.
    virtual void setup(const CoSpectrumT<float>& filterColour, const CoSpectrumT<float>& colour, LtEmitter* emitter,
                       bool flip, const GeLinearMatrix3<float>& orientation, const void* reserved, bool sampling,
                       bool group, bool secondSet, const GePoint3<float>& p0, const GePoint3<float>& p1,
                       const GePoint3<float>& p2) = 0;
    // An evaluator for points of a receiving face with these bounds (a hint;
    // points outside are evaluated correctly too); its results are
    // multiplied by `scale`.
    virtual LtEvaluator* createAreaEvaluator(const GeAlignedBox3<float>& bounds, float scale,
                                             const LtPlane& plane) = 0;
};

class LtLinearLight : public LtLightInstance {
public:
    // A segment from p0 to p1.
    virtual void setup(const CoSpectrumT<float>& filterColour, const CoSpectrumT<float>& colour, LtEmitter* emitter,
                       bool flip, const GeLinearMatrix3<float>& orientation, const void* reserved, bool sampling,
                       bool group, bool secondSet, const GePoint3<float>& p0, const GePoint3<float>& p1) = 0;
    // An evaluator whose results are multiplied by `scale`.
    virtual LtEvaluator* createLinearEvaluator(float scale, const LtPlane& plane) = 0;
};

class LtDiffuseAreaLight : public LtLightInstance {
public:
    // A parallel beam (see Frames): `value` is the illuminance on a plane
    // facing the beam, per unit of `colour`; `direction` need not be unit
    // length (zero throws the geometry assertion).
    virtual void setup(const CoSpectrumT<float>& filterColour, const CoSpectrumT<float>& colour, bool sampling,
                       bool group, bool secondSet, float value, const GeVector3<float>& direction) = 0;
};

namespace LtLightDetail {
// Factories ComponentManager registers for the kinds above.
LtCastable* createPointLight();
LtCastable* createAreaLight();
LtCastable* createLinearLight();
LtCastable* createDiffuseAreaLight();
} // namespace LtLightDetail

} // namespace Xo
