#pragma once
// The host's undo hold: while a hold is begun (and not suspended) changes put
// undo records into it; Accept closes the records as one undo entry, Cancel
// deletes them. Undo and Redo play the last entry back. Records are owned by
// the hold once put. User-interface thread only.

#include <memory>
#include <string>
#include <vector>

class RestoreObj {
public:
    virtual ~RestoreObj() = default;
    // isUndo: 1 for an undo by the user (the host also restores on its own).
    virtual void Restore(int isUndo) = 0;
    virtual void Redo() = 0;
    virtual int Size() { return 1; }
    // The hold was accepted; the record is complete.
    virtual void EndHold() {}
    virtual std::string Description() { return "---"; }
};

class Hold {
public:
    Hold() = default;
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // Begin/Accept/Cancel nest; only the outermost pair closes an entry.
    void Begin();
    void Accept(const std::string& name);
    // Deletes every record put since the outermost Begin.
    void Cancel();
    // Takes over the record; one put while nothing is recorded is deleted.
    void Put(RestoreObj* record);
    // Begun, not suspended and not playing back.
    bool Holding() const;
    bool Restoring() const { return _restoring; }
    bool Redoing() const { return _redoing; }
    bool RestoreOrRedoing() const { return _restoring || _redoing; }
    void Suspend() { ++_suspended; }
    void Resume() {
        if (_suspended > 0) --_suspended;
    }
    bool IsSuspended() const { return _suspended > 0; }

    // ---- the user's undo and redo (the stand-in's driver)
    // Restores the records of the last accepted entry, last put first; false
    // when there is none.
    bool Undo();
    // Redoes the last undone entry, first put first.
    bool Redo();
    std::size_t NumUndoEntries() const { return _undo.size(); }
    std::size_t NumRedoEntries() const { return _redo.size(); }
    // Records put in the open hold.
    std::size_t NumPending() const { return _pending.size(); }
    // Deletes every entry (a new scene).
    void Reset();

private:
    using Entry = std::vector<std::unique_ptr<RestoreObj>>;
    int _level = 0;
    int _suspended = 0;
    bool _restoring = false;
    bool _redoing = false;
    Entry _pending;
    std::vector<Entry> _undo;
    std::vector<Entry> _redo;
};

extern Hold theHold;
