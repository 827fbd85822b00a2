/*
 * Implements lights whose state ignores the time asked for. The kind picks the default class id
 * and decides whether the light carries a placement interface, which SetPlacement later finds
 * again through the light's own interface lookup.
 */
#include "platform/host/GenLight.h"

#include <memory>

namespace {

Class_ID classOf(LightStateType type)
{
    switch (type) {
    case SPOT_LGT: return SPOT_LIGHT_CLASS_ID;
    case DIRECT_LGT: return DIR_LIGHT_CLASS_ID;
    default: return OMNI_LIGHT_CLASS_ID;
    }
}

class Placement : public IDirectionalPlacement {
public:
    bool IsMovable() const override { return movable; }
    bool ScalesFlux() const override { return scalesFlux; }
    bool movable = true;
    bool scalesFlux = true;
};

} // namespace

GenLight::GenLight(LightStateType type) : GenLight(type, classOf(type)) {}

GenLight::GenLight(LightStateType type, Class_ID classId) : LightObject(classId)
{
    _state.type = type;
    // Tests the kind rather than the class id, so a directional light built under a targeted class
    // id gets the interface too.
    if (type == DIRECT_LGT) AddInterface(std::make_unique<Placement>());
}

int GenLight::EvalLightState(TimeValue, Interval&, LightState* ls) const
{
    if (ls) {
        *ls = _state;
        // The on flag comes from the object's use-light setting and overrides the one copied from
        // _state.
        ls->on = GetUseLight();
    }
    return 1;
}

Color GenLight::GetRGBColor(TimeValue) const { return _state.color; }
float GenLight::GetIntensity(TimeValue) const { return _state.intens; }
float GenLight::GetHotspot(TimeValue) const { return _state.hotsize; }
float GenLight::GetFallsize(TimeValue) const { return _state.fallsize; }

void GenLight::SetPlacement(bool movable, bool scalesFlux)
{
    auto* placement = dynamic_cast<Placement*>(GetInterface(DIRECTIONAL_PLACEMENT_INTERFACE));
    if (!placement) return;
    placement->movable = movable;
    placement->scalesFlux = scalesFlux;
}
