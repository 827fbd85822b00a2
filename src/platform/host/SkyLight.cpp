/*
 * Turns a sky light's parameter block into brightness answers. The object's constructor fills the
 * block and registers an interface that points back at the object; CreateEvaluator reads the block
 * for one time and gives the caller an evaluator with its own copy of the values.
 * SkyModelValues::evaluate does the arithmetic for evaluators and SkyValue alike, so both follow
 * the same model. A counter shared by the interface and its evaluators tracks how many are alive.
 */
#include "platform/host/SkyLight.h"

#include <atomic>
#include <memory>

namespace {

using LiveCounter = std::shared_ptr<std::atomic<int>>;

SkyModelValues readValues(const SkyLightObject& object, const IParamBlock2& pb, TimeValue t)
{
    SkyModelValues values;
    values.model = object.GetModel();
    values.zenith = pb.GetColor(SKY_LIGHT_PARAM_COLOR, t);
    values.horizon = pb.GetColor(SKY_LIGHT_PARAM_HORIZON_COLOR, t);
    values.ground = pb.GetColor(SKY_LIGHT_PARAM_GROUND_COLOR, t);
    values.multiplier = pb.GetFloat(SKY_LIGHT_PARAM_MULTIPLIER, t);
    return values;
}

class SkyModelEvaluator : public SkyLightEvaluator {
public:
    SkyModelEvaluator(const SkyModelValues& values, bool scaled, const Matrix3& frame, const void* owner,
                      LiveCounter live)
        : _values(values), _scaled(scaled), _owner(owner), _live(std::move(live))
    {
        setFrame(frame);
        ++*_live;
    }
    ~SkyModelEvaluator() override { --*_live; }

    bool Radiance(const Point3&, const Point3& dir, Color& out) override
    {
        // The model depends on direction only, so the point is ignored; the world direction is
        // first turned into the sky's own axes.
        out = _values.evaluate(_worldToSky.VectorTransform(dir));
        return _scaled;
    }

    bool Update(SkyLightEvaluator* target) override
    {
        auto* other = dynamic_cast<SkyModelEvaluator*>(target);
        // Refuses a null or foreign evaluator, itself, and one created for another light object.
        if (!other || other == this || other->_owner != _owner)
            return false;
        // Overwriting the target in place keeps its address, so pointers to it stay valid.
        other->_values = _values;
        other->_scaled = _scaled;
        other->_worldToSky = _worldToSky;
        return true;
    }

private:
    void setFrame(const Matrix3& frame)
    {
        _worldToSky = frame;
        // The translation goes first, leaving only the axes to invert; the frame maps sky to world
        // and lookups need the opposite way.
        _worldToSky.NoTrans();
        _worldToSky.Invert();
    }

    SkyModelValues _values;
    bool _scaled;
    Matrix3 _worldToSky;
    // Compared as an identity in Update and never dereferenced.
    const void* _owner;
    // Shared ownership keeps the counter valid for the destructor even when the evaluator outlives
    // the light.
    LiveCounter _live;
};

class SkyLightInterface : public ISkyLight {
public:
    SkyLightInterface(const SkyLightObject* object, LiveCounter live) : _object(object), _live(std::move(live)) {}

    SkyLightEvaluator* CreateEvaluator(TimeValue t, INode*, const Matrix3& frame) override
    {
        const IParamBlock2* pb = _object->GetSkyBlock();
        if (!pb)
            return nullptr;
        // A snapshot at t: later edits of the block reach an existing evaluator only through
        // Update from a newer one.
        const SkyModelValues values = readValues(*_object, *pb, t);
        const bool scaled = pb->GetInt(SKY_LIGHT_PARAM_SCALED, t) != 0;
        return new SkyModelEvaluator(values, scaled, frame, _object, _live);
    }

    bool GetMode() const override { return _mode; }
    void setMode(bool on) { _mode = on; }
    int nbLive() const { return _live->load(); }

private:
    const SkyLightObject* _object;
    LiveCounter _live;
    bool _mode = false;
};

SkyLightInterface* interfaceOf(const SkyLightObject* object)
{
    // The cast drops const because GetInterface is a non-const method; callers handle a null
    // result.
    return dynamic_cast<SkyLightInterface*>(const_cast<SkyLightObject*>(object)->GetInterface(SKY_LIGHT_INTERFACE));
}


} // namespace

Color SkyModelValues::evaluate(const Point3& skyDir) const
{
    // The uniform sky ignores direction, so it also shines from below the horizon.
    if (model == SkyModel::Uniform)
        return zenith * multiplier;
    const float len = skyDir.Length();
    const float cosZenith = len > 0.0f ? skyDir.z / len : 0.0f;
    if (cosZenith < 0.0f)
        return ground * multiplier;
    // With horizon 0.2, zenith 1, cosine 0.5 and multiplier 2, a channel gives (0.2 + 0.8 * 0.5) *
    // 2 = 1.2.
    return (horizon + (zenith - horizon) * cosZenith) * multiplier;
}

SkyLightObject::SkyLightObject(SkyModel model, Class_ID classId) : LightObject(classId), _model(model)
{
    IParamBlock2* pb = AddParamBlock(SKY_LIGHT_PARAM_BLOCK);
    pb->SetValue(SKY_LIGHT_PARAM_COLOR, 0, Color(1.0f, 1.0f, 1.0f));
    pb->SetValue(SKY_LIGHT_PARAM_MULTIPLIER, 0, 1.0f);
    pb->SetValue(SKY_LIGHT_PARAM_HORIZON_COLOR, 0, Color(0.0f, 0.0f, 0.0f));
    pb->SetValue(SKY_LIGHT_PARAM_GROUND_COLOR, 0, Color(0.0f, 0.0f, 0.0f));
    pb->SetValue(SKY_LIGHT_PARAM_RAYS, 0, 15);
    pb->SetValue(SKY_LIGHT_PARAM_SCALED, 0, 1);
    AddInterface(std::make_unique<SkyLightInterface>(this, std::make_shared<std::atomic<int>>(0)));
}

void SkyLightObject::SetColor(const Color& c, TimeValue t) { GetSkyBlock()->SetValue(SKY_LIGHT_PARAM_COLOR, t, c); }
void SkyLightObject::SetMultiplier(float m, TimeValue t) { GetSkyBlock()->SetValue(SKY_LIGHT_PARAM_MULTIPLIER, t, m); }
void SkyLightObject::SetHorizonColor(const Color& c, TimeValue t)
{
    GetSkyBlock()->SetValue(SKY_LIGHT_PARAM_HORIZON_COLOR, t, c);
}
void SkyLightObject::SetGroundColor(const Color& c, TimeValue t)
{
    GetSkyBlock()->SetValue(SKY_LIGHT_PARAM_GROUND_COLOR, t, c);
}
void SkyLightObject::SetRays(int rays, TimeValue t) { GetSkyBlock()->SetValue(SKY_LIGHT_PARAM_RAYS, t, rays); }
void SkyLightObject::SetScaled(bool on, TimeValue t) { GetSkyBlock()->SetValue(SKY_LIGHT_PARAM_SCALED, t, on ? 1 : 0); }

void SkyLightObject::SetMode(bool on)
{
    if (SkyLightInterface* i = interfaceOf(this))
        i->setMode(on);
}

int SkyLightObject::GetNbLiveEvaluators() const
{
    const SkyLightInterface* i = interfaceOf(this);
    return i ? i->nbLive() : 0;
}

Color SkyLightObject::SkyValue(const Point3& skyDir, TimeValue t) const
{
    const IParamBlock2* pb = GetSkyBlock();
    return pb ? readValues(*this, *pb, t).evaluate(skyDir) : Color();
}
