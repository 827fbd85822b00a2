/*
 * Turns entries of a scene's material list into material objects, picking the maker function by
 * class name. A mutex-guarded map holds the makers, and lookups hand out copies, so a maker runs
 * with the lock released. Each maker first restricts the keys its entry may have, then builds the
 * object and fills it from the JSON. Makers that refer to other materials get them through the
 * lookup passed in, so those must be defined before the entry that names them.
 */
#include "platform/host/app/MaterialRegistry.h"

#include "platform/host/app/JsonDocument.h"
#include "platform/host/app/SceneValues.h"

#include <climits>

#include "platform/host/ClassDesc2.h"
#include "platform/host/IParamBlock2.h"

MaterialRegistry::MaterialRegistry()
{
    // Filled without the lock, as no other thread can reach the object while it is being
    // constructed.
    _makers["standard"] = MakeStandardMaterial;
    _makers["multi"] = MakeMultiMaterial;
}

MaterialRegistry& MaterialRegistry::Global()
{
    // Built on the first call; the language makes that first initialisation thread-safe.
    static MaterialRegistry registry;
    return registry;
}

void MaterialRegistry::Register(const std::string& className, MaterialMaker maker)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _makers[className] = std::move(maker);
}

MaterialMaker MaterialRegistry::Find(const std::string& className) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _makers.find(className);
    // An empty function tests false, which is how a caller tells an unknown class.
    return it == _makers.end() ? MaterialMaker() : it->second;
}

std::vector<std::string> MaterialRegistry::ClassNames() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::string> names;
    // The map is ordered, so the names come out sorted: multi before standard.
    for (const auto& [name, maker] : _makers)
        names.push_back(name);
    return names;
}

std::shared_ptr<Mtl> MakeStandardMaterial(const JsonRef& entry, const std::string& name, const MaterialLookup&)
{
    entry.allowKeys({"name", "class", "diffuse", "ambient", "specular", "shininess", "shinStrength",
                     "transparency", "filter", "selfIllum", "selfIllumColor", "translucency", "twoSided",
                     "faceMap"});
    auto m = std::make_shared<StdMtl>(name);
    if (auto v = entry.find("diffuse")) {
        m->SetDiffuse(ReadColor(*v));
        // Diffuse sets ambient too, so this must run before the ambient key is read: an explicit
        // ambient then wins, and an entry with diffuse alone gets the same colour for both.
        m->SetAmbient(ReadColor(*v));
    }
    if (auto v = entry.find("ambient"))
        m->SetAmbient(ReadColor(*v));
    if (auto v = entry.find("specular"))
        m->SetSpecular(ReadColor(*v));
    if (auto v = entry.find("filter"))
        m->SetFilterColor(ReadColor(*v));
    if (auto v = entry.find("translucency"))
        m->SetTranslucency(ReadColor(*v));
    m->SetShininess(float(entry.numberOr("shininess", 0.1, 0.0, 1.0)));
    m->SetShinStr(float(entry.numberOr("shinStrength", 0.0, 0.0, 10.0)));
    m->SetTransparency(float(entry.numberOr("transparency", 0.0, 0.0, 1.0)));
    m->SetSelfIllum(float(entry.numberOr("selfIllum", 0.0, 0.0, 1.0)));
    if (auto v = entry.find("selfIllumColor")) {
        m->SetSelfIllumColor(ReadColor(*v, kMaxEmissiveColor));
        m->SetSelfIllumColorOn(true);
    }
    m->SetTwoSided(entry.booleanOr("twoSided", false));
    m->SetFaceMap(entry.booleanOr("faceMap", false));
    return m;
}

std::shared_ptr<Mtl> MakeMultiMaterial(const JsonRef& entry, const std::string& name, const MaterialLookup& lookup)
{
    entry.allowKeys({"name", "class", "subMaterials", "count"});
    const JsonRef subs = entry.at("subMaterials");
    subs.expectSize(0, kMaxSubMaterials);
    // The list length is both the default and the minimum. Three entries with count 5 make five
    // slots with the last two left unset; count 2 is below the minimum.
    const long long count = entry.integerOr("count", (long long)(subs.size()), (long long)(subs.size()),
                                            kMaxSubMaterials);
    auto m = std::make_shared<MultiMtl>(int(count), name);
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const JsonRef sub = subs[i];
        // A null entry leaves its slot unset but keeps the numbering: ["a", null, "b"] fills slots
        // 0 and 2.
        if (!sub.isNull())
            m->SetSubMtl(int(i), lookup(sub));
    }
    return m;
}

// The maker keeps the bare descriptor pointer, so the descriptor must outlive every copy of the
// maker.
MaterialMaker MakeClassDescMaterialMaker(ClassDesc2* classDesc)
{
    return [classDesc](const JsonRef& entry, const std::string& name, const MaterialLookup& lookup) {
        entry.allowKeys({"name", "class", "blocks"});
        Mtl* raw = static_cast<Mtl*>(classDesc->Create(false));
        if (!raw)
            entry.fail("the class could not make a material");
        // Materials the new one refers to live at least as long as it does.
        auto kept = std::make_shared<std::vector<std::shared_ptr<Mtl>>>();
        // Owning the object from here on means a later failure frees it. The deleter holds the
        // list, so the list goes away only after delete has run.
        std::shared_ptr<Mtl> m(raw, [kept](Mtl* p) { delete p; });
        m->SetName(name);
        const std::optional<JsonRef> blocks = entry.find("blocks");
        if (!blocks)
            return m;
        blocks->expectObject();
        for (const auto& item : blocks->json().items()) {
            const JsonRef block = blocks->at(item.key().c_str());
            block.expectObject();
            const ParamBlockDesc2* desc = nullptr;
            for (int i = 0; i < classDesc->NumParamBlockDescs() && !desc; ++i)
                if (classDesc->GetParamBlockDesc(i)->Name() == item.key())
                    desc = classDesc->GetParamBlockDesc(i);
            auto* pb = desc ? dynamic_cast<IParamBlock2*>(m->GetReference(desc->RefNo())) : nullptr;
            if (!pb)
                block.fail("the class has no such block");
            for (const auto& param : block.json().items()) {
                const JsonRef value = block.at(param.key().c_str());
                const ParamID id = desc->NameToID(param.key());
                const ParamDef* def = id < 0 ? nullptr : desc->GetParamDef(id);
                if (!def)
                    value.fail("the block has no such parameter");
                bool ok;
                if (def->type == TYPE_MTL) {
                    std::shared_ptr<Mtl> sub = lookup(value);
                    // The block is given a bare pointer, so the shared owner is stored first.
                    kept->push_back(sub);
                    ok = pb->SetValue(id, 0, sub.get());
                } else if (def->IsFloatType()) {
                    ok = pb->SetValue(id, 0, float(value.number()));
                } else if (def->type == TYPE_BOOL) {
                    ok = pb->SetValue(id, 0, value.boolean() ? 1 : 0);
                } else if (def->type == TYPE_INT) {
                    ok = pb->SetValue(id, 0, int(value.integer(INT_MIN, INT_MAX)));
                } else {
                    value.fail("parameters of this type cannot be set from a scene file");
                }
                if (!ok)
                    value.fail("the block refuses this value");
            }
        }
        return m;
    };
}
