#pragma once
// The host's reference system. A reference maker holds numbered references
// to reference targets; a target knows its dependents (the makers that
// reference it) and tells them of its changes (NotifyDependents) and of its
// death (message REFMSG_TARGET_DELETED, after which every reference to it is
// set to null). References do not own their targets, except targets marked
// auto-delete (parameter blocks), which delete themselves when their last
// reference goes. ReplaceReference and DeleteReference put an undo record
// into the host hold while it is holding. User-interface thread only.

#include <cstdint>
#include <vector>

#include "platform/host/HostIds.h"
#include "platform/host/Interval.h"

class ReferenceTarget;

using RefResult = int;
using RefMessage = int;
using PartID = std::uint32_t;

inline constexpr RefResult REF_FAIL = 0;
inline constexpr RefResult REF_SUCCEED = 1;

inline constexpr RefMessage REFMSG_TARGET_DELETED = 32;
inline constexpr RefMessage REFMSG_CHANGE = 80;

inline constexpr PartID PART_ALL = 0x7fffffff;
// The class filter of NotifyDependents that reaches every dependent.
inline constexpr SClass_ID NOTIFY_ALL = 0xfffffff0;

// Animatable flag bits of the host flag word.
inline constexpr std::uint32_t A_OBJECT_DISABLED = 0x20;

class ReferenceMaker;

// What the host does with every object of a save enumeration.
class SaveEnumProc {
public:
    virtual ~SaveEnumProc() = default;
    virtual int proc(ReferenceMaker* maker) = 0;
    // Non-zero stops the walk at this maker.
    virtual int terminate(ReferenceMaker* maker) { (void)maker; return 0; }
};

class ReferenceMaker {
public:
    ReferenceMaker();
    virtual ~ReferenceMaker();
    ReferenceMaker(const ReferenceMaker&) = delete;
    ReferenceMaker& operator=(const ReferenceMaker&) = delete;

    virtual Class_ID ClassID() const { return Class_ID(0, 0); }
    virtual SClass_ID SuperClassID() const { return 0; }
    virtual BaseInterface* GetInterface(Interface_ID id) { (void)id; return nullptr; }

    // The maker's own reference storage.
    virtual int NumRefs() { return 0; }
    virtual ReferenceTarget* GetReference(int i) { (void)i; return nullptr; }
    // Called by the reference system only (ReplaceReference, DeleteReference,
    // undo, target death).
    virtual void SetReference(int i, ReferenceTarget* target) { (void)i, (void)target; }

    // A target of this maker changed or is going.
    virtual RefResult NotifyRefChanged(const Interval& changeInt, ReferenceTarget* target, PartID& partId,
                                       RefMessage message, bool propagate) {
        (void)changeInt, (void)target, (void)partId, (void)message, (void)propagate;
        return REF_SUCCEED;
    }

    // Points reference which at the target. REF_FAIL (nothing changes) when
    // the target is this maker or itself depends on this maker (a loop).
    // deleteOld: an auto-delete old target without references left goes.
    RefResult ReplaceReference(int which, ReferenceTarget* target, bool deleteOld = true);
    RefResult DeleteReference(int which);
    // Every reference of this maker to null (derived destructors call it
    // while their storage still exists).
    void DeleteAllRefsFromMe();

    // The save enumeration: the host walks what a save must write, each
    // object after its references. The default visits every non-null
    // reference that is a real dependency, then this maker; a non-zero
    // stop test for this maker ends the walk with its answer.
    virtual int SaveEnum(SaveEnumProc& proc, bool nodeCall = false);
    // The system unit changed by factor: every distance the maker keeps
    // scales. The default passes it on to the maker's references.
    virtual void RescaleWorldUnits(float factor);
    // Whether the reference to the target is one the maker depends on.
    virtual bool IsRealDependency(ReferenceTarget* target) { (void)target; return true; }

    // The host flag word.
    void SetAFlag(std::uint32_t mask) { _aflags |= mask; }
    void ClearAFlag(std::uint32_t mask) { _aflags &= ~mask; }
    bool TestAFlag(std::uint32_t mask) const { return (_aflags & mask) != 0; }

    // Whether a maker is constructed and not destroyed.
    static bool IsAlive(const ReferenceMaker* maker);

private:
    friend class ReferenceTarget;
    friend class RefChangeRestore;
    // The change itself, without undo; deleteOld as above.
    void changeReference(int which, ReferenceTarget* target, bool deleteOld);

    std::vector<ReferenceTarget*> _links;  // one entry per reference held
    std::uint32_t _aflags = 0;
};

class ReferenceTarget : public ReferenceMaker {
public:
    ReferenceTarget() = default;
    ~ReferenceTarget() override;

    // Sends the message to every dependent of class sclass (NOTIFY_ALL: all);
    // with propagate, a dependent that is itself a target passes REFMSG_CHANGE on.
    RefResult NotifyDependents(const Interval& changeInt, PartID partId, RefMessage message,
                               SClass_ID sclass = NOTIFY_ALL, bool propagate = true);

    // Called after a reference to this target was made or dropped.
    virtual void RefAdded(ReferenceMaker* maker) { (void)maker; }
    virtual void RefAddedUndoable(ReferenceMaker* maker) { (void)maker; }
    virtual void RefDeleted() {}
    virtual void RefDeletedUndoable() {}

    // The makers that reference this target (one entry per reference).
    const std::vector<ReferenceMaker*>& GetDependents() const { return _dependents; }
    int NumDependents() const { return int(_dependents.size()); }

    // A target that deletes itself when its last reference goes.
    void SetAutoDelete(bool on) { _autoDelete = on; }
    bool IsAutoDelete() const { return _autoDelete; }

    static bool IsAlive(const ReferenceTarget* target);

protected:
    // Tells the dependents that this target goes and nulls their references.
    // Derived destructors call it first, while the object is still whole;
    // later calls do nothing.
    void NotifyTargetDeleted();

private:
    friend class ReferenceMaker;
    std::vector<ReferenceMaker*> _dependents;
    bool _autoDelete = false;
    bool _deletedNotified = false;
};
