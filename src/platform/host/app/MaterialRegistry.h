#pragma once
// Scene materials are made by class name. The registry knows the host's own
// "standard" and "multi" materials; other classes (the module's, created
// through their class descriptors) register a maker under their class name.
// A maker reads its entry of the scene's "materials" list, including any
// parameter-block values it keeps under "blocks", keyed by block and
// parameter internal names.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/Mtl.h"

class JsonRef;

// Finds a material defined earlier in the file by the name a value holds;
// fails at that value's line when there is none.
using MaterialLookup = std::function<std::shared_ptr<Mtl>(const JsonRef& nameValue)>;

// Makes the material of one entry (an object with "name" and "class"); fails
// through JsonRef::fail on bad values.
using MaterialMaker =
    std::function<std::shared_ptr<Mtl>(const JsonRef& entry, const std::string& name, const MaterialLookup& lookup)>;

class MaterialRegistry {
public:
    // A registry holding the host's classes.
    MaterialRegistry();

    // The registry that imports use unless told otherwise.
    static MaterialRegistry& Global();

    // A second maker under one name replaces the first.
    void Register(const std::string& className, MaterialMaker maker);
    // Null for an unknown class.
    MaterialMaker Find(const std::string& className) const;
    std::vector<std::string> ClassNames() const;

private:
    mutable std::mutex _mutex;
    std::map<std::string, MaterialMaker> _makers;
};

// The host's makers, for registries of one's own.
std::shared_ptr<Mtl> MakeStandardMaterial(const JsonRef& entry, const std::string& name, const MaterialLookup& lookup);
std::shared_ptr<Mtl> MakeMultiMaterial(const JsonRef& entry, const std::string& name, const MaterialLookup& lookup);

// A maker for a material class of a loaded module: the class descriptor
// creates the material, and the entry's "blocks" set its parameter-block
// values by block and parameter internal names (materials by name; the
// material keeps them alive). Fails on an unknown block or parameter and on
// a value the block refuses.
class ClassDesc2;
MaterialMaker MakeClassDescMaterialMaker(ClassDesc2* classDesc);

// Sub-material slots of a multi-material are at most this many.
constexpr int kMaxSubMaterials = 1000;
