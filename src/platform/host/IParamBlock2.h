#pragma once
// A parameter block: typed values (int, float, colour, point) by parameter
// id. A value may be animated: each SetValue at a time adds a key, and the
// value at a time is that of the last key at or before it (the first key
// before all keys); the validity is the span until the next key.

#include <cstdint>
#include <map>
#include <variant>

#include "platform/host/Color.h"
#include "platform/host/Interval.h"
#include "platform/host/Point3.h"

using BlockID = short;
using ParamID = short;

enum class ParamType { None, Int, Float, Color, Point3 };

class IParamBlock2 {
public:
    explicit IParamBlock2(BlockID id = 0) : _id(id) {}
    virtual ~IParamBlock2() = default;

    BlockID ID() const { return _id; }
    int NumParams() const { return int(_params.size()); }
    // None for an unknown id.
    ParamType GetParameterType(ParamID id) const;

    // Adds (or replaces) the key at t. A value of another type than the
    // parameter already holds replaces all its keys.
    void SetValue(ParamID id, TimeValue t, int v);
    void SetValue(ParamID id, TimeValue t, float v);
    void SetValue(ParamID id, TimeValue t, const Color& v);
    void SetValue(ParamID id, TimeValue t, const Point3& v);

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

    BlockID _id;
    std::map<ParamID, Keys> _params;
};
