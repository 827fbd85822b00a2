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
