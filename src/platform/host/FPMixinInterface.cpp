/*
 * Checks calls to published functions against their descriptors, and keeps the process-wide list
 * of static interfaces. A call by name is resolved to an id through the descriptor and continues
 * as a call by id, which validates the arguments before the virtual dispatch runs. The list holds
 * plain pointers that it never deletes, and its mutex is held only while the list itself is read
 * or changed.
 */
#include "platform/host/FPMixinInterface.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

bool sameName(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, so a plain char must
               // become unsigned first.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct Registry {
    std::mutex mutex;
    std::vector<FPStaticInterface*> interfaces;
};

// Never destroyed: modules' static interfaces withdraw at their own exit.
Registry& registry()
{
    static Registry* r = new Registry();
    return *r;
}

} // namespace

const char* FPTypeName(FPType t)
{
    switch (t) {
    case FPType::Void: return "nothing";
    case FPType::Bool: return "bool";
    case FPType::SmallBool: return "bool";
    case FPType::Int: return "integer";
    case FPType::Float: return "float";
    case FPType::Point3: return "point";
    case FPType::Node: return "node";
    case FPType::NodeTab: return "node array";
    case FPType::Mesh: return "mesh";
    case FPType::Interval: return "interval";
    case FPType::Matrix3: return "matrix";
    case FPType::String: return "string";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "value";
}

const FPFunctionDef* FPInterfaceDesc::FindFunction(FunctionID id) const
{
    for (const FPFunctionDef& f : _functions)
        if (f.id == id)
            return &f;
    return nullptr;
}

const FPFunctionDef* FPInterfaceDesc::FindFunction(const std::string& name) const
{
    for (const FPFunctionDef& f : _functions)
        if (sameName(f.name, name))
            return &f;
    return nullptr;
}

FunctionID FPInterfaceDesc::FindFn(const std::string& name) const
{
    const FPFunctionDef* f = FindFunction(name);
    return f ? f->id : -1;
}

FPStatus FPInterface::Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* params)
{
    const FPInterfaceDesc* desc = GetDesc();
    if (const FPFunctionDef* def = desc ? desc->FindFunction(fid) : nullptr) {
        const std::size_t given = params ? params->size() : 0;
        // A null params counts as zero arguments. Equal counts also keep the indexing of both
        // lists in the loop within bounds.
        if (given != def->params.size())
            throw std::invalid_argument(def->name + " takes " + std::to_string(def->params.size()) + " arguments, not " +
                                        std::to_string(given));
        for (std::size_t i = 0; i < given; ++i) {
            const FPParamDef& p = def->params[i];
            const FPValue& v = (*params)[i];
            // Types must match exactly, with no conversion: an Int given for a Float parameter
            // throws, and so does a Bool for a SmallBool.
            if (v.type != p.type)
                throw std::invalid_argument(p.name + " takes a " + FPTypeName(p.type) + ", not a " +
                                            FPTypeName(v.type));
            if (p.type == FPType::Float && p.out && !v.floatOut)
                throw std::invalid_argument(p.name + " needs a place for its result");
            // Both bounds are allowed: with a range of 0 to 10, 10 passes and 11 throws. A range
            // on a parameter of another type is not checked here.
            if (p.hasRange && p.type == FPType::Int && (v.i < p.rangeMin || v.i > p.rangeMax))
                throw std::invalid_argument(p.name + " = " + std::to_string(v.i) + " is out of its range " +
                                            std::to_string(p.rangeMin) + " to " + std::to_string(p.rangeMax));
        }
    }
    // Without a descriptor, or with an id it lacks, the arguments arrive here unchecked, so a
    // dispatch cannot count on validation for such ids.
    return _dispatch_fn(fid, t, result, params);
}

FPStatus FPInterface::Invoke(const std::string& name, TimeValue t, FPValue& result, FPParams* params)
{
    const FPInterfaceDesc* desc = GetDesc();
    const FunctionID fid = desc ? desc->FindFn(name) : -1;
    // Any negative id stops here, not just FindFn's -1, so a function callable by name needs an id
    // of zero or more.
    if (fid < 0)
        return FPS_NO_SUCH_FUNCTION;
    return Invoke(fid, t, result, params);
}

void RegisterFPStaticInterface(FPStaticInterface* fp)
{
    if (!fp)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    // Erasing by id before adding also keeps a repeated registration of the same pointer from
    // appearing twice; it moves to the end.
    std::erase_if(r.interfaces, [&](FPStaticInterface* o) { return o->FPInterfaceDesc::GetID() == fp->FPInterfaceDesc::GetID(); });
    r.interfaces.push_back(fp);
}

void UnregisterFPStaticInterface(FPStaticInterface* fp)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    // Matches the pointer, not the id, so an interface that was already replaced can withdraw
    // without removing its successor.
    std::erase(r.interfaces, fp);
}

FPStaticInterface* GetFPStaticInterface(Interface_ID id)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    for (FPStaticInterface* fp : r.interfaces)
        if (fp->FPInterfaceDesc::GetID() == id)
            return fp;
    return nullptr;
}

FPStaticInterface* GetFPStaticInterface(const std::string& name)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    // Only ids are unique in the list; among equal names the earliest registered wins.
    for (FPStaticInterface* fp : r.interfaces)
        if (sameName(fp->GetName(), name))
            return fp;
    return nullptr;
}

std::vector<FPStaticInterface*> FPStaticInterfaces()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    // Returns a copy, so the caller can walk it without the lock while others register.
    return r.interfaces;
}
