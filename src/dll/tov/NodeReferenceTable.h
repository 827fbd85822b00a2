// The effect object's table of host references to the scene nodes,
// materials and objects its solution depends on: entry i is the effect's
// reference 10 + i. A node is held once at its own entry; a material or
// object is held by entries with use counts, so it is released only when
// its last user lets go. Two indexes keep the look-ups cheap: nodes (with
// the material and object they had when indexed) and shared targets (their
// entries and the indexed nodes that use them). The table changes only its
// own bookkeeping; the effect makes and drops the host references.
// User-interface thread only.
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

class INode;
class ReferenceTarget;

namespace Xo {

class NodeRefTable {
public:
    struct NodeEntry {
        int index = -1;
        ReferenceTarget* material = nullptr;
        ReferenceTarget* object = nullptr;
    };
    struct Use {
        int index;
        int count;
    };
    struct TargetEntry {
        std::vector<Use> entries;
        std::vector<INode*> users;
    };

    NodeRefTable();

    int Length() const { return int(_entries.size()); }
    // Null outside the table and for a free slot.
    ReferenceTarget* Get(int i) const;
    int GetHint() const { return _hint; }
    // The entry index of the target (a node's own entry, else the first of
    // the target's entries), or -1.
    int IndexOf(const ReferenceTarget* target) const;
    // The entry holding what the solution gave as an untyped pointer, or -1.
    int IndexOfAddress(const void* address) const;

    // A node whose material or object changed since it was indexed moves
    // to the new targets' user lists.
    void Rekey(INode* node);
    // (found, index): a held target's entry (a shared target's first entry
    // gets one more use), else the slot a new reference takes.
    std::pair<bool, int> FindOrAllocate(ReferenceTarget* target);
    // The host stores target (or null) as entry j.
    void Set(int j, ReferenceTarget* target);
    // Takes entry j out of the indexes and nulls it (the target is gone).
    void Drop(int j);

    // What is saved with entry i: 1 for a node at its own entry, the use
    // count for a shared target, else 0.
    int EntryValue(int i) const;
    void SetUseCount(int i, int count);
    int UseCount(int i) const;

    const NodeEntry* FindNode(INode* node) const;
    const TargetEntry* FindTarget(ReferenceTarget* target) const;
    TargetEntry* FindTarget(ReferenceTarget* target);
    const std::unordered_map<INode*, NodeEntry>& Nodes() const { return _nodes; }
    const std::unordered_map<ReferenceTarget*, TargetEntry>& Targets() const { return _targets; }
    // Forgets a node of a target's user list.
    void RemoveUser(ReferenceTarget* target, INode* node);
    // Forgets a target that has neither entries nor users.
    void ForgetIfUnused(ReferenceTarget* target);

    // Moves entry from to the free slot to (indexes follow).
    void Move(int from, int to);
    // Cuts the table to its length and sets the hint there.
    void Shrink(int length);

    static INode* AsNode(ReferenceTarget* target);

private:
    void removeFromIndex(int j);
    void addUser(ReferenceTarget* target, INode* node);

    std::vector<ReferenceTarget*> _entries;
    int _hint = 0;
    std::unordered_map<INode*, NodeEntry> _nodes;
    std::unordered_map<ReferenceTarget*, TargetEntry> _targets;
};

} // namespace Xo
