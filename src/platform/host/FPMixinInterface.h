#pragma once
// Function publishing: an interface describes its functions (id, name,
// result and argument types, ranges) in a descriptor, and answers calls by
// function id through its dispatch, with typed values. A static (core)
// interface is its own descriptor and is found by name or id in the
// process's registry; a mixin interface is a part of an object, described
// by a descriptor its class owns. Script functions that fail throw
// QORException.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/HostIds.h"
#include "platform/host/Interval.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Point3.h"

class ClassDesc;
class INode;
class Mesh;

using FunctionID = int;
// A dispatch's answer: 1 done, -1 (all bits) no such function.
using FPStatus = int;
inline constexpr FPStatus FPS_OK = 1;
inline constexpr FPStatus FPS_NO_SUCH_FUNCTION = -1;

// Interface flags.
inline constexpr std::uint32_t FP_MIXIN = 2;
inline constexpr std::uint32_t FP_CORE = 4;
inline constexpr std::uint32_t FP_STATIC_METHODS = 8;

// Value types: the host's integer boolean (Bool) and the one-byte native
// boolean (SmallBool) are distinct.
enum class FPType { Void, Bool, SmallBool, Int, Float, Point3, Node, NodeTab, Mesh, Interval, Matrix3, String };

// A typed value. A by-reference argument carries where to write (out).
struct FPValue {
    FPType type = FPType::Void;
    int i = 0;          // Bool, Int
    bool b = false;     // SmallBool
    float f = 0.0f;     // Float
    ::Point3 p;         // Point3
    INode* node = nullptr;
    std::vector<INode*> nodes;
    ::Mesh* mesh = nullptr;
    ::Interval interval = NEVER;
    ::Matrix3 matrix;
    std::string s;
    float* floatOut = nullptr;  // a float by reference, out

    static FPValue Int(int v) { FPValue x; x.type = FPType::Int; x.i = v; return x; }
    static FPValue Bool(bool v) { FPValue x; x.type = FPType::Bool; x.i = v ? 1 : 0; return x; }
    static FPValue Node(INode* n) { FPValue x; x.type = FPType::Node; x.node = n; return x; }
};
using FPParams = std::vector<FPValue>;

// The text of a type, as messages show it.
const char* FPTypeName(FPType t);

struct FPParamDef {
    std::string name;
    FPType type = FPType::Int;
    bool byRef = false;
    bool out = false;
    bool hasRange = false;
    int rangeMin = 0, rangeMax = 0;
};

struct FPFunctionDef {
    FunctionID id = 0;
    std::string name;
    FPType result = FPType::Void;
    std::vector<FPParamDef> params;
};

// The host's string exception of a failing script function.
class QORException : public std::runtime_error {
public:
    explicit QORException(const std::string& message, int code = 0) : std::runtime_error(message), _code(code) {}
    int code() const { return _code; }

private:
    int _code;
};

class FPInterfaceDesc {
public:
    FPInterfaceDesc(Interface_ID id, std::string name, std::string description = {}, ClassDesc* owner = nullptr,
                    std::uint32_t flags = 0)
        : _id(id), _name(std::move(name)), _description(std::move(description)), _owner(owner), _flags(flags) {}
    virtual ~FPInterfaceDesc() = default;
    Interface_ID GetID() const { return _id; }
    const std::string& GetName() const { return _name; }
    const std::string& GetDescription() const { return _description; }
    ClassDesc* GetOwner() const { return _owner; }
    std::uint32_t GetFlags() const { return _flags; }

    void AppendFunction(FPFunctionDef def) { _functions.push_back(std::move(def)); }
    const std::vector<FPFunctionDef>& Functions() const { return _functions; }
    // Null for an unknown id or name (names compare without case).
    const FPFunctionDef* FindFunction(FunctionID id) const;
    const FPFunctionDef* FindFunction(const std::string& name) const;
    // The function's id, or -1.
    FunctionID FindFn(const std::string& name) const;

private:
    Interface_ID _id;
    std::string _name;
    std::string _description;
    ClassDesc* _owner;
    std::uint32_t _flags;
    std::vector<FPFunctionDef> _functions;
};

// What answers calls: the dispatch by id, and the calls by id and by name
// around it.
class FPInterface : public BaseInterface {
public:
    virtual FPInterfaceDesc* GetDesc() { return nullptr; }
    // Fills result and answers FPS_OK, or FPS_NO_SUCH_FUNCTION leaving the
    // result untouched. params hold one value per argument, in order.
    virtual FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* params)
    {
        (void)fid, (void)t, (void)result, (void)params;
        return FPS_NO_SUCH_FUNCTION;
    }
    // Checks the arguments against the descriptor (count, types, ranges:
    // std::invalid_argument), then dispatches. An id the descriptor does not
    // have still goes to the dispatch, which answers for it.
    FPStatus Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* params = nullptr);
    // By name; FPS_NO_SUCH_FUNCTION for a name the descriptor lacks.
    FPStatus Invoke(const std::string& name, TimeValue t, FPValue& result, FPParams* params = nullptr);
};

class FPMixinInterface : public FPInterface {
public:
    // The object's other interfaces are looked up through it.
    virtual BaseInterface* GetInterface(Interface_ID id) { return id == GetID() ? this : nullptr; }
};

// A core interface: its own descriptor, registered for the process.
class FPStaticInterface : public FPInterfaceDesc, public FPInterface {
public:
    using FPInterfaceDesc::FPInterfaceDesc;
    Interface_ID GetID() const override { return FPInterfaceDesc::GetID(); }
    FPInterfaceDesc* GetDesc() override { return this; }
};

// The process's core interfaces: registering a second one of an id replaces it.
void RegisterFPStaticInterface(FPStaticInterface* fp);
void UnregisterFPStaticInterface(FPStaticInterface* fp);
FPStaticInterface* GetFPStaticInterface(Interface_ID id);
// Names compare without case.
FPStaticInterface* GetFPStaticInterface(const std::string& name);
std::vector<FPStaticInterface*> FPStaticInterfaces();
