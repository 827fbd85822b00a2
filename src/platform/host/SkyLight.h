#pragma once
// Host sky lights as the engine reads them: their class ids, the rays
// parameter of their parameter block 0, and the interface that creates a
// radiance evaluator.

#include "platform/host/Color.h"
#include "platform/host/HostIds.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/Interval.h"
#include "platform/host/Point3.h"

class INode;
class Matrix3;

constexpr Class_ID SKY_LIGHT_CLASS_ID(0x4B241B11, 0x64E8527D);
constexpr Class_ID SKY_LIGHT_ALT_CLASS_ID(0x7BF61478, 0x522E4705);
constexpr Interface_ID SKY_LIGHT_INTERFACE(0x47056297, 0x7F8B06E3);

// Integer parameter of block 0: rays per sample (the engine samples 16 x it).
constexpr ParamID SKY_LIGHT_PARAM_RAYS = 4;

// Radiance of one sky light for a time, node and sky frame.
class SkyLightEvaluator {
public:
    virtual ~SkyLightEvaluator() = default;
    // Radiance arriving at p from direction dir into out; true when the
    // caller is to apply its radiance scale to it.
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
};
