#pragma once
// A parameter block: typed values (int, float, colour, point) by parameter
// id. A value may be animated: each SetValue at a time adds a key, and the
// value at a time is that of the last key at or before it (the first key
// before all keys); the validity is the span until the next key.
//
// A block made from a descriptor (ParamBlockDesc2) knows its parameters: it
// starts with their defaults, converts a value to the parameter's type,
// refuses unknown ids and values its validator rejects, clamps into the
// range, keeps one value for a parameter that is not animatable, stores
// nothing for a transient one (its reads ask the accessor), holds node and
// material parameters as references, calls the accessor after every set and
// then tells its dependents (REFMSG_CHANGE).

#include <cstdint>
#include <map>
#include <variant>

#include <vector>

#include "platform/host/Color.h"
#include "platform/host/Interval.h"
#include "platform/host/ParamBlockDesc2.h"
#include "platform/host/Point3.h"
#include "platform/host/ReferenceTarget.h"

inline constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x82;

enum class ParamType { None, Int, Float, Color, Point3 };

class IParamBlock2 : public ReferenceTarget {
public:
    explicit IParamBlock2(BlockID id = 0) : _id(id) {}
    // A block of the descriptor's parameters, owned by owner (may be null).
    IParamBlock2(const ParamBlockDesc2* desc, ReferenceMaker* owner);
    ~IParamBlock2() override;

    SClass_ID SuperClassID() const override { return PARAMETER_BLOCK2_CLASS_ID; }

    BlockID ID() const { return _id; }
    const ParamBlockDesc2* GetDesc() const { return _desc; }
    ReferenceMaker* GetOwner() const { return _owner; }
    int NumParams() const { return int(_params.size()); }
    // None for an unknown id.
    ParamType GetParameterType(ParamID id) const;

    // Adds (or replaces) the key at t. A value of another type than the
    // parameter already holds replaces all its keys. With a descriptor, see
    // above; false when the value was refused. Tab index 0 only.
    bool SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0);
    bool SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0);
    bool SetValue(ParamID id, TimeValue t, const Color& v);
    bool SetValue(ParamID id, TimeValue t, const Point3& v);
    // Node and material parameters (descriptor blocks only).
    bool SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex = 0);
    ReferenceTarget* GetReferenceTarget(ParamID id, int tabIndex = 0) const;

    // Runs the accessor's set of every parameter (descriptor order), or of
    // one, with the value held at t.
    void CallSets(TimeValue t);
    void CallSet(ParamID id, TimeValue t);

    // Every key of every world-distance parameter scales (no accessor runs),
    // then the block's references.
    void RescaleWorldUnits(float factor) override;

    // References: one per node or material parameter, in descriptor order.
    int NumRefs() override { return int(_refs.size()); }
    ReferenceTarget* GetReference(int i) override;
    void SetReference(int i, ReferenceTarget* target) override;

    // False, with v and valid untouched, when the id is unknown or holds
    // another type. On success valid is narrowed by the value's validity.
    bool GetValue(ParamID id, TimeValue t, int& v, Interval& valid) const;
    bool GetValue(ParamID id, TimeValue t, float& v, Interval& valid) const;
    bool GetValue(ParamID id, TimeValue t, Color& v, Interval& valid) const;
    bool GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid) const;

    // Convenience: the value at t, or 0 / black / origin when absent.
    int GetInt(ParamID id, TimeValue t = 0) const;
    float GetFloat(ParamID id, TimeValue t = 0) const;
    Color GetColor(ParamID id, TimeValue t = 0) const;
    Point3 GetPoint3(ParamID id, TimeValue t = 0) const;

private:
    using Value = std::variant<int, float, Color, Point3>;
    using Keys = std::map<TimeValue, Value>;

    template <typename T> void set(ParamID id, TimeValue t, const T& v);
    template <typename T> bool get(ParamID id, TimeValue t, T& v, Interval& valid) const;

    template <typename T> bool setDescribed(ParamID id, TimeValue t, T v, int tabIndex);
    bool readDescribed(const ParamDef& def, TimeValue t, PB2Value& v, Interval& valid) const;
    int refIndex(ParamID id) const;

    BlockID _id;
    std::map<ParamID, Keys> _params;
    const ParamBlockDesc2* _desc = nullptr;
    ReferenceMaker* _owner = nullptr;
    std::vector<ParamID> _refIds;
    std::vector<ReferenceTarget*> _refs;
};
