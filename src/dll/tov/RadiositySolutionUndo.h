// The host undo records of the solution's node records and invalid flags.
// A record made before a change that later rebuilt or lost the engine scene
// (the solution's undo counter moved on) re-bases itself on the current
// state first, so that neither undo nor redo makes the solution look more
// valid than it is.
#pragma once

#include <cstdint>
#include <string>

#include "dll/tov/RadiositySolution.h"
#include "platform/host/Hold.h"

namespace Xo {

// A node's whole record, taken out (deletion) or put in (addition).
class RadiositySolution::Undo : public RestoreObj {
public:
    int Size() override { return int(sizeof(*this)); }
    std::string Description() override { return "---"; }

    bool HoldWasRecording() const { return _wasRecording; }
    std::uint8_t FlagsToApply() const { return _flagsToApply; }

protected:
    Undo(RadiositySolution& solution, RadiosityEffectLink* effect, INode* node, bool objectRecord, bool wasRecording);
    void PutBack();
    void TakeRecord();
    bool NeedsRebase() const;

    RadiositySolution* _solution;
    RadiosityEffectLink* _effect;
    INode* _node;
    ObjectRecord _object;
    LightRecord _light;
    std::uint8_t _flagsToRestore;
    std::uint8_t _flagsToApply;
    std::uint32_t _counter;
    PutBackFunction _putBack;
    bool _wasRecording;

    friend class RadiositySolution;
};

class RadiositySolution::UndoDeleted : public RadiositySolution::Undo {
public:
    using Undo::Undo;
    void Restore(int) override { PutBack(); }
    void Redo() override { TakeRecord(); }
    std::string Description() override { return "RadiositySolution::UndoDeleted"; }
};

class RadiositySolution::UndoAdded : public RadiositySolution::Undo {
public:
    using Undo::Undo;
    void Restore(int) override { TakeRecord(); }
    void Redo() override { PutBack(); }
    std::string Description() override { return "RadiositySolution::UndoAdded"; }
};

// A change of a record's invalid flags (kind 1 geometry, 2 material, 4
// light). The light queue keeps a pointer to a light's record until it has
// served the change; a record freed before leaves the queue.
class RadiositySolution::UndoChanged : public RestoreObj {
public:
    UndoChanged(RadiositySolution& solution, RadiosityEffectLink* effect, INode* node, std::uint8_t kind,
                bool lightRecord);
    ~UndoChanged() override;
    void Restore(int) override { Apply(false); }
    void Redo() override { Apply(true); }
    int Size() override { return int(sizeof(*this)); }
    std::string Description() override { return "RadiositySolution::UndoChanged"; }

    std::uint8_t GetChangeKind() const { return _kind; }
    // A served light change that matched: undoing it marks nothing.
    void ClearChangeKind(std::uint8_t bits) { _kind = std::uint8_t(_kind & ~bits); }
    void SetQueued(bool queued) { _queued = queued; }

private:
    void Apply(bool redo);

    RadiositySolution* _solution;
    RadiosityEffectLink* _effect;
    INode* _node;
    SdObject* _sceneObject;
    SdLight* _sceneLight;
    std::int32_t _index;
    std::uint8_t _kind;
    std::uint8_t _recordBefore;
    std::uint8_t _recordAfter;
    std::uint8_t _solutionBefore;
    std::uint8_t _solutionAfter;
    std::uint32_t _counter;
    bool _isLight;
    bool _queued = false;
};

class RadiositySolution::UndoInvalidate : public RestoreObj {
public:
    UndoInvalidate(RadiositySolution& solution, std::uint8_t added, std::uint8_t before, std::uint8_t after,
                   std::uint32_t counter)
        : _solution(&solution), _added(added), _before(before), _after(after), _counter(counter) {}
    void Restore(int) override { Apply(false); }
    void Redo() override { Apply(true); }
    int Size() override { return int(sizeof(*this)); }
    std::string Description() override { return "RadiositySolution::UndoInvalidate"; }

private:
    void Apply(bool redo);

    RadiositySolution* _solution;
    std::uint8_t _added;
    std::uint8_t _before;
    std::uint8_t _after;
    std::uint32_t _counter;
};

// The hold pattern of every change: an undo record when the hold records
// (resumed for the purpose when it is suspended), else the undo counter rises.
template <class Make>
RestoreObj* RadiositySolution::PutHeld(Make make) {
    const bool recording = theHold.Holding();
    int resumed = 0;
    while (theHold.IsSuspended()) {
        theHold.Resume();
        ++resumed;
    }
    RestoreObj* put = nullptr;
    if (theHold.Holding()) {
        put = make(recording);
        theHold.Put(put);
    } else {
        ++_undoCounter;
    }
    while (resumed-- > 0) theHold.Suspend();
    return put;
}

} // namespace Xo
