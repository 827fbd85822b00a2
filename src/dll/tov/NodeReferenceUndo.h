// Undo records of the node-reference table's use counts. The host undoes
// and redoes the reference changes themselves; these records undo the use
// counts that change without a reference change (a second user of a held
// material, or a release that keeps the reference).
#pragma once

#include <string>

#include "platform/host/Hold.h"

class ReferenceTarget;

namespace Xo {

class TOVObjectImp;

// Resumes a suspended host hold for its whole depth and suspends it again
// as deep on every way out.
class HoldResumeScope {
public:
    HoldResumeScope() {
        while (theHold.IsSuspended()) {
            theHold.Resume();
            ++_levels;
        }
    }
    ~HoldResumeScope() {
        for (int i = 0; i < _levels; ++i) theHold.Suspend();
    }
    HoldResumeScope(const HoldResumeScope&) = delete;
    HoldResumeScope& operator=(const HoldResumeScope&) = delete;

private:
    int _levels = 0;
};

class AddRefUndo : public RestoreObj {
public:
    AddRefUndo(TOVObjectImp* effect, ReferenceTarget* target) : _effect(effect), _target(target) {}
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override { return int(sizeof(*this)); }
    std::string Description() override { return "AddRefUndo"; }

private:
    TOVObjectImp* _effect;
    ReferenceTarget* _target;
};

class RemoveRefUndo : public RestoreObj {
public:
    RemoveRefUndo(TOVObjectImp* effect, ReferenceTarget* target) : _effect(effect), _target(target) {}
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override { return int(sizeof(*this)); }
    std::string Description() override { return "RemoveRefUndo"; }

private:
    TOVObjectImp* _effect;
    ReferenceTarget* _target;
};

} // namespace Xo
