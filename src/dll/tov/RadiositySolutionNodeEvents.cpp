// Node records, the node events the effect object forwards, and the undo
// records that put records and flags back.
#include "dll/tov/RadiosityEffectLink.h"
#include "dll/tov/RadiosityLightQueue.h"
#include "dll/tov/RadiositySceneConversion.h"
#include "dll/tov/RadiositySolution.h"
#include "dll/tov/RadiositySolutionUndo.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "platform/host/INode.h"
#include "resmgt/LkGuard.h"

namespace Xo {

// ---- lookups and removal

ObjectRecordEntry* RadiositySolution::FindObjectRecord(INode* node) {
    // While a job runs, or when no solution exists, callers get the same null as for an unknown
    // node, so null does not prove that the node has no record.
    if (!node || _running.load() || !DoesSolutionExist()) return nullptr;
    const auto it = _objectRecords.find(node);
    return it == _objectRecords.end() ? nullptr : &*it;
}

// The scene object's back pointer is cleared first, so that it stops naming a node without a
// record. The record is copied because the erase ends the entry while its material and node are
// still needed to drop the references OnNodeAdded took.
void RadiositySolution::RemoveObjectRecord(RadiosityEffectLink* effect, ObjectRecordMap::iterator entry) {
    if (entry->second.sceneObject) entry->second.sceneObject->_node = nullptr;
    const ObjectRecord record = entry->second;
    _objectRecords.erase(entry);
    if (effect) {
        if (record.material) effect->RemoveNodeRef(record.material);
        if (record.nodeRef) effect->RemoveNodeRef(record.nodeRef);
    }
}

void RadiositySolution::ForgetNode(RadiosityEffectLink*, LightRecordMap::iterator entry) {
    // The queue entry goes before the record, because the erase ends the entry whose key is read
    // here. Light records drop no effect references, which is why the effect is unused.
    RadiosityLightQueue::Instance().RemoveNode(this, entry->first);
    _lightRecords.erase(entry);
}

// ---- hold operations

void RadiositySolution::PutUndo(RadiosityEffectLink* effect, INode* node, bool added, bool objectRecord) {
    // The recording flag ends up in Undo::_wasRecording; when it is false, a put-back swaps the
    // solution's flags but writes no record.
    PutHeld([&](bool recording) -> RestoreObj* {
        if (added) return new UndoAdded(*this, effect, node, objectRecord, recording);
        return new UndoDeleted(*this, effect, node, objectRecord, recording);
    });
}

RadiositySolution::UndoChanged* RadiositySolution::PutUndoChanged(RadiosityEffectLink* effect, INode* node,
                                                                  std::uint8_t kind, bool lightRecord) {
    // The cast holds because the factory makes nothing but UndoChanged. OnNodeModified passes the
    // result on to the light queue.
    return static_cast<UndoChanged*>(
        PutHeld([&](bool) -> RestoreObj* { return new UndoChanged(*this, effect, node, kind, lightRecord); }));
}

// ---- node events

void RadiositySolution::OnNodeAdded(RadiosityEffectLink* effect, INode* node) {
    // During an undo or redo the held records change the maps and flags themselves, so an event
    // handled here as well would count the change twice.
    if (theHold.RestoreOrRedoing() || !node || !HasComputedLighting()) return;
    // The job walks the records: none come while it runs.
    if (_running.load()) StopSolve();
    WaitForIdle();
    // The object and material pointers are kept for later comparison: OnNodeObjectReplaced and
    // OnNodeMaterialChanged detect a change by comparing them with what the node returns then.
    ObjectRecord record;
    record.objectRef = node->GetObjectRef();
    record.material = node->GetMtl();
    record.nodeRef = node;
    _objectRecords[node] = record;
    // These references are the counterpart of the ones RemoveObjectRecord drops, so the two places
    // must be changed together.
    if (effect) {
        effect->AddNodeRef(node);
        if (record.material) effect->AddNodeRef(record.material);
    }
    // This belongs between the insert and the flag change: the Undo constructor copies the record
    // out of the map and notes _invalidFlags as they stood before the add.
    PutUndo(effect, node, true, true);
    // The class doubles as the flag bits to set. A class of 0 leaves the solution valid and raises
    // no prompt, though the record stays.
    const int cls = ClassifyNode(node);
    _invalidFlags |= std::uint8_t(cls);
    if (cls != 0) PushInvalidatedPrompt();
}

void RadiositySolution::OnNodeDeleted(RadiosityEffectLink* effect, INode* node) {
    if (theHold.RestoreOrRedoing() || !node) return;
    const auto object = _objectRecords.find(node);
    // The object map wins: a node counts as a light here only when it has no object record.
    const bool isLight = object == _objectRecords.end() && _lightRecords.count(node) != 0;
    if (object == _objectRecords.end() && !isLight) return;
    if (_running.load()) StopSolve();
    WaitForIdle();
    if (!isLight) {
        // The undo record must copy the map entry before it is removed. Without computed lighting
        // none is made; raising _undoCounter instead makes records held from before count as stale
        // in NeedsRebase.
        if (HasComputedLighting())
            PutUndo(effect, node, false, true);
        else
            ++_undoCounter;
        // Set after PutUndo, so that the undo record notes the flags from before the deletion.
        _invalidFlags |= InvalidGeometry;
        // The entry is looked up again, so nothing depends on the earlier iterator outliving the
        // stop of the job.
        RemoveObjectRecord(effect, _objectRecords.find(node));
    } else {
        if (HasComputedLighting())
            PutUndo(effect, node, false, false);
        else
            ++_undoCounter;
        _invalidFlags |= InvalidLight;
        ForgetNode(effect, _lightRecords.find(node));
    }
    PushInvalidatedPrompt();
}

void RadiositySolution::MarkObjectChanged(RadiosityEffectLink* effect, INode* node, ObjectRecord& record,
                                          std::uint8_t kind) {
    // The undo record reads the flags of both the record and the solution, so it has to come
    // before they change.
    PutUndoChanged(effect, node, kind, false);
    record.invalidFlags |= kind;
    _invalidFlags |= kind;
    PushInvalidatedPrompt();
}

void RadiositySolution::OnNodeModified(RadiosityEffectLink* effect, INode* node) {
    if (theHold.RestoreOrRedoing() || !node) return;
    const auto object = _objectRecords.find(node);
    if (object != _objectRecords.end()) {
        // A node of class 0 without a scene object has no part in the solution. One that has a
        // scene object still counts, even if its class is 0 by now.
        if (ClassifyNode(node) == 0 && !object->second.sceneObject) return;
        MarkObjectChanged(effect, node, object->second, InvalidGeometry);
        return;
    }
    if (_lightRecords.count(node) == 0) return;
    // For a light the undo record is made at once, but no flag is set here: the node goes to the
    // queue together with the record. The queue then holds a plain pointer, which ~UndoChanged
    // withdraws.
    UndoChanged* undo = PutUndoChanged(effect, node, InvalidLight, true);
    RadiosityLightQueue::Instance().Enqueue(this, node, undo);
}

void RadiositySolution::OnNodeObjectReplaced(RadiosityEffectLink* effect, INode* node) {
    if (theHold.RestoreOrRedoing() || !node) return;
    const auto object = _objectRecords.find(node);
    if (object != _objectRecords.end()) {
        // The same object pointer means nothing was replaced, so neither an undo record nor a
        // prompt is made.
        if (object->second.objectRef == node->GetObjectRef()) return;
        if (ClassifyNode(node) == 0 && !object->second.sceneObject) return;
        MarkObjectChanged(effect, node, object->second, InvalidGeometry);
        return;
    }
    const auto light = _lightRecords.find(node);
    if (light == _lightRecords.end() || light->second.objectRef == node->GetObjectRef()) return;
    if (ClassifyNode(node) == 0 && !light->second.sceneLight) return;
    // Unlike OnNodeModified, a replaced light is flagged directly and does not pass through the
    // queue.
    PutUndoChanged(effect, node, InvalidLight, true);
    light->second.invalidFlags |= InvalidLight;
    _invalidFlags |= InvalidLight;
    PushInvalidatedPrompt();
}

void RadiositySolution::MarkMaterialChanged(RadiosityEffectLink* effect, INode* node, ObjectRecord& record) {
    PutUndoChanged(effect, node, InvalidMaterial, false);
    record.invalidFlags |= InvalidMaterial;
    // A material change also alters how the node is shown, so the record is marked for a display
    // update as well as invalidated.
    record.stateFlags |= ObjectRecord::DisplayUpdate;
    _invalidFlags |= InvalidMaterial;
    // A pending state of 2 is kept; any other value becomes 1.
    if (_displayUpdate.load() != 2) _displayUpdate.store(1);
    PushInvalidatedPrompt();
}

void RadiositySolution::OnNodeMaterialChanged(RadiosityEffectLink* effect, INode* node) {
    if (theHold.RestoreOrRedoing() || !node) return;
    const auto object = _objectRecords.find(node);
    // The test compares pointers, so a change inside the same material stops here.
    // OnNodeChangedWithUndo makes no such comparison and marks the record regardless.
    if (object == _objectRecords.end() || object->second.material == node->GetMtl()) return;
    MarkMaterialChanged(effect, node, object->second);
}

void RadiositySolution::OnNodeMaterialRemoved(RadiosityEffectLink* effect, INode* node) {
    // A node that still returns a material has not lost it, so the event is dropped.
    if (theHold.RestoreOrRedoing() || !node || node->GetMtl()) return;
    const auto object = _objectRecords.find(node);
    if (object == _objectRecords.end()) return;
    if (ClassifyNode(node) == 0 && !object->second.sceneObject) return;
    MarkMaterialChanged(effect, node, object->second);
}

void RadiositySolution::OnNodeChangedWithUndo(RadiosityEffectLink* effect, INode* node) {
    if (theHold.RestoreOrRedoing() || !node) return;
    const auto object = _objectRecords.find(node);
    if (object == _objectRecords.end()) return;
    MarkMaterialChanged(effect, node, object->second);
}

void RadiositySolution::OnNodeHideChanged(RadiosityEffectLink* effect, INode* node) {
    if (theHold.RestoreOrRedoing() || !node) return;
    // A relevant change settles the question at once, so the hidden set is invalid and no check is
    // left pending. Otherwise the set keeps its state and the check is put off.
    if (_conversion->IsHiddenChangeRelevant(*this, node)) {
        _hiddenSetValid = false;
        _hiddenCheckNeeded = false;
        PushInvalidatedPrompt();
    } else {
        _hiddenCheckNeeded = true;
    }
    if (effect) effect->RefreshProcessRollout();
}

void RadiositySolution::MarkNodeForUpdate(INode* node) {
    const auto object = _objectRecords.find(node);
    if (object == _objectRecords.end()) return;
    // This touches the display state alone: no undo record, no invalid flags and no prompt.
    object->second.stateFlags |= ObjectRecord::DisplayUpdate;
    if (_displayUpdate.load() != 2) _displayUpdate.store(1);
}

// ---- put-back functions

void RadiositySolution::RestoreObjectRecord(Undo& undo) {
    // The saved scene object, index and object pointer belong to a solution that is gone, so they
    // are blanked and the validity becomes NEVER. The flags are built from the current ones plus
    // InvalidGeometry, and the new counter keeps the next put-back from rebasing again without
    // need.
    if (undo.NeedsRebase()) {
        if (undo._object.sceneObject) undo._object.sceneObject->_node = nullptr;
        undo._object.sceneObject = nullptr;
        undo._object.index = -1;
        undo._object.objectRef = nullptr;
        undo._object.validity = NEVER;
        undo._flagsToApply = std::uint8_t(_invalidFlags | InvalidGeometry);
        undo._counter = _undoCounter;
    }
    if (undo._wasRecording) {
        ObjectRecord& record = _objectRecords[undo._node];
        record = undo._object;
        // Sets the back pointer that RemoveObjectRecord cleared.
        if (record.sceneObject) record.sceneObject->_node = undo._node;
    }
    // The flags are swapped, not just set, so the opposite step can return to them. With
    // _invalidFlags at 3 and _flagsToApply at 1, the solution ends at 1 and the undo record holds
    // 3.
    const std::uint8_t current = _invalidFlags;
    _invalidFlags = undo._flagsToApply;
    undo._flagsToApply = current;
    undo._flagsToRestore = current;
}

void RadiositySolution::RestoreLightRecord(Undo& undo) {
    // Same rebase as for objects, but there is no back pointer to clear on the scene light.
    if (undo.NeedsRebase()) {
        undo._light.sceneLight = nullptr;
        undo._light.index = -1;
        undo._light.objectRef = nullptr;
        undo._light.validity = NEVER;
        undo._flagsToApply = std::uint8_t(_invalidFlags | InvalidLight);
        undo._counter = _undoCounter;
    }
    if (undo._wasRecording) _lightRecords[undo._node] = undo._light;
    const std::uint8_t current = _invalidFlags;
    _invalidFlags = undo._flagsToApply;
    undo._flagsToApply = current;
    undo._flagsToRestore = current;
}

// ---- Undo (deleted and added records)

RadiositySolution::Undo::Undo(RadiositySolution& solution, RadiosityEffectLink* effect, INode* node,
                              bool objectRecord, bool wasRecording)
    : _solution(&solution),
      _effect(effect),
      _node(node),
      _flagsToRestore(solution._invalidFlags),
      _flagsToApply(std::uint8_t(solution._invalidFlags | (objectRecord ? InvalidGeometry : InvalidLight))),
      _counter(solution._undoCounter),
      _putBack(objectRecord ? &RadiositySolution::RestoreObjectRecord : &RadiositySolution::RestoreLightRecord),
      _wasRecording(wasRecording) {
    // The copy is taken from the map as it stands now, so the record must be there already: before
    // a removal, after an insert. If the node is not found, the copy keeps its defaults.
    if (objectRecord) {
        const auto it = solution._objectRecords.find(node);
        if (it != solution._objectRecords.end()) _object = it->second;
    } else {
        const auto it = solution._lightRecords.find(node);
        if (it != solution._lightRecords.end()) _light = it->second;
    }
}

bool RadiositySolution::Undo::NeedsRebase() const {
    // A record made at counter 4 is stale once a deletion without computed lighting has raised the
    // counter to 5. A solution without an engine makes it stale too.
    return _counter != _solution->_undoCounter || _solution->_engine.isNull();
}

void RadiositySolution::Undo::PutBack() { (_solution->*_putBack)(*this); }

// The reverse of PutBack: takes the node's record out of the maps and swaps the flags.
void RadiositySolution::Undo::TakeRecord() {
    RadiositySolution& s = *_solution;
    const auto object = s._objectRecords.find(_node);
    const auto light = s._lightRecords.find(_node);
    // The saved copy is stale, so a new one is taken from the map before the removal below. The
    // node may be held as the other kind by now, so the put-back function is chosen again and the
    // unused copy is cleared.
    if (NeedsRebase()) {
        if (object != s._objectRecords.end()) {
            _object = object->second;
            _light = LightRecord();
            _light.validity = NEVER;
            _putBack = &RadiositySolution::RestoreObjectRecord;
            _flagsToApply = std::uint8_t(s._invalidFlags | InvalidGeometry);
        } else if (light != s._lightRecords.end()) {
            _light = light->second;
            _object = ObjectRecord();
            _object.validity = NEVER;
            _putBack = &RadiositySolution::RestoreLightRecord;
            _flagsToApply = std::uint8_t(s._invalidFlags | InvalidLight);
        }
        _counter = s._undoCounter;
    }
    // RemoveObjectRecord also drops the effect's references. A node found in neither map still
    // gets its flags swapped below.
    if (object != s._objectRecords.end())
        s.RemoveObjectRecord(_effect, object);
    else if (light != s._lightRecords.end())
        s.ForgetNode(_effect, light);
    const std::uint8_t current = s._invalidFlags;
    s._invalidFlags = _flagsToApply;
    _flagsToApply = current;
    _flagsToRestore = current;
}

// ---- UndoChanged

RadiositySolution::UndoChanged::UndoChanged(RadiositySolution& solution, RadiosityEffectLink* effect, INode* node,
                                            std::uint8_t kind, bool lightRecord)
    : _solution(&solution),
      _effect(effect),
      _node(node),
      _sceneObject(nullptr),
      _sceneLight(nullptr),
      _index(-1),
      _kind(kind),
      _recordBefore(0),
      _recordAfter(0),
      _solutionBefore(solution._invalidFlags),
      _solutionAfter(std::uint8_t(solution._invalidFlags | kind)),
      _counter(solution._undoCounter),
      _isLight(lightRecord) {
    // Both flag states are worked out in advance, so a redo needs no new event. With kind 2 on a
    // record whose flags are 1, _recordBefore is 1 and _recordAfter is 3.
    if (lightRecord) {
        const auto it = solution._lightRecords.find(node);
        if (it != solution._lightRecords.end()) {
            _sceneLight = it->second.sceneLight;
            _index = it->second.index;
            _recordBefore = it->second.invalidFlags;
        }
    } else {
        const auto it = solution._objectRecords.find(node);
        if (it != solution._objectRecords.end()) {
            _sceneObject = it->second.sceneObject;
            _index = it->second.index;
            _recordBefore = it->second.invalidFlags;
        }
    }
    _recordAfter = std::uint8_t(_recordBefore | kind);
}

RadiositySolution::UndoChanged::~UndoChanged() {
    // The queue may still hold a pointer to this record. IsAlive comes first, so that Instance is
    // not called once the queue is gone.
    if (_queued && RadiosityLightQueue::IsAlive()) RadiosityLightQueue::Instance().ForgetUndoRecord(this);
}

void RadiositySolution::UndoChanged::Apply(bool redo) {
    RadiositySolution& s = *_solution;
    const bool isLight = _isLight;
    const auto object = s._objectRecords.find(_node);
    const auto light = s._lightRecords.find(_node);
    const std::uint8_t recordFlags = !isLight && object != s._objectRecords.end() ? object->second.invalidFlags
                                     : isLight && light != s._lightRecords.end()  ? light->second.invalidFlags
                                                                                  : 0;
    // Used after a rebase: an object's change then counts as geometry, even if it began as a
    // material change.
    const std::uint8_t added = isLight ? _kind : InvalidGeometry;
    // The noted flags describe another solution, so going back to them would be wrong. The step
    // counts as a fresh change to the current solution, and the scene pointer and index are taken
    // from the current record, so that writing them back below changes nothing.
    if (_counter != s._undoCounter || s._engine.isNull()) {
        if (!isLight && object != s._objectRecords.end()) {
            _sceneObject = object->second.sceneObject;
            _index = object->second.index;
        } else if (isLight && light != s._lightRecords.end()) {
            _sceneLight = light->second.sceneLight;
            _index = light->second.index;
        }
        // For an undo, the before side is the one applied. With record flags 0, added 1,
        // _solutionBefore 0 and solution flags 2, the record ends at 1 and the solution at 3.
        if (!redo) {
            _recordAfter = recordFlags;
            _recordBefore = std::uint8_t(recordFlags | added);
            _solutionAfter = s._invalidFlags;
            _solutionBefore = std::uint8_t(_solutionBefore | s._invalidFlags | _recordBefore);
        } else {
            _recordBefore = recordFlags;
            _recordAfter = std::uint8_t(_recordBefore | added);
            _solutionBefore = s._invalidFlags;
            _solutionAfter = std::uint8_t(s._invalidFlags | _recordAfter);
        }
        _counter = s._undoCounter;
    }
    // The side being left is then overwritten with the flags found now, so the opposite step
    // returns to the real state even if other events have changed it since.
    const std::uint8_t target = redo ? _recordAfter : _recordBefore;
    if (!isLight && object != s._objectRecords.end()) {
        ObjectRecord& record = object->second;
        record.sceneObject = _sceneObject;
        record.index = _index;
        (redo ? _recordBefore : _recordAfter) = record.invalidFlags;
        record.invalidFlags = target;
        // The shown material changes in both directions, so undo and redo both ask for a display
        // update.
        if (_kind == InvalidMaterial) {
            record.stateFlags |= ObjectRecord::DisplayUpdate;
            if (s._displayUpdate.load() != 2) s._displayUpdate.store(1);
        }
    } else if (isLight && light != s._lightRecords.end()) {
        LightRecord& record = light->second;
        record.sceneLight = _sceneLight;
        record.index = _index;
        (redo ? _recordBefore : _recordAfter) = record.invalidFlags;
        record.invalidFlags = target;
    }
    // Applied even when the node has no record any more.
    const std::uint8_t solutionTarget = redo ? _solutionAfter : _solutionBefore;
    (redo ? _solutionBefore : _solutionAfter) = s._invalidFlags;
    s._invalidFlags = solutionTarget;
}

// ---- UndoInvalidate

void RadiositySolution::UndoInvalidate::Apply(bool redo) {
    RadiositySolution& s = *_solution;
    // While the solution is the same one, the flags are swapped exactly. Otherwise _added is
    // merely merged in, so no bit set since then is lost.
    if (_counter == s._undoCounter && !s._engine.isNull()) {
        (redo ? _before : _after) = s._invalidFlags;
        s._invalidFlags = redo ? _after : _before;
        return;
    }
    (redo ? _before : _after) = s._invalidFlags;
    s._invalidFlags = std::uint8_t(s._invalidFlags | _added);
}

} // namespace Xo
