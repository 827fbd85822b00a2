#pragma once
// Host sky lights as the engine reads them: their class ids, the rays
// parameter of their parameter block 0, and the interface that creates a
// radiance evaluator.
//
// Two sky models stand in for the host's sky lights:
//   - uniform: the same value C x multiplier from every direction;
//   - gradient: above the horizon, horizon + (zenith - horizon) x cos(angle
//     from the zenith); below it, the ground colour; all x multiplier.
// The value an evaluator answers is the sky's brightness in the host's
// units: pi times the radiance, i.e. the irradiance that a whole uniform sky
// of that value gives a plane facing it. The engine divides it by pi.
//
// The sky frame handed to an evaluator maps the sky's own axes to the world
// (row-vector convention of Matrix3): the zenith is the frame's z axis,
// (0, 0, 1) * frame.

#include <memory>

#include "platform/host/Color.h"
#include "platform/host/HostIds.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/Interval.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Object.h"
#include "platform/host/Point3.h"

class INode;

constexpr Class_ID SKY_LIGHT_CLASS_ID(0x4B241B11, 0x64E8527D);
constexpr Class_ID SKY_LIGHT_ALT_CLASS_ID(0x7BF61478, 0x522E4705);
constexpr Interface_ID SKY_LIGHT_INTERFACE(0x47056297, 0x7F8B06E3);

// Parameter block 0 of a sky light (by position and by id).
constexpr BlockID SKY_LIGHT_PARAM_BLOCK = 0;
// Colour: the uniform sky's colour, the gradient sky's zenith colour.
constexpr ParamID SKY_LIGHT_PARAM_COLOR = 0;
// Float multiplier of every colour.
constexpr ParamID SKY_LIGHT_PARAM_MULTIPLIER = 1;
// Colour at the horizon (gradient sky).
constexpr ParamID SKY_LIGHT_PARAM_HORIZON_COLOR = 2;
// Colour of every direction below the horizon (gradient sky).
constexpr ParamID SKY_LIGHT_PARAM_GROUND_COLOR = 3;
// Integer parameter of block 0: rays per sample (the engine samples 16 x it).
constexpr ParamID SKY_LIGHT_PARAM_RAYS = 4;
// Integer: non-zero when the evaluator asks the caller to apply its radiance
// (exposure) scale.
constexpr ParamID SKY_LIGHT_PARAM_SCALED = 5;

// Radiance of one sky light for a time, node and sky frame.
class SkyLightEvaluator {
public:
    virtual ~SkyLightEvaluator() = default;
    // Radiance arriving at p from direction dir (pointing from p towards the
    // sky) into out; true when the caller is to apply its radiance scale to
    // it. Safe to call from several threads at once.
    virtual bool Radiance(const Point3& p, const Point3& dir, Color& out) = 0;
    // Brings target (an evaluator of the same light) up to date with this
    // one; false when that cannot be done in place.
    virtual bool Update(SkyLightEvaluator* target) = 0;
    // Releases the evaluator (deletes it).
    virtual void DeleteThis() { delete this; }
};

class ISkyLight : public BaseInterface {
public:
    Interface_ID GetID() const override { return SKY_LIGHT_INTERFACE; }
    // A new evaluator owned by the caller (released with DeleteThis), or null.
    virtual SkyLightEvaluator* CreateEvaluator(TimeValue t, INode* node, const Matrix3& frame) = 0;
    // The light's mode switch, as the light conversion reads it.
    virtual bool GetMode() const { return false; }
};

enum class SkyModel { Uniform, Gradient };

// A sky light object: a light of one of the two sky-light classes with
// parameter block 0 (colour white, multiplier 1, horizon and ground black,
// 15 rays, scaled) and the sky-light interface over that block.
class SkyLightObject : public LightObject {
public:
    explicit SkyLightObject(SkyModel model = SkyModel::Uniform, Class_ID classId = SKY_LIGHT_CLASS_ID);

    SkyModel GetModel() const { return _model; }
    IParamBlock2* GetSkyBlock() const { return GetParamBlockByID(SKY_LIGHT_PARAM_BLOCK); }

    // Shorthands for keys of block 0 at t.
    void SetColor(const Color& c, TimeValue t = 0);
    void SetMultiplier(float m, TimeValue t = 0);
    void SetHorizonColor(const Color& c, TimeValue t = 0);
    void SetGroundColor(const Color& c, TimeValue t = 0);
    void SetRays(int rays, TimeValue t = 0);
    void SetScaled(bool on, TimeValue t = 0);
    void SetMode(bool on);

    // Evaluators of this object's interface still alive.
    int GetNbLiveEvaluators() const;

    // The model's value for a direction given in the sky's own frame (z up),
    // read from block 0 at t; what the evaluators answer.
    Color SkyValue(const Point3& skyDir, TimeValue t) const;

private:
    SkyModel _model;
};

// The model value of a sky: shared by the object and its evaluators.
struct SkyModelValues {
    SkyModel model = SkyModel::Uniform;
    Color zenith;
    Color horizon;
    Color ground;
    float multiplier = 1.0f;

    // skyDir need not be unit; the zero vector counts as the horizon.
    Color evaluate(const Point3& skyDir) const;
};
