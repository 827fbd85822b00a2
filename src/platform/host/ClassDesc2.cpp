/*
 * Bounds-checked and by-id lookups over the descriptor lists, plus the step that gives a new
 * object its parameter blocks; a failed lookup answers null.
 */
#include "platform/host/ClassDesc2.h"

#include "platform/host/IParamBlock2.h"
#include "platform/host/ReferenceTarget.h"

FPInterfaceDesc* ClassDesc::GetInterfaceAt(int i) const {
    return i >= 0 && i < int(_interfaces.size()) ? _interfaces[std::size_t(i)] : nullptr;
}

FPInterfaceDesc* ClassDesc::GetInterface(Interface_ID id) const {
    for (FPInterfaceDesc* d : _interfaces)
        if (d && d->GetID() == id) return d;
    return nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) const {
    return i >= 0 && i < int(_blockDescs.size()) ? _blockDescs[std::size_t(i)] : nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) const {
    for (ParamBlockDesc2* d : _blockDescs)
        if (d->ID() == id) return d;
    return nullptr;
}

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
    if (!owner) return;
    for (ParamBlockDesc2* d : _blockDescs) {
        if (!(d->Flags() & P_AUTO_CONSTRUCT)) continue;
        auto* block = new IParamBlock2(d, owner);
        block->SetAutoDelete(true);
        // Success needs both the accepted call and the block really sitting in that slot. A block
        // that never gained a dependent has no last reference to lose, so auto-delete would not
        // free it and it is deleted here; one with dependents is left to them.
        if (owner->ReplaceReference(d->RefNo(), block) != REF_SUCCEED || owner->GetReference(d->RefNo()) != block) {
            if (block->NumDependents() == 0) delete block;
        }
    }
}

void ClassDesc2::SetUserDlgProc(ParamBlockDesc2* desc, int mapId, void* proc) {
    // Map 0 is the only one stored; other map ids are ignored here and read back as null.
    if (desc && mapId == 0) desc->SetUserDlgProc(proc);
}

void* ClassDesc2::GetUserDlgProc(BlockID id, int mapId) const {
    ParamBlockDesc2* d = GetParamBlockDescByID(id);
    return d && mapId == 0 ? d->GetUserDlgProc() : nullptr;
}
