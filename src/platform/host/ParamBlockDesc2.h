#pragma once
// Descriptors of parameter blocks: per block its id, name, the reference of
// the owner it is created as, its rollout; per parameter its id, script
// name, type, flags, default, range, accessor and validator. A block made
// from a descriptor (IParamBlock2(desc, owner)) holds the defaults, refuses
// values its validator rejects, clamps values into the range, stores nothing
// for transient parameters and calls the accessor after every set.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/Interval.h"

class ClassDesc2;
class ReferenceMaker;
class ReferenceTarget;

using BlockID = short;
using ParamID = short;

// Parameter types.
enum ParamDefType : int {
    TYPE_FLOAT = 0,
    TYPE_INT = 1,
    TYPE_BOOL = 4,
    TYPE_WORLD = 5,       // a distance in system units
    TYPE_PCNT_FRAC = 6,   // a fraction shown as a percentage
    TYPE_INODE = 17,      // a scene node, held by reference
    TYPE_MTL = 18,        // a material, held by reference
};

// Parameter flags.
inline constexpr std::uint32_t P_ANIMATABLE = 0x1;
inline constexpr std::uint32_t P_TRANSIENT = 0x2;
// Block flags: the owner's class descriptor creates the block
// (MakeAutoParamBlocks) and builds its rollout.
inline constexpr std::uint32_t P_AUTO_CONSTRUCT = 0x2;
inline constexpr std::uint32_t P_AUTO_UI = 0x4;

// A value as accessors and validators see it: integers and booleans in i,
// floats in f (both forms are filled), targets in r.
struct PB2Value {
    int i = 0;
    float f = 0.0f;
    ReferenceTarget* r = nullptr;
};

class PBAccessor {
public:
    virtual ~PBAccessor() = default;
    // After a read; transient parameters get their whole value here.
    virtual void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) {
        (void)v, (void)owner, (void)id, (void)tabIndex, (void)t, (void)valid;
    }
    // After the block stored the value.
    virtual void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) {
        (void)v, (void)owner, (void)id, (void)tabIndex, (void)t;
    }
};

class PBValidator {
public:
    virtual ~PBValidator() = default;
    // False refuses the value (nothing is stored).
    virtual bool Validate(PB2Value& v) = 0;
    // The form the block calls: with the id of the parameter being set.
    virtual bool Validate(PB2Value& v, ParamID id) {
        (void)id;
        return Validate(v);
    }
};

struct ParamDef {
    ParamID id = 0;
    std::string internalName;
    ParamDefType type = TYPE_INT;
    std::uint32_t flags = 0;
    int localNameId = 0;
    bool hasDefault = false;
    PB2Value defaultValue;
    bool hasRange = false;
    float rangeMin = 0.0f;
    float rangeMax = 0.0f;
    PBAccessor* accessor = nullptr;
    PBValidator* validator = nullptr;

    bool IsFloatType() const { return type == TYPE_FLOAT || type == TYPE_WORLD || type == TYPE_PCNT_FRAC; }
    bool IsReferenceType() const { return type == TYPE_INODE || type == TYPE_MTL; }
    bool IsTransient() const { return (flags & P_TRANSIENT) != 0; }
    bool IsAnimatable() const { return (flags & P_ANIMATABLE) != 0; }
};

// The rollout of a block: its dialog, its title string and whether it
// starts open.
struct ParamBlockRollout {
    int dialogId = 0;
    int titleId = 0;
    bool startsOpen = true;
};

class ParamBlockDesc2 {
public:
    using Rollout = ParamBlockRollout;

    // Registers itself with the class descriptor when one is given.
    ParamBlockDesc2(BlockID id, std::string name, int localNameId, ClassDesc2* classDesc, std::uint32_t flags,
                    int refNo, Rollout rollout = Rollout());
    ~ParamBlockDesc2() = default;
    ParamBlockDesc2(const ParamBlockDesc2&) = delete;
    ParamBlockDesc2& operator=(const ParamBlockDesc2&) = delete;

    // Appends a parameter (descriptor order is the block's order).
    ParamDef& AddParam(ParamDef def);

    BlockID ID() const { return _id; }
    const std::string& Name() const { return _name; }
    int LocalNameId() const { return _localNameId; }
    std::uint32_t Flags() const { return _flags; }
    int RefNo() const { return _refNo; }
    const Rollout& GetRollout() const { return _rollout; }
    ClassDesc2* GetClassDesc() const { return _classDesc; }

    int Count() const { return int(_params.size()); }
    const ParamDef& GetParamDefByIndex(int i) const { return _params[std::size_t(i)]; }
    // Null for an unknown id.
    const ParamDef* GetParamDef(ParamID id) const;
    // -1 for an unknown name.
    ParamID NameToID(const std::string& internalName) const;

    void* GetUserDlgProc() const { return _userDlgProc; }
    void SetUserDlgProc(void* proc) { _userDlgProc = proc; }

private:
    BlockID _id;
    std::string _name;
    int _localNameId;
    ClassDesc2* _classDesc;
    std::uint32_t _flags;
    int _refNo;
    Rollout _rollout;
    std::vector<ParamDef> _params;
    void* _userDlgProc = nullptr;
};
