/*
 * Walks a node's light and its material tree and passes each non-empty file name to the callback,
 * optionally only those the bitmap manager fails to find. Maps and materials get their names from
 * a table keyed by address, filled through SetAuxFileName. The locate dialog is a replaceable
 * hook.
 */
#include "platform/host/ui/AuxFiles.h"

#include <map>
#include <string>

#include "platform/host/BitmapManager.h"
#include "platform/host/INode.h"
#include "platform/host/Mtl.h"
#include "platform/host/Object.h"
#include "platform/host/PhotometricLight.h"
#include "platform/host/Texmap.h"

namespace {

std::map<const void*, std::string>& auxNames() {
    static auto* names = new std::map<const void*, std::string>;
    return *names;
}

std::function<bool()>& locateHook() {
    static auto* hook = new std::function<bool()>;
    return *hook;
}

void report(const std::string& name, NameEnumCallback& callback, int flags) {
    if (name.empty()) return;
    if (flags & FILE_ENUM_MISSING_ONLY) {
        BitmapInfo info(name.c_str());
        if (BMMGetFullFilename(&info)) return;
    }
    callback.RecordName(name.c_str());
}

// Goes through submaps and submaterials depth first. The depth limit ends cyclic graphs; an
// element reached by two paths is reported twice.
void reportMaterial(const MtlBase* material, NameEnumCallback& callback, int flags, int depth) {
    if (!material || depth > 16) return;
    auto it = auxNames().find(material);
    if (it != auxNames().end()) report(it->second, callback, flags);
    for (int i = 0; i < material->NumSubTexmaps(); ++i) reportMaterial(material->GetSubTexmap(i), callback, flags, depth + 1);
    if (const auto* mtl = dynamic_cast<const Mtl*>(material))
        for (int i = 0; i < mtl->NumSubMtls(); ++i) reportMaterial(mtl->GetSubMtl(i), callback, flags, depth + 1);
}

} // namespace

void EnumNodeAuxFiles(INode* node, NameEnumCallback& callback, int flags) {
    if (!node) return;
    if (auto* light = dynamic_cast<PhotometricLight*>(node->GetObjectRef())) report(light->GetWebFileName(), callback, flags);
    reportMaterial(node->GetMtl(), callback, flags, 0);
}

// The lookup uses a MtlBase pointer, so owner must be that same address. A null or empty name
// removes the entry.
void SetAuxFileName(const void* owner, const char* name) {
    if (name && *name)
        auxNames()[owner] = name;
    else
        auxNames().erase(owner);
}

void SetLocateFilesHook(std::function<bool()> hook) { locateHook() = std::move(hook); }
// Calling an empty std::function throws, hence the test first.
bool RunLocateFilesDialog() { return locateHook() ? locateHook()() : false; }
