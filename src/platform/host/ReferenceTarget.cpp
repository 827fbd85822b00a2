/*
 * Maintains a two-way graph: a maker's _links lists the targets it holds, and a target's
 * _dependents lists the makers holding it, with one entry per reference. ReplaceReference vets a
 * change and records it for undo, then changeReference updates both lists around the maker's
 * virtual SetReference. Messages run the other way, from a target to its dependents. A shared
 * registry of living makers lets the raw pointers in lists and undo records be tested before use.
 */
#include "platform/host/ReferenceTarget.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "platform/host/Hold.h"

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_set<const ReferenceMaker*> makers;
};

Registry& registry() {
    // Built on first use, so makers that are themselves static objects can register whatever the
    // initialisation order.
    static Registry r;
    return r;
}

// Removes a single entry on purpose: a maker holding the same target in two slots is listed twice,
// and clearing one slot must leave the other entry.
void eraseOne(std::vector<ReferenceMaker*>& v, ReferenceMaker* m) {
    auto it = std::find(v.begin(), v.end(), m);
    if (it != v.end()) v.erase(it);
}

void eraseOne(std::vector<ReferenceTarget*>& v, ReferenceTarget* t) {
    auto it = std::find(v.begin(), v.end(), t);
    if (it != v.end()) v.erase(it);
}

// Whether maker can be reached from start through references (start itself
// included).
bool reaches(ReferenceMaker* start, const ReferenceMaker* maker, std::unordered_set<ReferenceMaker*>& seen) {
    if (start == maker) return true;
    // The seen set keeps a target shared by several makers from being walked again and ends the
    // search if the graph has a loop.
    if (!start || !seen.insert(start).second) return false;
    const int n = start->NumRefs();
    for (int i = 0; i < n; ++i)
        if (reaches(start->GetReference(i), maker, seen)) return true;
    return false;
}

} // namespace

// The undo record of one reference change.
class RefChangeRestore : public RestoreObj {
public:
    // Stores bare pointers that keep nothing alive, which is why apply tests both ends first.
    RefChangeRestore(ReferenceMaker* maker, int which, ReferenceTarget* before, ReferenceTarget* after)
        : _maker(maker), _which(which), _before(before), _after(after) {}
    void Restore(int) override { apply(_before); }
    void Redo() override { apply(_after); }
    std::string Description() override { return "Reference change"; }

private:
    void apply(ReferenceTarget* target) {
        if (!ReferenceMaker::IsAlive(_maker)) return;
        if (target && !ReferenceTarget::IsAlive(target)) target = nullptr;
        // The slot no longer exists and there is nothing to put back.
        if (_which >= _maker->NumRefs() && !target) return;
        if (_maker->GetReference(_which) == target) return;
        // Passing false keeps the replaced target, since the opposite undo step may need it.
        // Calling changeReference directly also avoids recording a new undo entry.
        _maker->changeReference(_which, target, false);
    }

    ReferenceMaker* _maker;
    int _which;
    ReferenceTarget* _before;
    ReferenceTarget* _after;
};

ReferenceMaker::ReferenceMaker() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.makers.insert(this);
}

ReferenceMaker::~ReferenceMaker() {
    {
        // The inner block releases the mutex before the loop below. IsAlive and the destructors of
        // deleted targets lock it again, and it is not recursive.
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        r.makers.erase(this);
    }
    // The derived storage is gone: only the links are dropped.
    std::vector<ReferenceTarget*> links;
    links.swap(_links);
    for (ReferenceTarget* t : links) {
        if (!ReferenceTarget::IsAlive(t)) continue;
        eraseOne(t->_dependents, this);
        // With a target linked twice, the first pass leaves one dependent entry and the second
        // empties the list, so it is deleted once.
        if (t->_autoDelete && t->_dependents.empty()) delete t;
    }
}

bool ReferenceMaker::IsAlive(const ReferenceMaker* maker) {
    if (!maker) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    return r.makers.count(maker) != 0;
}

void ReferenceMaker::changeReference(int which, ReferenceTarget* target, bool deleteOld) {
    // A slot beyond the current count is treated as empty, which lets a maker grow when
    // SetReference is called.
    ReferenceTarget* old = which < NumRefs() ? GetReference(which) : nullptr;
    if (old == target) return;
    if (target) {
        // Both sides are linked before SetReference runs, so the new target already counts this
        // maker when the virtual calls below reach it.
        target->_dependents.push_back(this);
        _links.push_back(target);
    }
    SetReference(which, target);
    if (target) target->RefAdded(this);
    if (target) target->RefAddedUndoable(this);
    // SetReference and the RefAdded hooks are virtual and may have led to the old target's
    // deletion, so it is tested before being touched.
    if (old && ReferenceTarget::IsAlive(old)) {
        eraseOne(old->_dependents, this);
        eraseOne(_links, old);
        old->RefDeleted();
        old->RefDeletedUndoable();
        if (deleteOld && old->_autoDelete && old->_dependents.empty()) delete old;
    }
}

RefResult ReferenceMaker::ReplaceReference(int which, ReferenceTarget* target, bool deleteOld) {
    if (which < 0) return REF_FAIL;
    if (target) {
        std::unordered_set<ReferenceMaker*> seen;
        // Refuses a reference that would close a loop, including one to itself. If A holds B, then
        // setting A on B finds B from A and fails.
        if (reaches(target, this, seen)) return REF_FAIL;
    }
    ReferenceTarget* old = which < NumRefs() ? GetReference(which) : nullptr;
    if (old == target) return REF_SUCCEED;
    // An auto-delete target that an undo record may bring back is kept.
    const bool undoable = theHold.Holding();
    // Recorded before the change, while old still names what the slot holds.
    if (undoable) theHold.Put(new RefChangeRestore(this, which, old, target));
    changeReference(which, target, deleteOld && !undoable);
    return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteReference(int which) {
    if (which < 0 || which >= NumRefs()) return REF_FAIL;
    return ReplaceReference(which, nullptr, true);
}

int ReferenceMaker::SaveEnum(SaveEnumProc& proc, bool nodeCall) {
    // A nonzero answer skips this maker and everything below it.
    if (const int stop = proc.terminate(this)) return stop;
    for (int i = 0; i < NumRefs(); ++i) {
        ReferenceTarget* target = GetReference(i);
        // Targets go first, so proc sees a maker after the things it depends on. The return value
        // of the nested call is not used, so a stop there does not end this loop.
        if (target && IsRealDependency(target)) target->SaveEnum(proc, nodeCall);
    }
    return proc.proc(this);
}

void ReferenceMaker::RescaleWorldUnits(float factor) {
    for (int i = 0; i < NumRefs(); ++i)
        if (ReferenceTarget* target = GetReference(i)) target->RescaleWorldUnits(factor);
}

void ReferenceMaker::DeleteAllRefsFromMe() {
    // Runs downwards so that a maker whose slot count shrinks as slots are cleared still has the
    // lower ones visited. No undo record is made.
    for (int i = NumRefs() - 1; i >= 0; --i)
        if (GetReference(i)) changeReference(i, nullptr, true);
}

// Still registered as alive here, because the registry entry goes in the base destructor that runs
// next.
ReferenceTarget::~ReferenceTarget() { NotifyTargetDeleted(); }

bool ReferenceTarget::IsAlive(const ReferenceTarget* target) { return ReferenceMaker::IsAlive(target); }

void ReferenceTarget::NotifyTargetDeleted() {
    if (_deletedNotified) return;
    _deletedNotified = true;
    // Works on a copy because handlers may edit _dependents. Sorting and removing duplicates lets
    // a maker holding this target twice hear about it once.
    std::vector<ReferenceMaker*> makers = _dependents;
    std::sort(makers.begin(), makers.end());
    makers.erase(std::unique(makers.begin(), makers.end()), makers.end());
    for (ReferenceMaker* m : makers) {
        if (!ReferenceMaker::IsAlive(m)) continue;
        PartID part = PART_ALL;
        m->NotifyRefChanged(FOREVER, this, part, REFMSG_TARGET_DELETED, true);
        // The handler may have deleted the maker, so it is tested again before its slots are read.
        if (!ReferenceMaker::IsAlive(m)) continue;
        // Whatever the dependent still points at this target goes to null.
        for (int i = m->NumRefs() - 1; i >= 0; --i)
            if (m->GetReference(i) == this) m->SetReference(i, nullptr);
        while (std::find(m->_links.begin(), m->_links.end(), this) != m->_links.end()) eraseOne(m->_links, this);
    }
    // The makers' links to this target were removed above, so the base destructor has only this
    // object's own links to drop.
    _dependents.clear();
}

RefResult ReferenceTarget::NotifyDependents(const Interval& changeInt, PartID partId, RefMessage message,
                                            SClass_ID sclass, bool propagate) {
    std::vector<ReferenceMaker*> makers = _dependents;
    std::sort(makers.begin(), makers.end());
    makers.erase(std::unique(makers.begin(), makers.end()), makers.end());
    for (ReferenceMaker* m : makers) {
        // A handler called earlier in this loop may have deleted this maker.
        if (!ReferenceMaker::IsAlive(m)) continue;
        // Skipping happens before the recursion below, so dependents behind a maker of another
        // class are not reached through it.
        if (sclass != NOTIFY_ALL && m->SuperClassID() != sclass) continue;
        // A fresh copy for each maker, so a change made to it by one handler cannot carry over to
        // the next, though it does go on to that maker's own dependents.
        PartID part = partId;
        m->NotifyRefChanged(changeInt, this, part, message, propagate);
        // Just REFMSG_CHANGE climbs further, and only through makers that are targets themselves.
        // The loop test in ReplaceReference is what lets this recursion end.
        if (propagate && message == REFMSG_CHANGE)
            if (auto* t = dynamic_cast<ReferenceTarget*>(m)) t->NotifyDependents(changeInt, part, message, sclass, true);
    }
    return REF_SUCCEED;
}
