/*
 * Stores parameter values as time-sorted keys and answers a read with the key in force and the
 * span it holds for. Int and float calls split on the descriptor: without one they work on the key
 * maps directly; with one, a write is converted, clamped, validated, stored, passed to the
 * accessor and announced, in that order, and a read takes the stored value, if there is one,
 * before asking the accessor. Reference parameters live apart, in two parallel vectors that the
 * constructor fills and refIndex searches.
 */
#include "platform/host/IParamBlock2.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

ParamType IParamBlock2::GetParameterType(ParamID id) const {
    auto it = _params.find(id);
    if (it == _params.end() || it->second.empty())
        return ParamType::None;
    // The keys of one parameter share a type, so the first speaks for the rest. The case numbers
    // are positions in the Value variant and must follow its order.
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
    // Dropping keys of another type keeps a parameter to one type. get checks just the first key
    // and relies on this, since std::get throws on a mismatch.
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
    // With keys at 0 and 100, t = 50 picks key 0 and t = 100 picks key 100. For t = -5 upper_bound
    // already answers key 0, so key stays there and next moves on to 100, where the span ends.
    auto key = next == keys.begin() ? next : std::prev(next);
    if (next == keys.begin())
        ++next;
    // Interval includes both ends, hence the minus one: with keys at 0 and 100 the spans are
    // everything up to 99 and everything from 100.
    TimeValue start = key == keys.begin() ? TIME_NegInfinity : key->first;
    TimeValue end = next == keys.end() ? TIME_PosInfinity : next->first - 1;
    v = std::get<T>(key->second);
    valid &= Interval(start, end);
    return true;
}

IParamBlock2::IParamBlock2(const ParamBlockDesc2* desc, ReferenceMaker* owner)
    : _id(desc ? desc->ID() : 0), _desc(desc), _owner(owner) {
    if (!_desc) return;
    for (int i = 0; i < _desc->Count(); ++i) {
        const ParamDef& def = _desc->GetParamDefByIndex(i);
        // _refIds and _refs grow together, so one index serves both; it is also the number
        // GetReference and SetReference take.
        if (def.IsReferenceType()) {
            _refIds.push_back(def.id);
            _refs.push_back(nullptr);
        } else if (!def.IsTransient()) {
            // A parameter without a default starts at 0.
            if (def.IsFloatType())
                _params[def.id][0] = def.hasDefault ? def.defaultValue.f : 0.0f;
            else
                _params[def.id][0] = def.hasDefault ? def.defaultValue.i : 0;
        }
    }
}

IParamBlock2::~IParamBlock2() {
    // Both calls belong in this body: virtual calls still reach this class's reference overrides
    // here, and _refs still exists. In the base destructor neither would hold.
    NotifyTargetDeleted();
    DeleteAllRefsFromMe();
}

template <typename T> bool IParamBlock2::setDescribed(ParamID id, TimeValue t, T in, int tabIndex) {
    const ParamDef* def = _desc->GetParamDef(id);
    if (!def || def->IsReferenceType() || tabIndex != 0) return false;
    PB2Value v;
    // Both number forms are filled from the clamped value. An int parameter with range 0 to 5
    // given 7.9 truncates to 7, clamps to 5 and carries 5.0 as its float.
    if (def->IsFloatType()) {
        v.f = float(in);
        if (def->hasRange) v.f = std::clamp(v.f, def->rangeMin, def->rangeMax);
        v.i = int(v.f);
    } else {
        v.i = int(in);
        if (def->hasRange) v.i = std::clamp(v.i, int(def->rangeMin), int(def->rangeMax));
        v.f = float(v.i);
    }
    // A refusal comes before the keys are touched, so the old value stays and no accessor or
    // dependent is called.
    if (def->validator && !def->validator->Validate(v, def->id)) return false;
    if (!def->IsTransient()) {
        Keys& keys = _params[id];
        // A parameter that is not animatable keeps a single key at 0, which get stretches over all
        // time: a value set at t = 500 is also read at t = 0.
        if (!def->IsAnimatable()) keys.clear();
        const TimeValue at = def->IsAnimatable() ? t : 0;
        if (def->IsFloatType())
            keys[at] = v.f;
        else
            keys[at] = v.i;
    }
    // The key is in place by now, so an accessor or dependent that reads the block finds the new
    // value. The accessor gets the caller's t even when the key went to 0.
    if (def->accessor) def->accessor->Set(v, _owner, id, tabIndex, t);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    return true;
}

bool IParamBlock2::readDescribed(const ParamDef& def, TimeValue t, PB2Value& v, Interval& valid) const {
    if (!def.IsTransient()) {
        if (def.IsFloatType()) {
            if (!get(def.id, t, v.f, valid)) return false;
            v.i = int(v.f);
        } else {
            if (!get(def.id, t, v.i, valid)) return false;
            v.f = float(v.i);
        }
    }
    // The accessor runs after the store was read, so it has the last word on the value; for a
    // transient parameter it is the sole source.
    if (def.accessor) def.accessor->Get(v, _owner, def.id, 0, t, valid);
    return true;
}

bool IParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tabIndex) {
    if (_desc) return setDescribed(id, t, v, tabIndex);
    if (tabIndex != 0) return false;
    set(id, t, v);
    return true;
}

bool IParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tabIndex) {
    if (_desc) return setDescribed(id, t, v, tabIndex);
    if (tabIndex != 0) return false;
    set(id, t, v);
    return true;
}

bool IParamBlock2::SetValue(ParamID id, TimeValue t, const Color& v) {
    if (_desc) return false;
    set(id, t, v);
    return true;
}

bool IParamBlock2::SetValue(ParamID id, TimeValue t, const Point3& v) {
    if (_desc) return false;
    set(id, t, v);
    return true;
}

int IParamBlock2::refIndex(ParamID id) const {
    for (std::size_t i = 0; i < _refIds.size(); ++i)
        if (_refIds[i] == id) return int(i);
    return -1;
}

bool IParamBlock2::SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex) {
    const int r = refIndex(id);
    if (!_desc || r < 0 || tabIndex != 0) return false;
    const ParamDef* def = _desc->GetParamDef(id);
    PB2Value value;
    value.r = v;
    if (def->validator && !def->validator->Validate(value, def->id)) return false;
    // The accessor and the dependents are called only once the reference has been replaced, so a
    // failed replacement goes unannounced.
    if (ReplaceReference(r, value.r) != REF_SUCCEED) return false;
    if (def->accessor) def->accessor->Set(value, _owner, id, tabIndex, t);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    return true;
}

ReferenceTarget* IParamBlock2::GetReferenceTarget(ParamID id, int tabIndex) const {
    const int r = refIndex(id);
    return r < 0 || tabIndex != 0 ? nullptr : _refs[std::size_t(r)];
}

ReferenceTarget* IParamBlock2::GetReference(int i) {
    return i >= 0 && i < int(_refs.size()) ? _refs[std::size_t(i)] : nullptr;
}

void IParamBlock2::SetReference(int i, ReferenceTarget* target) {
    if (i >= 0 && i < int(_refs.size())) _refs[std::size_t(i)] = target;
}

void IParamBlock2::CallSet(ParamID id, TimeValue t) {
    if (!_desc) return;
    const ParamDef* def = _desc->GetParamDef(id);
    if (!def || !def->accessor) return;
    PB2Value v;
    Interval valid = FOREVER;
    // A stored number is read through readDescribed, so the accessor's Get runs before its Set. No
    // key is written and no dependent is told.
    if (def->IsReferenceType())
        v.r = GetReferenceTarget(id);
    else if (!def->IsTransient() && !readDescribed(*def, t, v, valid))
        return;
    def->accessor->Set(v, _owner, id, 0, t);
}

void IParamBlock2::CallSets(TimeValue t) {
    if (!_desc) return;
    for (int i = 0; i < _desc->Count(); ++i) CallSet(_desc->GetParamDefByIndex(i).id, t);
}

bool IParamBlock2::GetValue(ParamID id, TimeValue t, int& v, Interval& valid) const {
    if (!_desc) return get(id, t, v, valid);
    const ParamDef* def = _desc->GetParamDef(id);
    // Reads do not convert between types as writes do: the int overload refuses a float parameter,
    // and the float overload an int one.
    if (!def || def->IsFloatType() || def->IsReferenceType()) return false;
    PB2Value value;
    if (!readDescribed(*def, t, value, valid)) return false;
    v = value.i;
    return true;
}

bool IParamBlock2::GetValue(ParamID id, TimeValue t, float& v, Interval& valid) const {
    if (!_desc) return get(id, t, v, valid);
    const ParamDef* def = _desc->GetParamDef(id);
    if (!def || !def->IsFloatType()) return false;
    PB2Value value;
    if (!readDescribed(*def, t, value, valid)) return false;
    v = value.f;
    return true;
}
bool IParamBlock2::GetValue(ParamID id, TimeValue t, Color& v, Interval& valid) const { return get(id, t, v, valid); }
bool IParamBlock2::GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid) const { return get(id, t, v, valid); }

int IParamBlock2::GetInt(ParamID id, TimeValue t) const {
    int v = 0;
    Interval valid = FOREVER;
    // The answer can be ignored because v keeps its 0 on failure. Asking a descriptor block for a
    // float parameter this way also gives 0.
    GetValue(id, t, v, valid);
    return v;
}

float IParamBlock2::GetFloat(ParamID id, TimeValue t) const {
    float v = 0.0f;
    Interval valid = FOREVER;
    GetValue(id, t, v, valid);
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

void IParamBlock2::RescaleWorldUnits(float factor) {
    if (_desc)
        for (int i = 0; i < _desc->Count(); ++i) {
            const ParamDef& def = _desc->GetParamDefByIndex(i);
            if (def.type != TYPE_WORLD) continue;
            // Transient parameters have no entry here and are passed over. Keys keep their times:
            // with factor 2.0, a key of 10 at t = 100 becomes 20 at t = 100.
            const auto it = _params.find(def.id);
            if (it == _params.end()) continue;
            for (auto& [t, value] : it->second)
                if (float* f = std::get_if<float>(&value)) *f *= factor;
        }
    ReferenceTarget::RescaleWorldUnits(factor);
}
