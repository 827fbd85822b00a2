#pragma once
// Standard host lights (omni, spot and directional) as the light conversion
// reads them: their state at a time (kind, on flag, colour, intensity, cone
// angles) and the placement interface of directional lights.
//
// Values are constant over time; a light keeps what was last set.

#include "platform/host/Color.h"
#include "platform/host/HostIds.h"
#include "platform/host/Interval.h"
#include "platform/host/Object.h"

constexpr Class_ID OMNI_LIGHT_CLASS_ID(0x1011, 0);
constexpr Class_ID SPOT_LIGHT_CLASS_ID(0x1012, 0);
constexpr Class_ID DIR_LIGHT_CLASS_ID(0x1013, 0);
// A directional light aimed at a target node.
constexpr Class_ID TARGET_DIR_LIGHT_CLASS_ID(0x1015, 0);

// Answered by directional lights that may be moved behind the scene and that
// decide whether their flux follows the exposure scale.
constexpr Interface_ID DIRECTIONAL_PLACEMENT_INTERFACE(0x43b76ff2, 0x60ae0d61);

// Kinds of LightState::type.
enum LightStateType { OMNI_LGT = 0, SPOT_LGT = 1, DIRECT_LGT = 2 };

struct LightState {
    int type = OMNI_LGT;
    bool on = true;
    Color color{1.0f, 1.0f, 1.0f};
    float intens = 1.0f;
    float hotsize = 43.0f;   // hotspot cone, degrees (full angle)
    float fallsize = 45.0f;  // falloff cone, degrees (full angle)
};

class IDirectionalPlacement : public BaseInterface {
public:
    Interface_ID GetID() const override { return DIRECTIONAL_PLACEMENT_INTERFACE; }
    // Whether the conversion may move the light's emitter behind the scene.
    virtual bool IsMovable() const = 0;
    // Whether the light's flux is multiplied by the exposure scale.
    virtual bool ScalesFlux() const = 0;
};

class GenLight : public LightObject {
public:
    // A light of that kind; directional lights answer the placement
    // interface (movable, flux scaled).
    explicit GenLight(LightStateType type);
    // A light of that kind under another class id (a targeted kind).
    GenLight(LightStateType type, Class_ID classId);

    LightStateType GetType() const { return LightStateType(_state.type); }

    // Fills ls with the state at t; answers 1 (REF_SUCCEED). valid is left
    // as it is: the state does not change over time.
    int EvalLightState(TimeValue t, Interval& valid, LightState* ls) const;

    Color GetRGBColor(TimeValue t = 0) const;
    float GetIntensity(TimeValue t = 0) const;
    float GetHotspot(TimeValue t = 0) const;
    float GetFallsize(TimeValue t = 0) const;

    void SetRGBColor(const Color& c) { _state.color = c; }
    void SetIntensity(float i) { _state.intens = i; }
    void SetHotspot(float degrees) { _state.hotsize = degrees; }
    void SetFallsize(float degrees) { _state.fallsize = degrees; }
    // Placement of a directional light (no effect on other kinds).
    void SetPlacement(bool movable, bool scalesFlux);

private:
    LightState _state;
};
