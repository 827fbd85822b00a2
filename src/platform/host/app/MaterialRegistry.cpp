#include "platform/host/app/MaterialRegistry.h"

#include "platform/host/app/JsonDocument.h"
#include "platform/host/app/SceneValues.h"

MaterialRegistry::MaterialRegistry()
{
    _makers["standard"] = MakeStandardMaterial;
    _makers["multi"] = MakeMultiMaterial;
}

MaterialRegistry& MaterialRegistry::Global()
{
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
    return it == _makers.end() ? MaterialMaker() : it->second;
}

std::vector<std::string> MaterialRegistry::ClassNames() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::string> names;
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
    const long long count = entry.integerOr("count", (long long)(subs.size()), (long long)(subs.size()),
                                            kMaxSubMaterials);
    auto m = std::make_shared<MultiMtl>(int(count), name);
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const JsonRef sub = subs[i];
        if (!sub.isNull())
            m->SetSubMtl(int(i), lookup(sub));
    }
    return m;
}
