/*
 * Keeps a process-wide table from block descriptors to their declared controls and builds rollouts
 * from it. Controls have to be declared before CreateAutoParamDlg runs, since it reads the table
 * once, at creation. The table is locked, and readers get a copy.
 */
#include "platform/host/ui/AutoParamDlg.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/host/IParamBlock2.h"

namespace {

struct Declarations {
    std::mutex mutex;
    std::map<const ParamBlockDesc2*, std::vector<ParamControlBinding>> controls;
};

// Allocated once and never freed, so it stays usable while other statics are destroyed.
Declarations& declarations() {
    static auto* d = new Declarations;
    return *d;
}

} // namespace

void DeclareAutoParamControls(const ParamBlockDesc2* desc, std::vector<ParamControlBinding> controls) {
    Declarations& d = declarations();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.controls[desc] = std::move(controls);
}

std::vector<ParamControlBinding> GetAutoParamControls(const ParamBlockDesc2* desc) {
    Declarations& d = declarations();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Uses find, since operator[] would add an empty entry for an undeclared descriptor.
    auto it = d.controls.find(desc);
    return it == d.controls.end() ? std::vector<ParamControlBinding>() : it->second;
}

IParamMap2* CreateAutoParamDlg(IParamBlock2* block, const char* (*loadString)(std::uint32_t id)) {
    const ParamBlockDesc2* desc = block ? block->GetDesc() : nullptr;
    if (!desc || !(desc->Flags() & P_AUTO_UI)) return nullptr;
    const ParamBlockRollout& rollout = desc->GetRollout();
    // Without a loader, or when it returns null, the rollout gets an empty title.
    const char* title = loadString ? loadString(std::uint32_t(rollout.titleId)) : nullptr;
    return CreateRParamMap2(block, rollout.dialogId, title ? title : "",
                            static_cast<ParamMap2UserDlgProc*>(desc->GetUserDlgProc()), GetAutoParamControls(desc));
}

IParamMap2* FindParamMap(const IParamBlock2* block) {
    if (!block) return nullptr;
    for (IParamMap2* map : ListRollouts())
        if (map->GetParamBlock() == block) return map;
    return nullptr;
}
