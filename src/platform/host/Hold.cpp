/*
 * Collects restore records while a hold is open and turns them into undo entries. The outermost
 * Accept closes a group, and Undo and Redo hand that group back and forth between two stacks.
 */
#include "platform/host/Hold.h"

Hold theHold;

Hold::~Hold() { Reset(); }

void Hold::Begin() { ++_level; }

void Hold::Accept(const std::string&) {
    if (_level == 0) return;
    if (--_level > 0) return;
    // An empty group adds no undo step and leaves the redo stack intact.
    if (_pending.empty()) return;
    for (auto& record : _pending) record->EndHold();
    _undo.push_back(std::move(_pending));
    _pending.clear();
    _redo.clear();
}

void Hold::Cancel() {
    if (_level == 0) return;
    if (--_level > 0) return;
    // Moved out first: a record's destructor may look at the hold.
    Entry cancelled = std::move(_pending);
    _pending.clear();
    cancelled.clear();
}

void Hold::Put(RestoreObj* record) {
    // Takes ownership at once, so a record that is not wanted now is deleted on return.
    std::unique_ptr<RestoreObj> owned(record);
    if (owned && Holding()) _pending.push_back(std::move(owned));
}

bool Hold::Holding() const { return _level > 0 && _suspended == 0 && !_restoring && !_redoing; }

bool Hold::Undo() {
    if (_undo.empty() || _level > 0) return false;
    Entry entry = std::move(_undo.back());
    _undo.pop_back();
    _restoring = true;
    // Newest first, so each record meets the state its change left behind; Redo runs oldest first.
    for (auto it = entry.rbegin(); it != entry.rend(); ++it) (*it)->Restore(1);
    _restoring = false;
    _redo.push_back(std::move(entry));
    return true;
}

bool Hold::Redo() {
    if (_redo.empty() || _level > 0) return false;
    Entry entry = std::move(_redo.back());
    _redo.pop_back();
    _redoing = true;
    for (auto& record : entry) record->Redo();
    _redoing = false;
    _undo.push_back(std::move(entry));
    return true;
}

void Hold::Reset() {
    // The records die with these locals, after the members have been reset.
    std::vector<Entry> undo = std::move(_undo), redo = std::move(_redo);
    Entry pending = std::move(_pending);
    _undo.clear();
    _redo.clear();
    _pending.clear();
    _level = 0;
    _suspended = 0;
}
