/*
 * Keeps a vector of slots and two hash indexes in step, so that a target's slot is found without a
 * scan. A caller asks FindOrAllocate for a slot; when the target was not found, Set must then
 * store it there, which also fills the indexes. Set with another target or null, and Drop, undo
 * that through removeFromIndex. The hint is where the next search for a free slot starts, and
 * freeing a slot below it through Set or Drop lowers it.
 */
#include "dll/tov/NodeReferenceTable.h"

#include <algorithm>

#include "platform/host/INode.h"
#include "platform/host/Mtl.h"
#include "platform/host/ReferenceTarget.h"

namespace Xo {

namespace {
ReferenceTarget* materialOf(INode* node) { return node->GetMtl(); }
ReferenceTarget* objectOf(INode* node) { return node->GetObjectRef(); }
} // namespace

// Nine is the starting minimum of hash buckets in each index, not a limit on entries.
NodeRefTable::NodeRefTable() : _nodes(9), _targets(9) {}

INode* NodeRefTable::AsNode(ReferenceTarget* target) {
    return target && target->SuperClassID() == NODE_SUPERCLASS_ID ? dynamic_cast<INode*>(target) : nullptr;
}

ReferenceTarget* NodeRefTable::Get(int i) const {
    return i >= 0 && i < int(_entries.size()) ? _entries[std::size_t(i)] : nullptr;
}

int NodeRefTable::IndexOf(const ReferenceTarget* target) const {
    if (!target) return -1;
    auto* t = const_cast<ReferenceTarget*>(target);
    if (INode* node = AsNode(t)) {
        auto it = _nodes.find(node);
        return it == _nodes.end() ? -1 : it->second.index;
    }
    auto it = _targets.find(t);
    // A material or object can be known only through the nodes that use it; it then has users but
    // no entry, and the answer is -1.
    return it == _targets.end() || it->second.entries.empty() ? -1 : it->second.entries.front().index;
}

int NodeRefTable::IndexOfAddress(const void* address) const {
    if (!address) return -1;
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        ReferenceTarget* t = _entries[i];
        // With multiple inheritance the whole object and its ReferenceTarget part can have
        // different addresses, so an untyped pointer is compared with both.
        if (t && (dynamic_cast<const void*>(t) == address || static_cast<const void*>(t) == address))
            return IndexOf(t);
    }
    return -1;
}

void NodeRefTable::addUser(ReferenceTarget* target, INode* node) {
    if (!target) return;
    // Indexing creates the record when the target is new, so a target gets one as soon as an
    // indexed node uses it.
    std::vector<INode*>& users = _targets[target].users;
    if (std::find(users.begin(), users.end(), node) == users.end()) users.push_back(node);
}

void NodeRefTable::RemoveUser(ReferenceTarget* target, INode* node) {
    auto it = _targets.find(target);
    if (it == _targets.end()) return;
    std::erase(it->second.users, node);
    // May erase the record, so a reference to it held by the caller must not be used afterwards.
    ForgetIfUnused(target);
}

void NodeRefTable::ForgetIfUnused(ReferenceTarget* target) {
    auto it = _targets.find(target);
    if (it != _targets.end() && it->second.entries.empty() && it->second.users.empty()) _targets.erase(it);
}

void NodeRefTable::Rekey(INode* node) {
    auto it = _nodes.find(node);
    if (it == _nodes.end()) return;
    NodeEntry& e = it->second;
    ReferenceTarget* material = materialOf(node);
    ReferenceTarget* object = objectOf(node);
    if (material != e.material) {
        ReferenceTarget* old = e.material;
        // The node's record and both user lists change together; removeFromIndex later relies on
        // the recorded pointers to find the lists the node is on.
        e.material = material;
        if (old) RemoveUser(old, node);
        addUser(material, node);
    }
    if (object != e.object) {
        ReferenceTarget* old = e.object;
        e.object = object;
        if (old) RemoveUser(old, node);
        addUser(object, node);
    }
}

std::pair<bool, int> NodeRefTable::FindOrAllocate(ReferenceTarget* target) {
    if (INode* node = AsNode(target)) {
        Rekey(node);
        auto it = _nodes.find(node);
        if (it != _nodes.end() && it->second.index >= 0) return {true, it->second.index};
    } else if (TargetEntry* t = FindTarget(target); t && !t->entries.empty()) {
        // Only shared targets are counted; a node found above is returned with nothing changed.
        ++t->entries.front().count;
        return {true, t->entries.front().index};
    }
    // With A, free, B, C, free and a hint of 2, the search passes B and C and returns 4; slot 1
    // waits until the hint drops. In a full table the result equals the length, and Set then grows
    // the table.
    int index = std::max(_hint, 0);
    while (index < int(_entries.size()) && _entries[std::size_t(index)]) ++index;
    // Moved on before the slot is filled, so two allocations in a row get different slots.
    _hint = index + 1;
    return {false, index};
}

// Reads the target from the slot, so it must run before the slot is nulled or overwritten.
void NodeRefTable::removeFromIndex(int j) {
    ReferenceTarget* old = _entries[std::size_t(j)];
    if (INode* node = AsNode(old)) {
        auto it = _nodes.find(node);
        // A node's record goes only with the entry it names; clearing another slot that holds the
        // same node leaves it.
        if (it != _nodes.end() && it->second.index == j) {
            // Copied because the erase destroys the record whose material and object are still
            // needed.
            const NodeEntry e = it->second;
            _nodes.erase(it);
            if (e.material) RemoveUser(e.material, node);
            if (e.object) RemoveUser(e.object, node);
        }
        return;
    }
    auto it = _targets.find(old);
    if (it == _targets.end()) return;
    std::erase_if(it->second.entries, [j](const Use& u) { return u.index == j; });
    ForgetIfUnused(old);
}

void NodeRefTable::Set(int j, ReferenceTarget* target) {
    if (j < 0) return;
    if (j < int(_entries.size())) {
        ReferenceTarget* old = _entries[std::size_t(j)];
        // Storing the same target again skips the removal, so a shared target's count goes from 1
        // to 2 below. A different target or null discards this entry's use record whatever its
        // count.
        if (old && old != target) {
            removeFromIndex(j);
            _entries[std::size_t(j)] = nullptr;
        }
    }
    if (!target) {
        if (j < _hint) _hint = j;
        return;
    }
    // Grows by an eighth more than needed: storing at 16 in a table of 16 gives 16 + 1 + 2 = 19
    // slots. The extra ones are null, yet Length counts them.
    if (j >= int(_entries.size())) _entries.resize(std::size_t(j + 1 + int(_entries.size()) / 8), nullptr);
    _entries[std::size_t(j)] = target;
    if (INode* node = AsNode(target)) {
        auto it = _nodes.find(node);
        // A node already indexed keeps its first index, so EntryValue reports 0 for a second slot
        // holding it.
        if (it != _nodes.end()) {
            Rekey(node);
            return;
        }
        NodeEntry e{j, materialOf(node), objectOf(node)};
        _nodes.emplace(node, e);
        addUser(e.material, node);
        addUser(e.object, node);
        return;
    }
    TargetEntry& t = _targets[target];
    auto use = std::find_if(t.entries.begin(), t.entries.end(), [j](const Use& u) { return u.index == j; });
    if (use != t.entries.end())
        ++use->count;
    else
        t.entries.push_back({j, 1});
}

void NodeRefTable::Drop(int j) {
    if (j < 0 || j >= int(_entries.size()) || !_entries[std::size_t(j)]) return;
    removeFromIndex(j);
    _entries[std::size_t(j)] = nullptr;
    // Lets the next allocation reuse this slot.
    if (j < _hint) _hint = j;
}

int NodeRefTable::EntryValue(int i) const {
    ReferenceTarget* t = Get(i);
    if (!t) return 0;
    if (INode* node = AsNode(t)) {
        auto it = _nodes.find(node);
        return it != _nodes.end() && it->second.index == i ? 1 : 0;
    }
    return UseCount(i);
}

int NodeRefTable::UseCount(int i) const {
    ReferenceTarget* t = Get(i);
    const TargetEntry* e = t ? FindTarget(t) : nullptr;
    if (!e) return 0;
    for (const Use& u : e->entries)
        if (u.index == i) return u.count;
    return 0;
}

void NodeRefTable::SetUseCount(int i, int count) {
    ReferenceTarget* t = Get(i);
    // Nodes carry no count. For shared targets the number is stored as given; even 0 does not
    // remove the entry.
    if (!t || AsNode(t)) return;
    TargetEntry* e = FindTarget(t);
    if (!e) return;
    for (Use& u : e->entries)
        if (u.index == i) u.count = count;
}

const NodeRefTable::NodeEntry* NodeRefTable::FindNode(INode* node) const {
    auto it = _nodes.find(node);
    return it == _nodes.end() ? nullptr : &it->second;
}

const NodeRefTable::TargetEntry* NodeRefTable::FindTarget(ReferenceTarget* target) const {
    auto it = _targets.find(target);
    return it == _targets.end() ? nullptr : &it->second;
}

// The pointer survives insertions of other targets, since the map does not relocate its elements,
// but not the erasing of this one.
NodeRefTable::TargetEntry* NodeRefTable::FindTarget(ReferenceTarget* target) {
    auto it = _targets.find(target);
    return it == _targets.end() ? nullptr : &it->second;
}

void NodeRefTable::Move(int from, int to) {
    ReferenceTarget* t = Get(from);
    // An occupied destination is refused, which also makes a move onto itself do nothing.
    if (!t || to < 0 || to >= int(_entries.size()) || _entries[std::size_t(to)]) return;
    _entries[std::size_t(to)] = t;
    _entries[std::size_t(from)] = nullptr;
    if (INode* node = AsNode(t)) {
        auto it = _nodes.find(node);
        // Use counts and user lists stay as they are; only the index changes. The hint is not
        // lowered for the slot left free.
        if (it != _nodes.end() && it->second.index == from) it->second.index = to;
        return;
    }
    if (TargetEntry* e = FindTarget(t))
        for (Use& u : e->entries)
            if (u.index == from) u.index = to;
}

void NodeRefTable::Shrink(int length) {
    // Cuts slots without updating the indexes, so entries at or beyond the new length must be
    // moved or dropped first, or their records would point outside the table. A negative length
    // empties it.
    _entries.resize(std::size_t(std::max(length, 0)));
    // Searches now start at the end, so a free slot below is passed over until Set or Drop lowers
    // the hint.
    _hint = int(_entries.size());
}

} // namespace Xo
