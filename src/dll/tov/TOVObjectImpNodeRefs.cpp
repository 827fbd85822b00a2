// The effect's node-reference table operations and their undo records.
#include "dll/tov/EffectParamBlocks.h"
#include "dll/tov/ui/LightingStatisticsTool.h"
#include "dll/tov/NodeReferenceUndo.h"
#include "dll/tov/RadiositySolutionStore.h"
#include "dll/tov/TOVObjectImp.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/CoreServices.h"
#include "platform/host/Hold.h"
#include "platform/host/INode.h"
#include "platform/host/Mtl.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"

namespace Xo {

namespace {

// An undo record can outlast the effect or its target, so every replay tests both pointers first
// and does nothing when either is gone.
bool alive(TOVObjectImp* effect, ReferenceTarget* target) {
    return ReferenceMaker::IsAlive(effect) && ReferenceTarget::IsAlive(target);
}

} // namespace

void AddRefUndo::Restore(int) {
    if (alive(_effect, _target)) _effect->ReleaseBody(_target, false);
}
void AddRefUndo::Redo() {
    if (alive(_effect, _target)) _effect->AddBody(_target);
}
void RemoveRefUndo::Restore(int) {
    if (alive(_effect, _target)) _effect->AddBody(_target);
}
void RemoveRefUndo::Redo() {
    if (alive(_effect, _target)) _effect->ReleaseBody(_target, false);
}

void TOVObjectImp::PutRefUndo(ReferenceTarget* target, bool add) {
    HoldResumeScope resume;
    if (!theHold.Holding()) return;
    if (add)
        theHold.Put(new AddRefUndo(this, target));
    else
        theHold.Put(new RemoveRefUndo(this, target));
}

// Redo and undo enter here rather than through AddNodeRefTo, so a replay puts no record of its
// own. Table slot i is reference FirstNode + i; a target found in the table has its reference
// already.
void TOVObjectImp::AddBody(ReferenceTarget* target) {
    if (!target) return;
    const auto [found, index] = _table.FindOrAllocate(target);
    if (!found) ReplaceReference(EffectRef::FirstNode + index, target, true);
}

int TOVObjectImp::AddNodeRefTo(ReferenceTarget* target) {
    if (!target) return 1;
    const auto [found, index] = _table.FindOrAllocate(target);
    if (found) {
        // A repeated add of a material or object is undone as one use. Nodes put no record:
        // ReleaseBody deletes a node's reference outright, so undoing a second add would take the
        // first away too.
        if (!theHold.RestoreOrRedoing() && !NodeRefTable::AsNode(target)) PutRefUndo(target, true);
        return 2;
    }
    if (ReplaceReference(EffectRef::FirstNode + index, target, true) != REF_SUCCEED) return 0;
    // Success from ReplaceReference is not enough: the slot is read back and must hold the target.
    return GetReference(EffectRef::FirstNode + index) == target ? 1 : 0;
}

// A node has no count here, so one release deletes its reference. Other targets give back a use of
// their first entry: a count of 3 becomes 2 and the reference stays, a count of 1 deletes it. An
// unknown target leaves index at -1 and nothing happens.
void TOVObjectImp::ReleaseBody(ReferenceTarget* target, bool record) {
    if (!target) return;
    int index = -1;
    bool remove = false;
    if (INode* node = NodeRefTable::AsNode(target)) {
        if (const NodeRefTable::NodeEntry* e = _table.FindNode(node)) {
            index = e->index;
            remove = true;
        }
    } else if (NodeRefTable::TargetEntry* e = _table.FindTarget(target); e && !e->entries.empty()) {
        NodeRefTable::Use& use = e->entries.front();
        index = use.index;
        if (use.count < 2)
            remove = true;
        else
            --use.count;
    }
    if (remove) {
        DeleteReference(EffectRef::FirstNode + index);
        return;
    }
    if (record && index >= 0 && !theHold.RestoreOrRedoing()) PutRefUndo(target, false);
}

void TOVObjectImp::RemoveNodeRefTo(ReferenceTarget* target) { ReleaseBody(target, true); }

void TOVObjectImp::AddNodeRef(const void* target) {
    // An untyped pointer can only name something the table holds already.
    const int i = _table.IndexOfAddress(target);
    if (i >= 0) AddNodeRefTo(_table.Get(i));
}

void TOVObjectImp::RemoveNodeRef(const void* target) {
    const int i = _table.IndexOfAddress(target);
    if (i >= 0) RemoveNodeRefTo(_table.Get(i));
}

bool TOVObjectImp::AddNodeRefTree(INode* node) {
    if (!node) return true;
    bool ok = true;
    // The call stands before "&& ok" so that a refusal does not stop the siblings. If the second
    // of three children fails, the third is still added, the parent is not, and false travels up
    // to the root.
    for (int i = 0; i < node->NumberOfChildren(); ++i) ok = AddNodeRefTree(node->GetChildNode(i)) && ok;
    if (!ok) return false;
    return AddNodeRefTo(node) != 0;
}

bool TOVObjectImp::AddAllSceneNodes() {
    const bool before = GetCoreBooleanSetting();
    SetCoreBooleanSetting(true);
    const bool ok = AddNodeRefTree(GetCOREInterface()->GetRootNode());
    SetCoreBooleanSetting(before);
    return ok;
}

void TOVObjectImp::NodeDeleted(ReferenceTarget* target) {
    const int index = _table.IndexOf(target);
    if (index < 0) return;
    INode* node = NodeRefTable::AsNode(target);
    const SClass_ID sc = target->SuperClassID();
    _table.Drop(index);
    if (node) {
        _solution.OnNodeDeleted(this, node);
        LightingStatisticsTool::Instance().ForgetNode(node);
    } else if (sc == MATERIAL_CLASS_ID) {
        NotifyUsers(target, 1);
    } else {
        NotifyUsers(target, 2);
    }
}

void TOVObjectImp::NotifyUsers(ReferenceTarget* target, int variant) {
    NodeRefTable::TargetEntry* e = _table.FindTarget(target);
    if (!e) return;
    // A copy, because RemoveUser changes the target's users while the loop runs.
    const std::vector<INode*> users = e->users;
    for (INode* user : users) {
        // A user that still has the target as its material (1) or object (2) is skipped and stays
        // listed; the others are reported to the solution and struck off.
        if (variant == 1 && static_cast<ReferenceTarget*>(user->GetMtl()) == target) continue;
        if (variant == 2 && static_cast<ReferenceTarget*>(user->GetObjectRef()) == target) continue;
        _solution.OnNodeChangedWithUndo(this, user);
        if (variant != 0) _table.RemoveUser(target, user);
    }
}

void TOVObjectImp::Prune(bool afterReset) {
    if (afterReset || !_solution.HasComputedLighting()) {
        std::vector<INode*> drop;
        for (const auto& [node, entry] : _table.Nodes())
            if (!node || (!_solution.GetObjectRecords().count(node) && !_solution.GetLightRecords().count(node)))
                drop.push_back(node);
        // The nodes were collected first, since a release changes the map walked above.
        for (INode* node : drop) ReleaseBody(node, true);
    }
    std::vector<int> stale;
    for (int i = 0; i < _table.Length(); ++i) {
        ReferenceTarget* t = _table.Get(i);
        if (!t || NodeRefTable::AsNode(t)) continue;
        const NodeRefTable::TargetEntry* e = _table.FindTarget(t);
        // After a reset, a target stays as long as some node uses it; otherwise the use count of
        // its slot decides.
        if (afterReset) {
            if (!e || e->users.empty()) stale.push_back(i);
        } else if (!e || _table.UseCount(i) == 0) {
            stale.push_back(i);
        }
    }
    for (int i : stale) DeleteReference(EffectRef::FirstNode + i);
}

void TOVObjectImp::Compact() {
    std::vector<int> extra;
    for (const auto& [target, entry] : _table.Targets())
        for (std::size_t k = 1; k < entry.entries.size(); ++k) extra.push_back(entry.entries[k].index);
    for (int i = 0; i < _table.Length(); ++i)
        if (_table.Get(i) && !NodeRefTable::AsNode(_table.Get(i)) && _table.FindTarget(_table.Get(i)))
            _table.SetUseCount(i, 0);
    for (int i : extra) DeleteReference(EffectRef::FirstNode + i);
    // Closes the gaps in order: with slots A, empty, B, empty, C, B moves from 2 to 1, C from 4 to
    // 2, and the table shrinks to 3. The destination is empty at each move.
    int free = 0;
    for (int i = 0; i < _table.Length(); ++i) {
        if (!_table.Get(i)) continue;
        if (i != free) _table.Move(i, free);
        ++free;
    }
    _table.Shrink(free);
}

bool TOVObjectImp::RestoreNodeReferences() {
    const bool ok = GetSolutionStore().RebuildAfterLoad(_solution, this);
    if (_solution.HasScene()) {
        // Materials are added before Prune(false), which deletes slots with a use count of zero,
        // the value Compact leaves behind after a load. A refused material does not change the
        // answer, which is the store's alone.
        RCShdPtr<SdScene> scene = _solution.GetScene();
        for (std::uint32_t i = scene->getNbMaterials(); i-- > 0;)
            if (Mtl* m = scene->getMaterial(i)->getHostMaterial()) AddNodeRefTo(m);
    }
    Prune(false);
    return ok;
}

void TOVObjectImp::ReleasePendingPostLoad() { GetSolutionStore().ReleasePendingPostLoad(_solution); }

} // namespace Xo
