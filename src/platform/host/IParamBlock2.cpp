#include "platform/host/IParamBlock2.h"

#include <iterator>

ParamType IParamBlock2::GetParameterType(ParamID id) const {
    auto it = _params.find(id);
    if (it == _params.end() || it->second.empty())
        return ParamType::None;
    switch (it->second.begin()->second.index()) {
    case 0: return ParamType::Int;
    case 1: return ParamType::Float;
    case 2: return ParamType::Color;
    case 3: return ParamType::Point3;
    default: return ParamType::None;
    }
}

template <typename T> void IParamBlock2::set(ParamID id, TimeValue t, const T& v) {
    Keys& keys = _params[id];
    if (!keys.empty() && !std::holds_alternative<T>(keys.begin()->second))
        keys.clear();
    keys[t] = v;
}

template <typename T> bool IParamBlock2::get(ParamID id, TimeValue t, T& v, Interval& valid) const {
    auto it = _params.find(id);
    if (it == _params.end() || it->second.empty())
        return false;
    const Keys& keys = it->second;
    if (!std::holds_alternative<T>(keys.begin()->second))
        return false;
    // Last key at or before t; the first key stands for every earlier time.
    auto next = keys.upper_bound(t);
    auto key = next == keys.begin() ? next : std::prev(next);
    if (next == keys.begin())
        ++next;
    TimeValue start = key == keys.begin() ? TIME_NegInfinity : key->first;
    TimeValue end = next == keys.end() ? TIME_PosInfinity : next->first - 1;
    v = std::get<T>(key->second);
    valid &= Interval(start, end);
    return true;
}

void IParamBlock2::SetValue(ParamID id, TimeValue t, int v) { set(id, t, v); }
void IParamBlock2::SetValue(ParamID id, TimeValue t, float v) { set(id, t, v); }
void IParamBlock2::SetValue(ParamID id, TimeValue t, const Color& v) { set(id, t, v); }
void IParamBlock2::SetValue(ParamID id, TimeValue t, const Point3& v) { set(id, t, v); }

bool IParamBlock2::GetValue(ParamID id, TimeValue t, int& v, Interval& valid) const { return get(id, t, v, valid); }
bool IParamBlock2::GetValue(ParamID id, TimeValue t, float& v, Interval& valid) const { return get(id, t, v, valid); }
bool IParamBlock2::GetValue(ParamID id, TimeValue t, Color& v, Interval& valid) const { return get(id, t, v, valid); }
bool IParamBlock2::GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid) const { return get(id, t, v, valid); }

int IParamBlock2::GetInt(ParamID id, TimeValue t) const {
    int v = 0;
    Interval valid = FOREVER;
    get(id, t, v, valid);
    return v;
}

float IParamBlock2::GetFloat(ParamID id, TimeValue t) const {
    float v = 0.0f;
    Interval valid = FOREVER;
    get(id, t, v, valid);
    return v;
}

Color IParamBlock2::GetColor(ParamID id, TimeValue t) const {
    Color v;
    Interval valid = FOREVER;
    get(id, t, v, valid);
    return v;
}

Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t) const {
    Point3 v;
    Interval valid = FOREVER;
    get(id, t, v, valid);
    return v;
}
